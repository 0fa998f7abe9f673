// The character-ramp, half-block, quadrant and Braille arts.
#include <gtest/gtest.h>

#include <cmath>

#include "vorn_art/ascii.h"
#include "vorn_art/block.h"
#include "vorn_art/braille.h"
#include "vorn_art/codec.h"
#include "vorn_art/quadrant.h"
#include "vorn_art_support.h"

namespace vorn_art::cell_art_test {
using vorn::Color;
using vorn::Segment;
using vorn_art::test::Pixel;

using Grid = std::pair<std::size_t, std::size_t>;

// Joins the segments' text and drops their styles, so two renders can be compared as plain
// strings.
std::string text_of(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.text;
  return out;
}

// Works on a copy of the console's options. The height is assigned after the width and replaces
// whatever the console carried, so leaving it out means no height at all rather than the console's
// own.
vorn::ConsoleOptions options_for(const vorn::Console& c, std::size_t width, std::optional<std::size_t> height = {}) {
  vorn::ConsoleOptions o = c.options().update_width(width);
  o.height = height;
  return o;
}

TEST(AsciiArt, GridFollowsTheCellBudget) {
  ascii::AsciiArt art(test::solid(1000, 1000, {0, 0, 0, 255}));
  // A cell counts as twice as tall as it is wide: 80 columns of a square picture need 80 / 2 = 40
  // rows.
  EXPECT_EQ(art.grid(80), (Grid{80, 40}));
  // A limit of 20 rows narrows the grid instead of squashing the picture: 20 rows x 2 = 40
  // columns.
  EXPECT_EQ(art.cells(80, 20).size(), 20u);
  EXPECT_EQ(art.cells(80, 20)[0].size(), 40u);
  art.width = 100000;
  art.height = 10;
  // A width set on the art is not held to the 80 passed in, only to the cell budget: 262144 / 10
  // rows leaves 26214 columns.
  EXPECT_EQ(art.grid(80), (Grid{26214, 10}));
  art.height.reset();
  // With the height free both sides shrink together, keeping the 2 to 1 shape: 724 x 362 = 262088,
  // just under the budget.
  EXPECT_EQ(art.grid(80), (Grid{724, 362}));  // 100000 x 50000 squeezed under 262144 cells
}

TEST(AsciiArt, RampNormalisationAndColour) {
  const auto c = test::console(vorn::ColorSystem::Truecolor, false);
  ascii::AsciiArt flat(test::solid(4, 2, {90, 90, 90, 255}));
  EXPECT_EQ(flat.to_text(4), ";;;;");  // scale (0, 255): 90 is index 8 of 23
  // An empty ramp brings back the default one, so there is a character to pick for any brightness.
  flat.ramp("");
  EXPECT_EQ(flat.ramp_chars, ascii::DEFAULT_RAMP);
  // With a single character, each brightness has to land on index 0.
  flat.ramp("#");
  EXPECT_EQ(flat.to_text(4), "####");

  ascii::AsciiArt black(test::solid(3, 2, {0, 0, 0, 255}));
  black.normalize = false;
  black.invert = true;
  EXPECT_EQ(black.to_text(3), "MMM");

  // With clear on, a transparent pixel is a space without colour and never
  // sets the range.
  ascii::AsciiArt holes(test::generated(2, 2, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return x == 0 ? Pixel{255, 255, 255, 0} : Pixel{200, 10, 10, 255};
  }));
  holes.clear = true;
  holes.color = true;
  holes.height = 1;
  const auto cells = holes.cells(2);
  EXPECT_EQ(cells[0][0], (ascii::Cell{U' ', std::nullopt}));
  // The colour is the opaque pixel's own; the white stored under the transparent neighbour does
  // not bleed into it.
  EXPECT_EQ(cells[0][1].color, Color::from_rgb(200, 10, 10));

