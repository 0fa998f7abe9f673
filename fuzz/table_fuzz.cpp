// Tables: cells from markup in a few columns, rendered at any width that leaves
// each column a cell, keep every line within that width, and streamed or with
// rows made as they are read give the same segments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/markup.h"
#include "vorn/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 80;
  const std::uint8_t shape = in.byte();
  const std::size_t columns = 1 + shape % 4;
  std::string_view rest = in.rest();

  vorn::Table table;
  table.show_lines = (shape & 0x10) != 0;
  table.expand = (shape & 0x20) != 0;
  if (shape & 0x40) table.box.reset();
  for (std::size_t c = 0; c < columns; ++c) table.add_column_justify("h" + std::to_string(c), vorn::Justify::Left);
  // Cells are the input's pieces between "|" and rows its lines.
  std::vector<vorn::Text> row;
  while (!rest.empty() || !row.empty()) {
    const std::size_t cut = rest.find_first_of("|\n");
    const std::string_view cell = rest.substr(0, cut);
    vorn::VornResult<vorn::Text> text = vorn::markup::render(cell);
    row.push_back(text ? std::move(text).value() : vorn::Text(cell));
    const bool end_of_row = cut == std::string_view::npos || rest[cut] == '\n' || row.size() == columns;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (end_of_row) {
      row.resize(columns);
      table.add_row_text(std::move(row));
      row.clear();
      if (table.rows.size() > 64) break;
    }
  }

  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const std::vector<vorn::Segment> segments = table.vorn_render(console, options);
  // Narrower than a border, a cell's padding and one cell per column, a table
  // cannot fit.
  if (width >= 4 * columns + 1) FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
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
