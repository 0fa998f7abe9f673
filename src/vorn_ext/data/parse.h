// vorn_ext::data::parse: reading a text in a given format; Format::detect
// (format.h) finds the format. The only code that knows every reader.
#pragma once

#include <string_view>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data {

// Runs the format's reader on the whole content (dotenv in lenient mode) and
// returns its document or its error unchanged.
DataResult<Node> parse(Format format, std::string_view content);

}  // namespace vorn_ext::data
