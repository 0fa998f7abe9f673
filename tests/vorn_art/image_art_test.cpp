/*
 * Renders small pictures through ImageArt and checks the mode chosen, the errors returned, the
 * prepared pixels and the resulting segments. Consoles made by the support helpers, at times with
 * a fixed environment attached, decide whether the destination counts as a terminal and whether it
 * can show Sixel. Options are set on the ImageArt before it renders, so several tests change one
 * object step by step and their order of statements matters. The last test covers the cell budget,
 * the clear mask and the checkerboard on their own.
 */
#include "vorn_art/image_art.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn_art_support.h"

namespace vorn_art::image_art_test {
using namespace vorn_art::image_art;
using vorn::Segment;
using vorn_art::test::Pixel;

// Reports the capabilities it was built with, so a test can make the environment disagree with the
// console it is attached to.
class FixedEnvironment final : public vorn::RenderEnvironment {
 public:
  explicit FixedEnvironment(vorn::TargetCapabilities caps) : caps_(caps) {}
  vorn::TargetCapabilities capabilities() const override { return caps_; }

 private:
  vorn::TargetCapabilities caps_;
};

// Builds capabilities in which only the terminal flag, the Sixel support and the width vary. A
// width of 0 stands for a destination with no room.
vorn::TargetCapabilities caps(bool terminal, bool sixel, std::size_t width = 80) {
  vorn::TargetCapabilities c;
  c.width = width;
  c.height = 24;
  c.color_system = vorn::ColorSystem::Truecolor;
  c.interactive = terminal;
  c.sixel = sixel ? vorn::SixelSupport::Confirmed : vorn::SixelSupport::Unsupported;
  return c;
}

// Looks for a segment whose whole text is one upper or lower half block. A segment holding a run
// of several blocks would not match.
bool has_block(const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.text == "\u2580" || s.text == "\u2584") return true;
  }
  return false;
}

// In these tests a control segment is the sign that a Sixel sequence was emitted, as opposed to
// printable cells.
bool has_control(const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.control) return true;
  }
  return false;
}

ImageArt art_of(DecodedImage image) { return ImageArt(std::move(image)); }

TEST(ImageArt, AutoModeFollowsTheConsole) {
  const ImageArt art = art_of(test::solid(20, 10, {200, 100, 50, 255}));
  const auto colour = test::console(vorn::ColorSystem::Truecolor, false);
  // Colour is enough for blocks; the destination does not have to be a terminal. Without a colour
  // system the same picture falls back to the character ramp.
  auto blocks = art.render(colour, colour.options());
  ASSERT_TRUE(blocks.ok());
  EXPECT_TRUE(has_block(blocks.value()));
  const auto plain = test::console(std::nullopt, false);
  auto ramp = art.render(plain, plain.options());
  ASSERT_TRUE(ramp.ok());
  EXPECT_FALSE(has_block(ramp.value()));
  EXPECT_EQ(resolve_mode(ImageMode::Auto, {true, true}), ImageMode::Sixel);
  // With the first flag off, Auto goes to Ascii even though the second is on. A mode named
  // explicitly, as Braille below, is returned whatever the flags say.
  EXPECT_EQ(resolve_mode(ImageMode::Auto, {false, true}), ImageMode::Ascii);
  EXPECT_EQ(resolve_mode(ImageMode::Braille, {false, false}), ImageMode::Braille);
}

