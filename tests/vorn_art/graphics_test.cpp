/*
 * Checks animation decoding and encoding, fitting, resizing, resampling, colour reduction,
 * sharpening and terminal text helpers on tiny pictures built in memory. Inputs go through the
 * function under test, and the results are read back as pixels, delays, bytes or error messages.
 * The expected values are small enough to work out by hand, so a failure usually points at one
 * rule, such as a clamp or a rounding. The tests share no state and can run in any order.
 */
#include "vorn_art/graphics.h"

#include <gtest/gtest.h>

#include "vorn_art_support.h"

namespace vorn_art::graphics_test {
using namespace vorn_art::graphics;
using std::chrono::milliseconds;
using vorn_art::test::Pixel;

// Only the first frame has delay 0; the other nine have 2 hundredths, so one file covers both the
// replaced and the literal delay. The fifth value cycles through 1, 2, 3, which keeps neighbouring
// frames from sharing it.
std::vector<std::uint8_t> ten_frame_gif() {
  std::vector<test::GifRect> frames;
  for (int i = 0; i < 10; ++i) frames.push_back({0, 0, 2, 2, 1 + i % 3, i == 0 ? 0 : 2, 1, -1});
  return test::gif(2, 2, frames);
}

TEST(Graphics, DecodeAnimationReadsStillPngsAndGifFrames) {
  const auto png = codec::encode_png(test::solid(4, 4, {1, 2, 3, 255})).value();
  // A still PNG is one frame of 100 ms whatever the limits say.
  auto still = decode_animation(png, {1, 0});
  // The limits here are 1 byte and 0 frames, far below the 64 bytes of a 4x4 RGBA picture, so
  // success shows that the still path ignores both.
  ASSERT_TRUE(still.ok());
  ASSERT_EQ(still->size(), 1u);
  EXPECT_EQ((*still)[0].delay, milliseconds(100));

  const auto gif = ten_frame_gif();
  // The limits are a byte budget, then a frame count. Reaching the count ends decoding with the
  // frames read so far; it is not an error.
  auto three = decode_animation(gif, {1 << 20, 3});
  ASSERT_TRUE(three.ok());
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].delay, milliseconds(100));  // 0 becomes 100 ms
  EXPECT_EQ((*three)[1].delay, milliseconds(20));   // 2 hundredths
  // A frame count of 0 still yields the first frame, so a caller never gets an empty success from
  // this file.
  auto one = decode_animation(gif, {1 << 20, 0});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->size(), 1u);

  // The budget: 10 frames of 2x2 RGBA are 160 bytes.
  EXPECT_TRUE(decode_animation(gif, {160, 10}).ok());
  // One byte less than 10 * 2 * 2 * 4 = 160 must fail outright instead of returning the nine
  // frames that would fit.
  auto over = decode_animation(gif, {159, 10});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Memory limit exceeded");

  // Not GIF, not PNG: the PNG decoder's signature error (JPEG is not read here).
  auto jpeg = decode_animation(codec::encode_jpeg(test::solid(2, 2, {0, 0, 0, 255})).value(), {});
  ASSERT_FALSE(jpeg.ok());
  EXPECT_EQ(jpeg.error().message, "invalid PNG signature");
}

