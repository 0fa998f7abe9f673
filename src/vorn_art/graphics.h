// vorn_art::graphics: the pixel services the art renderables, the inline-image
// sequences and the picture-asset pipeline share: decoding a GIF or PNG
// (animated or still) into RGBA frames with delays under a byte budget and a
// frame limit; the pixel size of terminal cells; fitting an image into a pixel
// area; resampling an animation; sharpening, adjusting, alpha thresholding and
// palette reduction of one frame; PNG and animated GIF encoding; base64; and
// the cursor save/restore wrapper that draws an image escape over cells that
// are already printed. Every operation is a pure function of its arguments.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_art/codec.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"
#include "vorn_art/transform.h"

namespace vorn_art::graphics {

using Duration = std::chrono::nanoseconds;

// The delay of a still image and of any frame whose delay is zero.
inline constexpr Duration STILL_FRAME_DELAY = std::chrono::milliseconds(100);

struct AnimationFrame {
  DecodedImage image;  // RGBA, the whole canvas at that moment
  Duration delay{0};
};

struct DecodeLimits {
  // Budget of decoded RGBA bytes summed over all frames (4 bytes a pixel).
  std::uint64_t max_bytes = codec::DEFAULT_ALLOCATION_LIMIT;
  // At most this many frames are decoded; 0 is read as 1.
  std::size_t max_frames = 1;
};

// A GIF (bytes starting "GIF8") or a PNG (APNG frames when animated, else the
// one image with STILL_FRAME_DELAY, budget and frame limit not applied) as
// RGBA frames; the codec's error, unchanged, otherwise (a frame over the budget
// gives "Memory limit exceeded" and drops everything).
codec::CodecResult<std::vector<AnimationFrame>> decode_animation(std::span<const std::uint8_t> bytes,
                                                                 const DecodeLimits& limits);

// The pixel size of one terminal cell, each side 1..512.
struct CellPixels {
  std::uint32_t width = 8;
  std::uint32_t height = 16;

  static CellPixels make(std::uint32_t width, std::uint32_t height);
  // (width x columns, height x rows), each count clamped to 1..4096.
  std::pair<std::uint32_t, std::uint32_t> span(std::size_t columns, std::size_t rows) const;
};

enum class Fit : std::uint8_t { Contain = 0, Cover = 1, Stretch = 2 };
enum class Anchor : std::uint8_t {
  Center = 0, Top = 1, Bottom = 2, Left = 3, Right = 4, TopLeft = 5, TopRight = 6, BottomLeft = 7,
  BottomRight = 8,
};
// "center", "top", "bottom", "left", "right", "top-left", "top-right",
// "bottom-left", "bottom-right".
std::string_view anchor_name(Anchor anchor);
// Whether a Cover crop at the anchor is taken from the left/right and top/bottom.
bool anchor_left(Anchor anchor);
bool anchor_right(Anchor anchor);
bool anchor_top(Anchor anchor);
bool anchor_bottom(Anchor anchor);

// The image scaled (aspect kept; Lanczos3 when reduced, nearest otherwise) to
// fit inside width x height (both at least 1) and centred on a transparent
// canvas of exactly that size.
DecodedImage fit_to_pixels(const DecodedImage& image, std::uint32_t width, std::uint32_t height);
// fit_to_pixels into columns x rows cells (counts clamped to 1..4096).
DecodedImage fit_to_cells(const DecodedImage& image, std::size_t columns, std::size_t rows,
                          const CellPixels& cell);
// RGBA of exactly width x height (0 read as 1) by the fit and anchor.
DecodedImage fill_pixels(const DecodedImage& image, std::uint32_t width, std::uint32_t height, Fit fit,
                         Anchor anchor);

// The frames fitted to width x height; frames shorter than `minimum` are
// dropped with their time carried to the next, and neighbours that became
// identical are merged.
std::vector<AnimationFrame> resample(const std::vector<AnimationFrame>& frames, std::uint32_t width,
                                     std::uint32_t height, Duration minimum);

// Unsharp mask (sigma at least 0.1; NaN read as 0.1) with alpha restored.
DecodedImage sharpen(const DecodedImage& image, std::int32_t threshold, float sigma);
// transform::prepare with no background.
DecodedImage adjust(const DecodedImage& image, const transform::TransformOptions& options);
// Pixels with alpha below the threshold become (0, 0, 0, 0), the rest opaque.
void threshold_alpha(DecodedImage& rgba, std::uint8_t threshold);
// Palette reduction in place; pixels with alpha below 128 end transparent
// black. Truecolor leaves the image as it is.
void reduce_colors(DecodedImage& rgba, image_color::ColorMode mode, image_color::Dither dither,
                   image_color::ColorDistance distance);

struct Overlay {
  std::string before;
  std::string after;
};
// `before` saves the cursor; `after` restores it, writes the escape, restores
// again and moves right past `columns` cells (no move for 0).
Overlay overlay(std::string_view escape, std::size_t columns);

// PNG bytes of the RGBA image, or nothing on failure.
std::optional<std::vector<std::uint8_t>> encode_png(const DecodedImage& image);
// A looping animated GIF of the frames, or nothing for an empty list or failure.
std::optional<std::vector<std::uint8_t>> encode_gif(const std::vector<AnimationFrame>& frames);

// Standard base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace vorn_art::graphics
