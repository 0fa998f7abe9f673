// vorn_art::image_color: reduction of RGBA pixels to the 256-entry terminal
// palette, shared by every image renderer so that a pixel gets the same entry
// everywhere: the colour modes, three dithering methods, two colour distances,
// the palette with its OKLab twin (built once per process) and the nearest-entry
// search.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn_art/image.h"

namespace vorn_art::image_color {

// Byte values in this order (callers store them).
enum class ColorMode : std::uint8_t { Truecolor = 0, Ansi256 = 1, Ansi16 = 2, Grayscale = 3 };
// Any other value means None.
enum class Dither : std::uint8_t { None = 0, FloydSteinberg = 1, Bayer4x4 = 2, Atkinson = 3 };
enum class ColorDistance : std::uint8_t { Rgb = 0, Oklab = 1 };

// "truecolor", "ansi256", "ansi16", "grayscale"; "none", "floyd-steinberg",
// "bayer4x4", "atkinson"; "rgb", "oklab".
std::string_view color_mode_name(ColorMode mode);
std::string_view dither_name(Dither dither);
std::string_view color_distance_name(ColorDistance distance);

using Rgb8 = std::array<std::uint8_t, 3>;

inline constexpr std::uint8_t CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
inline constexpr std::uint8_t BAYER_4X4[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The 256 palette entries (system colours, 6x6x6 cube, 24 greys) and their
// OKLab coordinates; built once, shared, never changed.
const std::array<Rgb8, 256>& palette_table();
const std::array<std::array<double, 3>, 256>& palette_oklab();

// OKLab L, a, b of a colour given on the 0..255 scale.
std::array<double, 3> oklab(double r, double g, double b);

struct Nearest {
  std::uint8_t index = 0;
  Rgb8 rgb{};
};

// The palette entry of `mode` (a palette mode) nearest the colour: candidates in
// the mode's order, the first strictly smallest distance wins.
Nearest nearest(double r, double g, double b, ColorMode mode, ColorDistance distance);

// Quantises the RGBA pixels in place (every pixel becomes its entry's colour,
// opaque) and returns one palette index per pixel, row-major; nothing in
// Truecolor mode, which leaves the pixels untouched. A translucent pixel counts
// as composited over black; masked pixels (one flag per pixel, when given)
// neither take nor spread dithering error.
std::optional<std::vector<std::uint8_t>> preprocess(DecodedImage& rgba, ColorMode mode, Dither dither,
                                                    ColorDistance distance,
                                                    const std::vector<bool>* mask = nullptr);

}  // namespace vorn_art::image_color
