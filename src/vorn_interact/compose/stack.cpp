/*
 * Divides one axis among a stack's children in passes that draw on a single count of free cells,
 * then turns the resulting extents into rectangles laid end to end.
 */
#include "vorn_interact/compose/stack.h"

#include <algorithm>
#include <cstdint>

namespace vorn_interact::compose {

std::vector<Rect> stack_layout(std::span<const Size> sizes, Axis axis, std::size_t gap, std::size_t width,
                               std::size_t height,
                               const std::function<std::size_t(std::size_t, const Rect&)>& content_rows) {
  const std::size_t n = sizes.size();
  const bool column = axis == Axis::Vertical;
  const std::size_t total = column ? height : width;
  std::size_t avail = total;
  if (n > 1) {
    // Compared by division: a huge gap cannot wrap the product.
    avail = gap != 0 && (n - 1) > total / gap ? 0 : total - gap * (n - 1);
  }
  std::vector<std::size_t> extents(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (sizes[i].kind != Size::Kind::Fixed) continue;
    extents[i] = std::min(sizes[i].cells, avail);
    avail -= extents[i];
  }
  if (column) {
    for (std::size_t i = 0; i < n; ++i) {
      if (sizes[i].kind != Size::Kind::Content) continue;
      extents[i] = std::min(content_rows(i, Rect{0, 0, width, avail}), avail);
      avail -= extents[i];
    }
  }
  std::vector<std::uint16_t> weights(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (sizes[i].kind == Size::Kind::Ratio) weights[i] = sizes[i].weight;
    if (sizes[i].kind == Size::Kind::Content && !column) weights[i] = 1;
  }
  const std::vector<std::size_t> shares = share(avail, weights);
  for (std::size_t i = 0; i < n; ++i) {
    // Fixed and measured children have weight 0 and keep their extent; a ratio child of weight 0
    // stays at no cells.
    if (weights[i] != 0) extents[i] = shares[i];
  }
  std::vector<Rect> rects;
  rects.reserve(n);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    rects.push_back(column ? Rect{0, offset, width, extents[i]} : Rect{offset, 0, extents[i], height});
    // A sum smaller than `gap` has wrapped, so offsets stick at SIZE_MAX instead of coming round
    // to the start.
    const std::size_t step = extents[i] + gap < gap ? SIZE_MAX : extents[i] + gap;
    offset = step > SIZE_MAX - offset ? SIZE_MAX : offset + step;
  }
  return rects;
}

}  // namespace vorn_interact::compose
