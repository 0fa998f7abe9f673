// vorn_art::transform: the image that will be drawn, made from a decoded image
// by rotation, mirroring, a brightness/contrast/gamma table and grey
// conversion (flattened onto a background colour when one is given). Options
// are not validated here; callers reject bad values first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vorn_art/image.h"

namespace vorn_art::transform {

struct TransformOptions {
  float brightness = 1.0f;
  float contrast = 1.0f;
  float gamma = 1.0f;
  // Quarter turns clockwise: 1, 2 or 3; any other value means none.
  std::uint8_t rotate = 0;
  bool flip_horizontal = false;
  bool flip_vertical = false;
  bool grayscale = false;
};

using Rgb8 = std::array<std::uint8_t, 3>;

struct PreparedImage {
  DecodedImage image;
  // The given background, its grey when grey flattening used it, or black.
  Rgb8 background{0, 0, 0};
};

// Rotation, then mirroring, then the tone table (when brightness, contrast and
// gamma are not all exactly 1), then grey conversion.
PreparedImage prepare(const DecodedImage& image, const TransformOptions& options,
                      std::optional<Rgb8> background = std::nullopt);

// Whether `prepare` would change anything beyond copying.
bool changes(const TransformOptions& options);

}  // namespace vorn_art::transform
