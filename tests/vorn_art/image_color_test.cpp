/*
 * Checks the palette tables, the search for the nearest entry, quantising with and without
 * dithering, and the picture transforms that run ahead of them. Several tests use the plain
 * nearest search as the reference for dithered or blended pixels, so a fault there shows up in
 * more than one place. Quantising changes its image in place, which is why inputs are built afresh
 * or copied before a call.
 */
#include "vorn_art/image_color.h"

#include <gtest/gtest.h>

#include "vorn_art/transform.h"
#include "vorn_art_support.h"

namespace vorn_art::image_color_test {
using namespace vorn_art::image_color;
using vorn_art::test::Pixel;

TEST(ImageColor, PaletteTables) {
  const auto& p = palette_table();
  // Entries 16 to 231 are a 6x6x6 cube indexed 16 + 36r + 6g + b, so pure red is 16 + 36 * 5 =
  // 196. From 232 on come greys of 8 + 10i: 244 gives 8 + 120 = 128.
  EXPECT_EQ(p[1], (Rgb8{170, 0, 0}));
  EXPECT_EQ(p[16], (Rgb8{0, 0, 0}));
  EXPECT_EQ(p[196], (Rgb8{255, 0, 0}));
  EXPECT_EQ(p[231], (Rgb8{255, 255, 255}));
  EXPECT_EQ(p[244], (Rgb8{128, 128, 128}));
  EXPECT_EQ(p[255], (Rgb8{238, 238, 238}));
  EXPECT_NEAR(palette_oklab()[231][0], 1.0, 1e-6);
  EXPECT_NEAR(oklab(0, 0, 0)[0], 0.0, 1e-9);
}

TEST(ImageColor, NearestPicksTheFirstStrictlyClosestEntry) {
  // An input colour, the search settings and the index expected. The grey 4 lies 4 away from both
  // black (16) and the first ramp grey, 8 (232); the lower index must win. Black in 256 colours is
  // 16, not 0, because the search starts after the 16 basic entries.
  struct Case {
    double r, g, b;
    ColorMode mode;
    ColorDistance distance;
    int index;
  } cases[] = {
      {0, 0, 0, ColorMode::Ansi256, ColorDistance::Rgb, 16},
      {255, 255, 255, ColorMode::Ansi256, ColorDistance::Rgb, 231},
      {128, 128, 128, ColorMode::Ansi256, ColorDistance::Rgb, 244},
      {250, 250, 250, ColorMode::Grayscale, ColorDistance::Rgb, 231},
      {4, 4, 4, ColorMode::Grayscale, ColorDistance::Rgb, 16},
      {170, 0, 0, ColorMode::Ansi16, ColorDistance::Rgb, 1},
      {255, 0, 0, ColorMode::Ansi256, ColorDistance::Oklab, 196},
      {0, 0, 0, ColorMode::Ansi16, ColorDistance::Oklab, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest(c.r, c.g, c.b, c.mode, c.distance).index, c.index) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(ImageColor, FastAnsi256SearchAgreesWithTheFullSearch) {
  // The full search over 16..255, by squared RGB distance, first minimum.
  const auto& p = palette_table();
  // The steps give 37 * 24 * 20 = 17760 colours, enough to cross the borders between entries
  // without trying all 16 million.
  for (int r = 0; r < 256; r += 7)
    for (int g = 0; g < 256; g += 11)
      for (int b = 0; b < 256; b += 13) {
        double best = 1e300;
        int pick = 0;
        for (int i = 16; i < 256; ++i) {
          const double d = (r - p[i][0]) * (r - p[i][0]) + (g - p[i][1]) * (g - p[i][1]) + (b - p[i][2]) * (b - p[i][2]);
          // A strict comparison keeps the lowest index on a tie; with <= the reference would pick
          // the last one and disagree with the search.
          if (d < best) {
            best = d;
            pick = i;
          }
        }
        ASSERT_EQ(nearest(r, g, b, ColorMode::Ansi256, ColorDistance::Rgb).index, pick) << r << "," << g << "," << b;
      }
}

TEST(ImageColor, PreprocessQuantisesInPlace) {
  DecodedImage red = test::solid(1, 1, {255, 0, 0, 128});
  auto indices = preprocess(red, ColorMode::Ansi256, Dither::None, ColorDistance::Rgb);
  ASSERT_TRUE(indices);
  // Counted as (128, 0, 0) over black: cube red level 135 is entry 88.
  EXPECT_EQ((*indices)[0], nearest(128, 0, 0, ColorMode::Ansi256, ColorDistance::Rgb).index);
  // The pixel comes out opaque: its alpha of 128 is already counted in the darker colour.
  EXPECT_EQ(test::at(red, 0, 0)[3], 255);

  DecodedImage same = test::solid(2, 2, {10, 200, 30, 77});
  const DecodedImage before = same;
  // Truecolor returns no indices and leaves the pixels alone, alpha 77 included, even when
  // dithering is requested.
  EXPECT_FALSE(preprocess(same, ColorMode::Truecolor, Dither::FloydSteinberg, ColorDistance::Rgb));
  EXPECT_EQ(same, before);
}

TEST(ImageColor, DitheringSpreadsOnlyWhereItShould) {
  // A one-row grey ramp: Floyd–Steinberg may only push error to the right, so
  // the first pixel is quantised as if undithered.
  DecodedImage row = test::solid(4, 1, {120, 120, 120, 255});
  auto fs = preprocess(row, ColorMode::Ansi16, Dither::FloydSteinberg, ColorDistance::Rgb);
  ASSERT_TRUE(fs);
  EXPECT_EQ((*fs)[0], nearest(120, 120, 120, ColorMode::Ansi16, ColorDistance::Rgb).index);
  EXPECT_NE((*fs)[0], (*fs)[1]);  // the error carried to the right changes the next pick

  // Masked pixels neither take nor spread error.
  DecodedImage masked = test::solid(3, 1, {120, 120, 120, 255});
  // Only the middle pixel is masked, so its left neighbour has error to pass on and the mask has
  // to stop it.
  const std::vector<bool> mask = {false, true, false};
  auto m = preprocess(masked, ColorMode::Ansi16, Dither::FloydSteinberg, ColorDistance::Rgb, &mask);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], nearest(120, 120, 120, ColorMode::Ansi16, ColorDistance::Rgb).index);
  // A fully masked image: every pixel the entry nearest its colour times alpha.
  DecodedImage half = test::solid(2, 2, {200, 200, 200, 128});
  const std::vector<bool> all(4, true);
  auto h = preprocess(half, ColorMode::Grayscale, Dither::Atkinson, ColorDistance::Rgb, &all);
  // 200 * 128 / 255 is about 100.4, the value that each masked pixel is matched by.
  const double w = 128 / 255.0;
  for (std::uint8_t i : *h) EXPECT_EQ(i, nearest(200 * w, 200 * w, 200 * w, ColorMode::Grayscale, ColorDistance::Rgb).index);

  // Bayer offsets differ by position.
  DecodedImage flat = test::solid(4, 4, {100, 100, 100, 255});
  auto bayer = preprocess(flat, ColorMode::Grayscale, Dither::Bayer4x4, ColorDistance::Rgb);
  // Index 12 is the first pixel of the fourth row. The offsets turn grey 100 into 85 and 115, and
  // the ramp greys are only 10 apart, so the two picks differ.
  EXPECT_NE((*bayer)[0], (*bayer)[12]);  // offsets -15 and +15
}

TEST(Transform, PrepareAppliesItsStepsInOrder) {
  using transform::prepare;
  using transform::TransformOptions;
  // All six pixels differ, so a wrong turn or a wrong flip cannot go unnoticed.
  const DecodedImage image = test::generated(3, 2, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    return {static_cast<std::uint8_t>(x * 100), static_cast<std::uint8_t>(y * 200), 7, 255};
  });
  const auto neutral = prepare(image, {}, transform::Rgb8{1, 2, 3});
  EXPECT_EQ(neutral.image, image);
  EXPECT_EQ(neutral.background, (transform::Rgb8{1, 2, 3}));

