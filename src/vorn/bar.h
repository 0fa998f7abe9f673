// vorn::bar: a one-line bar of block characters marking begin..end within a
// total size, to an eighth of a cell at both ends.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

class Bar final : public Renderable {
 public:
  // Style: foreground and background both the terminal default.
  Bar(double size, double begin, double end);
  static Bar create(double size, double begin, double end) { return Bar(size, begin, end); }

  // One segment in `style`, never wider than the width; spaces only when
  // begin >= end or size is not above 0.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // (width, width) when set, else (4, max_width).
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  double size;
  double begin;
  double end;
  std::optional<std::size_t> width;
  Style style;
};

namespace bar {
using vorn::Bar;
}  // namespace bar

}  // namespace vorn
