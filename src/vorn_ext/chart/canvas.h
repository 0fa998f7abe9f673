#pragma once
// vorn_ext::chart::canvas: the Braille dot surface of the line chart, eight
// dots a cell (two columns of four) with the owner that lit a dot of each cell
// last, and the integer line rasteriser that joins two grid points. A canvas
// is allocated once, at its final size, and never grows; setting a dot and
// reading a cell are constant time and never allocate. Nothing here fails
// except the one allocation of a canvas or a point chain.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorn_ext::chart::canvas {

// The largest canvas side in cells.
inline constexpr std::size_t MAX_SIDE = 65535;

class DotCanvas {
 public:
  // The owner of a cell no dot was set in.
  static constexpr std::uint32_t NO_OWNER = 0xFFFFFFFFu;

  // Each side capped at MAX_SIDE (0 stays 0); every cell empty.
  DotCanvas(std::size_t width, std::size_t height);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }

  // Lights dot (x, y) for `owner`; a dot outside the canvas is ignored. An
  // owner at or past NO_OWNER is stored as NO_OWNER - 1.
  void set(std::int64_t x, std::int64_t y, std::size_t owner);
  // The cell's dot bits (0: empty).
  std::uint8_t bits(std::size_t column, std::size_t row) const { return dots_[row * width_ + column]; }
  // The cell's character (U+2800 plus its bits; a space when empty) and the
  // owner that lit a dot in it last (none when empty).
  std::pair<char32_t, std::optional<std::size_t>> cell(std::size_t column, std::size_t row) const;

 private:
  std::size_t width_;
  std::size_t height_;
  std::vector<std::uint8_t> dots_;
  std::vector<std::uint32_t> owners_;
};

// The bit of dot column `dx` (0 left, 1 right) and dot row `dy` (0 top to 3
// bottom) within a cell, in the Unicode Braille dot numbering.
std::uint8_t dot_bit(unsigned dx, unsigned dy);

struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const Point&) const = default;
};

// Calls `visit` with every point of the Bresenham chain from `from` to `to`,
// both included, in order from `from`: max(|dx|, |dy|) + 1 points, each
// touching the one before. Allocates nothing.
template <typename Visit>
void walk_line(Point from, Point to, Visit&& visit) {
  // Magnitudes as unsigned differences and the error term in 128 bits: the
  // ends may lie anywhere in the signed range without overflowing.
  auto distance = [](std::int64_t a, std::int64_t b) {
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  };
  const auto dx = static_cast<__int128>(distance(from.x, to.x));
  const auto dy = static_cast<__int128>(distance(from.y, to.y));
  const std::int64_t sx = to.x > from.x ? 1 : -1;
  const std::int64_t sy = to.y > from.y ? 1 : -1;
  __int128 err = dx - dy;
  Point p = from;
  for (;;) {
    visit(p);
    if (p == to) return;
    const __int128 e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      p.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.y += sy;
    }
  }
}

// The chain of walk_line as a list, allocated once at its final size.
std::vector<Point> line_points(Point from, Point to);

}  // namespace vorn_ext::chart::canvas
