/*
 * Turns a decoded picture into console segments in one of five drawing modes. A render call
 * settles the mode from the console or its render environment, and render_as then checks the
 * options, has prepare_image build the pixels and passes them to the mode's art object.
 * native_grid is called by both render_as and prepare_image, so the pixel canvas and the cell grid
 * agree. Failures travel back as ImageArtError values, which vorn_render answers with a second
 * attempt in ASCII. The free functions at the end bound grids and handle transparency for cell
 * drawing.
 */
#include "vorn_art/image_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn_art/ascii.h"
#include "vorn_art/block.h"
#include "vorn_art/braille.h"
#include "vorn_art/quadrant.h"
#include "vorn_art/sixel.h"
#include "vorn_art/transform.h"

namespace vorn_art::image_art {
namespace {

using u128 = unsigned __int128;

// Width and height in pixels that one cell stands for when a fit sizes the canvas. Blocks at 80
// columns by 24 rows thus get an 80 x 48 pixel canvas, and Sixel gets 640 x 384. The Sixel pair
// must match the cell_px call in render_sixel.
std::pair<std::uint32_t, std::uint32_t> pixels_per_cell(ImageMode mode) {
  switch (mode) {
    case ImageMode::Braille: case ImageMode::Quadrants: return {2, 4};
    case ImageMode::Sixel: return {8, 16};
    default: return {1, 2};
  }
}

// Side of a checkerboard square in pixels, chosen so that a square covers two cells across and one
// down in each mode: 4 pixels over 2 x 4 cells, 16 over 8 x 16, 2 over 1 x 2. Change it together
// with pixels_per_cell.
std::uint32_t square_side(ImageMode mode) {
  switch (mode) {
    case ImageMode::Braille: case ImageMode::Quadrants: return 4;
    case ImageMode::Sixel: return 16;
    default: return 2;
  }
}

// Testing the remainder instead of adding b - 1 first keeps a large `a` from wrapping. 101 pixels
// in cells of 8 give 12 + 1 = 13. `b` must not be 0.
std::size_t ceil_div(std::size_t a, std::size_t b) { return a / b + (a % b != 0); }

// The negated test sends NaN to 0 along with zero and negative values. The cap of 1.8e19 lies just
// below 2^64, so the conversion to a 64-bit size stays defined even for infinity.
std::size_t round_count(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::size_t>(std::min(std::round(v), 1.8e19));
}

// An unset background is not the Default kind: unset gives a black matte in prepare_image, while
// Default keeps the alpha and sets `clear` on the art objects.
bool is_default(const std::optional<Background>& b) { return b && b->kind == BackgroundKind::Default; }
bool is_checker(const std::optional<Background>& b) { return b && b->kind == BackgroundKind::Checkerboard; }

// Every pixel composited onto the matte: an opaque RGBA image.
DecodedImage flatten(const DecodedImage& source, const std::array<std::uint8_t, 3>& matte) {
  DecodedImage image = pixels::to_rgba(source);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned a = image.pixels[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 rounds the division to nearest. A channel of 200 with alpha 128 over black
      // gives (25600 + 127) / 255 = 100; alpha 255 returns the pixel exactly and alpha 0 the matte
      // exactly.
      image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * a + matte[c] * (255 - a) + 127) / 255);
    }
    image.pixels[i + 3] = 255;
  }
  return image;
}

// Without a matte the canvas stays fully transparent, so padding left around a pasted picture can
// later be skipped or filled by the checkerboard.
DecodedImage make_canvas(std::uint32_t w, std::uint32_t h, const std::optional<std::array<std::uint8_t, 3>>& matte) {
  DecodedImage canvas = DecodedImage::blank(w, h);
  if (matte) {
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
      canvas.pixels[i] = (*matte)[0];
      canvas.pixels[i + 1] = (*matte)[1];
      canvas.pixels[i + 2] = (*matte)[2];
      canvas.pixels[i + 3] = 255;
    }
  }
  return canvas;
}

