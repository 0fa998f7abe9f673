#include "vorn_art/imagediff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <cmath>

#include "vorn_art_support.h"

namespace vorn_art::imagediff_test {
using namespace vorn_art::imagediff;
using vorn_art::test::Pixel;

DecodedImage grey(std::uint32_t w, std::uint32_t h) { return test::solid(w, h, {100, 100, 100, 255}); }

// `base` with the rectangle (x, y, w, h) painted red.
DecodedImage with_patch(DecodedImage base, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                        Pixel colour = {255, 0, 0, 255}) {
  for (std::uint32_t j = y; j < y + h; ++j)
    for (std::uint32_t i = x; i < x + w; ++i) std::copy(colour.begin(), colour.end(), &base.pixels[(j * base.width + i) * 4]);
  return base;
}

TEST(ImageDiff, EqualImagesReportNothing) {
  auto r = diff(grey(30, 20), grey(30, 20), {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->regions.empty());
  EXPECT_EQ(r->max_delta_e, 0.0f);
  EXPECT_EQ(r->mean_delta_e, 0.0f);
  EXPECT_EQ(r->changed_fraction, 0.0f);
  EXPECT_EQ(r->naive_changed_fraction, 0.0f);
  const DecodedImage heat = r->heatmap();
  for (std::size_t i = 0; i < heat.pixels.size(); i += 3) {
    ASSERT_EQ((std::array<std::uint8_t, 3>{heat.pixels[i], heat.pixels[i + 1], heat.pixels[i + 2]}),
              (std::array<std::uint8_t, 3>{13, 8, 66}));
  }
}

TEST(ImageDiff, SizesMustMatch) {
  auto r = diff(grey(640, 480), grey(640, 481), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "images differ in size (640x480 vs 640x481); align them first \u2014 a diff of differently-sized "
            "images is meaningless");
  auto ok = diff(grey(4, 4), grey(4, 4), {});
  auto refused = ok->highlight(grey(5, 3));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().second_height, 3u);
  // A larger image gives its top-left part.
  DecodedImage larger = with_patch(grey(6, 5), 4, 0, 2, 5, {200, 0, 0, 255});
  larger = with_patch(larger, 0, 4, 6, 1, {200, 0, 0, 255});
  auto part = ok->highlight(larger);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->width, 4u);
  EXPECT_EQ(part->height, 4u);
  for (std::size_t i = 0; i < part->pixels.size(); ++i) ASSERT_EQ(part->pixels[i], 35) << i;
}

// The highlight keeps bright exactly the pixels under some region's box,
// however many boxes there are and however they overlap.
TEST(ImageDiff, HighlightCoversTheBoxes) {
  DiffReport r;
  r.width = 9;
  r.height = 6;
  r.delta_e.assign(9 * 6, 0.0f);
  const std::vector<std::vector<Region>> cases = {
      {},
      {Region{1, 0, 0, 9, 6}},                                            // the whole image
      {Region{1, 2, 1, 3, 2}, Region{1, 3, 2, 4, 3}},                     // overlapping
      {Region{1, 1, 1, 5, 4}, Region{1, 2, 2, 1, 1}},                     // nested
      {Region{1, 7, 4, 5, 5}, Region{1, 0, 5, 1, 1}, Region{1, 8, 0, 1, 1}},  // at and past the edges
      {Region{1, 4, 0, 1, 6}, Region{1, 0, 3, 9, 1}},                     // a cross
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    r.regions = cases[k];
    const DecodedImage lit = r.highlight(grey(9, 6)).value();
    for (std::uint32_t y = 0; y < 6; ++y)
      for (std::uint32_t x = 0; x < 9; ++x) {
        bool inside = false;
        for (const Region& b : r.regions) inside |= x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
        ASSERT_EQ(lit.pixels[(y * 9 + x) * 3], inside ? 100 : 35) << "case " << k << " at " << x << "," << y;
      }
  }
}

