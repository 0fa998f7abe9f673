/*
 * Applies rotation, flips, tone and greyscale to an image in that fixed order and returns it with
 * a matching background. changes tells whether the options ask for any of this, using the same
 * tone test as prepare.
 */
#include "vorn_art/transform.h"

#include <algorithm>
#include <cmath>

namespace vorn_art::transform {
namespace {

bool tone_changes(const TransformOptions& o) {
  // A NaN compares unequal and so counts as a change.
  return !(o.brightness == 1.0f && o.contrast == 1.0f && o.gamma == 1.0f);
}

std::uint8_t grey_of(unsigned r, unsigned g, unsigned b) {
  // The weights add up to 256, so the shift divides exactly and white stays 255.
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace

bool changes(const TransformOptions& o) {
  return (o.rotate >= 1 && o.rotate <= 3) || o.flip_horizontal || o.flip_vertical || o.grayscale ||
         tone_changes(o);
}

PreparedImage prepare(const DecodedImage& source, const TransformOptions& options,
                      std::optional<Rgb8> background) {
  DecodedImage image = pixels::rotate(source, options.rotate);
  if (options.flip_horizontal) image = pixels::flip_horizontal(image);
  if (options.flip_vertical) image = pixels::flip_vertical(image);
  if (tone_changes(options)) {
    // Every channel value is computed once, then looked up. Brightness 1.5 alone turns 100 into
    // 150 and cuts 200 off at 255; gamma 2 alone lifts 64 to 128.
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
      double x = std::clamp(v / 255.0 * options.brightness, 0.0, 1.0);
      x = std::clamp((x - 0.5) * options.contrast + 0.5, 0.0, 1.0);
      x = std::pow(x, 1.0 / options.gamma);
      // clamp lets a NaN through, and lround has no defined result for one.
      if (!(x >= 0.0)) x = 0.0;  // NaN
      table[v] = static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
    }
    // The table loop steps by four bytes and leaves alpha alone.
    image = pixels::to_rgba(image);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) image.pixels[i + c] = table[image.pixels[i + c]];
    }
  }
  PreparedImage out;
  // Pixels are blended onto the background before greying, so the result has no alpha: 200 at
  // alpha 128 over 0 gives 100.
  if (options.grayscale && background) {
    const DecodedImage rgba = pixels::to_rgba(image);
    DecodedImage grey = DecodedImage::blank(rgba.width, rgba.height, PixelLayout::Rgb8);
    const Rgb8 bg = *background;
    for (std::size_t i = 0, n = rgba.pixel_count(); i < n; ++i) {
      const std::uint8_t* p = &rgba.pixels[i * 4];
      const unsigned a = p[3];
      unsigned c[3];
      for (int k = 0; k < 3; ++k) c[k] = (p[k] * a + bg[k] * (255 - a) + 127) / 255;
      const std::uint8_t y = grey_of(c[0], c[1], c[2]);
      grey.pixels[i * 3] = grey.pixels[i * 3 + 1] = grey.pixels[i * 3 + 2] = y;
    }
    // Greyed by the same formula, so it equals the pixels that were fully transparent.
    const std::uint8_t y = grey_of(bg[0], bg[1], bg[2]);
    out.image = std::move(grey);
    out.background = {y, y, y};
    return out;
  }
  // With no background to blend onto, alpha is kept.
  if (options.grayscale) {
    image = pixels::to_rgba(image);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      const std::uint8_t y = grey_of(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]);
      image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = y;
    }
    out.image = std::move(image);
    return out;
  }
  out.image = std::move(image);
  out.background = background.value_or(Rgb8{0, 0, 0});
  return out;
}

}  // namespace vorn_art::transform
