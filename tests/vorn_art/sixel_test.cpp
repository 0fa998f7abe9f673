/*
 * Checks the sixel encoder through its output: small images byte for byte, others by header,
 * ending or golden file. An art turns its width in cells into pixels, refuses sizes over the
 * limit, then writes a palette and bands of six rows. A width set on the art is not cut to the one
 * passed to encode. The last test covers guessing support from environment variables.
 */
#include "vorn_art/sixel.h"

#include <gtest/gtest.h>

#include "vorn_art/codec.h"
#include "vorn_art_support.h"

namespace vorn_art::sixel_test {
using namespace vorn_art::sixel;
using image_color::ColorMode;
using vorn_art::test::Pixel;

// With the default cell of 1 x 1 and a width equal to the image's, nothing is resized and the
// expected bytes can be worked out by hand. Ansi256 pins the register numbers, such as 196 for
// red.
SixelArt palette_art(DecodedImage image, std::size_t width, std::uint32_t cw = 1, std::uint32_t ch = 1) {
  SixelArt art(std::move(image));
  art.width = width;
  art.cell_px(cw, ch);
  art.color_mode = ColorMode::Ansi256;
  return art;
}

TEST(Sixel, PaletteRoadWritesEveryByte) {
  // Opaque red, 3 x 8 pixels: one palette entry, two bands, no "$".
  EXPECT_EQ(palette_art(test::solid(3, 8, {255, 0, 0, 255}), 3).encode(80),
            "\x1bP9;1;0q\"1;1;3;8#196;2;100;0;0#196~~~-#196BBB\x1b\\");
  // Fully transparent: no palette, only the band separators.
  EXPECT_EQ(palette_art(test::solid(2, 13, {255, 0, 0, 0}), 2).encode(80), "\x1bP9;1;0q\"1;1;2;13--\x1b\\");
  // Two colours in one band: "$" before the second, columns after its last
  // one left out, a gap of bits 0 written as "?".
  const DecodedImage two = test::generated(4, 1, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return x == 1 ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 255};
  });
  EXPECT_EQ(palette_art(two, 4).encode(80),
            "\x1bP9;1;0q\"1;1;4;1#21;2;0;0;100#196;2;100;0;0#21?@$#196@?@@\x1b\\");
}

TEST(Sixel, RunsAreCompressedAndSplit) {
  // A run of 3 stays literal because "!3@" would be no shorter. One count goes up to 65535, so
  // 70000 is split into 65535 + 4465.
  struct Case {
    std::uint32_t width;
    std::string body;
  } cases[] = {{3, "@@@"}, {4, "!4@"}, {70000, "!65535@!4465@"}};
  for (const Case& c : cases) {
    const auto sequence = palette_art(test::solid(c.width, 1, {255, 0, 0, 255}), c.width).encode(80);
    ASSERT_TRUE(sequence);
    // In the palette definition "#196" is followed by ";", so "#196@" or "#196!" can only be the
    // start of the drawn band.
    const std::string want = "#196" + c.body + "\x1b\\";
    EXPECT_EQ(sequence->substr(sequence->size() - want.size()), want) << c.width;
  }
}

TEST(Sixel, BuilderStepsClamp) {
  SixelArt art(test::solid(1, 1, {0, 0, 0, 255}));
  // Out-of-range settings are clamped rather than refused: colours to 2 to 256, cell sides to at
  // least 1.
  EXPECT_EQ(art.max_colors(0).colors, 2);
  EXPECT_EQ(art.max_colors(1).colors, 2);
  EXPECT_EQ(art.max_colors(1000).colors, 256);
  art.cell_px(0, 0);
  EXPECT_EQ(art.cell_width, 1u);
  EXPECT_EQ(art.cell_height, 1u);
}

TEST(Sixel, PixelLimitIsCheckedBeforeAnyPixelWork) {
  // 4097 x 4096 pixels is over the limit: refused before the image is resized.
  // The image's pixels are never read: only its size is set.
  DecodedImage wide;
  wide.width = 4097;
  wide.height = 4096;
  SixelArt over(wide);
  // One cell is 4097 pixels wide and the aspect ratio adds 4096 rows, 16,781,312 pixels in all.
  over.cell_px(4097, 1);
  over.width = 1;
  EXPECT_FALSE(over.encode(1));
  SixelArt huge(test::solid(2, 1, {1, 1, 1, 255}));
  huge.width = std::numeric_limits<std::size_t>::max();
  EXPECT_FALSE(huge.encode(1));  // the width product overflows
  // An empty image draws one pixel.
  EXPECT_EQ(palette_art(DecodedImage{}, 5).encode(5), "\x1bP9;1;0q\"1;1;1;1\x1b\\");
}