  ascii::AsciiArt palette(test::solid(2, 2, {200, 10, 10, 255}));
  palette.color = true;
  palette.color_mode = image_color::ColorMode::Ansi256;
  const auto segments = palette.vorn_render(c, options_for(c, 2));
  ASSERT_EQ(segments.size(), 1u);  // one row, one run, no newline
  // The console could show true colour, so the art's own mode does the reduction. In the 6 x 6 x 6
  // cube 200 is nearest to 215 (step 4) and 10 to 0, giving 16 + 36 * 4 = 160.
  EXPECT_EQ(segments[0].style->color()->number, 160);
}

TEST(BlockArt, GridAndHalves) {
  block::BlockArt square(test::solid(100, 100, {0, 0, 0, 255}));
  EXPECT_EQ(square.grid_within(80, std::nullopt), (Grid{80, 40}));
  square.height = 100;
  // The height is an upper limit, not a size to stretch to: 100 leaves the 40 rows as they were,
  // while 20 below halves both sides.
  EXPECT_EQ(square.grid_within(80, std::nullopt), (Grid{80, 40}));
  square.height = 20;
  EXPECT_EQ(square.grid_within(80, std::nullopt), (Grid{40, 20}));
  block::BlockArt tall(test::solid(100, 101, {0, 0, 0, 255}));
  // 80 columns need 80 * 101 / 100 / 2 = 40.4 rows. Half blocks settle on 40, but Braille rounds
  // up to 41 so that its last dots keep a row, and an exact 40 gains none.
  EXPECT_EQ(tall.grid_within(80, std::nullopt), (Grid{80, 40}));
  braille::BrailleArt dots(test::solid(100, 101, {0, 0, 0, 255}));
  EXPECT_EQ(dots.rows(80, std::nullopt).size(), 41u);
  braille::BrailleArt even(test::solid(100, 100, {0, 0, 0, 255}));
  EXPECT_EQ(even.rows(80, std::nullopt).size(), 40u);
  block::BlockArt empty(DecodedImage{});
  // A picture without pixels still gets a one-cell grid, so no side is zero.
  EXPECT_EQ(empty.grid_within(80, std::nullopt), (Grid{1, 1}));

  const auto c = test::console(vorn::ColorSystem::Truecolor, true);
  // Six columns by three rows of half blocks map one pixel to each half. Neighbouring colours all
  // differ, so no cells merge into a run and each segment holds a single glyph.
  block::BlockArt opaque(test::generated(6, 6, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    return {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), 99, 255};
  }));
  for (const Segment& s : opaque.vorn_render(c, options_for(c, 6))) {
    if (s.text == "\n") continue;
    EXPECT_EQ(s.text, "\u2580");
    ASSERT_TRUE(s.style && s.style->bgcolor());
  }
  block::BlockArt lower(test::generated(1, 2, [](std::uint32_t, std::uint32_t y) -> Pixel {
    return y == 0 ? Pixel{9, 9, 9, 0} : Pixel{0, 0, 255, 255};
  }));
  lower.clear = true;
  lower.height = 1;
  const auto cells = lower.cells(1, std::nullopt);
  EXPECT_EQ(cells[0][0].first, std::nullopt);
  EXPECT_EQ(cells[0][0].second, Color::from_rgb(0, 0, 255));
  const auto seg = lower.vorn_render(c, options_for(c, 1));
  ASSERT_EQ(seg.size(), 1u);
  // The lower half block paints the visible half with the foreground, which leaves the transparent
  // upper half without a colour of its own.
  EXPECT_EQ(seg[0].text, "\u2584");
}

