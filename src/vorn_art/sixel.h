// vorn_art::sixel: an image as one Sixel device control string, for terminals
// that show real pixels, and the guess from the environment whether the
// terminal understands Sixel.
//
// Two roads: in true-colour mode an adaptive palette of at most `max_colors`
// entries is chosen (Wu's quantiser in OKLab, Floyd–Steinberg at 0.875); in a
// palette mode the pixels are mapped to the 256-entry terminal palette by
// image_color and written byte for byte as the palette road prescribes. Pixels
// with alpha below 128 are left undrawn on both roads. Encoding never fails
// loudly: no result means the image could not be encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::sixel {

// The most pixels (width x height) of one Sixel image.
inline constexpr std::uint64_t SIXEL_MAX_PIXELS = 16777216;
inline constexpr std::pair<std::uint32_t, std::uint32_t> DEFAULT_CELL_PX{8, 16};

class SixelArt final : public vorn::Renderable {
 public:
  // Columns; when set it replaces the available width given to encode.
  std::optional<std::size_t> width;
  // Maximum height in rows.
  std::optional<std::size_t> height;
  SharedImage image;
  std::uint32_t cell_width = DEFAULT_CELL_PX.first;
  std::uint32_t cell_height = DEFAULT_CELL_PX.second;
  std::uint16_t colors = 256;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  // Transparent pixels are cleared before the palette mapping.
  bool clear = false;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::Dither dither = image_color::Dither::None;

  explicit SixelArt(DecodedImage image);
  explicit SixelArt(SharedImage image) : image(std::move(image)) {}

  // The colour budget of the true-colour road, clamped to 2..256.
  SixelArt& max_colors(unsigned n);
  // The pixel size of one cell, each 0 stored as 1.
  SixelArt& cell_px(std::uint32_t w, std::uint32_t h);

  // The sequence for an image `available` columns wide (unless width is set).
  std::optional<std::string> encode(std::size_t available) const;
  // The sequence for the image fitted into exactly columns x rows cells
  // (true-colour road whatever the colour mode).
  std::optional<std::string> encode_cells(std::size_t columns, std::size_t rows) const;

  // One control segment holding the whole sequence and a line break; nothing
  // when the image cannot be encoded.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// The sequence of RGBA pixels on the true-colour road, or nothing past
// SIXEL_MAX_PIXELS.
std::optional<std::string> encode_rgba(const DecodedImage& rgba, unsigned max_colors);

// Reads a variable: its value, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The environment guess (VORN_GRAPHICS, VORN_SIXEL, WT_SESSION, TERM,
// TERM_PROGRAM, first decision wins); reads the process environment each call.
bool is_probably_supported();
bool is_probably_supported(const EnvLookup& getenv);

}  // namespace vorn_art::sixel
