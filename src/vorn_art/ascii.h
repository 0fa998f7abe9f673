// vorn_art::ascii: `AsciiArt`, an image drawn as text: every cell stands for
// one pixel of a resized copy of the image and shows a character of a ramp
// chosen by the pixel's brightness, optionally in the pixel's colour.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/protocol/renderable.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::ascii {

// No cell art draws more cells than this (512 x 512).
inline constexpr std::size_t CELL_BUDGET = 262144;
// From darkest to brightest: three spaces and three full stops first.
inline constexpr std::u32string_view DEFAULT_RAMP = U"   ...',;:clodxkO0KXNWM";

struct Cell {
  char32_t ch = U' ';
  std::optional<vorn::Color> color;
  bool operator==(const Cell&) const = default;
};

class AsciiArt final : public vorn::Renderable {
 public:
  // Column count (0 read as 1); absent: the available width.
  std::optional<std::size_t> width;
  // Row count (0 read as 1); when present it fixes the rows.
  std::optional<std::size_t> height;
  std::u32string ramp_chars{DEFAULT_RAMP};
  SharedImage image;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  // Pixels with alpha below 128 draw as blank cells.
  bool clear = false;
  bool invert = false;
  bool color = false;
  bool normalize = true;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::Dither dither = image_color::Dither::None;

  explicit AsciiArt(DecodedImage image);
  static AsciiArt from_shared(SharedImage image);

  // A non-empty text replaces the ramp by its characters; an empty one keeps it.
  AsciiArt& ramp(std::string_view text);

  // (columns, rows) for the available width, with no maximum height.
  std::pair<std::size_t, std::size_t> grid(std::size_t available) const;
  std::size_t columns(std::size_t available) const;
  // Rows of cells, top to bottom.
  std::vector<std::vector<Cell>> cells(std::size_t available,
                                       std::optional<std::size_t> max_height = std::nullopt) const;
  // The characters, rows joined with "\n" (none after the last), colours dropped.
  std::string to_text(std::size_t available) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  explicit AsciiArt(SharedImage image, int);
  std::pair<std::size_t, std::size_t> grid_within(std::size_t available,
                                                  std::optional<std::size_t> max_height) const;
};

}  // namespace vorn_art::ascii
