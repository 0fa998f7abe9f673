// vorn_art::quantize: an adaptive palette for an image (Wu's colour quantiser,
// in RGB or in OKLab) and the mapping of pixels to it with optional
// Floyd–Steinberg error diffusion. Used by the Sixel encoder's true-colour road
// and the GIF encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn_art::quantize {

enum class Space : std::uint8_t { Rgb, Oklab };

using Rgb = std::array<std::uint8_t, 3>;

// At most `max_colors` (1 to 256) colours chosen for the opaque pixels (alpha
// at least 128) of `count` RGBA pixels, the boxes cut where the variance in
// `space` drops most. No opaque pixel gives an empty palette.
std::vector<Rgb> wu_palette(const std::uint8_t* rgba, std::size_t count, unsigned max_colors, Space space);

// Palette index of every pixel, row by row: the nearest entry in `space`,
// errors spread by Floyd–Steinberg scaled by `strength` (0 spreads nothing);
// pixels with alpha below 128 (and every pixel when the palette is empty) get
// `transparent` and spread nothing.
std::vector<std::uint16_t> map_pixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                      const std::vector<Rgb>& palette, Space space, float strength,
                                      std::uint16_t transparent);

}  // namespace vorn_art::quantize
