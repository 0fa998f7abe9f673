// vorn_art::image: the decoded raster image every art object shares, and the
// pixel operations the art modules build on (layout conversion, exact resizing
// with three filters, cropping, rotation, mirroring, alpha compositing and an
// unsharp mask).
//
// A `DecodedImage` is never changed after it is made; it is shared read-only
// through `SharedImage`. Every operation here is pure: it returns a new image
// and never fails. Images of 0 pixels are accepted everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorn_art {

// How each pixel is stored; the channels interleaved in the order of the name.
enum class PixelLayout : std::uint8_t {
  L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F,
};

// Channels per pixel (1 to 4) and bytes per channel (1, 2 or 4).
std::size_t channel_count(PixelLayout layout);
std::size_t channel_bytes(PixelLayout layout);
// The Pillow mode name: "L", "LA", "RGB", "RGBA", "I;16", "LA;16", "RGB;16",
// "RGBA;16", "RGB;F", "RGBA;F".
std::string_view mode_name(PixelLayout layout);

// One decoded raster image: rows top to bottom, pixels left to right, 16-bit
// and float channels in the machine's byte order.
struct DecodedImage {
  PixelLayout layout = PixelLayout::Rgba8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // A fully transparent black (or all-zero) image of that size, its pixels'
  // memory with the large-page hint (large_pages::sized).
  static DecodedImage blank(std::uint32_t width, std::uint32_t height,
                            PixelLayout layout = PixelLayout::Rgba8);
  std::size_t pixel_count() const { return std::size_t{width} * height; }
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const DecodedImage&) const = default;
};

using SharedImage = std::shared_ptr<const DecodedImage>;

enum class Filter : std::uint8_t { Nearest, Triangle, Lanczos3 };

namespace pixels {

// The image as 8-bit RGBA: grey repeated into red, green and blue, a missing
// alpha 255, 16-bit channels scaled to 8 bits (rounded), float channels clamped
// to 0..1 and scaled to 0..255. An RGBA image comes back as a copy.
DecodedImage to_rgba(const DecodedImage& image);
// The image as 8-bit RGB, alpha dropped without blending.
DecodedImage to_rgb(const DecodedImage& image);

// Exactly `width` x `height` pixels (RGBA), resampled with `filter` (a
// separable filter widened by the scale when reducing), colours weighed by
// their alpha. A target of 0 pixels, or a source of 0 pixels, gives a
// transparent image of the target size.
DecodedImage resize(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                    Filter filter);
// The part of the image at (x, y) of at most width x height pixels, clipped to
// the image, in the image's own layout.
DecodedImage crop(const DecodedImage& image, std::uint32_t x, std::uint32_t y,
                  std::uint32_t width, std::uint32_t height);
// Turned by a quarter, a half or three quarters clockwise (turns 1, 2, 3; any
// other value copies), in the image's own layout.
DecodedImage rotate(const DecodedImage& image, unsigned turns);
DecodedImage flip_horizontal(const DecodedImage& image);
DecodedImage flip_vertical(const DecodedImage& image);
// `top` (converted to RGBA) composited by its alpha over `base` (RGBA, changed
// in place) with its top-left corner at (x, y); what falls outside is clipped.
void overlay(DecodedImage& base, const DecodedImage& top, std::int64_t x, std::int64_t y);
// Unsharp mask of the RGBA image: each colour channel moves away from its
// Gaussian blur (sigma) by the difference when that exceeds `threshold`;
// alpha is treated like a colour channel.
DecodedImage unsharpen(const DecodedImage& image, float sigma, std::int32_t threshold);

}  // namespace pixels

}  // namespace vorn_art
