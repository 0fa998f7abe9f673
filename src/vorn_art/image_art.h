// vorn_art::image_art: `ImageArt`, the renderable that shows an image in
// whichever way the output allows (character ramp, half blocks, Braille,
// quadrants or Sixel), with the shared adjustments, four fits with an anchor,
// a background for transparent areas, and every limit checked before drawing.
// Rendering is strict (`render`, failures are `ImageArtError`s); only the
// generic `vorn_render` falls back to ASCII, then to nothing.
//
// Also the small services other arts call: the cell budget check, a grid
// bounded by the budget, the transparency mask and checkerboard compositing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/environment.h"
#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_art/graphics.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::image_art {

enum class ImageMode : std::uint8_t { Auto = 0, Ascii = 1, Blocks = 2, Braille = 3, Quadrants = 4, Sixel = 5 };
// "auto", "ascii", "blocks", "braille", "quadrants", "sixel".
std::string_view mode_name(ImageMode mode);

struct ImageOptions {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  // Whether character-ramp art is coloured.
  bool color = false;
  ImageMode mode = ImageMode::Auto;
};

enum class ImageFit : std::uint8_t { Contain = 0, Cover = 1, Stretch = 2, Native = 3 };
// "contain", "cover", "stretch", "native".
std::string_view fit_name(ImageFit fit);

enum class BackgroundKind : std::uint8_t { Solid = 0, Default = 1, Checkerboard = 2 };
struct Background {
  BackgroundKind kind = BackgroundKind::Solid;
  std::array<std::uint8_t, 3> rgb{0, 0, 0};  // for Solid
  bool operator==(const Background&) const = default;
};

// What resolves `auto` when the caller supplies the answer.
struct RenderCapabilities {
  bool color = false;
  bool sixel_supported = false;
  // Colour when the console has a colour system and colour is not disabled;
  // Sixel when it writes to a terminal and the environment guess says yes.
  static RenderCapabilities from_console(const vorn::Console& console);
};

// Ascii without colour, else Sixel when supported, else Blocks; an explicit
// mode is kept.
ImageMode resolve_mode(ImageMode mode, const RenderCapabilities& capabilities);

inline constexpr std::size_t CELL_BUDGET = 262144;
inline constexpr std::uint64_t SIXEL_MAX_PIXELS = 16777216;

enum class ImageArtError : std::uint8_t {
  SixelEncodeFailed, NonTerminalDestination, SixelNotSupported, SixelTooLarge, InvalidFitDimensions,
  UnsupportedColorOptions, InvalidAdjustment, TooLarge,
};
// The machine-readable kind ("sixel_encode_failed", ...) and the message.
std::string_view error_kind(ImageArtError error);
std::string error_message(ImageArtError error);

template <typename T>
using ArtResult = vorn::Result<T, ImageArtError>;
using Segments = std::vector<vorn::Segment>;

class ImageArt final : public vorn::Renderable {
 public:
  ImageOptions options;
  std::optional<std::size_t> max_width;
  std::optional<std::size_t> max_height;
  float brightness = 1.0f;
  float contrast = 1.0f;
  float gamma = 1.0f;
  std::uint8_t rotate = 0;
  bool flip_horizontal = false;
  bool flip_vertical = false;
  bool grayscale = false;
  SharedImage image;
  std::optional<Background> background;
  image_color::Dither dither = image_color::Dither::None;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  std::optional<ImageFit> fit;
  graphics::Anchor anchor = graphics::Anchor::Center;

  explicit ImageArt(DecodedImage image);
  explicit ImageArt(SharedImage image) : image(std::move(image)) {}

  // Through the console's render environment when it has one, else `auto`
  // resolved from the console.
  ArtResult<Segments> render(const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  ArtResult<Segments> render_with_environment(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                              const vorn::RenderEnvironment& environment) const;
  ArtResult<Segments> render_as(ImageMode mode, const vorn::Console& console,
                                const vorn::ConsoleOptions& options) const;

  // The grid of one image pixel per cell pixel of the mode, scaled down to the
  // caps; each side at least 1.
  std::pair<std::size_t, std::size_t> native_grid(ImageMode mode, std::size_t available) const;
  // The image as the renderer of the mode draws it: adjusted, fitted and put on
  // its background (the source itself, shared, when nothing applies).
  ArtResult<SharedImage> prepare_image(ImageMode mode, std::size_t available) const;
  // The image on the checkerboard of the mode's square side when the background
  // is Checkerboard; otherwise unchanged.
  static DecodedImage checkered(const std::optional<Background>& background, DecodedImage image, ImageMode mode);
  ArtResult<Segments> render_sixel(const SharedImage& prepared, std::size_t columns, std::optional<std::size_t> rows,
                                   bool terminal) const;

  // Lenient: render, else render_as Ascii, else nothing.
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  transform::TransformOptions transform_options() const;
};

// TooLarge when max(width, 1) x max(height, 1) (absent sides 1) exceeds CELL_BUDGET.
ArtResult<vorn::Unit> check_cell_budget(std::optional<std::size_t> width, std::optional<std::size_t> height);
// The grid an animation frame may occupy.
std::pair<std::size_t, std::size_t> bound_grid(std::size_t columns, std::size_t rows, bool rows_derived,
                                               std::optional<std::size_t> max_rows);
// One flag per pixel, true where alpha is below 128; every other pixel is made
// opaque (the image becomes RGBA).
std::vector<bool> clear_mask(DecodedImage& image);
// The image composited over grey squares (153 where the square's (x + y) is
// even, 102 where odd), as 8-bit RGB.
DecodedImage checkerboard(const DecodedImage& image, std::uint32_t square_width, std::uint32_t square_height);

}  // namespace vorn_art::image_art
