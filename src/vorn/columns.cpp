/*
 * Lays items out side by side by choosing a column count and then handing rows of cells to a
 * borderless table, which does the drawing. The items are measured first; without a fixed width
 * the count shrinks from one column per item until the layout fits, otherwise it follows from
 * dividing the available width. One function gives the order of positions for both the trial and
 * the final layout, so they agree on which item falls in which column.
 */
#include "vorn/columns.h"

#include <algorithm>
#include <limits>

#include "vorn/align.h"
#include "vorn/console.h"
#include "vorn/text_render.h"

namespace vorn {

namespace columns {

std::vector<std::optional<std::size_t>> iter_order(std::size_t n, std::size_t c,
                                                   bool column_first) {
  c = std::max<std::size_t>(c, 1);
  std::vector<std::optional<std::size_t>> out;
  out.reserve(n + c);
  if (!column_first) {
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(i);
  } else {
    const std::size_t rows = (n + c - 1) / c;
    std::vector<std::optional<std::size_t>> grid(rows * c);
    std::size_t item = 0;
    for (std::size_t j = 0; j < c; ++j) {
      // The first n % c columns take one extra item, so gaps can only fall at the end of the last
      // row. For 5 items in 3 columns the lengths are 2, 2 and 1, and reading across gives 0, 2,
      // 4, 1, 3 and one empty place.
      const std::size_t length = n / c + (j < n % c ? 1 : 0);
      for (std::size_t r = 0; r < length && item < n; ++r) grid[r * c + j] = item++;
    }
    for (const auto& p : grid) {
      if (!p) break;
      out.push_back(p);
    }
  }
  if (n % c != 0) out.resize(out.size() + (c - n % c));
  return out;
}

std::vector<Segment> AlignCell::vorn_render(const Console& console,
                                            const ConsoleOptions& options) const {
  AlignSpec spec;
  spec.pad = true;
  spec.align = align_;
  return spec.render(*renderable_, console, options);
}

Measurement AlignCell::measure(const Console& console, const ConsoleOptions& options) const {
  return protocol::get_measurement(console, options, *renderable_);
}

std::vector<Segment> ConstrainCell::vorn_render(const Console& console,
                                                const ConsoleOptions& options) const {
  const std::size_t w = std::min(options.max_width, width_);
  if (w == 0) return {};
  return renderable_->vorn_render(console, options.update_width(w));
}

Measurement ConstrainCell::measure(const Console& console, const ConsoleOptions& options) const {
  if (width_ == 0) return {0, 0};
  const Measurement m = renderable_->measure(console, options.update_width(width_));
  if (m.maximum == 0) return {0, 0};
  // Measures at the fixed width rather than the offered one and keeps minimum at or below maximum:
  // at width 10, a measured 12 to 25 becomes 10 to 10.
  const std::size_t mx = std::min(m.maximum, width_);
  return {std::min(m.minimum, mx), mx};
}

}  // namespace columns

Columns::Columns(std::vector<std::string> items) {
  renderables.reserve(items.size());
  for (std::string& s : items) renderables.emplace_back(std::move(s));
}

std::vector<Segment> Columns::vorn_render(const Console& console,
                                          const ConsoleOptions& options) const {
  const std::size_t n = renderables.size();
  if (n == 0) return {};
  const std::size_t max_width = options.max_width;

  std::vector<Cell> items;
  items.reserve(n);
  for (const Cell& c : renderables) {
    if (const std::string* m = c.markup()) items.emplace_back(console.render_str(*m));
    else items.push_back(c);
  }
  std::vector<std::size_t> widths(n);
  for (std::size_t i = 0; i < n; ++i) widths[i] = items[i].measure_cell(console, options).maximum;
  if (equal) {
    const std::size_t widest = *std::max_element(widths.begin(), widths.end());
    std::fill(widths.begin(), widths.end(), widest);
  }
  const std::size_t gutter = std::max(padding.right, padding.left);

  Table grid;
  grid.box.reset();
  grid.show_header = false;
  grid.show_edge = false;
  grid.pad_edge = false;
  grid.collapse_padding = true;
  grid.padding = padding;
  grid.expand = expand;
  if (title) grid.title = Cell(*title);

  std::size_t c = 0;
  if (!width) {
    c = n;
    // Each overflow restarts with one column fewer than had been opened, so c strictly falls and
    // the loop ends. Four items 10 wide with a gutter of 1 need 43; at 32 available the fourth
    // column overflows, c becomes 3, and 30 plus 2 just fits.
    while (c > 1) {
      const auto order = columns::iter_order(n, c, column_first);
      std::vector<std::size_t> col_widths;
      std::size_t k = 0;
      bool overflowed = false;
      for (const auto& pos : order) {
        const std::size_t w = pos ? widths[*pos] : 0;
        if (k >= col_widths.size()) col_widths.push_back(w);
        else col_widths[k] = std::max(col_widths[k], w);
        unsigned __int128 total = 0;
        for (std::size_t cw : col_widths) total += cw;
        total += static_cast<unsigned __int128>(gutter) * (col_widths.size() - 1);
        if (total > max_width) {
          // If the first item alone is too wide, c becomes 0 here; leaving the loop at once keeps
          // the modulo below from dividing by it, and the floor of 1 after the loop gives a single
          // column.
          c = col_widths.size() - 1;
          overflowed = true;
          break;
        }
        k = (k + 1) % c;
      }
      if (!overflowed) break;
    }
    c = std::max<std::size_t>(c, 1);
    for (std::size_t i = 0; i < c; ++i) grid.add_column_justify("", Justify::Left);
  } else {
    const std::size_t unit = *width + gutter;
    if (unit == 0) return {};
    c = std::max<std::size_t>(max_width / unit, 1);
    for (std::size_t i = 0; i < c; ++i) {
      grid.add_column_justify("", Justify::Left);
      grid.columns.back().width = *width;
    }
  }

  const auto order = columns::iter_order(n, c, column_first);
  std::vector<Cell> cells;
  cells.reserve(order.size());
  for (const auto& pos : order) {
    if (!pos) {
      cells.emplace_back(std::string());
      continue;
    }
    Cell cell = items[*pos];
    // The constraint goes on before the alignment, so the item is first held to the common width
    // and then placed in its column. After equalising, widths[0] is the width of the widest item.
    if (equal && cell.renderable() != nullptr) {
      cell = Cell(std::make_shared<columns::ConstrainCell>(*cell.shared_renderable(), widths[0]));
    }
    if (align) {
      std::shared_ptr<const Renderable> inner;
      if (const Text* t = cell.text()) inner = std::make_shared<TextRenderable>(*t);
      else if (const auto* r = cell.shared_renderable()) inner = *r;
      else inner = std::make_shared<TextRenderable>(console.render_str(*cell.markup()));
      cell = Cell(std::make_shared<columns::AlignCell>(std::move(inner), *align));
    }
    cells.push_back(std::move(cell));
  }
  for (std::size_t start = 0; start < cells.size(); start += c) {
    const std::size_t end = std::min(cells.size(), start + c);
    std::vector<Cell> row(cells.begin() + static_cast<std::ptrdiff_t>(start),
                          cells.begin() + static_cast<std::ptrdiff_t>(end));
    // Only the order within a row turns, so in a short last row the empty cells come to the left.
    if (right_to_left) std::reverse(row.begin(), row.end());
    grid.push_row(std::move(row));
  }
  return grid.vorn_render(console, options);
}

}  // namespace vorn
