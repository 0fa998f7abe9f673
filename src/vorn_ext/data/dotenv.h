// vorn_ext::data::dotenv: the dotenv reader (NAME=value lines, as in .env).
//
// One flat map of names to strings, no typing and no interpolation. Values may
// be double-quoted (escapes \" \\ \n \r \t), single-quoted (taken as they are)
// or bare (an end-of-line comment starts at a "#" after a blank). Comment lines
// and end-of-line comments become the comment of the assignment.
#pragma once

#include <string_view>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::dotenv {

// The document of a dotenv text, or a DataError of format Dotenv. Strict mode
// (detection) wants "=" right after the name and no blanks in a bare value.
DataResult<Node> parse_with(std::string_view text, bool strict);

// True when the strict reading succeeds with at least one assignment.
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::dotenv
