// vorn_ext::table: the table-level settings of the typed tables, their four
// named styles, the header texts with sort arrows, and the empty engine
// table built from them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/box.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/table/value.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_ext::table {

namespace sort {
struct SortKey;
}  // namespace sort

// The style names of the typed tables and their fallback definitions.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TABLE_STYLES = {{
    {"table.group", "bold"},
    {"table.aggregate", "italic"},
    {"table.sort_indicator", "cyan"},
    {"table.more", "dim"},
}};

// The console theme's style of that name, else its fallback (the empty style
// for other names or a fallback that does not parse).
vorn::Style style(const vorn::Console& console, std::string_view name);

// One header text per column: the header string, and after the column's
// first sort key " ▲" or " ▼" (" ^" / " v" on an ASCII-only console), with the
// key's position when there are several keys, in "table.sort_indicator".
std::vector<vorn::Text> headers(const vorn::Console& console, const std::vector<Column>& columns,
                                const std::vector<sort::SortKey>& keys);

struct Frame {
  std::optional<std::string> title;
  std::optional<std::string> caption;
  vorn::Style border_style;
  std::optional<vorn::Box> box = vorn::box::HEAVY_HEAD;
  bool show_edge = true;
  bool expand = false;

  // An empty engine table with these settings and one column per header
  // (columns and headers paired up to the shorter list).
  vorn::Table table(const std::vector<Column>& columns, const std::vector<vorn::Text>& header_texts,
                    bool show_header, bool with_titles) const;
};

}  // namespace vorn_ext::table