// Pastes (copies) `top` into `canvas` at (x, y), clipped.
void paste(DecodedImage& canvas, const DecodedImage& top_image, std::uint32_t x, std::uint32_t y) {
  const DecodedImage top = pixels::to_rgba(top_image);
  for (std::uint32_t row = 0; row < top.height && y + row < canvas.height; ++row) {
    // The width test comes before the subtraction because unsigned `canvas.width - x` would wrap
    // for an x beyond the right edge. Rows are clipped by the loop condition. Alpha is copied too,
    // not blended, so the canvas must be RGBA like `top`.
    const std::uint32_t n = std::min(top.width, canvas.width > x ? canvas.width - x : 0);
    std::memcpy(&canvas.pixels[((std::size_t{y} + row) * canvas.width + x) * 4],
                &top.pixels[std::size_t{row} * top.width * 4], std::size_t{n} * 4);
  }
}

}  // namespace

// The table is indexed by the enum's numeric value, so its order has to follow the enumerators. A
// value past the end reads as "auto".
std::string_view mode_name(ImageMode mode) {
  static constexpr std::string_view names[] = {"auto", "ascii", "blocks", "braille", "quadrants", "sixel"};
  const auto i = static_cast<std::size_t>(mode);
  return i < 6 ? names[i] : names[0];
}

// Indexed by numeric value as in mode_name; a value outside the table reads as "contain".
std::string_view fit_name(ImageFit fit) {
  static constexpr std::string_view names[] = {"contain", "cover", "stretch", "native"};
  const auto i = static_cast<std::size_t>(fit);
  return i < 4 ? names[i] : names[0];
}

// The switch has no default case; a value outside the enumerators falls through to the final
// return.
std::string_view error_kind(ImageArtError error) {
  switch (error) {
    case ImageArtError::SixelEncodeFailed: return "sixel_encode_failed";
    case ImageArtError::NonTerminalDestination: return "non_terminal_destination";
    case ImageArtError::SixelNotSupported: return "sixel_not_supported";
    case ImageArtError::SixelTooLarge: return "sixel_too_large";
    case ImageArtError::InvalidFitDimensions: return "invalid_fit_dimensions";
    case ImageArtError::UnsupportedColorOptions: return "unsupported_color_options";
    case ImageArtError::InvalidAdjustment: return "invalid_adjustment";
    case ImageArtError::TooLarge: return "too_large";
  }
  return "too_large";
}

std::string error_message(ImageArtError error) {
  switch (error) {
    case ImageArtError::SixelEncodeFailed: return "could not encode this image as Sixel graphics";
    case ImageArtError::NonTerminalDestination:
      return "Sixel graphics require a terminal destination; use ASCII, Braille, or blocks when redirecting output";
    case ImageArtError::SixelNotSupported:
      return "this terminal is not known to support Sixel graphics; set VORN_SIXEL=1 or VORN_GRAPHICS=sixel to "
             "force it, or use ASCII, Braille, blocks or quadrants";
    case ImageArtError::SixelTooLarge:
      return "the Sixel image would exceed 16 megapixels at this size; set a smaller width or a height";
    case ImageArtError::InvalidFitDimensions:
      return "image fit requires positive width and height, a nonempty image and destination, and at most 16 "
             "megapixels";
    case ImageArtError::UnsupportedColorOptions:
      return "Braille images are monochrome, so they take no color mode; dithering and color distance require "
             "ansi256, ansi16 or grayscale";
    case ImageArtError::InvalidAdjustment:
      return "image brightness and contrast must be finite and non-negative, and gamma finite and positive";
    case ImageArtError::TooLarge:
      return fmt::format("the image would exceed {} cells at this size; set a smaller width or height", CELL_BUDGET);
  }
  return {};
}

// Colour needs both a detected colour system and no no_color setting. Sixel counts as supported
// only on a terminal, so Auto does not pick it for redirected output.
RenderCapabilities RenderCapabilities::from_console(const vorn::Console& console) {
  RenderCapabilities caps;
  caps.color = console.color_system().has_value() && !console.no_color();
  caps.sixel_supported = console.is_terminal() && sixel::is_probably_supported();
  return caps;
}

