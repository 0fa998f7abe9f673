// vorn_art::block: `BlockArt`, an image drawn with two pixels per cell (upper
// and lower half as foreground and background colour), and the grid rule the
// half-block, quadrant and Braille arts share (a given height is an upper
// bound; no art draws more than ascii::CELL_BUDGET cells).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/protocol/renderable.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::block {

// The grid of half blocks and quadrants (braille: the Braille variant, with the
// rows rounded up and no 1 x 1 rule for empty images).
std::pair<std::size_t, std::size_t> cell_grid(const DecodedImage* image, std::optional<std::size_t> width,
                                              std::optional<std::size_t> height, std::size_t available,
                                              std::optional<std::size_t> max_height, bool braille);

// A block cell: (upper colour, lower colour), each optional.
using BlockCell = std::pair<std::optional<vorn::Color>, std::optional<vorn::Color>>;

class BlockArt final : public vorn::Renderable {
 public:
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  SharedImage image;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  bool clear = false;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::Dither dither = image_color::Dither::None;

  explicit BlockArt(DecodedImage image);
  explicit BlockArt(SharedImage image) : image(std::move(image)) {}

  std::pair<std::size_t, std::size_t> grid_within(std::size_t available,
                                                  std::optional<std::size_t> max_height) const;
  std::vector<std::vector<BlockCell>> cells(std::size_t available, std::optional<std::size_t> max_height) const;
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_art::block