TEST(ImageArt, SixelNeedsATerminal) {
  ImageArt art = art_of(test::solid(20, 10, {200, 100, 50, 255}));
  art.options.mode = ImageMode::Sixel;
  auto c = test::console(vorn::ColorSystem::Truecolor, true, 10);
  // Without an environment a terminal gets the sequence whatever the guess says.
  auto direct = art.render(c, c.options());
  ASSERT_TRUE(direct.ok());
  ASSERT_EQ(direct->size(), 2u);
  EXPECT_TRUE((*direct)[0].control);
  auto file = test::console(vorn::ColorSystem::Truecolor, false, 10);
  auto refused = art.render(file, file.options());
  // Strict rendering reports the mismatch instead of switching to another mode.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ImageArtError::NonTerminalDestination);

  // The environment's terminal flag and Sixel support, with the error expected for the pair; no
  // value means that rendering succeeds.
  struct Case {
    bool terminal, sixel;
    std::optional<ImageArtError> error;
  } cases[] = {{false, true, ImageArtError::NonTerminalDestination},
               {true, false, ImageArtError::SixelNotSupported},
               {true, true, std::nullopt}};
  for (const Case& k : cases) {
    // The console itself is a terminal in all three cases, so the refusals can only come from the
    // attached environment.
    auto with = test::console(vorn::ColorSystem::Truecolor, true, 10);
    with.set_render_environment(std::make_shared<FixedEnvironment>(caps(k.terminal, k.sixel)));
    auto r = art.render(with, with.options());
    if (k.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *k.error);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(has_control(r.value()));
    }
  }
  // An environment with no room draws nothing, without error.
  auto none = test::console(vorn::ColorSystem::Truecolor, true, 10);
  none.set_render_environment(std::make_shared<FixedEnvironment>(caps(true, true, 0)));
  auto empty = art.render(none, none.options());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // Auto with a Sixel terminal environment picks Sixel.
  art.options.mode = ImageMode::Auto;
  auto sixel_env = test::console(vorn::ColorSystem::Truecolor, true, 10);
  sixel_env.set_render_environment(std::make_shared<FixedEnvironment>(caps(true, true)));
  EXPECT_TRUE(has_control(art.render(sixel_env, sixel_env.options()).value()));
}

TEST(ImageArt, OptionsAreCheckedInOrder) {
  const auto c = test::console(vorn::ColorSystem::Truecolor, false);
  // Each call starts from a fresh 8x8 picture, so settings never carry over from one check to the
  // next. No value means the options were accepted.
  auto check = [&](const std::function<void(ImageArt&)>& set, ImageMode mode) -> std::optional<ImageArtError> {
    ImageArt art = art_of(test::solid(8, 8, {1, 2, 3, 255}));
    set(art);
    auto r = art.render_as(mode, c, c.options());
    if (r.ok()) return std::nullopt;
    return r.error();
  };
  using E = ImageArtError;
  // Dithering is refused while the colour mode is left at its default; the next check gives it a
  // 256-colour palette to work against and passes.
  EXPECT_EQ(check([](ImageArt& a) { a.dither = image_color::Dither::FloydSteinberg; }, ImageMode::Blocks),
            E::UnsupportedColorOptions);
  EXPECT_EQ(check([](ImageArt& a) {
              a.dither = image_color::Dither::FloydSteinberg;
              a.color_mode = image_color::ColorMode::Ansi256;
            }, ImageMode::Blocks),
            std::nullopt);
  // Braille refuses a reduced colour mode but renders with the defaults, so the palette is the
  // cause and not the mode.
  EXPECT_EQ(check([](ImageArt& a) { a.color_mode = image_color::ColorMode::Ansi16; }, ImageMode::Braille),
            E::UnsupportedColorOptions);
  EXPECT_EQ(check([](ImageArt&) {}, ImageMode::Braille), std::nullopt);
  // Gamma must be above 0, brightness must not be negative, and NaN is refused.
  EXPECT_EQ(check([](ImageArt& a) { a.gamma = 0.0f; }, ImageMode::Ascii), E::InvalidAdjustment);
  EXPECT_EQ(check([](ImageArt& a) { a.brightness = -0.5f; }, ImageMode::Ascii), E::InvalidAdjustment);
  EXPECT_EQ(check([](ImageArt& a) { a.contrast = std::nanf(""); }, ImageMode::Ascii), E::InvalidAdjustment);
  // Negative zero compares equal to zero, so it passes; a test of the sign bit would wrongly
  // refuse it.
  EXPECT_EQ(check([](ImageArt& a) { a.brightness = -0.0f; }, ImageMode::Ascii), std::nullopt);
  // 1000 * 300 = 300000 cells, over the limit of 262144.
  EXPECT_EQ(check([](ImageArt& a) {
              a.options.width = 1000;
              a.options.height = 300;
            }, ImageMode::Blocks),
            E::TooLarge);
  // The height cap is applied before the budget check: at most 1000 * 200 = 200000 cells remain,
  // which fits.
  EXPECT_EQ(check([](ImageArt& a) {
              a.options.width = 1000;
              a.options.height = 300;
              a.max_height = 200;
            }, ImageMode::Ascii),
            std::nullopt);
  // Cover needs both sides of the target box, and only the width is given.
  EXPECT_EQ(check([](ImageArt& a) {
              a.fit = ImageFit::Cover;
              a.options.width = 4;
            }, ImageMode::Blocks),
            E::InvalidFitDimensions);
  EXPECT_EQ(error_kind(E::TooLarge), "too_large");
  EXPECT_EQ(error_message(E::TooLarge),
            "the image would exceed 262144 cells at this size; set a smaller width or height");
}

