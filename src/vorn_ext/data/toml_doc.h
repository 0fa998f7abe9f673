// vorn_ext::data::toml_doc: the TOML reader (TOML 1.0), with a tokeniser of
// its own so that every key and value keeps its source position.
//
// Tables are maps in source order; arrays and arrays of tables are sequences;
// integers are Int, or UInt when only the unsigned range holds them
// (0xFFFFFFFFFFFFFFFF); date-times are DateTime holding the text as written.
// A value's position is its key's start; an array element's its own start. At
// most 512 tables and arrays nest (header and dotted keys included).
#pragma once

#include <string_view>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::toml_doc {

// The root Map of a TOML text, or a DataError of format Toml.
DataResult<Node> parse(std::string_view text);

// True when the text parses and its root holds at least one pair.
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::toml_doc
