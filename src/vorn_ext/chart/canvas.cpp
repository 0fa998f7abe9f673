/*
 * Packs the 2 by 4 dots of a terminal cell into one byte and keeps, at the same index of a second
 * array, the owner that last touched the cell. set() writes both row-major arrays and cell() turns
 * them back into a character and its owner. line_points() gathers the chain of walk_line, whose
 * points can be passed to set().
 */
#include "vorn_ext/chart/canvas.h"

#include <algorithm>

namespace vorn_ext::chart::canvas {

namespace {

// Bits by dot row, left column then right column.
constexpr std::uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

}  // namespace

std::uint8_t dot_bit(unsigned dx, unsigned dy) { return kBits[dy & 3][dx & 1]; }

// The vectors are sized from the capped members, which works because width_ and height_ are
// declared before them.
DotCanvas::DotCanvas(std::size_t width, std::size_t height)
    : width_(std::min(width, MAX_SIDE)),
      height_(std::min(height, MAX_SIDE)),
      dots_(width_ * height_, 0),
      owners_(width_ * height_, NO_OWNER) {}

void DotCanvas::set(std::int64_t x, std::int64_t y, std::size_t owner) {
  if (x < 0 || y < 0) return;
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  if (ux >= 2 * static_cast<std::uint64_t>(width_) || uy >= 4 * static_cast<std::uint64_t>(height_)) return;
  // With width_ 10, dot (5, 6) falls in column 2 of row 1, index 12, and lights bit 0x20.
  const std::size_t index = static_cast<std::size_t>(uy / 4) * width_ + static_cast<std::size_t>(ux / 2);
  dots_[index] |= kBits[uy % 4][ux % 2];
  owners_[index] = static_cast<std::uint32_t>(std::min<std::size_t>(owner, NO_OWNER - 1));
}

std::pair<char32_t, std::optional<std::size_t>> DotCanvas::cell(std::size_t column, std::size_t row) const {
  // No range check here: column and row must lie below the canvas sides.
  const std::size_t index = row * width_ + column;
  const std::uint8_t b = dots_[index];
  if (b == 0) return {U' ', std::nullopt};
  return {static_cast<char32_t>(0x2800 + b), static_cast<std::size_t>(owners_[index])};
}

std::vector<Point> line_points(Point from, Point to) {
  const std::uint64_t ux = from.x > to.x ? static_cast<std::uint64_t>(from.x) - static_cast<std::uint64_t>(to.x)
                                         : static_cast<std::uint64_t>(to.x) - static_cast<std::uint64_t>(from.x);
  const std::uint64_t uy = from.y > to.y ? static_cast<std::uint64_t>(from.y) - static_cast<std::uint64_t>(to.y)
                                         : static_cast<std::uint64_t>(to.y) - static_cast<std::uint64_t>(from.y);
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(std::max(ux, uy)) + 1);
  walk_line(from, to, [&](Point p) { out.push_back(p); });
  return out;
}

}  // namespace vorn_ext::chart::canvas