  TransformOptions turn_then_mirror;
  turn_then_mirror.rotate = 1;
  turn_then_mirror.flip_horizontal = true;
  // The turn comes before the flip. Doing the flip first gives another picture, which is what the
  // inequality below tells apart.
  const DecodedImage turned = prepare(image, turn_then_mirror).image;
  const DecodedImage mirrored_first = pixels::rotate(pixels::flip_horizontal(image), 1);
  EXPECT_EQ(turned.width, 2u);
  EXPECT_NE(turned, mirrored_first);

  // Brightness 0 gives black and 2 doubles 100 to 200. Contrast 0 pulls 10 to the middle, 128.
  // Gamma works as the exponent 1 / gamma: 0.5 squares 128 / 255, giving about 64.
  struct Tone {
    float brightness, contrast, gamma;
    std::uint8_t in, out;
  } tones[] = {{0, 1, 1, 200, 0}, {1, 0, 1, 10, 128}, {1, 1, 0.5f, 128, 64}, {2, 1, 1, 100, 200}};
  for (const Tone& t : tones) {
    TransformOptions o;
    o.brightness = t.brightness;
    o.contrast = t.contrast;
    o.gamma = t.gamma;
    const DecodedImage out = prepare(test::solid(1, 1, {t.in, t.in, t.in, 9}), o).image;
    // The tone steps leave alpha alone, so 9 comes back unchanged.
    EXPECT_EQ(test::at(out, 0, 0), (Pixel{t.out, t.out, t.out, 9})) << t.brightness << " " << t.contrast;
  }

  TransformOptions grey;
  grey.grayscale = true;
  const DecodedImage clear = test::solid(1, 1, {10, 20, 30, 0});
  // Greying with a background blends the picture over it first, so a fully clear pixel becomes the
  // white behind it and the alpha channel is dropped.
  const auto on_white = prepare(clear, grey, transform::Rgb8{255, 255, 255});
  EXPECT_EQ(on_white.image.layout, PixelLayout::Rgb8);
  EXPECT_EQ(on_white.image.pixels, (std::vector<std::uint8_t>{255, 255, 255}));
  EXPECT_EQ(on_white.background, (transform::Rgb8{255, 255, 255}));
  // With no background given there is nothing to blend over, so the alpha stays and the reported
  // background is black.
  const auto kept = prepare(clear, grey);
  EXPECT_EQ(test::at(kept.image, 0, 0)[3], 0);
  EXPECT_EQ(kept.background, (transform::Rgb8{0, 0, 0}));
}

}  // namespace vorn_art::image_color_test
