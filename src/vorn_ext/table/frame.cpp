/*
 * Resolves style names, builds header texts and creates the row-less engine table that the typed
 * tables fill. The texts from headers() are meant for Frame::table, which turns each into a column
 * heading. headers() in turn takes its arrow style from style(), so a theme can restyle the
 * arrows.
 */
#include "vorn_ext/table/frame.h"

#include "vorn/console.h"
#include "vorn/theme.h"
#include "vorn_ext/table/sort.h"

namespace vorn_ext::table {

vorn::Style style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* themed = console.theme().get(name)) return *themed;
  for (const auto& [n, definition] : TABLE_STYLES) {
    if (n == name) return vorn::Style::parse(definition).value_or(vorn::Style());
  }
  return vorn::Style();
}

std::vector<vorn::Text> headers(const vorn::Console& console, const std::vector<Column>& columns,
                                const std::vector<sort::SortKey>& keys) {
  std::vector<vorn::Text> out;
  out.reserve(columns.size());
  const vorn::StyleType indicator_style(style(console, "table.sort_indicator"));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    vorn::Text t = inert(vorn::Text(columns[i].header));
    // The break means that only the first key naming this column is marked. With keys on column 2
    // ascending and then column 0 descending, column 2 gets ▲1 and column 0 gets ▼2; a single key
    // gets no number.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].column != i) continue;
      std::string indicator = console.ascii_only() ? (keys[k].descending ? "v" : "^")
                                                   : (keys[k].descending ? "▼" : "▲");
      if (keys.size() > 1) indicator += std::to_string(k + 1);
      t.append(" ");
      t.append(indicator, indicator_style);
      break;
    }
    out.push_back(std::move(t));
  }
  return out;
}

vorn::Table Frame::table(const std::vector<Column>& columns, const std::vector<vorn::Text>& header_texts,
                         bool show_header, bool with_titles) const {
  vorn::Table t;
  t.show_header = show_header;
  t.show_edge = show_edge;
  t.expand = expand;
  t.border_style = border_style;
  t.box = box;
  if (with_titles) {
    if (title) t.with_title(inert(*title));
    if (caption) t.with_caption(inert(*caption));
  }
  // The shorter list sets the bound, so neither index runs past its end.
  const std::size_t n = std::min(columns.size(), header_texts.size());
  for (std::size_t i = 0; i < n; ++i) t.add_column_with(vorn::Cell(header_texts[i]), columns[i].options);
  return t;
}

}  // namespace vorn_ext::table
