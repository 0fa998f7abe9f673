/*
 * Reduces RGBA pixels to a small palette with Wu's method and maps pixels onto it. wu_palette
 * sorts opaque pixels into a 3D histogram, turns it into cumulative sums, and keeps cutting the
 * box with the largest spread until enough colours exist. map_pixels then gives each pixel the
 * index of a near palette entry, optionally diffusing the error to its neighbours. Both measure
 * colours through coords, so pass them the same Space to have the mapping judge distance as the
 * palette did.
 */
#include "vorn_art/quantize.h"

#include <algorithm>
#include <cmath>

namespace vorn_art::quantize {
namespace {

constexpr int SIDE = 33;  // 32 bins per axis and a zero border for the moments
constexpr std::size_t CELLS = SIDE * SIDE * SIDE;

inline std::size_t cell(int a, int b, int c) { return (std::size_t(a) * SIDE + b) * SIDE + c; }

// sRGB byte to linear light.
const std::array<float, 256>& linear_table() {
  // Built once, on first use; later calls only return the reference.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// Linear sRGB to Oklab: a matrix to cone responses, a cube root of each, then a second matrix. The
// inputs must be linear light, not sRGB bytes.
std::array<float, 3> lab_of(float r, float g, float b) {
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.793617785f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.428592205f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.808675766f * s};
}

// Coordinates of a colour in the quantiser's space, each on 0..255.
std::array<float, 3> coords(const std::uint8_t* p, Space space) {
  if (space == Space::Rgb) return {float(p[0]), float(p[1]), float(p[2])};
  const auto& lin = linear_table();
  const auto lab = lab_of(lin[p[0]], lin[p[1]], lin[p[2]]);
  // The sRGB gamut spans L 0..1, a -0.234..0.277, b -0.312..0.199.
  return {lab[0] * 255.0f, (lab[1] + 0.234f) / 0.511f * 255.0f, (lab[2] + 0.312f) / 0.511f * 255.0f};
}

// Eight units per bin, shifted by one to leave index 0 as the border: 0 gives bin 1, 8 gives bin
// 2, 255 gives bin 32. The clamp holds values that rounding pushes slightly outside 0..255.
int bin(float v) { return std::clamp(static_cast<int>(v) / 8, 0, 31) + 1; }

// The exclusive low edge lets two boxes share a cutting plane without sharing a bin, and matches
// the subtraction at lo in the cumulative sums.
struct Box {
  int lo[3], hi[3];  // exclusive low, inclusive high bin
  std::int64_t volume() const {
    return std::int64_t(hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
  }
};

// Per-bin sums: pixel count, coordinates, squared length, and the original bytes. Keeping the
// bytes lets a palette colour be averaged directly, with no conversion back from the quantiser's
// space.
struct Moments {
  std::vector<double> weight, m[3], m2, rgb[3];
  Moments() : weight(CELLS), m2(CELLS) {
    for (int c = 0; c < 3; ++c) {
      m[c].assign(CELLS, 0);
      rgb[c].assign(CELLS, 0);
    }
  }
};

// Sum of a table over the box by inclusion and exclusion of its eight corners, the 3D form of
// t[hi] - t[lo]. It holds only once the table is cumulative. Box::volume, by contrast, counts
// bins.
double volume(const Box& b, const std::vector<double>& t) {
  return t[cell(b.hi[0], b.hi[1], b.hi[2])] - t[cell(b.hi[0], b.hi[1], b.lo[2])] -
         t[cell(b.hi[0], b.lo[1], b.hi[2])] + t[cell(b.hi[0], b.lo[1], b.lo[2])] -
         t[cell(b.lo[0], b.hi[1], b.hi[2])] + t[cell(b.lo[0], b.hi[1], b.lo[2])] +
         t[cell(b.lo[0], b.lo[1], b.hi[2])] - t[cell(b.lo[0], b.lo[1], b.lo[2])];
}

// The moment of the box cut at `position` on `axis`, below the cut.
double below(const Box& b, int axis, int position, const std::vector<double>& t) {
  Box part = b;
  part.hi[axis] = position;
  return volume(part, t);
}

// Total squared distance from the box's mean, not divided by the weight, so populous boxes count
// for more. On one axis, values 10 and 14 give 296 - 24 * 24 / 2 = 8.
double variance(const Box& b, const Moments& mo) {
  const double w = volume(b, mo.weight);
  if (w <= 0) return 0;
  const double d0 = volume(b, mo.m[0]), d1 = volume(b, mo.m[1]), d2 = volume(b, mo.m[2]);
  return volume(b, mo.m2) - (d0 * d0 + d1 * d1 + d2 * d2) / w;
}

// Tries every plane on the three axes and splits a at the best, the upper part going to b. When no
// plane has pixels on both sides it returns false and leaves both boxes untouched.
bool cut(Box& a, Box& b, const Moments& mo) {
  const double whole_w = volume(a, mo.weight);
  const double whole[3] = {volume(a, mo.m[0]), volume(a, mo.m[1]), volume(a, mo.m[2])};
  double best = -1;
  int best_axis = -1, best_pos = -1;
  for (int axis = 0; axis < 3; ++axis) {
    for (int pos = a.lo[axis] + 1; pos < a.hi[axis]; ++pos) {
      const double w = below(a, axis, pos, mo.weight);
      // A cut with an empty side gains nothing and would divide by zero below.
      if (w <= 0 || w >= whole_w) continue;
      double score = 0;
      for (int c = 0; c < 3; ++c) {
        const double part = below(a, axis, pos, mo.m[c]);
        const double rest = whole[c] - part;
        // The sum of squares is the same for every cut, so the largest score leaves the least
        // variance in the two halves.
        score += part * part / w + rest * rest / (whole_w - w);
      }
      if (score > best) {
        best = score;
        best_axis = axis;
        best_pos = pos;
      }
    }
  }
  if (best_axis < 0) return false;
  // Copy before trimming, so that b keeps a's old upper bound. The bin at best_pos stays in a.
  b = a;
  a.hi[best_axis] = best_pos;
  b.lo[best_axis] = best_pos;
  return true;
}

}  // namespace

std::vector<Rgb> wu_palette(const std::uint8_t* rgba, std::size_t count, unsigned max_colors, Space space) {
  // A request for 0 colours is treated as 1.
  max_colors = std::clamp(max_colors, 1u, 256u);
  Moments mo;
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    // Pixels less than half opaque do not influence the palette; map_pixels uses the same
    // threshold.
    if (p[3] < 128) continue;
    any = true;
    const auto v = coords(p, space);
    const std::size_t k = cell(bin(v[0]), bin(v[1]), bin(v[2]));
    mo.weight[k] += 1;
    for (int c = 0; c < 3; ++c) {
      mo.m[c][k] += v[c];
      mo.rgb[c][k] += p[c];
    }
    mo.m2[k] += double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
  }
  if (!any) return {};
  // Cumulative moments: each cell holds the sum over the box from the origin.
  std::vector<double>* tables[] = {&mo.weight, &mo.m[0], &mo.m[1], &mo.m[2], &mo.m2,
                                   &mo.rgb[0], &mo.rgb[1], &mo.rgb[2]};
  // Done in place, which works because the indexes ascend: the seven neighbours read are already
  // cumulative. Index 0 is never written and stays zero, so the first bins need no special case.
  for (std::vector<double>* t : tables) {
    for (int a = 1; a < SIDE; ++a)
      for (int b = 1; b < SIDE; ++b)
        for (int c = 1; c < SIDE; ++c)
          (*t)[cell(a, b, c)] += (*t)[cell(a - 1, b, c)] + (*t)[cell(a, b - 1, c)] + (*t)[cell(a, b, c - 1)] -
                                 (*t)[cell(a - 1, b - 1, c)] - (*t)[cell(a - 1, b, c - 1)] -
                                 (*t)[cell(a, b - 1, c - 1)] + (*t)[cell(a - 1, b - 1, c - 1)];
  }
  std::vector<Box> boxes(max_colors);
  std::vector<double> spread(max_colors, 0.0);
  // The low edge is exclusive, so this covers bins 1 to 32 on each axis.
  boxes[0] = Box{{0, 0, 0}, {32, 32, 32}};
  spread[0] = variance(boxes[0], mo);
  std::size_t made = 1;
  std::size_t next = 0;
  while (made < max_colors) {
    if (cut(boxes[next], boxes[made], mo)) {
      // A box of a single bin cannot be cut, so its spread is set to 0 and it is not chosen again.
      spread[next] = boxes[next].volume() > 1 ? variance(boxes[next], mo) : 0.0;
      spread[made] = boxes[made].volume() > 1 ? variance(boxes[made], mo) : 0.0;
      ++made;
    } else {
      // Retires a box that has no usable cut; otherwise it would be picked again and the loop
      // would never end.
      spread[next] = 0.0;
    }
    next = 0;
    double top = spread[0];
    for (std::size_t k = 1; k < made; ++k) {
      if (spread[k] > top) {
        top = spread[k];
        next = k;
      }
    }
    // Nothing left is worth cutting, so the palette may hold fewer than max_colors entries.
    if (top <= 0.0) break;
  }
  std::vector<Rgb> palette;
  palette.reserve(made);
  for (std::size_t k = 0; k < made; ++k) {
    const double w = volume(boxes[k], mo.weight);
    if (w <= 0) continue;
    Rgb colour;
    for (int c = 0; c < 3; ++c) {
      colour[c] = static_cast<std::uint8_t>(std::clamp(std::lround(volume(boxes[k], mo.rgb[c]) / w), 0L, 255L));
    }
    palette.push_back(colour);
  }
  return palette;
}

std::vector<std::uint16_t> map_pixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                      const std::vector<Rgb>& palette, Space space, float strength,
                                      std::uint16_t transparent) {
  const std::size_t count = std::size_t{width} * height;
  // Pixels skipped below, and all pixels when the palette is empty, keep the transparent index.
  std::vector<std::uint16_t> out(count, transparent);
  if (palette.empty() || count == 0) return out;
  std::vector<std::array<float, 3>> entries(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint8_t p[4] = {palette[i][0], palette[i][1], palette[i][2], 255};
    entries[i] = coords(p, space);
  }
  // Nearest entry by colour, remembered per 6-bit-per-channel cell.
  std::vector<std::int16_t> memo(1u << 18, -1);
  // The first colour to reach a cell settles the answer for the whole cell: reds 100 to 103 share
  // one. This saves a palette search per pixel, at the cost of a result that can depend on scan
  // order.
  auto nearest = [&](int r, int g, int b) -> std::uint16_t {
    // Six bits per channel make 18 in all, the size of memo: (255, 0, 4) gives 63 * 4096 + 0 + 1 =
    // 258049.
    const std::size_t key = (std::size_t(r >> 2) << 12) | (std::size_t(g >> 2) << 6) | std::size_t(b >> 2);
    if (memo[key] >= 0) return static_cast<std::uint16_t>(memo[key]);
    const std::uint8_t p[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b), 255};
    const auto v = coords(p, space);
    float best = 1e30f;
    std::size_t pick = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const float d0 = v[0] - entries[i][0], d1 = v[1] - entries[i][1], d2 = v[2] - entries[i][2];
      const float d = d0 * d0 + d1 * d1 + d2 * d2;
      if (d < best) {
        best = d;
        pick = i;
      }
    }
    memo[key] = static_cast<std::int16_t>(pick);
    return static_cast<std::uint16_t>(pick);
  };
  const bool diffuse = strength > 0.0f;
  // Errors for the current and next row, with a spare pixel at each end. Pixel x sits in slot x +
  // 1, so its left and right neighbours need no edge checks.
  std::vector<float> now(diffuse ? (std::size_t{width} + 2) * 3 : 0), below(now.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      const std::uint8_t* p = rgba + i * 4;
      // Error that has been spread onto a transparent pixel stops here and is not passed on.
      if (p[3] < 128) continue;
      if (!diffuse) {
        out[i] = nearest(p[0], p[1], p[2]);
        continue;
      }
      float c[3];
      int ci[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = std::clamp(p[k] + now[(x + 1) * 3 + k], 0.0f, 255.0f);
        ci[k] = static_cast<int>(c[k] + 0.5f);
      }
      const std::uint16_t index = nearest(ci[0], ci[1], ci[2]);
      out[i] = index;
      for (int k = 0; k < 3; ++k) {
        // The error is measured in sRGB bytes whichever space chose the entry, and from the
        // clamped colour, which limits how far it can build up.
        const float e = (c[k] - palette[index][k]) * strength;
        // Floyd-Steinberg weights: an error of 16 sends 7 right, 3 lower left, 5 below and 1 lower
        // right.
        now[(x + 2) * 3 + k] += e * (7.0f / 16.0f);
        below[x * 3 + k] += e * (3.0f / 16.0f);
        below[(x + 1) * 3 + k] += e * (5.0f / 16.0f);
        below[(x + 2) * 3 + k] += e * (1.0f / 16.0f);
      }
    }
    if (diffuse) {
      // The next row's errors become current. The other buffer then holds the finished row's
      // errors and must be cleared before it collects new ones.
      std::swap(now, below);
      std::fill(below.begin(), below.end(), 0.0f);
    }
  }
  return out;
}

}  // namespace vorn_art::quantize