TEST(QuadrantArt, ChoosesGlyphAndColours) {
  using quadrant::choose_with_clear;
  using quadrant::Pixel;
  // Pixels have three channels here: the using declaration in this test hides the four-channel
  // Pixel of the namespace.
  const Pixel w{255, 255, 255}, k{0, 0, 0}, r{200, 0, 0};
  struct Case {
    // In the order top left, top right, bottom left, bottom right.
    std::array<Pixel, 4> px;
    // A bit mask in which bit i marks px[i] as transparent: 14 = 2 + 4 + 8 leaves only the top
    // left pixel visible.
    unsigned clear;
    char32_t glyph;
    Pixel fg, bg;
    bool fg_only;
  } cases[] = {
      {{r, r, r, r}, 0, U'\u2588', r, k, false},
      {{w, k, w, k}, 0, U'\u258C', w, k, false},
      {{w, k, k, w}, 0, U'\u259A', w, k, false},
      {{k, w, w, k}, 0, U'\u259A', k, w, false},  // never the other diagonal
      {{r, w, w, w}, 14, U'\u2598', r, k, true},
      {{r, w, w, w}, 15, U' ', k, k, true},
  };
  for (const Case& c : cases) {
    const auto cell = choose_with_clear(c.px, c.clear);
    EXPECT_EQ(cell.glyph, c.glyph);
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.fg_only, c.fg_only);
  }
  const auto con = test::console(vorn::ColorSystem::Truecolor, true);
  quadrant::QuadrantArt flat(test::solid(2, 2, {10, 20, 30, 255}));
  flat.height = 1;
  const auto seg = flat.vorn_render(con, options_for(con, 1));
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_EQ(seg[0].text, "\u2588");
  EXPECT_EQ(*seg[0].style->color(), Color::from_rgb(10, 20, 30));
  // A flat opaque cell is a full block, yet it still carries a black background that no pixel
  // shows.
  EXPECT_EQ(*seg[0].style->bgcolor(), Color::from_rgb(0, 0, 0));
}

TEST(BrailleArt, BrightPixelsLightTheirDots) {
  const auto dots = [](Pixel p, bool clear) {
    braille::BrailleArt art(test::solid(2, 4, p));
    // One Braille cell is 2 x 4 dots, so at this size each pixel of the picture decides exactly
    // one dot.
    art.set_width(1).set_height(1);
    art.clear = clear;
    return art.to_text(1);
  };
  EXPECT_EQ(dots({255, 255, 255, 255}, false), "\u28FF");
  EXPECT_EQ(dots({0, 0, 0, 255}, false), "\u2800");
  EXPECT_EQ(dots({128, 128, 128, 255}, false), "\u28FF");
  // Alpha counts even with clear off: white at alpha 64 stays dark, though opaque grey 128 is lit.
  EXPECT_EQ(dots({255, 255, 255, 64}, false), "\u2800");
  EXPECT_EQ(dots({255, 255, 255, 64}, true), "\u2800");
  EXPECT_EQ(dots({255, 255, 255, 200}, true), "\u28FF");
  // One lit pixel per position gives the bit of the table.
  braille::BrailleArt one(test::generated(2, 4, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    return x == 1 && y == 3 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255};
  }));
  one.set_width(1).set_height(1);
  // The bottom right dot is bit 7 of the pattern: 0x2800 + 0x80 = 0x2880.
  EXPECT_EQ(one.to_text(1), "\u2880");  // dot 8
}

TEST(CellArt, PhotoGoldens) {
  auto decoded = codec::decode(test::bytes_of(test::photo_png()));
  ASSERT_TRUE(decoded.ok());
  // The arts below share this one picture. Its pixels are moved out of the decode result, which
  // must not be read afterwards.
  const auto photo = std::make_shared<const DecodedImage>(std::move(decoded.value()));
  const auto c = test::console(vorn::ColorSystem::Truecolor, true, 24);
  ascii::AsciiArt ramp = ascii::AsciiArt::from_shared(photo);
  vorn::testing::expect_golden_file("vorn_art/photo_ascii.txt", ramp.to_text(24));
  // The same art is used again, so colour is switched on only after the plain text has been
  // compared.
  ramp.color = true;
  ramp.color_mode = image_color::ColorMode::Ansi256;
  vorn::testing::expect_golden_file("vorn_art/photo_ascii_256.ansi", c.render_to_string(ramp));
  block::BlockArt blocks(photo);
  vorn::testing::expect_golden_file("vorn_art/photo_blocks.ansi", c.render_to_string(blocks));
  quadrant::QuadrantArt quads(photo);
  quads.clear = true;
  vorn::testing::expect_golden_file("vorn_art/photo_quadrants.ansi", c.render_to_string(quads));
  braille::BrailleArt dots(photo);
  vorn::testing::expect_golden_file("vorn_art/photo_braille.txt", dots.to_text(24));
}