// Every dot of a checkerboard is a region of its own: hundreds of thousands
// of them are highlighted in one pass over the pixels, not one per region
// (bench/art_bench.cpp measures the cost as they grow).
TEST(ImageDiff, HighlightOfManyRegions) {
  constexpr std::uint32_t n = 200;
  DecodedImage board = grey(n, n);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = (y & 1); x < n; x += 2) std::memset(&board.pixels[(std::size_t{y} * n + x) * 4], 255, 3);
  DiffSettings s;
  s.blur = 0;
  s.open_kernel = 0;
  s.threshold = 10;
  s.min_region = 0;
  s.top = std::numeric_limits<std::size_t>::max();
  auto r = diff(grey(n, n), board, s);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->regions.size(), std::size_t{n} * n / 2);
  const DecodedImage lit = r->highlight(board).value();
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x)
      ASSERT_EQ(lit.pixels[(std::size_t{y} * n + x) * 3], ((x + y) & 1) == 0 ? 255 : 35) << x << "," << y;
}

TEST(ImageDiff, OpeningAndRanking) {
  // A 10 x 10 change is cleared by the default opening, but counted raw.
  const DecodedImage small = with_patch(grey(10, 10), 0, 0, 10, 10);
  auto cleared = diff(grey(10, 10), small, {});
  EXPECT_TRUE(cleared->regions.empty());
  EXPECT_EQ(cleared->changed_fraction, 1.0f);

  // Two regions on an 80 x 40 image without blur: a strong 20x20 one and a
  // weak but larger 30x30 one, plus a small 6x6 speck kept out by min_region.
  DecodedImage b = with_patch(grey(80, 40), 2, 2, 20, 20, {255, 0, 0, 255});
  b = with_patch(b, 40, 5, 30, 30, {160, 100, 100, 255});
  b = with_patch(b, 73, 30, 6, 6, {0, 0, 255, 255});
  DiffSettings s;
  s.blur = 0;
  s.threshold = 10;
  s.open_kernel = 3;
  s.min_region = 50;
  auto r = diff(grey(80, 40), b, s);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->regions.size(), 2u);
  // Ranked by area times mean delta E, whichever is larger.
  const Region& strong = r->regions[0].x == 2 ? r->regions[0] : r->regions[1];
  const Region& weak = r->regions[0].x == 2 ? r->regions[1] : r->regions[0];
  EXPECT_EQ(strong.area_px, 400u);
  EXPECT_EQ(weak.area_px, 900u);
  EXPECT_EQ(weak.width, 30u);
  EXPECT_GE(r->regions[0].area_px * r->regions[0].mean_delta_e, r->regions[1].area_px * r->regions[1].mean_delta_e);
  EXPECT_GT(strong.mean_delta_e, weak.mean_delta_e);
  const float total = 400 + 900 + 36;
  EXPECT_NEAR(strong.share_of_change, 400 / total, 1e-6);
  s.top = 0;
  auto none = diff(grey(80, 40), b, s);
  EXPECT_TRUE(none->regions.empty());
  EXPECT_GT(none->mean_delta_e, 0.0f);

  // The highlight keeps the regions bright and dims the rest.
  const DecodedImage lit = r->highlight(b).value();
  EXPECT_EQ(lit.pixels[(5 * 80 + 45) * 3], 160);
  EXPECT_EQ(lit.pixels[0], 35);
}

TEST(ImageDiff, EqualScoresKeepRowOrder) {
  DecodedImage b = with_patch(grey(40, 20), 25, 2, 5, 5);
  b = with_patch(b, 3, 10, 5, 5);
  DiffSettings s;
  s.blur = 0;
  s.open_kernel = 0;
  s.min_region = 1;
  auto r = diff(grey(40, 20), b, s);
  ASSERT_EQ(r->regions.size(), 2u);
  EXPECT_EQ(r->regions[0].y, 2u);
  EXPECT_EQ(r->regions[1].y, 10u);
}