// An explicit mode passes through unchecked. For Auto, missing colour is tested first, so a
// console without colour gets ASCII even where Sixel is supported. The result is never Auto, which
// ends the recursion in render_as.
ImageMode resolve_mode(ImageMode mode, const RenderCapabilities& caps) {
  if (mode != ImageMode::Auto) return mode;
  if (!caps.color) return ImageMode::Ascii;
  return caps.sixel_supported ? ImageMode::Sixel : ImageMode::Blocks;
}

ImageArt::ImageArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}

transform::TransformOptions ImageArt::transform_options() const {
  transform::TransformOptions t;
  t.brightness = brightness;
  t.contrast = contrast;
  t.gamma = gamma;
  t.rotate = rotate;
  t.flip_horizontal = flip_horizontal;
  t.flip_vertical = flip_vertical;
  t.grayscale = grayscale;
  return t;
}

// A render environment attached to the console takes precedence, and its capabilities then decide
// the mode instead of those read from the console.
ArtResult<Segments> ImageArt::render(const vorn::Console& console, const vorn::ConsoleOptions& opts) const {
  if (const auto& environment = console.render_environment()) {
    return render_with_environment(console, opts, *environment);
  }
  return render_as(resolve_mode(options.mode, RenderCapabilities::from_console(console)), console, opts);
}

ArtResult<Segments> ImageArt::render_with_environment(const vorn::Console& console, const vorn::ConsoleOptions& opts,
                                                      const vorn::RenderEnvironment& environment) const {
  const vorn::TargetCapabilities caps = environment.capabilities();
  // Nothing can be drawn in zero columns or rows, so this is an empty success rather than an
  // error. It comes before the option checks, so bad options go unreported here.
  if (caps.width == 0 || caps.height == 0 || opts.max_width == 0 || (opts.height && *opts.height == 0)) {
    return Segments{};
  }
  const bool sixel_shown = caps.sixel != vorn::SixelSupport::Unsupported;
  // An explicit Sixel request fails with a specific error when the target can't show it, whereas
  // Auto quietly settles for blocks or ASCII. render_sixel still asks the console itself whether
  // it is a terminal.
  if (options.mode == ImageMode::Sixel) {
    if (!caps.interactive) return vorn::err(ImageArtError::NonTerminalDestination);
    if (!sixel_shown) return vorn::err(ImageArtError::SixelNotSupported);
    return render_as(ImageMode::Sixel, console, opts);
  }
  ImageMode mode = options.mode;
  if (mode == ImageMode::Auto) {
    // Block drawing under Auto needs Unicode as well as colour; lacking either gives ASCII. Other
    // modes asked for by name are kept without this test.
    if (!caps.unicode || !caps.color_system) {
      mode = ImageMode::Ascii;
    } else {
      mode = caps.interactive && sixel_shown ? ImageMode::Sixel : ImageMode::Blocks;
    }
  }
  return render_as(mode, console, opts);
}

