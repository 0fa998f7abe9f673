// vorn_ext::data::table: table cells of document values.
#pragma once

#include <cstddef>
#include <optional>

#include "vorn_ext/data/node.h"

namespace vorn {
class Console;
class Text;
}  // namespace vorn

namespace vorn_ext::data::table {

// The styled text of a table cell: a container's compact JSON cut to
// `max_chars` (40 when none) with "…" in "data.summary"; "null" in
// "data.null"; a string's escaped text (cut only when a maximum is given) with
// no style; any other value's unquoted scalar_text in its style.
vorn::Text cell_text(const vorn::Console& console, const Node& node, std::optional<std::size_t> max_chars);

}  // namespace vorn_ext::data::table