TEST(ImageDiff, ThresholdBlurAndKernelEdges) {
  DiffSettings s;
  s.blur = 0;
  s.open_kernel = 0;
  s.threshold = -1;
  auto all = diff(grey(5, 5), grey(5, 5), s);
  EXPECT_EQ(all->changed_fraction, 1.0f);
  s.threshold = 0;
  EXPECT_EQ(diff(grey(5, 5), grey(5, 5), s)->changed_fraction, 0.0f);

  EXPECT_EQ(gaussian_kernel(0.000001f, 1).size(), 3u);
  const DecodedImage dot = with_patch(grey(9, 9), 4, 4, 1, 1);
  const auto tiny = blur_rgb(dot, 1e-9f);
  EXPECT_NEAR(tiny[(4 * 9 + 4) * 3], 255, 1e-3);
  EXPECT_EQ(blur_rgb(dot, std::nanf("")), blur_rgb(dot, 0));
  const auto wide = blur_rgb(dot, 1e30f);  // harmless: every pixel near the mean
  EXPECT_NEAR(wide[0], wide[(4 * 9 + 4) * 3], 1.0f);

  // Opening windows: an even side reaches one further up and left.
  std::vector<std::uint8_t> line = {0, 1, 1, 1, 1, 0};
  EXPECT_EQ(morph(line, 6, 1, 4, false), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(morph(line, 6, 1, 1, true), line);
  std::vector<std::uint8_t> block(5 * 5, 1);
  EXPECT_EQ(morph(block, 5, 5, 3, true)[0], 0);   // the border band is cleared
  EXPECT_EQ(morph(block, 5, 5, 3, true)[12], 1);
  EXPECT_EQ(morph(block, 5, 5, 1000000, true), std::vector<std::uint8_t>(25, 0));
  s.open_kernel = std::numeric_limits<std::size_t>::max();
  EXPECT_TRUE(diff(grey(5, 5), with_patch(grey(5, 5), 0, 0, 5, 5), s)->regions.empty());
}

// The blur is the separable Gaussian with the edge pixels repeated, every
// sum taken tap by tap in order, bit for bit, whatever the width (rows
// summed 64 and 16 values at a time, in stretches, and their rests), the
// height (rows made four at a time and the rest) and the kernel's size
// (down to three taps).
TEST(ImageDiff, BlurIsTheSeparableSumsTapByTap) {
  struct Case {
    std::uint32_t w, h;
    float sigma;
  };
  std::uint32_t seed = 12345;
  // Sigmas up to the image's larger side keep their whole kernel, radius 3
  // sigma rounded up, however far past the edges it reaches (a 16 x 16 icon at
  // the default sigma of 6 reaches 18 pixels).
  for (const Case c : {Case{1, 1, 1}, {2, 3, 0.3f}, {5, 4, 1}, {22, 9, 6}, {43, 13, 2.3f}, {200, 37, 6},
                       {3, 50, 1.5f}, {181, 11, 0.6f}, {16, 16, 6}, {12, 8, 6}, {4, 40, 6}, {7, 3, 7}}) {
    DecodedImage image;
    image.layout = PixelLayout::Rgb8;
    image.width = c.w;
    image.height = c.h;
    image.pixels.resize(std::size_t{c.w} * c.h * 3);
    for (std::uint8_t& v : image.pixels) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const auto r = static_cast<std::int64_t>(std::ceil(3.0 * double(c.sigma)));
    const std::vector<float> k = gaussian_kernel(c.sigma, static_cast<std::size_t>(r));
    const auto taps = static_cast<std::int64_t>(k.size());
    auto clamp = [](std::int64_t i, std::uint32_t n) { return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1)); };
    std::vector<float> across(image.pixels.size()), want(image.pixels.size());
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        for (std::size_t ch = 0; ch < 3; ++ch) {
          auto at = [&](std::int64_t t) { return float(image.pixels[(y * std::size_t{c.w} + clamp(x + t - r, c.w)) * 3 + ch]); };
          float acc = k[0] * at(0);
          for (std::int64_t t = 1; t < taps; ++t) acc += k[static_cast<std::size_t>(t)] * at(t);
          across[(y * std::size_t{c.w} + x) * 3 + ch] = acc;
        }
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::size_t i = 0; i < std::size_t{c.w} * 3; ++i) {
        auto at = [&](std::int64_t t) { return across[clamp(y + t - r, c.h) * c.w * 3 + i]; };
        float acc = k[0] * at(0);
        for (std::int64_t t = 1; t < taps; ++t) acc += k[static_cast<std::size_t>(t)] * at(t);
        want[y * std::size_t{c.w} * 3 + i] = acc;
      }
    const std::vector<float> got = blur_rgb(image, c.sigma);
    ASSERT_EQ(got.size(), want.size());
    std::size_t first = want.size();
    for (std::size_t i = 0; i < want.size() && first == want.size(); ++i)
      if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) first = i;
    EXPECT_EQ(first, want.size()) << c.w << "x" << c.h << " sigma " << c.sigma << ": " << got[first] << " vs "
                                  << want[first];
  }
}

