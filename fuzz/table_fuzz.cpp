// Tables: cells from markup (on a base style after "!"; a progress bar for a
// cell starting "#") in a few columns of any justification and overflow, with
// or without vertical padding, rendered at any width that leaves each column a
// cell, keep every line within that width, and streamed or with rows made as
// they are read give the same segments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/markup.h"
#include "vorn/progress_bar.h"
#include "vorn/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 80;
  const std::uint8_t shape = in.byte();
  const std::uint8_t layout = in.byte();
  const std::size_t columns = 1 + shape % 4;
  std::string_view rest = in.rest();

  vorn::Table table;
  table.show_lines = (shape & 0x10) != 0;
  table.expand = (shape & 0x20) != 0;
  if (shape & 0x40) table.box.reset();
  if (shape & 0x80) table.show_header = false;
  table.padding = vorn::PaddingSizes{static_cast<std::size_t>((layout >> 6) & 1), 1,
                                     static_cast<std::size_t>(layout >> 7), 1};
  constexpr vorn::Justify justifies[] = {vorn::Justify::Left, vorn::Justify::Default, vorn::Justify::Right,
                                         vorn::Justify::Center, vorn::Justify::Full};
  constexpr vorn::Overflow overflows[] = {vorn::Overflow::Ellipsis, vorn::Overflow::Fold, vorn::Overflow::Crop,
                                          vorn::Overflow::Ignore};
  const vorn::Overflow overflow = overflows[(shape >> 2) & 3];
  for (std::size_t c = 0; c < columns; ++c) {
    vorn::ColumnOptions options;
    options.justify = justifies[((layout >> (2 * (c % 3))) & 3) + (c == 3 && (layout & 1) ? 1 : 0)];
    options.overflow = overflow;
    options.no_wrap = (layout >> c) & 1 && c == 1;
    table.add_column_with(vorn::Cell("h" + std::to_string(c)), options);
  }
  // Cells are the input's pieces between "|" and rows its lines.
  std::vector<vorn::Cell> row;
  while (!rest.empty() || !row.empty()) {
    const std::size_t cut = rest.find_first_of("|\n");
    const std::string_view cell = rest.substr(0, cut);
    if (!cell.empty() && cell[0] == '#') {
      auto bar = std::make_shared<vorn::ProgressBar>(vorn::ProgressBar::create(10, static_cast<double>(cell.size() % 12)));
      if (cell.size() > 1) bar->width = static_cast<std::size_t>(cell[1]) % 40;
      row.emplace_back(std::move(bar));
    } else {
      // A cell starting "!" is the markup after it on a base style.
      const bool based = !cell.empty() && cell[0] == '!';
      const std::string_view markup = based ? cell.substr(1) : cell;
      vorn::VornResult<vorn::Text> made = vorn::markup::render(markup);
      vorn::Text text = made ? std::move(made).value() : vorn::Text(markup);
      if (based) text.set_base_style(vorn::StyleType("italic on blue"));
      row.emplace_back(std::move(text));
    }
    const bool end_of_row = cut == std::string_view::npos || rest[cut] == '\n' || row.size() == columns;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (end_of_row) {
      row.resize(columns);
      table.add_row_cells(std::move(row));
      row.clear();
      if (table.rows.size() > 64) break;
    }
  }

  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const std::vector<vorn::Segment> segments = table.vorn_render(console, options);
  // Narrower than a border, a cell's padding and one cell per column, a table
  // cannot fit; a cell that overflows as it is may go past it.
  if (width >= 4 * columns + 1 && overflow != vorn::Overflow::Ignore) FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
  // Streamed (rows of one-line cells as styled runs), the same segments.
  vorn::SegmentCollector streamed;
  table.vorn_render_stream(console, options, streamed);
  FUZZ_CHECK(streamed.take() == segments);
  // With its rows made as they are read, the same segments.
  class Copied final : public vorn::TableRowSource {
   public:
    explicit Copied(const std::vector<vorn::Row>& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    vorn::Row row(std::size_t index) const override { return rows_[index]; }

   private:
    std::vector<vorn::Row> rows_;
  };
  vorn::Table made = table;
  made.row_source = std::make_shared<const Copied>(table.rows);
  made.rows.clear();
  FUZZ_CHECK(made.vorn_render(console, options) == segments);
  return 0;
}
