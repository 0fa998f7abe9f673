// vorn_ext::table::data: a table of typed rows that renders as an engine
// table: sorted stably by its keys (arrows in the sorted headers), optionally
// grouped by a column with headings and subtotal rows, optionally closed by
// a totals row. Every render and measurement builds the engine table afresh.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol.h"
#include "vorn/table.h"
#include "vorn_ext/a11y/semantic.h"
#include "vorn_ext/table/frame.h"
#include "vorn_ext/table/group.h"
#include "vorn_ext/table/sort.h"
#include "vorn_ext/table/value.h"

namespace vorn_ext::table::data {

// The first n values; a shorter list padded with Empty values.
Row normalize(Row values, std::size_t n);

class TableData final : public vorn::Renderable, public a11y::semantic::AccessibleText {
 public:
  explicit TableData(std::vector<Column> columns) : columns(std::move(columns)) {}

  std::vector<Column> columns;
  std::vector<Row> rows;  // each exactly as long as `columns`
  std::vector<sort::SortKey> sort;
  std::vector<group::Aggregate> totals;
  std::string totals_label = "total";
  std::optional<group::GroupBy> group_by;
  Frame frame;

  void push(Row values);
  void push_copy(const Row& values) { push(Row(values)); }
  // Replaces the totals label and the whole totals list.
  TableData& with_totals(std::string label, std::vector<group::Aggregate> aggregates);
  TableData& with_group_by(group::GroupBy grouping);
  TableData& with_border_style(vorn::Style style);

  std::vector<std::size_t> order() const;
  vorn::Table to_table(const vorn::Console& console) const;

  // One subtotal or totals row: each aggregate's text in its column (joined
  // with ", " when several share one), the label in front of the first cell,
  // every cell in "table.aggregate".
  static std::vector<vorn::Text> summary(const std::vector<Column>& columns, const vorn::Console& console,
                                         const std::string& label, const std::vector<group::Aggregate>& aggregates,
                                         const std::vector<Value>& values);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments handed on line by line as the engine table draws
  // them, so that a long table is not held whole while it prints.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  // The table read as records on a scratch console of that width (at least 1).
  std::string accessible_text(std::size_t width) const override;
};

}  // namespace vorn_ext::table::data