// The plain pixel comparison counts the pixels more than 32 apart in some
// channel, up or down, wherever they are in a row (its runs of 16 pixels
// and the rest).
TEST(ImageDiff, PlainPixelsApartAreThoseMoreThan32InAChannel) {
  constexpr std::uint32_t w = 37, h = 3;
  DecodedImage a, b;
  for (DecodedImage* image : {&a, &b}) {
    image->layout = PixelLayout::Rgb8;
    image->width = w;
    image->height = h;
    image->pixels.assign(std::size_t{w} * h * 3, 100);
  }
  std::size_t want = 0;
  std::uint32_t seed = 7;
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
    static constexpr int steps[] = {0, 32, -32, 33, -33, 155, -100, 1};
    bool far = false;
    for (std::size_t c = 0; c < 3; ++c) {
      const int step = steps[(seed = seed * 1103515245u + 12345u) >> 29];
      b.pixels[p * 3 + c] = static_cast<std::uint8_t>(100 + step);
      far |= std::abs(step) > 32;
    }
    want += far;
  }
  DiffSettings s;
  s.blur = 0;
  s.open_kernel = 0;
  const auto r = diff(a, b, s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->naive_changed_fraction, static_cast<float>(double(want) / double(w * h)));
  EXPECT_GT(want, 0u);
  EXPECT_LT(want, std::size_t{w} * h);
}

// The conversion's cube root is the C library's, bit for bit, for every
// float it is written out for, one at a time and several at a time (CIELAB's
// f, whose line below 0.008856 is checked too), and outside that range.
TEST(ImageDiff, CubeRootIsTheLibrarysForEveryFloatItCovers) {
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  std::uint64_t differ = 0, differ_f = 0;
  float first = 0, first_f = 0;
  std::vector<float> chunk;
  auto check_chunk = [&] {
    const std::vector<float> got = lab_f_of(chunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const float want = f(chunk[i]);
      if (std::memcmp(&got[i], &want, sizeof want) != 0 && differ_f++ == 0) first_f = chunk[i];
    }
    chunk.clear();
  };
  for (float t = 0x1p-7f; t <= 2.0f; t = std::nextafter(t, 3.0f)) {
    const float ours = cube_root(t), theirs = std::cbrt(t);
    if (std::memcmp(&ours, &theirs, sizeof ours) != 0 && differ++ == 0) first = t;
    chunk.push_back(t);
    if (chunk.size() == (1u << 20) + 3) check_chunk();  // not a multiple of four: the tail too
  }
  check_chunk();
  EXPECT_EQ(differ, 0u) << "first at " << first;
  EXPECT_EQ(differ_f, 0u) << "first at " << first_f;
  const std::vector<float> outside = {0.0f, 1e-30f, 0.0078f, 0.008856f, 2.0000002f, 2.5f, 1e30f, -8.0f,
                                      std::numeric_limits<float>::infinity(), 3.0f, 0.5f};
  const std::vector<float> several = lab_f_of(outside);
  for (std::size_t i = 0; i < outside.size(); ++i) {
    EXPECT_EQ(cube_root(outside[i]), std::cbrt(outside[i])) << outside[i];
    EXPECT_EQ(several[i], f(outside[i])) << outside[i];
  }
  EXPECT_TRUE(std::isnan(lab_f_of({std::nanf(""), 1, 1, 1})[0]));
}

// Each heat pixel is its delta E's place between the five stops, against a
// scale of the largest delta E (at least 1): segment ends, values past the
// scale or below 0, and a row that is not a multiple of the pixels taken at
// once.
TEST(ImageDiff, HeatPixelsLieBetweenTheirStops) {
  constexpr float STOPS[5][3] = {{13, 8, 66}, {86, 15, 129}, {170, 38, 118}, {238, 90, 70}, {252, 205, 60}};
  for (const float max : {40.0f, 0.5f}) {
    DiffReport report;
    report.delta_e = {0, 10, 20, 30, 40, 5, 12.5f, 39.99f, 41, -3, 1e30f, 0.25f, 0.5f, 33, 7, 19.9f, 20.1f, 0.001f, 25};
    report.width = static_cast<std::uint32_t>(report.delta_e.size());
    report.height = 1;
    report.max_delta_e = max;
    const DecodedImage heat = report.heatmap();
    const float scale = std::max(max, 1.0f);
    for (std::size_t i = 0; i < report.delta_e.size(); ++i) {
      const float t = std::min(std::max(report.delta_e[i] / scale, 0.0f), 1.0f) * 4.0f;
      const int seg = std::min(static_cast<int>(std::floor(t)), 3);
      const float u = t - static_cast<float>(seg);
      for (int c = 0; c < 3; ++c) {
        const float v = STOPS[seg][c] * (1 - u) + STOPS[seg + 1][c] * u;
        const auto want = static_cast<int>(std::min(std::max(v, 0.0f), 255.0f));
        EXPECT_EQ(heat.pixels[i * 3 + c], want) << "delta E " << report.delta_e[i] << " channel " << c;
      }
    }
  }
}

