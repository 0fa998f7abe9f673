/*
 * Reduces colours to entries of the 256-colour terminal palette and rewrites whole images with the
 * result. The palette and its OKLab twin are function-local statics, filled on first use and only
 * read afterwards. `preprocess` walks the pixels in row order, adds any dithering offset or
 * carried error, asks `nearest` for an entry and passes the rounding error on to pixels not yet
 * visited, so the visiting order is part of the result. `nearest` scans the mode's candidates,
 * except for the Ansi256 and RGB pairing, which takes a narrowed search.
 */
#include "vorn_art/image_color.h"

#include <algorithm>
#include <cmath>

namespace vorn_art::image_color {

std::string_view color_mode_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::Ansi256: return "ansi256";
    case ColorMode::Ansi16: return "ansi16";
    case ColorMode::Grayscale: return "grayscale";
    default: return "truecolor";
  }
}

std::string_view dither_name(Dither dither) {
  switch (dither) {
    case Dither::FloydSteinberg: return "floyd-steinberg";
    case Dither::Bayer4x4: return "bayer4x4";
    case Dither::Atkinson: return "atkinson";
    default: return "none";
  }
}

std::string_view color_distance_name(ColorDistance distance) {
  return distance == ColorDistance::Oklab ? "oklab" : "rgb";
}

