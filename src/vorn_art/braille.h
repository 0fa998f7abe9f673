// vorn_art::braille: `BrailleArt`, an image drawn with 2 x 4 pixels per cell as
// Braille dots (bright pixels light their dot), monochrome.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_art/image.h"

namespace vorn_art::braille {

// Pattern bit of each pixel of a 2 x 4 cell, rows from the top as (left, right).
inline constexpr unsigned BRAILLE_DOT_BITS[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};

class BrailleArt final : public vorn::Renderable {
 public:
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  SharedImage image;
  bool clear = false;

  explicit BrailleArt(DecodedImage image);
  explicit BrailleArt(SharedImage image) : image(std::move(image)) {}

  // Builder steps; 0 is read as 1.
  BrailleArt& set_width(std::size_t columns);
  BrailleArt& set_height(std::size_t rows);

  // One text per cell row.
  std::vector<std::string> rows(std::size_t available, std::optional<std::size_t> max_height) const;
  std::string to_text(std::size_t available) const;
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_art::braille