TEST(Graphics, DecodeAnimationWalksApngFrames) {
  // The second frame is a single black pixel at offset (1, 1). The decoder has to place it on the
  // 2x2 canvas, which is why the pixel is looked up at (1, 1) and not at (0, 0).
  const auto bytes = test::apng(2, 2, {{test::solid(2, 2, {9, 9, 9, 255})}, {test::solid(1, 1, {0, 0, 0, 255}), 1, 1}});
  auto frames = decode_animation(bytes, {1 << 20, 10});
  ASSERT_TRUE(frames.ok()) << frames.error().message;
  ASSERT_EQ(frames->size(), 2u);
  EXPECT_EQ(test::at((*frames)[1].image, 1, 1), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ((*frames)[1].delay, milliseconds(100));
}

TEST(Graphics, CellPixelsClampTheirSides) {
  // Sides are held to 1..512: 0 rises to 1 and 1000 drops to 512.
  const CellPixels c = CellPixels::make(0, 1000);
  EXPECT_EQ(c.width, 1u);
  EXPECT_EQ(c.height, 512u);
  // 5000 columns of 8 pixels would be 40000, which is capped at 32768; 0 rows still count as one
  // row of 16.
  EXPECT_EQ(CellPixels::make(8, 16).span(5000, 0), (std::pair<std::uint32_t, std::uint32_t>{32768, 16}));
}

TEST(Graphics, FitToPixelsCentresOnATransparentCanvas) {
  // 100x50 scales by 0.1 to 10x5, leaving 5 spare rows. Halving that rounds down to 2 above, so
  // the picture takes rows 2 to 6 and 3 rows stay clear below.
  const DecodedImage fitted = fit_to_pixels(test::solid(100, 50, {255, 255, 255, 255}), 10, 10);
  ASSERT_EQ(fitted.width, 10u);
  ASSERT_EQ(fitted.height, 10u);
  for (std::uint32_t y = 0; y < 10; ++y) {
    EXPECT_EQ(test::at(fitted, 5, y)[3], (y >= 2 && y < 7) ? 255 : 0) << y;
  }
}

// A transparent pixel's colour shows nowhere, so resampling does not mix it
// into its visible neighbours: columns of one colour between transparent
// black ones shrink to that colour, half transparent (they shrank to a
// darker shade, grey for white), whatever the filter and the layout; a
// pixel left with no alpha is transparent black.
TEST(Graphics, ResizingWeighsColoursByTheirAlpha) {
  struct Case {
    const char* name;
    PixelLayout layout;
    Pixel colour;  // as the layout reads back in RGBA
  };
  const Case cases[] = {
      {"RGBA", PixelLayout::Rgba8, {200, 40, 90, 255}},
      {"RGBA 16-bit", PixelLayout::Rgba16, {200, 40, 90, 255}},
      {"grey and alpha", PixelLayout::La8, {200, 200, 200, 255}},
  };
  for (const Case& c : cases) {
    // Even columns carry the colour and odd ones are transparent black, so a filter that ignored
    // alpha would pull black into the result.
    const DecodedImage rgba = test::generated(12, 12, [&](std::uint32_t x, std::uint32_t) -> Pixel {
      return x % 2 == 0 ? c.colour : Pixel{0, 0, 0, 0};
    });
    DecodedImage source = DecodedImage::blank(12, 12, c.layout);
    const std::size_t channels = channel_count(c.layout), bytes = channel_bytes(c.layout);
    for (std::size_t i = 0; i < 144; ++i)
      for (std::size_t k = 0; k < channels; ++k) {
        // The last channel takes the alpha at RGBA index 3 and the others copy by position. With
        // grey and alpha, k = 0 reads red and k = 1 reads alpha, which works because that case's
        // colour has equal channels.
        const std::uint8_t v = rgba.pixels[i * 4 + (k + 1 == channels ? 3 : k)];
        // A 16-bit channel gets the same byte twice, so 200 becomes 0xC8C8 in either byte order
        // and reads back as 200.
        for (std::size_t b = 0; b < bytes; ++b) source.pixels[(i * channels + k) * bytes + b] = v;
      }
    for (Filter filter : {Filter::Triangle, Filter::Lanczos3, Filter::Nearest}) {
      // 12 columns shrink to 3 by a whole factor of 4, while 12 rows shrink to 5 by 2.4, so uneven
      // sample positions are covered too.
      const DecodedImage small = pixels::resize(source, 3, 5, filter);
      std::size_t seen = 0;
      for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
          const Pixel p = test::at(small, x, y);
          if (p[3] == 0) {
            EXPECT_EQ(p, (Pixel{0, 0, 0, 0})) << c.name << " at " << x << "," << y;
            continue;
          }
          ++seen;
          // Alpha is replaced by 255 before comparing, because how much of the clear columns is
          // mixed in depends on the filter; only the colour has to be exact.
          EXPECT_EQ((Pixel{p[0], p[1], p[2], 255}), c.colour)
              << c.name << " / filter " << int(filter) << " at " << x << "," << y << " alpha " << int(p[3]);
        }
      // Without this count the loop would also pass if the resize returned nothing but transparent
      // pixels.
      EXPECT_GT(seen, 0u) << c.name;
    }
  }
}