// Erosion and dilation are the window's AND and OR as described, pixels
// outside the image counting as 0, for short and long windows (taken two
// ways), odd and even sides and widths past a multiple of 32 (several
// pixels at a time, then a tail). Bytes other than 0 and 1 count as 1.
TEST(ImageDiff, MorphologyIsTheWindowsAndOrOr) {
  auto reference = [](const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h, std::size_t k,
                      bool erode) {
    const auto back = static_cast<std::int64_t>(k / 2), kk = static_cast<std::int64_t>(k);
    auto at = [&](const std::vector<std::uint8_t>& m, std::int64_t x, std::int64_t y) {
      return x >= 0 && y >= 0 && x < w && y < h && m[static_cast<std::size_t>(y * w + x)] != 0;
    };
    std::vector<std::uint8_t> mid(mask.size()), out(mask.size());
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<std::uint8_t>& in = pass == 0 ? mask : mid;
      std::vector<std::uint8_t>& into = pass == 0 ? mid : out;
      for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
          bool all = true, any = false;
          for (std::int64_t i = -back; i < kk - back; ++i) {
            const bool v = pass == 0 ? at(in, x + i, y) : at(in, x, y + i);
            all &= v;
            any |= v;
          }
          into[static_cast<std::size_t>(y * w + x)] = erode ? all : any;
        }
    }
    return out;
  };
  struct Case {
    std::uint32_t w, h;
    std::size_t k;
  };
  for (const Case c : {Case{70, 9, 11}, Case{33, 40, 4}, Case{31, 3, 2}, Case{100, 100, 64}, Case{100, 90, 65},
                       Case{40, 30, 1}, Case{5, 80, 7}}) {
    std::uint32_t seed = c.w * 131 + c.k;
    std::vector<std::uint8_t> mask(std::size_t{c.w} * c.h);
    for (std::uint8_t& m : mask) {
      seed = seed * 1103515245u + 12345u;
      const std::uint32_t r = (seed >> 16) % 10;
      m = r < 6 ? 1 : r < 9 ? 0 : 7;  // dense, so that erosion keeps something
    }
    for (const bool erode : {true, false}) {
      EXPECT_EQ(morph(mask, c.w, c.h, c.k, erode), reference(mask, c.w, c.h, c.k, erode))
          << c.w << "x" << c.h << " side " << c.k << (erode ? " erode" : " dilate");
    }
  }
}

// The sRGB curve's power is the C library's powf(x, 2.4f), bit for bit, for
// every float its lanes are written out for (from 2^-4 below 2; the curve
// takes 0.09 to 1), and outside that range, where a stretch holding one
// such value is the library's one value at a time.
TEST(ImageDiff, CurvePowerIsTheLibrarysForEveryFloatItCovers) {
  std::uint64_t differ = 0;
  float first = 0;
  std::vector<float> chunk;
  auto check_chunk = [&] {
    const std::vector<float> got = srgb_power_of(chunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const float want = std::pow(chunk[i], 2.4f);
      if (std::memcmp(&got[i], &want, sizeof want) != 0 && differ++ == 0) first = chunk[i];
    }
    chunk.clear();
  };
  for (float x = 0x1p-4f; x < 2.0f; x = std::nextafter(x, 3.0f)) {
    chunk.push_back(x);
    if (chunk.size() == (1u << 20) + 3) check_chunk();  // not a multiple of four: the tail too
  }
  check_chunk();
  EXPECT_EQ(differ, 0u) << "first at " << first;
  const std::vector<float> outside = {0.5f, 0.0f, 1e-30f, 0.0624f, 2.0f, 2.5f, 1e30f, -0.5f,
                                      std::numeric_limits<float>::infinity(), 0.25f, 1.0f, 0.1f};
  const std::vector<float> got = srgb_power_of(outside);
  for (std::size_t i = 0; i < outside.size(); ++i) {
    const float want = std::pow(outside[i], 2.4f);
    EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << outside[i];
  }
}

}  // namespace vorn_art::imagediff_test