// A picture reduced as it is decoded (to at least four times the drawn size) draws
// as the whole one: the same grid, each half block's colour within a few
// levels, Braille dots the same but for a few on the threshold. The picture
// has smooth shading, fine stripes and hard edges.
TEST(BlockArt, APictureReducedWhileDecodedDrawsAsTheWholeOne) {
  const DecodedImage source = test::generated(2400, 1600, [](std::uint32_t x, std::uint32_t y) -> Pixel {
    // The 800.0 makes the subtraction floating point; with unsigned operands, x below 800 would
    // wrap round.
    const bool disc = (x - 800.0) * (x - 800.0) + (y - 800.0) * (y - 800.0) < 500.0 * 500.0;
    const auto stripes = static_cast<std::uint8_t>(((x / 7 + y / 11) % 2) * 200);
    return {static_cast<std::uint8_t>(x * 255 / 2399), disc ? std::uint8_t{230} : stripes,
            static_cast<std::uint8_t>(127 + 127 * std::sin(y / 90.0)), 255};
  });
  const std::vector<std::uint8_t> png = codec::encode_png(source).value();
  const DecodedImage whole = codec::decode(png).value();
  // The factor is 2400 / 320 = 7, which leaves at least four samples across each of the 80
  // columns.
  const DecodedImage reduced = codec::decode_reduced(png, 2400 / (4 * 80)).value();
  // 2400 / 7 is 342.9, rounded up: the last block is only 6 pixels wide.
  ASSERT_EQ(reduced.width, 343u);

  const auto a = block::BlockArt(whole).cells(80, std::nullopt), b = block::BlockArt(reduced).cells(80, std::nullopt);
  // The rounded-up sides must not change the grid: 1600 / 2400 and 229 / 343 both give about 26.7
  // rows before rounding. Equal sizes also keep the indexing below in bounds.
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  double total = 0;
  std::size_t samples = 0;
  for (std::size_t y = 0; y < a.size(); ++y) {
    ASSERT_EQ(a[y].size(), b[y].size());
    for (std::size_t x = 0; x < a[y].size(); ++x)
      for (const auto& [p, q] : {std::pair{a[y][x].first, b[y][x].first}, std::pair{a[y][x].second, b[y][x].second}}) {
        // Both halves can be dereferenced because the picture is opaque throughout.
        const vorn::ColorTriplet s = *p->triplet, t = *q->triplet;
        for (const int d : {s.red - t.red, s.green - t.green, s.blue - t.blue}) {
          worst = std::max(worst, std::abs(d));
          total += std::abs(d);
          ++samples;
        }
      }
  }
  EXPECT_LE(worst, 12);
  // The mean catches a slight shift over the whole picture, which the limit on the worst sample
  // would let through.
  EXPECT_LE(total / samples, 1.0);

  const vorn::Console console = test::console(std::nullopt, false);
  const std::string dots = text_of(braille::BrailleArt(whole).vorn_render(console, options_for(console, 80)));
  const std::string dots_reduced = text_of(braille::BrailleArt(reduced).vorn_render(console, options_for(console, 80)));
  ASSERT_EQ(dots.size(), dots_reduced.size());
  std::size_t differing = 0;
  // This counts bytes, not cells. A Braille character is three bytes in UTF-8 and the first is the
  // same for all of them, so one changed cell adds one or two.
  for (std::size_t i = 0; i < dots.size(); ++i) differing += dots[i] != dots_reduced[i];
  EXPECT_LE(differing, dots.size() / 50);
}

}  // namespace vorn_art::cell_art_test
