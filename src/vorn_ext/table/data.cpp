/*
 * Turns typed rows and columns into a vorn::Table, with optional sorting, group headings, group
 * summaries and a totals row. Rendering, streaming, measuring and the accessible text all go
 * through to_table, which builds a new table from the current fields on each call. Sorting yields
 * row indices, so the stored rows keep their order. Columns should be set before rows are pushed,
 * because push fits each row to the column count of that moment.
 */
#include "vorn_ext/table/data.h"

#include "vorn/console.h"

namespace vorn_ext::table::data {

Row normalize(Row values, std::size_t n) {
  // Cuts extra values and pads short rows with default ones, so to_table can index a value for
  // every column.
  values.resize(n);
  return values;
}

void TableData::push(Row values) { rows.push_back(normalize(std::move(values), columns.size())); }

TableData& TableData::with_totals(std::string label, std::vector<group::Aggregate> aggregates) {
  // Replaces earlier totals; an empty aggregate list means no totals row.
  totals_label = std::move(label);
  totals = std::move(aggregates);
  return *this;
}

TableData& TableData::with_group_by(group::GroupBy grouping) {
  group_by = std::move(grouping);
  return *this;
}

TableData& TableData::with_border_style(vorn::Style style) {
  frame.border_style = std::move(style);
  return *this;
}

std::vector<std::size_t> TableData::order() const { return sort::sorted_indices(rows, sort); }

std::vector<vorn::Text> TableData::summary(const std::vector<Column>& columns, const vorn::Console& console,
                                           const std::string& label, const std::vector<group::Aggregate>& aggregates,
                                           const std::vector<Value>& values) {
  const std::size_t n = columns.size();
  std::vector<std::optional<vorn::Text>> cells(n);
  // Aggregates and values are matched by position, and whatever is left over on the longer side is
  // ignored.
  const std::size_t pairs = std::min(aggregates.size(), values.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const group::Aggregate& a = aggregates[i];
    if (a.column >= n) continue;
    // A count is a number of rows, not a value of the column, so it skips the column's own
    // formatting.
    vorn::Text text = a.kind == group::Aggregate::Kind::Count ? values[i].to_text() : columns[a.column].cell(values[i]);
    if (cells[a.column]) {
      // Several aggregates on one column share its cell, in list order, separated by commas.
      cells[a.column]->append(", ");
      cells[a.column]->append_text(text);
    } else {
      cells[a.column] = std::move(text);
    }
  }
  // The label goes in the first cell. If an aggregate already sits there, the label becomes a
  // prefix: "Total" and 12 give "Total: 12".
  if (n >= 1) {
    if (!cells[0]) {
      cells[0] = inert(vorn::Text(label));
    } else if (!label.empty()) {
      vorn::Text labelled = inert(vorn::Text(label + ": "));
      labelled.append_text(*cells[0]);
      cells[0] = std::move(labelled);
    }
  }
  const vorn::StyleType aggregate(style(console, "table.aggregate"));
  std::vector<vorn::Text> out;
  out.reserve(n);
  for (auto& c : cells) {
    vorn::Text t = c ? std::move(*c) : vorn::Text();
    // Styled last, so the range covers the label, the separators and every value.
    t.stylize(aggregate, 0, t.plain().size());
    out.push_back(std::move(t));
  }
  return out;
}

vorn::Table TableData::to_table(const vorn::Console& console) const {
  vorn::Table table = frame.table(columns, headers(console, columns, sort), true, true);
  const std::vector<std::size_t> display = order();
  // Reads one value per column without a bounds check, so each row must hold at least as many
  // values as there are columns.
  auto row_texts = [&](std::size_t p) {
    std::vector<vorn::Text> cells;
    cells.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) cells.push_back(columns[c].cell(rows[p][c]));
    return cells;
  };
  if (!group_by) {
    for (std::size_t p : display) table.add_row_text(row_texts(p));
  } else {
    const vorn::StyleType group_style(style(console, "table.group"));
    const std::size_t gc = group_by->column;
    for (const group::Group& g : group_by->groups(rows, display)) {
      vorn::Text heading;
      if (g.key.is_empty()) {
        heading = vorn::Text("(empty)");
      } else if (gc < columns.size()) {
        heading = columns[gc].cell(g.key);
      } else {
        heading = g.key.to_text();
      }
      // The heading is placed in the first column, so a key from any other column is prefixed with
      // that column's header, as in "Region: North".
      if (gc < columns.size() && gc >= 1) {
        vorn::Text prefixed = inert(vorn::Text(columns[gc].header + ": "));
        prefixed.append_text(heading);
        heading = std::move(prefixed);
      }
      heading.stylize(group_style, 0, heading.plain().size());
      // Without columns there is no cells[0] to write to, so the group adds an empty row.
      if (!columns.empty()) {
        std::vector<vorn::Text> cells(columns.size());
        cells[0] = std::move(heading);
        table.add_row_text(std::move(cells));
      } else {
        table.add_row_text({});
      }
      for (std::size_t p : g.rows) table.add_row_text(row_texts(p));
      if (!group_by->aggregates.empty()) {
        table.add_row_text(summary(columns, console, group_by->label, group_by->aggregates, g.values));
      }
    }
  }
  if (!totals.empty()) {
    std::vector<Value> results;
    // Computed from all displayed rows rather than by combining the group results, so grouping
    // does not alter the totals.
    for (const group::Aggregate& a : totals) results.push_back(a.compute(a.over(rows, display)));
    table.add_row_text(summary(columns, console, totals_label, totals, results));
  }
  return table;
}

std::vector<vorn::Segment> TableData::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  return to_table(console).vorn_render(console, options);
}

void TableData::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                   vorn::SegmentSink& sink) const {
  to_table(console).vorn_render_stream(console, options, sink);
}

vorn::Measurement TableData::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return to_table(console).measure(console, options);
}

std::string TableData::accessible_text(std::size_t width) const {
  vorn::ConsoleBuilder b;
  // A width of 0 is raised to 1, here and in the call below. The temporary console is there
  // because to_table needs one to look up styles.
  b.width = std::max<std::size_t>(width, 1);
  const vorn::Console scratch = b.build();
  return a11y::semantic::accessible_text(to_table(scratch), std::max<std::size_t>(width, 1));
}

}  // namespace vorn_ext::table::data
