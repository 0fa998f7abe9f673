// vorn_art::quadrant: `QuadrantArt`, an image drawn with 2 x 2 pixels per cell:
// one of the sixteen quadrant glyphs and the two colours that represent the
// four pixels best.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/protocol/renderable.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::quadrant {

// Indexed by a 4-bit mask: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
inline constexpr char32_t QUADRANT_GLYPHS[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

struct QuadCell {
  std::array<double, 3> fg{};
  std::array<double, 3> bg{};
  char32_t glyph = U' ';
  bool fg_only = false;
};

using Pixel = std::array<double, 3>;
// The glyph and colours for four pixels (upper left, upper right, lower left,
// lower right); `clear_bits` marks transparent pixels in the same bit order.
QuadCell choose_with_clear(const std::array<Pixel, 4>& pixels, unsigned clear_bits);

class QuadrantArt final : public vorn::Renderable {
 public:
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  SharedImage image;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  bool clear = false;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::Dither dither = image_color::Dither::None;

  explicit QuadrantArt(DecodedImage image);
  explicit QuadrantArt(SharedImage image) : image(std::move(image)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_art::quadrant