ArtResult<Segments> ImageArt::render_as(ImageMode mode, const vorn::Console& console,
                                        const vorn::ConsoleOptions& opts) const {
  using image_color::ColorMode;
  if (mode == ImageMode::Auto) {
    // The art's own mode wins; resolve_mode never answers Auto.
    return render_as(resolve_mode(options.mode, RenderCapabilities::from_console(console)), console, opts);
  }
  // 1. Colour options.
  if (dither != image_color::Dither::None || color_distance != image_color::ColorDistance::Rgb) {
    // Dithering and a non-default colour distance need a reduced palette, so they are refused with
    // Truecolor, and refused for Braille whatever the colour mode. The other branch refuses
    // Braille with a reduced palette alone.
    if (mode == ImageMode::Braille || color_mode == ColorMode::Truecolor) {
      return vorn::err(ImageArtError::UnsupportedColorOptions);
    }
  } else if (mode == ImageMode::Braille && color_mode != ColorMode::Truecolor) {
    return vorn::err(ImageArtError::UnsupportedColorOptions);
  }
  // 2. Adjustments (-0.0 passes, NaN fails).
  if (!(std::isfinite(brightness) && brightness >= 0.0f && std::isfinite(contrast) && contrast >= 0.0f &&
        std::isfinite(gamma) && gamma > 0.0f)) {
    return vorn::err(ImageArtError::InvalidAdjustment);
  }
  // 3. Cell budget, when no fit sizes the art.
  if (!fit) {
    // A dimension that isn't set counts as 1 here, and its maximum is then not considered. Taking
    // the minimum before the lower bound of 1 keeps a zero from hiding a huge other side, and the
    // 128-bit product can't wrap.
    const std::size_t c = options.width ? std::max<std::size_t>(1, std::min(*options.width, max_width.value_or(SIZE_MAX))) : 1;
    const std::size_t r = options.height ? std::max<std::size_t>(1, std::min(*options.height, max_height.value_or(SIZE_MAX))) : 1;
    if (u128(c) * r > CELL_BUDGET) return vorn::err(ImageArtError::TooLarge);
  }
  // 4. The prepared image.
  const std::size_t available = opts.max_width;
  // The checks above run before this because it may copy, transform and resize the whole picture.
  // `img` below refers into `prepared`, which must therefore outlive the drawing.
  auto prepared = prepare_image(mode, available);
  if (!prepared.ok()) return vorn::err(prepared.error());
  const SharedImage& img = prepared.value();
  // 5. The grid.
  std::size_t columns;
  std::optional<std::size_t> rows;
  const bool native = fit == ImageFit::Native;
  std::pair<std::size_t, std::size_t> native_cells{0, 0};
  if (native) {
    native_cells = native_grid(mode, available);
    columns = native_cells.first;
    rows = native_cells.second;
  } else {
    // Without a fit a requested width may exceed the available columns; with one it is limited to
    // them. The fitted case must apply the same limits as prepare_image, or the art would be drawn
    // on a grid other than the one its canvas was sized for.
    const std::size_t base = !fit ? options.width.value_or(available)
                                  : (options.width ? std::min(*options.width, available) : available);
    columns = max_width ? std::min(base, *max_width) : base;
    if (options.height) {
      rows = max_height ? std::min(*options.height, *max_height) : *options.height;
    } else if (max_height) {
      rows = *max_height;
    }
  }
  const bool clear = is_default(background);
  // 6. Draw.
  switch (mode) {
    case ImageMode::Ascii: {
      ascii::AsciiArt art = ascii::AsciiArt::from_shared(img);
      art.width = columns;
      art.color = options.color;
      art.dither = dither;
      art.color_mode = color_mode;
      art.color_distance = color_distance;
      art.clear = clear;
      if (native) {
        art.height = native_cells.second;
      } else if (options.height) {
        art.height = max_height ? std::min(*options.height, *max_height) : *options.height;
      } else if (max_height) {
        // A maximum height alone is a bound, not a size, so ASCII first asks for its natural grid.
        // If that is too tall, the width shrinks in proportion: 80 x 40 with a maximum of 20
        // becomes round(80 * 20 / 40) = 40 columns by 20 rows.
        const auto [gc, gr] = art.grid(available);
        const std::size_t m = std::max<std::size_t>(*max_height, 1);
        if (gr > m) {
          art.width = std::max<std::size_t>(1, round_count(double(gc) * m / gr));
          art.height = m;
        }
      }
      return art.vorn_render(console, opts);
    }
    case ImageMode::Blocks: {
      block::BlockArt art(img);
      art.width = columns;
      art.height = rows;
      art.dither = dither;
      art.color_mode = color_mode;
      art.color_distance = color_distance;
      art.clear = clear;
      return art.vorn_render(console, opts);
    }
    case ImageMode::Braille: {
      braille::BrailleArt art(img);
      art.width = std::max<std::size_t>(columns, 1);
      if (rows) art.height = std::max<std::size_t>(*rows, 1);
      art.clear = clear;
      return art.vorn_render(console, opts);
    }
    case ImageMode::Quadrants: {
      quadrant::QuadrantArt art(img);
      art.width = columns;
      art.height = rows;
      art.dither = dither;
      art.color_mode = color_mode;
      art.color_distance = color_distance;
      art.clear = clear;
      return art.vorn_render(console, opts);
    }
    case ImageMode::Sixel: return render_sixel(img, columns, rows, console.is_terminal());
    // Not reached, since Auto was resolved and re-entered at the top of the method.
    case ImageMode::Auto: break;
  }
  return Segments{};
}

