// vorn_ext::data::json: the JSON reader of the document model, over the
// engine's order-keeping JSON reader.
//
// Standard JSON: one value and white space around it, one leading UTF-8
// byte-order mark allowed. A repeated key keeps its first place and takes the
// last value. Integers without fraction or exponent are Int (UInt above the
// signed range, Float beyond 64 bits); -0 is Int 0 while -0.0 stays a negative
// zero. At most 127 containers nest. Errors carry the character column.
#pragma once

#include <string_view>

#include "vorn_ext/data/format.h"

namespace vorn::json {
class KeepRule;  // vorn/json.h
}  // namespace vorn::json

namespace vorn_ext::data::json {

// The document of a JSON text, or a DataError of format Json. Nodes carry no
// metadata.
DataResult<Node> parse(std::string_view text);
// The same read and the same errors, keeping only what `rule` keeps (the
// engine's pruned read): for a reader that looks at a part of the document.
DataResult<Node> parse_pruned(std::string_view text, const vorn::json::KeepRule& rule);

// True when the whole text is one standard JSON value (used by detection).
bool is_document(std::string_view text);

}  // namespace vorn_ext::data::json