TEST(Sixel, TrueColourRoadPicksAnAdaptivePalette) {
  const DecodedImage image = test::generated(16, 12, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    return {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 20), 128,
            static_cast<std::uint8_t>(x == 0 ? 0 : 255)};
  });
  SixelArt art(image);
  art.cell_px(8, 16).max_colors(8);
  // Two cells of 8 pixels make 16 columns; the height stays at the image's 12 instead of growing
  // to a full cell of 16.
  const auto sequence = art.encode(2);
  ASSERT_TRUE(sequence);
  EXPECT_EQ(sequence->rfind("\x1bP9;1;0q\"1;1;16;12", 0), 0u);
  EXPECT_EQ(sequence->substr(sequence->size() - 2), "\x1b\\");
  std::size_t entries = 0;
  for (std::size_t at = sequence->find(";2;"); at != std::string::npos; at = sequence->find(";2;", at + 1)) ++entries;
  // The value given to max_colors is a ceiling, so the count is checked as a range.
  EXPECT_GE(entries, 2u);
  EXPECT_LE(entries, 8u);
  // encode_cells fits into the cell box: 2 x 1 cells of 8 x 16 pixels.
  const auto cells = art.encode_cells(2, 1);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->rfind("\x1bP9;1;0q\"1;1;16;16", 0), 0u);
}

TEST(Sixel, RenderIsOneControlSegmentAndALineBreak) {
  const auto c = test::console(vorn::ColorSystem::Truecolor, true, 4);
  const auto segments = palette_art(test::solid(4, 6, {255, 0, 0, 255}), 4).vorn_render(c, c.options());
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_TRUE(segments[0].control);
  EXPECT_EQ(segments[1], vorn::Segment::line());
  SixelArt none(test::solid(1, 1, {0, 0, 0, 255}));
  // A single cell would already hold 67,108,864 pixels, so encoding is refused and not even the
  // line break is rendered.
  none.cell_px(8192, 8192);
  EXPECT_TRUE(none.vorn_render(c, c.options()).empty());
  // Written only to terminals.
  const auto file = test::console(vorn::ColorSystem::Truecolor, false, 4);
  // The control segment is dropped for a file, which leaves just the line break.
  EXPECT_EQ(file.render_to_string(palette_art(test::solid(4, 6, {255, 0, 0, 255}), 4)), "\n");
}

TEST(Sixel, PhotoGolden) {
  auto photo = codec::decode(test::bytes_of(test::photo_png()));
  ASSERT_TRUE(photo.ok());
  SixelArt art(std::move(photo.value()));
  art.color_mode = ColorMode::Ansi256;
  art.dither = image_color::Dither::FloydSteinberg;
  art.cell_px(2, 4);
  const auto sequence = art.encode(24);
  ASSERT_TRUE(sequence);
  vorn::testing::expect_golden_file("vorn_art/photo_palette.sixel", *sequence, false);
  // The same art is encoded again with new settings, so encode must leave the image intact.
  art.clear = true;
  art.color_mode = ColorMode::Grayscale;
  art.dither = image_color::Dither::None;
  vorn::testing::expect_golden_file("vorn_art/photo_grayscale_clear.sixel", *art.encode(24), false);
}

TEST(Sixel, SupportGuessReadsTheEnvironmentInOrder) {
  using Env = std::map<std::string, std::string>;
  // The first decisive variable wins. VORN_GRAPHICS is trimmed and compared without case: "Sixel"
  // means yes and "Kitty" no, while "blocks" leaves the choice to VORN_SIXEL. There "off" beats a
  // capable TERM, but "none" is not a recognised value, so TERM still decides. WT_SESSION counts
  // by being present, even when empty or not Unicode.
  struct Case {
    Env env;
    bool supported;
  } cases[] = {
      {{}, false},
      {{{"VORN_GRAPHICS", " Sixel "}}, true},
      {{{"VORN_GRAPHICS", "Kitty "}, {"TERM", "foot"}}, false},
      {{{"VORN_GRAPHICS", "blocks"}, {"VORN_SIXEL", "yes"}}, true},
      {{{"VORN_SIXEL", "none"}, {"TERM", "xterm-mlterm"}}, true},
      {{{"VORN_SIXEL", "off"}, {"TERM", "foot"}}, false},
      {{{"WT_SESSION", ""}}, true},
      {{{"TERM", "XTERM-SIXEL"}}, true},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, true},
      {{{"TERM_PROGRAM", "iTerm.app"}}, false},
      {{{"VORN_GRAPHICS", "sixel\xff"}, {"TERM", "foot"}}, true},  // not Unicode: unset
      {{{"WT_SESSION", "\xff"}}, true},
  };
  for (const Case& c : cases) {
    // Passing the lookup in keeps the real environment of the test run out of the result.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(is_probably_supported(lookup), c.supported) << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

}  // namespace vorn_art::sixel_test