// The grid for the Native fit: one picture pixel per canvas pixel if that fits the caps, otherwise
// both sides reduced by one factor, never enlarged. A 100 x 50 picture as blocks wants 100 x 25
// cells; with 80 columns available the factor is 0.8, giving 80 x 20. Both results are at least 1.
std::pair<std::size_t, std::size_t> ImageArt::native_grid(ImageMode mode, std::size_t available) const {
  const auto [pw, ph] = pixels_per_cell(mode);
  std::size_t w = image ? image->width : 0, h = image ? image->height : 0;
  // `image` is the source before rotation, so a quarter or three-quarter turn must swap the sides
  // here. prepare_image makes the same swap when it computes the unreduced grid.
  if (rotate == 1 || rotate == 3) std::swap(w, h);
  const std::size_t c0 = ceil_div(w, pw), r0 = ceil_div(h, ph);
  std::size_t column_cap = options.width ? std::min(*options.width, available) : available;
  if (max_width) column_cap = std::min(column_cap, *max_width);
  column_cap = std::max<std::size_t>(column_cap, 1);
  std::size_t row_cap = options.height.value_or(SIZE_MAX);
  if (max_height) row_cap = std::min(row_cap, *max_height);
  row_cap = std::max<std::size_t>(row_cap, 1);
  if (c0 <= column_cap && r0 <= row_cap) return {std::max<std::size_t>(c0, 1), std::max<std::size_t>(r0, 1)};
  const double cs = double(column_cap) / double(std::max<std::size_t>(c0, 1));
  const double rs = double(row_cap) / double(std::max<std::size_t>(r0, 1));
  const double s = std::isnan(std::min(cs, rs)) ? cs : std::min(cs, rs);
  std::size_t columns = std::min(round_count(std::max<std::size_t>(c0, 1) * s), column_cap);
  std::size_t rows = std::min(round_count(std::max<std::size_t>(r0, 1) * s), row_cap);
  return {std::max<std::size_t>(columns, 1), std::max<std::size_t>(rows, 1)};
}