TEST(ImageArt, FitsPrepareTheTargetImage) {
  // Blocks mode packs two pixels into a cell's height, so 4x2 cells make a 4x4 target. The 20x10
  // picture scales by 0.2 to 4x2 and is centred on rows 1 and 2, with rows 0 and 3 as padding.
  ImageArt art = art_of(test::solid(20, 10, {255, 255, 255, 255}));
  art.fit = ImageFit::Contain;
  art.options.width = 4;
  art.options.height = 2;
  // The default background leaves the padding transparent, which the alpha checks below rely on.
  art.background = Background{BackgroundKind::Default};
  auto prepared = art.prepare_image(ImageMode::Blocks, 80);
  ASSERT_TRUE(prepared.ok());
  const DecodedImage& img = *prepared.value();
  ASSERT_EQ(img.width, 4u);
  ASSERT_EQ(img.height, 4u);
  EXPECT_EQ(test::at(img, 0, 0)[3], 0);
  EXPECT_EQ(test::at(img, 0, 1)[3], 255);
  EXPECT_EQ(test::at(img, 3, 2)[3], 255);
  EXPECT_EQ(test::at(img, 3, 3)[3], 0);

  ImageArt native = art_of(test::solid(100, 50, {1, 1, 1, 255}));
  native.fit = ImageFit::Native;
  // In 80 columns the 100x50 picture scales by 0.8 to 80x40 pixels, so 20 rows. With 200 columns
  // it is not enlarged: 100 columns and 50 / 2 = 25 rows.
  EXPECT_EQ(native.native_grid(ImageMode::Blocks, 80), (std::pair<std::size_t, std::size_t>{80, 20}));
  EXPECT_EQ(native.native_grid(ImageMode::Blocks, 200), (std::pair<std::size_t, std::size_t>{100, 25}));

  ImageArt checker = art_of(test::solid(1, 1, {0, 0, 0, 0}));
  checker.background = Background{BackgroundKind::Checkerboard};
  auto board = checker.prepare_image(ImageMode::Blocks, 80);
  ASSERT_TRUE(board.ok());
  // Three bytes for one pixel: once blended over the checkerboard the result carries no alpha.
  EXPECT_EQ(board.value()->pixels, (std::vector<std::uint8_t>{153, 153, 153}));

  // With no size, fit or background set there is nothing to change, and the low alpha of 9 does
  // not force a copy either.
  ImageArt plain = art_of(test::solid(3, 3, {9, 9, 9, 9}));
  EXPECT_EQ(plain.prepare_image(ImageMode::Blocks, 80).value(), plain.image);  // shared, not copied
}