TEST(Graphics, FillPixelsCoverCropsAtTheAnchor) {
  const DecodedImage halves = test::generated(200, 100, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return x < 100 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
  });
  // Covering 50x50 with 200x100 means a scale of 0.5, so 100x50 with 50 columns to crop. The right
  // anchor keeps columns 50 to 99, the blue half; no rows are cropped, so the top part of the
  // anchor changes nothing here.
  const DecodedImage right = fill_pixels(halves, 50, 50, Fit::Cover, Anchor::TopRight);
  ASSERT_EQ(right.width, 50u);
  ASSERT_EQ(right.height, 50u);
  EXPECT_EQ(test::at(right, 10, 10), (Pixel{0, 0, 255, 255}));
  const DecodedImage left = fill_pixels(halves, 50, 50, Fit::Cover, Anchor::Left);
  EXPECT_EQ(test::at(left, 40, 10), (Pixel{255, 0, 0, 255}));
  // A requested side of 0 is raised to 1. Stretch ignores the proportions, so the height stays 7.
  const DecodedImage stretched = fill_pixels(halves, 0, 7, Fit::Stretch, Anchor::Center);
  EXPECT_EQ(stretched.width, 1u);
  EXPECT_EQ(stretched.height, 7u);
}

TEST(Graphics, ResampleCarriesShortFramesAndMergesEqualOnes) {
  auto frame = [](Pixel p, int ms) { return AnimationFrame{test::solid(4, 4, p), milliseconds(ms)}; };
  const Pixel a{255, 0, 0, 255}, b{0, 255, 0, 255};
  // The minimum delay is 50 ms: 20 + 20 = 40 is still short, and the third frame brings it to 60.
  // The kept frame shows the first picture, not the last one merged in.
  auto kept = resample({frame(a, 20), frame(b, 20), frame(a, 20)}, 2, 2, milliseconds(50));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].delay, milliseconds(60));
  EXPECT_EQ(test::at(kept[0].image, 0, 0), a);

  // The first frame meets the minimum alone. The last has no later frame to lend it time, so it is
  // kept with its 10 ms and not dropped.
  auto last = resample({frame(a, 60), frame(b, 10)}, 2, 2, milliseconds(50));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].delay, milliseconds(10));

  // Detail lost by down-scaling: both frames become the same 1x1 grey.
  const DecodedImage checks = test::generated(2, 2, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return {v, v, v, 255};
  });
  const DecodedImage inverse = test::generated(2, 2, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    const std::uint8_t v = (x + y) % 2 ? 0 : 255;
    return {v, v, v, 255};
  });
  // A minimum of 0 rules out merging for shortness, so the single frame of 30 + 40 = 70 ms comes
  // from equal pixels after scaling alone.
  auto merged = resample({{checks, milliseconds(30)}, {inverse, milliseconds(40)}}, 1, 1, milliseconds(0));
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].delay, milliseconds(70));
  EXPECT_TRUE(resample({}, 1, 1, milliseconds(1)).empty());
}