// Builds the pixels the art object draws: adjust, choose a target size, flatten onto the matte,
// fit, then lay over a checkerboard if asked. The order matters, as the fit measures the already
// rotated picture and the checkerboard needs alpha that flattening would remove.
ArtResult<SharedImage> ImageArt::prepare_image(ImageMode mode, std::size_t available) const {
  const auto [pxw, pxh] = pixels_per_cell(mode);
  // 1. The matte.
  std::optional<std::array<std::uint8_t, 3>> matte;
  // No background means black and Solid means its own colour. The other kinds leave the matte
  // unset, so transparency survives to the later steps.
  if (!background) {
    matte = std::array<std::uint8_t, 3>{0, 0, 0};
  } else if (background->kind == BackgroundKind::Solid) {
    matte = background->rgb;
  }
  // 2. Adjustments.
  SharedImage adjusted = image ? image : std::make_shared<const DecodedImage>();
  const transform::TransformOptions t = transform_options();
  if (transform::changes(t)) {
    auto prepared = transform::prepare(*adjusted, t, matte);
    // The colour returned by the transform replaces the matte, so flattening and padding both use
    // it. An unset matte stays unset.
    if (matte) matte = prepared.background;
    adjusted = std::make_shared<const DecodedImage>(std::move(prepared.image));
  }
  // 3. The target size.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> target;
  bool unscaled_canvas = false;
  if (!fit) {
    // With neither fit nor background the black matte goes unused and the alpha is left as it is.
    // If no adjustment applied either, this is the shared source itself, without a copy.
    if (!background) return adjusted;
  } else {
    std::size_t columns = 0, rows = 0;
    if (*fit == ImageFit::Native) {
      std::size_t w = image ? image->width : 0, h = image ? image->height : 0;
      if (rotate == 1 || rotate == 3) std::swap(w, h);
      const std::pair<std::size_t, std::size_t> own{std::max<std::size_t>(1, ceil_div(w, pxw)),
                                                    std::max<std::size_t>(1, ceil_div(h, pxh))};
      const auto grid = native_grid(mode, available);
      // True when the caps did not reduce the grid. The picture is then pasted unscaled at the top
      // left: 101 x 51 pixels as blocks take 101 x 26 cells, a 101 x 52 canvas with one row of
      // padding at the bottom.
      unscaled_canvas = grid == own;
      columns = grid.first;
      rows = grid.second;
    } else {
      if (!options.width || !options.height) return vorn::err(ImageArtError::InvalidFitDimensions);
      columns = std::min(*options.width, available);
      if (max_width) columns = std::min(columns, *max_width);
      rows = max_height ? std::min(*options.height, *max_height) : *options.height;
    }
    const u128 tw = u128(columns) * pxw, th = u128(rows) * pxh;
    // The side limits come before the product so that the 128-bit multiplication can't overflow,
    // and they make the later 32-bit casts exact. Rejecting an empty picture protects the
    // divisions by its width and height below. The pixel limit holds for every mode, not just
    // Sixel.
    if (tw == 0 || th == 0 || tw >= (u128(1) << 32) || th >= (u128(1) << 32) || tw * th > SIXEL_MAX_PIXELS ||
        adjusted->empty()) {
      return vorn::err(ImageArtError::InvalidFitDimensions);
    }
    target = std::pair<std::uint64_t, std::uint64_t>{static_cast<std::uint64_t>(tw), static_cast<std::uint64_t>(th)};
  }
  // 4. Flatten.
  DecodedImage flat = matte ? flatten(*adjusted, *matte) : pixels::to_rgba(*adjusted);
  // 5. No target.
  if (!target) {
    if (is_checker(background)) {
      // The final cell size isn't known here, so squares follow the picture: a sixteenth of the
      // longer side, rounded up. 400 x 300 pixels get squares of 25.
      const auto side = static_cast<std::uint32_t>(
          std::max<std::size_t>(1, ceil_div(std::max(flat.width, flat.height), 16)));
      flat = checkerboard(flat, side, side);
    }
    return std::make_shared<const DecodedImage>(std::move(flat));
  }
  // 6. Fit into the target (triangle filter throughout).
  const auto W = static_cast<std::uint32_t>(target->first), H = static_cast<std::uint32_t>(target->second);
  DecodedImage out;
  if (*fit == ImageFit::Contain || *fit == ImageFit::Native) {
    // Sixel leaves transparent pixels undrawn, so without a background of
    // its own the padding around the picture stays clear rather than black.
    out = make_canvas(W, H, mode == ImageMode::Sixel && !background ? std::nullopt : matte);
    if (unscaled_canvas) {
      paste(out, flat, 0, 0);
    } else {
      // The smaller ratio makes the whole picture fit, enlarging it if need be. 200 x 100 into 80
      // x 48 gives min(0.4, 0.48) = 0.4, so 80 x 40 pasted at y = 4. The clamp keeps a very thin
      // picture at least 1 pixel wide or high and keeps the unsigned offsets from wrapping.
      const double s = std::min(double(W) / flat.width, double(H) / flat.height);
      const auto w = static_cast<std::uint32_t>(std::clamp<double>(std::round(flat.width * s), 1, W));
      const auto h = static_cast<std::uint32_t>(std::clamp<double>(std::round(flat.height * s), 1, H));
      paste(out, pixels::resize(flat, w, h, Filter::Triangle), (W - w) / 2, (H - h) / 2);
    }
  } else if (*fit == ImageFit::Cover) {
    const u128 w = flat.width, h = flat.height;
    u128 sw, sh;
    // Cross-multiplying compares the aspect ratios without rounding. The side that overflows is
    // rounded up, so the scaled picture is never smaller than the target and `ex` and `ey` can't
    // wrap. 200 x 100 into 80 x 48: 9600 > 8000, so it scales to 96 x 48 and a centred anchor
    // crops from x = 8.
    if (w * H > h * W) {
      sw = (w * H + h - 1) / h;
      sh = H;
    } else {
      sw = W;
      sh = (h * W + w - 1) / w;
    }
    // Checked again because a long, thin picture can need a scaled image far larger than a target
    // that passed the earlier limit.
    if (sw * sh > SIXEL_MAX_PIXELS) return vorn::err(ImageArtError::InvalidFitDimensions);
    const DecodedImage scaled =
        pixels::resize(flat, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), Filter::Triangle);
    const std::uint32_t ex = static_cast<std::uint32_t>(sw) - W, ey = static_cast<std::uint32_t>(sh) - H;
    const std::uint32_t x = graphics::anchor_left(anchor) ? 0 : graphics::anchor_right(anchor) ? ex : ex / 2;
    const std::uint32_t y = graphics::anchor_top(anchor) ? 0 : graphics::anchor_bottom(anchor) ? ey : ey / 2;
    out = pixels::crop(scaled, x, y, W, H);
  } else {
    // Stretch scales each axis on its own and so ignores the aspect ratio.
    out = pixels::resize(flat, W, H, Filter::Triangle);
  }
  return std::make_shared<const DecodedImage>(checkered(background, std::move(out), mode));
}

