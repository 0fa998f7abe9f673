/*
 * Works out a split's border position and both pane rectangles from the divider's state and the
 * area, keeping no state of its own.
 */
#include "vorn_interact/compose/split.h"

namespace vorn_interact::compose {

SplitGeometry split_geometry(const kit::Divider& divider, std::uint8_t ratio, Axis axis, std::size_t width,
                             std::size_t height) {
  SplitGeometry g;
  const bool side = axis == Axis::Horizontal;
  g.total = side ? width : height;
  // Multiplying in 128 bits keeps a huge axis from wrapping, and the division rounds down: 81
  // cells at 50 percent give 40.
  const auto share = static_cast<std::size_t>(static_cast<unsigned __int128>(g.total) * ratio / 100);
  g.position = divider.resolve(g.total, divider.clamp(share, g.total));
  const std::size_t taken = g.position + divider.thickness;
  const std::size_t rest = g.total > taken ? g.total - taken : 0;
  if (side) {
    g.first = Rect{0, 0, g.position, height};
    g.second = Rect{taken, 0, rest, height};
  } else {
    g.first = Rect{0, 0, width, g.position};
    g.second = Rect{0, taken, width, rest};
  }
  return g;
}

}  // namespace vorn_interact::compose