// A picture smaller than its native cells leaves the padding undrawn in
// Sixel (the canvas is transparent); a background given colours it.
TEST(ImageArt, SixelNativePaddingIsLeftUndrawn) {
  ImageArt art = art_of(test::solid(10, 20, {255, 0, 0, 255}));
  art.options.mode = ImageMode::Sixel;
  art.fit = ImageFit::Native;
  auto prepared = art.prepare_image(ImageMode::Sixel, 80);
  ASSERT_TRUE(prepared.ok());
  const DecodedImage& canvas = *prepared.value();
  // The 10x20 picture is rounded up to whole cells: 16x32 is two by two cells of 8x16. It sits in
  // the top left corner, so (9, 19) is its last pixel and column 10 is padding.
  ASSERT_EQ(canvas.width, 16u);
  ASSERT_EQ(canvas.height, 32u);
  EXPECT_EQ(test::at(canvas, 9, 19)[3], 255);
  EXPECT_EQ(test::at(canvas, 10, 0)[3], 0);
  EXPECT_EQ(test::at(canvas, 15, 31)[3], 0);
  const auto terminal = test::console(vorn::ColorSystem::Truecolor, true, 80);
  auto drawn = art.render(terminal, terminal.options());
  ASSERT_TRUE(drawn.ok());
  // Sixel defines colours in percent, so a red of 255 appears as 100 in the sequence.
  const std::string& sequence = (*drawn)[0].text;
  // One colour register, the red; no black one for the padding.
  EXPECT_NE(sequence.find(";2;100;0;0"), std::string::npos) << sequence;
  EXPECT_EQ(sequence.find(";2;0;0;0"), std::string::npos) << sequence;

  art.background = Background{BackgroundKind::Solid, {0, 0, 255}};
  auto filled = art.prepare_image(ImageMode::Sixel, 80);
  ASSERT_TRUE(filled.ok());
  // The bottom right pixel is padding, so its blue can only come from the background.
  EXPECT_EQ(test::at(*filled.value(), 15, 31)[2], 255);
}

TEST(ImageArt, LenientRenderFallsBackToTheRamp) {
  ImageArt art = art_of(test::solid(4, 4, {255, 255, 255, 255}));
  art.options.mode = ImageMode::Sixel;
  const auto file = test::console(vorn::ColorSystem::Truecolor, false, 4);
  // The strict render would return an error for this file destination; this entry point has no way
  // to report one and gives printable segments instead.
  const auto segments = art.vorn_render(file, file.options());
  ASSERT_FALSE(segments.empty());
  EXPECT_FALSE(has_control(segments));
  EXPECT_EQ(segments[0].text, "MMMM");
}

TEST(ImageArt, BudgetHelpers) {
  // The budget is inclusive: 512 * 512 = 262144 passes and 513 * 512 = 262656 does not.
  EXPECT_TRUE(check_cell_budget(512, 512).ok());
  EXPECT_FALSE(check_cell_budget(513, 512).ok());
  EXPECT_TRUE(check_cell_budget(std::nullopt, 0).ok());
  using Grid = std::pair<std::size_t, std::size_t>;
  // 600x600 is 360000 cells, so both sides shrink alike to 512.
  EXPECT_EQ(bound_grid(600, 600, true, std::nullopt), (Grid{512, 512}));
  // 300000 rows exceed the budget even at one column, so the rows are cut to 262144 and the width
  // ends at 1, never 0.
  EXPECT_EQ(bound_grid(10, 300000, false, std::nullopt), (Grid{1, 262144}));
  // A row cap of 20 scales 100 rows by 0.2, and the 80 columns follow to 16.
  EXPECT_EQ(bound_grid(80, 100, true, 20), (Grid{16, 20}));
  DecodedImage image = test::generated(2, 1, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return {5, 5, 5, static_cast<std::uint8_t>(x ? 128 : 127)};
  });
  // The call also changes the image: alpha 128 counts as visible and becomes 255, while 127 is
  // masked and left as it was. The alpha checks must therefore come after it.
  EXPECT_EQ(clear_mask(image), (std::vector<bool>{true, false}));
  EXPECT_EQ(test::at(image, 1, 0)[3], 255);
  EXPECT_EQ(test::at(image, 0, 0)[3], 127);
  // The squares are 2 pixels wide here, so the light grey at pixel 0 changes to the dark one at
  // pixel 2. The index is times 3 because the result has no alpha.
  const DecodedImage board = checkerboard(test::solid(4, 2, {0, 0, 0, 0}), 2, 2);
  EXPECT_EQ(board.pixels[0], 153);
  EXPECT_EQ(board.pixels[2 * 3], 102);
}

}  // namespace vorn_art::image_art_test