const std::array<Rgb8, 256>& palette_table() {
  static const std::array<Rgb8, 256> table = [] {
    std::array<Rgb8, 256> t{};
    static constexpr Rgb8 system[16] = {
        {0, 0, 0},      {170, 0, 0},    {0, 170, 0},    {170, 85, 0},   {0, 0, 170},    {170, 0, 170},
        {0, 170, 170},  {170, 170, 170}, {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
        {85, 85, 255},  {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) t[i] = system[i];
    // The offset k is 36 r + 6 g + b with each digit from 0 to 5. Entry 110 has k = 94, digits 2,
    // 3 and 4, hence the colour (135, 175, 215).
    for (int k = 0; k < 216; ++k) t[16 + k] = {CUBE_LEVELS[k / 36], CUBE_LEVELS[(k / 6) % 6], CUBE_LEVELS[k % 6]};
    for (int i = 0; i < 24; ++i) {
      // The greys run from 8 to 238 and so hold neither pure black nor pure white.
      const auto v = static_cast<std::uint8_t>(8 + 10 * i);
      t[232 + i] = {v, v, v};
    }
    return t;
  }();
  return table;
}

std::array<double, 3> oklab(double r, double g, double b) {
  auto linear = [](double c) {
    c /= 255.0;
    // Undoes the sRGB curve. Negative input takes the linear branch, so `pow` never sees a
    // negative base.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double R = linear(r), G = linear(g), B = linear(b);
  const double l = std::cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
  const double m = std::cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
  const double s = std::cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
  return {0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s};
}

const std::array<std::array<double, 3>, 256>& palette_oklab() {
  static const std::array<std::array<double, 3>, 256> table = [] {
    std::array<std::array<double, 3>, 256> t{};
    const auto& p = palette_table();
    for (int i = 0; i < 256; ++i) t[i] = oklab(p[i][0], p[i][1], p[i][2]);
    return t;
  }();
  return table;
}

namespace {

double squared_rgb(double r, double g, double b, const Rgb8& e) {
  const double dr = r - e[0], dg = g - e[1], db = b - e[2];
  return dr * dr + dg * dg + db * db;
}

// The Ansi256 RGB search narrowed to the cube cells and greys around the colour.
std::uint8_t nearest_ansi256_rgb(double r, double g, double b) {
  const auto& p = palette_table();
  // Counts the thresholds reached, which gives the cube level at or below v, at most 4 so that a
  // level above exists. 100 gives 1, leaving levels 95 and 135 to try.
  auto level = [](double v) {
    int n = 0;
    for (double t : {95.0, 135.0, 175.0, 215.0}) n += v >= t;
    return n;
  };
  const int lr = level(r), lg = level(g), lb = level(b);
  double best = 1e300;
  int pick = 16;
  for (int i = lr; i <= std::min(lr + 1, 5); ++i)
    for (int j = lg; j <= std::min(lg + 1, 5); ++j)
      for (int k = lb; k <= std::min(lb + 1, 5); ++k) {
        const int index = 16 + 36 * i + 6 * j + k;
        const double d = squared_rgb(r, g, b, p[index]);
        if (d < best) {
          best = d;
          pick = index;
        }
      }
  // Among greys the squared distance depends only on how far the grey is from the channel mean, so
  // a few steps around the mean are enough. A mean of 100 gives d = 9 and tries the greys 88 to
  // 118.
  const int d = std::clamp(static_cast<int>(std::floor(((r + g + b) / 3.0 - 8.0) / 10.0)), 0, 23);
  for (int j = std::max(d - 1, 0); j <= std::min(d + 2, 23); ++j) {
    const double dist = squared_rgb(r, g, b, p[232 + j]);
    if (dist < best) {
      best = dist;
      pick = 232 + j;
    }
  }
  return static_cast<std::uint8_t>(pick);
}

}  // namespace

Nearest nearest(double r, double g, double b, ColorMode mode, ColorDistance distance) {
  const auto& p = palette_table();
  // The bound keeps the float-to-int conversion in the narrowed search within range. NaN fails
  // these comparisons too and goes to the full scan.
  if (mode == ColorMode::Ansi256 && distance == ColorDistance::Rgb && std::fabs(r) <= 1e6 &&
      std::fabs(g) <= 1e6 && std::fabs(b) <= 1e6) {
    const std::uint8_t index = nearest_ansi256_rgb(r, g, b);
    return {index, p[index]};
  }
  std::array<double, 3> lab{};
  if (distance == ColorDistance::Oklab) lab = oklab(r, g, b);
  // The weights add up to 256, so a neutral colour keeps its value. Pure red gives 76.5, whose
  // nearest grey is 78, entry 239.
  const double grey = (77.0 * r + 150.0 * g + 29.0 * b) / 256.0;
  double best = 0;
  int pick = -1;
  auto consider = [&](int index) {
    double d;
    if (distance == ColorDistance::Oklab) {
      const auto& e = palette_oklab()[index];
      const double d0 = lab[0] - e[0], d1 = lab[1] - e[1], d2 = lab[2] - e[2];
      d = d0 * d0 + d1 * d1 + d2 * d2;
    } else if (mode == ColorMode::Grayscale) {
      d = (grey - p[index][0]) * (grey - p[index][0]);
    } else {
      d = squared_rgb(r, g, b, p[index]);
    }
    // The first candidate is taken whatever its distance, so even NaN input yields a valid entry.
    if (pick < 0 || d < best) {
      best = d;
      pick = index;
    }
  };
  if (mode == ColorMode::Ansi16) {
    for (int i = 0; i < 16; ++i) consider(i);
  } else if (mode == ColorMode::Grayscale) {
    // Entries 16 and 231 are the cube's black and white, which the grey ramp lacks.
    consider(16);
    consider(231);
    for (int i = 232; i < 256; ++i) consider(i);
  } else {
    for (int i = 16; i < 256; ++i) consider(i);
  }
  const auto index = static_cast<std::uint8_t>(std::max(pick, 0));
  return {index, p[index]};
}

std::optional<std::vector<std::uint8_t>> preprocess(DecodedImage& image, ColorMode mode, Dither dither,
                                                    ColorDistance distance, const std::vector<bool>* mask) {
  if (mode != ColorMode::Ansi256 && mode != ColorMode::Ansi16 && mode != ColorMode::Grayscale) {
    return std::nullopt;
  }
  if (image.layout != PixelLayout::Rgba8) image = pixels::to_rgba(image);
  const std::size_t width = image.width, height = image.height;
  std::vector<std::uint8_t> indices(width * height);
  // Errors of the current row and the two below it, per channel.
  std::vector<double> rows[3];
  for (auto& row : rows) row.assign(width * 3, 0.0);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      std::uint8_t* p = &image.pixels[i * 4];
      const double w = p[3] / 255.0;
      // Pixels past the end of a short mask count as unmasked.
      const bool masked = mask && i < mask->size() && (*mask)[i];
      double c[3];
      if (masked) {
        for (int k = 0; k < 3; ++k) c[k] = w * p[k];
      } else {
        // Maps the matrix values 0 to 15 onto odd offsets from -15 to 15, which cancel out over a
        // 4x4 tile.
        const double offset = dither == Dither::Bayer4x4 ? 2.0 * BAYER_4X4[y % 4][x % 4] - 15.0 : 0.0;
        // Clamping before the search also bounds the error passed on, since it is measured from
        // the clamped value.
        for (int k = 0; k < 3; ++k) c[k] = std::clamp(offset + rows[0][x * 3 + k] + w * p[k], 0.0, 255.0);
      }
      const Nearest n = nearest(c[0], c[1], c[2], mode, distance);
      p[0] = n.rgb[0];
      p[1] = n.rgb[1];
      p[2] = n.rgb[2];
      p[3] = 255;
      indices[i] = n.index;
      if (masked) continue;
      auto spread = [&](std::ptrdiff_t dx, std::size_t dy, double share, int k, double error) {
        const std::ptrdiff_t nx = static_cast<std::ptrdiff_t>(x) + dx;
        // Shares that would fall outside the image are dropped, not moved to another pixel.
        if (nx < 0 || nx >= static_cast<std::ptrdiff_t>(width) || y + dy >= height) return;
        rows[dy][static_cast<std::size_t>(nx) * 3 + k] += error * share;
      };
      for (int k = 0; k < 3; ++k) {
        const double error = c[k] - n.rgb[k];
        if (dither == Dither::FloydSteinberg) {
          // The four shares add up to the whole error: 16 splits into 7, 3, 5 and 1.
          spread(1, 0, 7.0 / 16.0, k, error);
          spread(-1, 1, 3.0 / 16.0, k, error);
          spread(0, 1, 5.0 / 16.0, k, error);
          spread(1, 1, 1.0 / 16.0, k, error);
        } else if (dither == Dither::Atkinson) {
          // Six eighths are passed on and the remaining quarter is discarded. This is the one
          // method that reaches two rows down.
          spread(1, 0, 1.0 / 8.0, k, error);
          spread(2, 0, 1.0 / 8.0, k, error);
          spread(-1, 1, 1.0 / 8.0, k, error);
          spread(0, 1, 1.0 / 8.0, k, error);
          spread(1, 1, 1.0 / 8.0, k, error);
          spread(0, 2, 1.0 / 8.0, k, error);
        }
      }
    }
    // The two swaps move each error row up by one, leaving the finished row last. It must be
    // cleared, or its old errors would be added again two rows further down.
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
    std::fill(rows[2].begin(), rows[2].end(), 0.0);
  }
  return indices;
}

}  // namespace vorn_art::image_color