TEST(Graphics, AlphaThresholdAndColourReduction) {
  // The alphas are 0, 127 and 254, so no pixel is fully opaque and the first two lie below 128.
  DecodedImage image = test::generated(3, 1, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return {200, 100, 50, static_cast<std::uint8_t>(x * 127)};
  });
  DecodedImage opaque = image;
  // A threshold of 0 is met even by alpha 0, so the clear pixel turns opaque as well.
  threshold_alpha(opaque, 0);
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(test::at(opaque, x, 0)[3], 255);
  DecodedImage strict = image;
  // 254 is still below 255, so all three pixels are cleared, and their colour goes to zero along
  // with the alpha.
  threshold_alpha(strict, 255);
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(test::at(strict, x, 0), (Pixel{0, 0, 0, 0}));

  DecodedImage reduced = image;
  reduce_colors(reduced, image_color::ColorMode::Ansi16, image_color::Dither::None, image_color::ColorDistance::Rgb);
  EXPECT_EQ(test::at(reduced, 0, 0), (Pixel{0, 0, 0, 0}));  // alpha 0 < 128: cleared
  EXPECT_EQ(test::at(reduced, 2, 0)[3], 255);
  DecodedImage untouched = image;
  // Truecolor has no palette to reduce to, so asking for dithering has no effect and even the
  // partial alphas survive.
  reduce_colors(untouched, image_color::ColorMode::Truecolor, image_color::Dither::FloydSteinberg,
                image_color::ColorDistance::Rgb);
  EXPECT_EQ(untouched, image);
}

TEST(Graphics, SharpenKeepsAlpha) {
  // Colour steps from 100 to 150 between columns 2 and 3, while alpha runs from 50 to 55, so a
  // swapped or filtered alpha would show.
  const DecodedImage edge = test::generated(6, 1, [](std::uint32_t x, std::uint32_t) -> Pixel {
    const std::uint8_t v = x < 3 ? 100 : 150;
    return {v, v, v, static_cast<std::uint8_t>(50 + x)};
  });
  // NaN as the last argument must not reach the alpha channel.
  const DecodedImage sharp = sharpen(edge, 1, std::nanf(""));
  for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(test::at(sharp, x, 0)[3], 50 + x);
  const DecodedImage wide = sharpen(edge, 1, 2.0f);
  EXPECT_LT(test::at(wide, 2, 0)[0], 100);  // darker before the edge
  EXPECT_GT(test::at(wide, 3, 0)[0], 150);  // brighter after it
}

TEST(Graphics, Base64AndOverlay) {
  // Lengths 0 to 3 cover the padding cases. The last input has bytes above 127, which would go
  // wrong if they were widened as signed chars, and its output uses the '/' digit.
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const Case& c : cases) EXPECT_EQ(base64(test::bytes_of(c.in)), c.out);
  const Overlay none = overlay("IMG", 0);
  // The literal is split because a hex escape swallows the hex digits that follow it; "\x1b7"
  // would be read as one escape. ESC 7 saves the cursor and ESC 8 restores it.
  EXPECT_EQ(none.before, "\x1b" "7");
  EXPECT_EQ(none.after, "\x1b" "8IMG\x1b" "8");
  // After the second restore the cursor stands where it was saved, so a non-zero width appends a
  // move of 12 columns to the right; for 0 the move is left out.
  EXPECT_EQ(overlay("IMG", 12).after, "\x1b" "8IMG\x1b" "8\x1b[12C");
}

TEST(Graphics, EncodeGifStoresDelaysInHundredths) {
  // 120 ms is exactly 12 hundredths and survives the round trip.
  const std::vector<AnimationFrame> frames = {{test::solid(2, 2, {255, 0, 0, 255}), milliseconds(120)},
                                              {test::solid(2, 2, {0, 0, 255, 255}), milliseconds(5)}};
  auto gif = encode_gif(frames);
  ASSERT_TRUE(gif);
  auto back = decode_animation(*gif, {1 << 20, 10});
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].delay, milliseconds(120));
  EXPECT_EQ((*back)[1].delay, milliseconds(100));  // 5 ms is 0 hundredths, read back as 100 ms
  // With no frames there is nothing to encode, and the result is empty rather than a GIF without
  // pictures.
  EXPECT_FALSE(encode_gif({}));
  EXPECT_TRUE(encode_png(test::solid(1, 1, {0, 0, 0, 0})));
}

}  // namespace vorn_art::graphics_test