// Runs after the fit, so squares keep their size in cells whatever the scaling, and transparent
// padding shows the pattern too.
DecodedImage ImageArt::checkered(const std::optional<Background>& bg, DecodedImage img, ImageMode mode) {
  if (!is_checker(bg)) return img;
  const std::uint32_t side = square_side(mode);
  return checkerboard(img, side, side);
}

ArtResult<Segments> ImageArt::render_sixel(const SharedImage& prepared, std::size_t columns,
                                           std::optional<std::size_t> rows, bool terminal) const {
  if (!terminal) return vorn::err(ImageArtError::NonTerminalDestination);
  sixel::SixelArt art(prepared);
  art.width = columns;
  art.height = rows;
  art.cell_px(8, 16).max_colors(256);
  art.clear = is_default(background);
  art.dither = dither;
  art.color_mode = color_mode;
  art.color_distance = color_distance;
  // Works out the output size before encoding so that an oversized image is refused early. For 80
  // columns, a 400 x 300 picture gives 640 x 480; with 20 rows the height is capped at 320 and the
  // width becomes 640 * 320 / 480 = 426.
  if (prepared && !prepared->empty()) {
    u128 W = u128(std::max<std::size_t>(columns, 1)) * 8;
    u128 H = u128(prepared->height) * W / prepared->width;
    if (rows) {
      const u128 cap = u128(std::max<std::size_t>(*rows, 1)) * 16;
      if (H > cap) {
        W = W * cap / H;
        H = cap;
      }
    }
    // The shifts come first: once both sides are known to fit in 64 bits, their product fits in
    // 128.
    if ((W >> 64) || (H >> 64) || std::max<u128>(W, 1) * std::max<u128>(H, 1) > SIXEL_MAX_PIXELS ||
        W >= (u128(1) << 32) || H >= (u128(1) << 32)) {
      return vorn::err(ImageArtError::SixelTooLarge);
    }
  }
  auto sequence = art.encode(columns);
  if (!sequence) return vorn::err(ImageArtError::SixelEncodeFailed);
  // The sequence travels as a control segment rather than as text, followed by a line segment.
  return Segments{vorn::Segment::make_control(std::move(*sequence)), vorn::Segment::line()};
}

// Can't report an error, so it retries as ASCII. That rescues failures tied to the mode, such as
// unsupported Sixel or Braille with a reduced palette. Checks that ignore the mode, such as a NaN
// brightness or the cell budget, fail again and give no output.
Segments ImageArt::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& opts) const {
  auto strict = render(console, opts);
  if (strict.ok()) return std::move(strict.value());
  auto fallback = render_as(ImageMode::Ascii, console, opts);
  if (fallback.ok()) return std::move(fallback.value());
  return {};
}

