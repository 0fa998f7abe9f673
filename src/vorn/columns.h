// vorn::columns: items laid out side by side in as many columns as fit the
// width, row after row (or column by column), like a directory listing. The
// layout is drawn as a borderless grid table.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/measure.h"
#include "vorn/padding.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/table.h"

namespace vorn {

class Columns final : public Renderable {
 public:
  Columns() = default;
  // Markup cells of the strings (moved).
  explicit Columns(std::vector<std::string> items);
  static Columns create(std::vector<std::string> items) { return Columns(std::move(items)); }

  // Nothing without items; otherwise the grid table of the items.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

  std::vector<Cell> renderables;
  // Fixed content width of every column.
  std::optional<std::size_t> width;
  PaddingSizes padding{0, 1, 0, 1};
  bool expand = false;
  bool equal = false;
  bool column_first = false;
  bool right_to_left = false;
  std::optional<HorizontalAlign> align;
  // Console markup.
  std::optional<std::string> title;
};

namespace columns {

using vorn::Columns;

// Grid positions read row by row for n items in c columns (c at least 1):
// item indexes, or none for an empty position; the list ends on a full row.
std::vector<std::optional<std::size_t>> iter_order(std::size_t n, std::size_t c,
                                                   bool column_first);

// An item aligned within its column.
class AlignCell final : public Renderable {
 public:
  AlignCell(std::shared_ptr<const Renderable> renderable, HorizontalAlign align)
      : renderable_(std::move(renderable)), align_(align) {}
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const Renderable> renderable_;
  HorizontalAlign align_;
};

// An item rendered at no more than a width.
class ConstrainCell final : public Renderable {
 public:
  ConstrainCell(std::shared_ptr<const Renderable> renderable, std::size_t width)
      : renderable_(std::move(renderable)), width_(width) {}
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const Renderable> renderable_;
  std::size_t width_;
};

}  // namespace columns

}  // namespace vorn