// Like the budget check in render_as, an unset or zero dimension counts as 1, so a single huge
// side is still caught.
ArtResult<vorn::Unit> check_cell_budget(std::optional<std::size_t> width, std::optional<std::size_t> height) {
  const std::size_t c = width ? std::max<std::size_t>(*width, 1) : 1;
  const std::size_t r = height ? std::max<std::size_t>(*height, 1) : 1;
  if (u128(c) * r > CELL_BUDGET) return vorn::err(ImageArtError::TooLarge);
  return vorn::Unit{};
}

// Brings a grid within CELL_BUDGET, with both sides at least 1. Rows the caller fixed are kept as
// far as the budget allows and columns give way; derived rows shrink together with the columns to
// hold the proportions.
std::pair<std::size_t, std::size_t> bound_grid(std::size_t columns, std::size_t rows, bool rows_derived,
                                               std::optional<std::size_t> max_rows) {
  columns = std::max<std::size_t>(std::min(columns, CELL_BUDGET), 1);
  rows = std::max<std::size_t>(rows, 1);
  if (!rows_derived) {
    rows = std::min(rows, CELL_BUDGET);
    // `rows` is already between 1 and CELL_BUDGET, so the quotient is at least 1.
    return {std::min(columns, CELL_BUDGET / rows), rows};
  }
  const std::size_t limit = std::clamp<std::size_t>(max_rows.value_or(SIZE_MAX), 1, CELL_BUDGET);
  if (rows > limit) {
    columns = std::max<std::size_t>(1, round_count(double(columns) * limit / rows));
    rows = limit;
  }
  if (u128(columns) * rows > CELL_BUDGET) {
    // The square root spreads the cut evenly over both sides: a grid of four times the budget gets
    // a factor of 0.5 on each.
    const double s = std::sqrt(double(CELL_BUDGET) / (double(rows) * double(columns)));
    columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(columns * s)));
    rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(rows * s)));
  }
  // Raising a side to 1 above can push the product back over the budget, as with a very wide
  // single row, so the rows are limited once more. `columns` never exceeds CELL_BUDGET, so this
  // can't give 0 rows.
  return {columns, std::min(rows, CELL_BUDGET / columns)};
}

// Changes `image` in place, converting it to RGBA if needed. Alpha of 128 or more becomes fully
// opaque; below that the pixel is flagged true and keeps its alpha. The mask holds one flag per
// pixel, row by row.
std::vector<bool> clear_mask(DecodedImage& image) {
  if (image.layout != PixelLayout::Rgba8) image = pixels::to_rgba(image);
  std::vector<bool> mask(image.pixel_count());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    std::uint8_t& a = image.pixels[i * 4 + 3];
    if (a >= 128) {
      a = 255;
    } else {
      mask[i] = true;
    }
  }
  return mask;
}

DecodedImage checkerboard(const DecodedImage& source, std::uint32_t square_width, std::uint32_t square_height) {
  const DecodedImage image = pixels::to_rgba(source);
  // A side of 0 would divide by zero in the loop, so it is raised to 1.
  square_width = std::max<std::uint32_t>(square_width, 1);
  square_height = std::max<std::uint32_t>(square_height, 1);
  DecodedImage out = DecodedImage::blank(image.width, image.height, PixelLayout::Rgb8);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t i = std::size_t{y} * image.width + x;
      // Squares alternate between two greys by the parity of their column plus row, with a 153
      // square at the top left.
      const unsigned board = ((x / square_width + y / square_height) % 2 == 0) ? 153 : 102;
      const std::uint8_t* p = &image.pixels[i * 4];
      const unsigned a = p[3];
      // Same rounded blend as in flatten, with the square's grey as the matte. White at alpha 128
      // over 153 gives (32640 + 19431 + 127) / 255 = 204. The result is RGB, so no alpha is left
      // for later steps.
      for (int c = 0; c < 3; ++c) out.pixels[i * 3 + c] = static_cast<std::uint8_t>((p[c] * a + board * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace vorn_art::image_art
