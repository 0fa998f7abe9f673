/*
 * Tests the choice of a drawing mode and the drawing itself, from a described terminal down to the
 * emitted escape sequences. select turns a GraphicsEnvironment and the VORN_MICRO variable into a
 * Selection; MicroGraphics combines that with a registry and draws in two ways. Printed output
 * goes through a view, which replaces placeholder segments, while painted frames go through a
 * source that prepares lines, finds placements in the finished frame and later releases images.
 * Both rest on an Inner that numbers Kitty images and counts encodes, so many checks are about
 * work not being repeated.
 */
#include "vorn_micro/graphics.h"

#include <gtest/gtest.h>

#include <atomic>

#include "draw_support.h"
#include "vorn/cells.h"
#include "vorn/text_render.h"
#include "vorn_art/kitty.h"
#include "vorn_ext/frame/graphics.h"
#include "vorn_ext/graphics.h"

namespace vorn_micro::graphics_test {

using namespace graphics;

using vorn_ext::capabilities::ColorDepth;
using vorn_ext::capabilities::Field;
using vorn_ext::capabilities::Graphics;
using vorn_ext::capabilities::Origin;
using vorn_ext::graphics::GraphicsEnvironment;

// Describes a terminal without querying one. The reason strings are recognisable markers: when
// select detects a protocol it passes them on, so a test can tell a detected mode from a forced
// one. Unless cell_known is set, the pixel size of a cell keeps its default.
GraphicsEnvironment environment(Graphics protocol, ColorDepth color, bool sixel = false,
                                bool cell_known = false, bool interactive = true, bool unicode = true) {
  GraphicsEnvironment e;
  e.graphics = Field<Graphics>(protocol, Origin::inferred(), "protocol reason");
  e.sixel = Field<bool>(sixel, Origin::inferred(), "sixel reason");
  if (cell_known)
    e.cell_pixels = Field<std::optional<vorn_ext::graphics::CellPixels>>(
        vorn_ext::graphics::CellPixels{10, 20}, Origin::inferred(), "");
  e.animation = Field<bool>(true, Origin::inferred(), "");
  e.interactive = interactive;
  e.unicode = unicode;
  e.color = color;
  return e;
}

// A lookup that answers for VORN_MICRO and reports other names as unset, which keeps the real
// environment out of the tests. The value is captured by copy, so the lookup can outlive the
// argument; nullopt or {} means the variable isn't set.
VariableLookup micro_is(std::optional<std::string> value) {
  return [value](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VORN_MICRO") return value;
    return std::nullopt;
  };
}

TEST(MicroSelect, ModesAndReasons) {
  struct Case {
    const char* what;
    GraphicsEnvironment env;
    std::optional<std::string> variable;
    MicroMode mode;
    std::string reason;
    // Defaults to nothing, so rows that don't name a warning assert that none is given.
    std::optional<std::string> warning = std::nullopt;
  };
  // The rows pin an order of decisions. A non-interactive stdout gives text even with "kitty"
  // forced. Next comes the variable, trimmed and matched without regard to case, though the reason
  // quotes it as typed: " Kitty " gives "VORN_MICRO=Kitty". A value that names no mode adds a
  // warning, with control characters escaped, and detection goes on; a blank one is skipped
  // silently. Detection then tries the graphics protocol, Sixel with a known cell size, colour
  // cells, and last text.
  const Case cases[] = {
      {"forced kitty, trimmed, case kept", environment(Graphics::None, ColorDepth::TrueColor), " Kitty ",
       MicroMode::Kitty, "VORN_MICRO=Kitty"},
      {"blocks without colour", environment(Graphics::None, ColorDepth::None), "halfblocks",
       MicroMode::Text, "VORN_MICRO=halfblocks but the terminal has no colour"},
      {"emoji is text", environment(Graphics::Kitty, ColorDepth::TrueColor), "emoji", MicroMode::Text,
       "VORN_MICRO=emoji"},
      {"forced iterm", environment(Graphics::None, ColorDepth::TrueColor), "iterm", MicroMode::Iterm,
       "VORN_MICRO=iterm"},
      {"no mode warns and detects", environment(Graphics::Kitty, ColorDepth::TrueColor), "bog\x1bus",
       MicroMode::Kitty, "protocol reason",
       "VORN_MICRO=\"bog\\u{1b}us\" is not kitty, iterm, sixel, blocks or text"},
      {"blank is unset", environment(Graphics::Iterm, ColorDepth::TrueColor), "   ", MicroMode::Iterm,
       "protocol reason"},
      {"not interactive", environment(Graphics::Kitty, ColorDepth::TrueColor, false, false, false),
       "kitty", MicroMode::Text, "stdout is not a terminal"},
      {"sixel, size unknown", environment(Graphics::None, ColorDepth::Ansi256, true), std::nullopt,
       MicroMode::Blocks, "Sixel, but the cell size in pixels is unknown"},
      {"sixel, size known", environment(Graphics::None, ColorDepth::Ansi256, true, true), std::nullopt,
       MicroMode::Sixel, "sixel reason"},
      {"colour cells", environment(Graphics::None, ColorDepth::Ansi16), std::nullopt, MicroMode::Blocks,
       "no graphics protocol; colour cells"},
      {"no unicode, no cells", environment(Graphics::None, ColorDepth::TrueColor, false, false, true, false),
       std::nullopt, MicroMode::Text, "no graphics protocol and no colour"},
  };
  for (const Case& c : cases) {
    const Selection s = select(c.env, micro_is(c.variable));
    EXPECT_EQ(s.mode, c.mode) << c.what;
    EXPECT_EQ(s.reason, c.reason) << c.what;
    EXPECT_EQ(s.warning, c.warning) << c.what;
  }
  // Kitty graphics draw with placeholder cells only where the terminal
  // confirms them; an older kitty (or no answer) gets the assets' fallbacks.
  GraphicsEnvironment old_kitty = environment(Graphics::Kitty, ColorDepth::TrueColor);
  old_kitty.terminal_version = "kitty(0.26.5)";
  old_kitty.kitty_placeholders = false;
  // The fallback still prefers emoji: the terminal lacks placeholders, not Unicode.
  const Selection fallback = select(old_kitty, micro_is({}));
  EXPECT_EQ(fallback.mode, MicroMode::Text);
  EXPECT_EQ(fallback.reason, "kitty graphics without Unicode placeholders (XTVERSION kitty(0.26.5))");
  EXPECT_EQ(fallback.preference, render::Preference::Emoji);
  // Without a version the reason says that no reply came, so the two causes can be told apart in
  // the message.
  old_kitty.terminal_version.reset();
  EXPECT_EQ(select(old_kitty, micro_is({})).reason, "kitty graphics without Unicode placeholders (no XTVERSION reply)");
  // Forcing the mode overrides the missing placeholder support, which matters to detection alone.
  EXPECT_EQ(select(old_kitty, micro_is("kitty")).mode, MicroMode::Kitty);
  old_kitty.kitty_placeholders = true;
  EXPECT_EQ(select(old_kitty, micro_is({})).mode, MicroMode::Kitty);
  const Selection forced = select(environment(Graphics::Kitty, ColorDepth::TrueColor), micro_is("blocks"));
  EXPECT_TRUE(forced.forced);
  EXPECT_EQ(forced.mode, MicroMode::Blocks);
  // The environment allows animation here, so it is the non-interactive stdout that turns it off.
  const Selection quiet = select(environment(Graphics::Kitty, ColorDepth::TrueColor, false, false, false),
                                 micro_is(std::nullopt));
  EXPECT_FALSE(quiet.animate);
  // The Selection carries the cell size (10x20) and the colour depth along, with Ansi256
  // translated to EightBit.
  const Selection sized = select(environment(Graphics::None, ColorDepth::Ansi256, true, true), micro_is({}));
  EXPECT_EQ(sized.cell_width, 10u);
  EXPECT_EQ(sized.cell_height, 20u);
  EXPECT_EQ(sized.color, vorn::ColorSystem::EightBit);
  // Without Unicode an emoji can't be shown, so the preference drops to the plain text fallback.
  const Selection no_unicode =
      select(environment(Graphics::None, ColorDepth::TrueColor, false, false, true, false), micro_is({}));
  EXPECT_EQ(no_unicode.preference, render::Preference::Text);
}

// Aliases count as modes, in any case and with spaces around them. An empty string and an unknown
// word both give nullopt, so the difference select makes between them, silence or a warning, can't
// come from this result alone.
TEST(MicroSelect, ParseMode) {
  EXPECT_EQ(parse_mode(" ITERM2 "), MicroMode::Iterm);
  EXPECT_EQ(parse_mode("block"), MicroMode::Blocks);
  EXPECT_EQ(parse_mode("0"), MicroMode::Text);
  EXPECT_EQ(parse_mode(""), std::nullopt);
  EXPECT_EQ(parse_mode("sixels"), std::nullopt);
}

// Builds a Selection by hand, bypassing select, so drawing tests can combine values freely. The
// cell size keeps its default.
Selection selection_for(MicroMode mode, std::optional<vorn::ColorSystem> color = vorn::ColorSystem::Truecolor,
                        render::Preference preference = render::Preference::Emoji, bool forced = false) {
  Selection s;
  s.mode = mode;
  s.color = color;
  s.preference = preference;
  s.forced = forced;
  s.animate = true;
  s.reason = "test";
  return s;
}

// One blank 16x16 frame, which fills 2x1 cells of 8x16 pixels. The pixels are the same for every
// key, so tests that tell images apart do so by key.
cache::SharedPrepared image_with_key(std::uint64_t key) {
  std::vector<vorn_art::graphics::AnimationFrame> frames{
      {vorn_art::DecodedImage::blank(16, 16), vorn_art::graphics::STILL_FRAME_DELAY}};
  return std::make_shared<const cache::Prepared>(std::move(frames), key, 2, 1, 8, 16);
}

TEST(MicroKitty, NumbersTransmissionsAndRelease) {
  // With 256 colours an image number must fit a palette index, because Kitty placeholders carry it
  // in their foreground colour. Numbering starts at 16, so 240 images use up 16 to 255.
  const Inner palette(testing::builtin_registry(), selection_for(MicroMode::Kitty, vorn::ColorSystem::EightBit));
  auto first = palette.kitty(image_with_key(1), false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 16u);
  for (std::uint64_t k = 2; k <= 240; ++k) ASSERT_TRUE(palette.kitty(image_with_key(k), false));
  // The 241st image is refused instead of taking over a number in use. The next check passes a new
  // object with key 1 and gets 16 back, so images are recognised by key and not by address.
  EXPECT_FALSE(palette.kitty(image_with_key(241), false));
  EXPECT_EQ(palette.kitty(image_with_key(1), false)->first, 16u);  // still known

  // Truecolor leaves room for larger numbers. With 1234 passed in, they start at 0x420001 and go
  // up by one, which makes the escapes in these tests predictable.
  const Inner truecolor(testing::builtin_registry(), selection_for(MicroMode::Kitty), {}, 1234);
  const auto a = image_with_key(7);
  const auto b = image_with_key(8);
  auto sent = truecolor.kitty(a, true);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->first, 0x420001u);
  // The second member says whether the image data still has to be sent: true on the first request,
  // false once the number is known.
  EXPECT_TRUE(sent->second);
  auto again = truecolor.kitty(a, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->second);
  ASSERT_TRUE(truecolor.kitty(b, true));

  // Keeping a's placement deletes only b.
  vorn_ext::frame::Placement keep;
  // The first argument can be null because this graphic is never drawn; it just tells release
  // which number is still placed.
  keep.graphic = std::make_shared<KittyGraphic>(nullptr, a, 0x420001);
  EXPECT_EQ(truecolor.release(std::span(&keep, 1)), vorn_art::kitty::delete_image(0x420002));
  // After its deletion, b counts as new and gets 0x420003. The freed 0x420002 isn't handed out
  // again, as the deletes expected below show.
  ASSERT_TRUE(truecolor.kitty(b, true));  // a new number, sent again
  EXPECT_EQ(truecolor.release({}),
            vorn_art::kitty::delete_image(0x420001) + vorn_art::kitty::delete_image(0x420003));
  // Released numbers are forgotten, so a second release has nothing left to delete.
  EXPECT_EQ(truecolor.release({}), "");
}

TEST(MicroGraphics, DiskCacheOnlyForASoleHandle) {
  MicroGraphics alone(testing::builtin_registry(), selection_for(MicroMode::Blocks));
  MicroGraphics configured = std::move(alone).with_disk_cache("/tmp/micro-disk");
  EXPECT_EQ(configured.inner()->disk_cache(), "/tmp/micro-disk");

  MicroGraphics shared(testing::builtin_registry(), selection_for(MicroMode::Blocks));
  // The renderer shares the drawer's inner state and has to stay alive for this check. While it
  // does, with_disk_cache hands the drawer back unchanged rather than altering state that others
  // use.
  auto renderer = shared.renderer();
  MicroGraphics unchanged = std::move(shared).with_disk_cache("/tmp/micro-disk");
  EXPECT_EQ(unchanged.inner()->disk_cache(), std::nullopt);
}

// One printed render of `markup`'s placeholder for dev/bug through the drawer.
std::vector<vorn::Segment> print(const MicroGraphics& drawer, const vorn::Console& console,
                                 const char* name = "dev/bug",
                                 render::Preference preference = render::Preference::Emoji) {
  auto text = std::make_shared<vorn::TextRenderable>(render::placeholder(*testing::builtin(name), preference));
  // Rendering the view directly returns the segments, so tests can examine control sequences and
  // visible cells separately.
  const render::MicroView view = drawer.view(text);
  return view.vorn_render(console, console.options());
}

TEST(MicroModeRenderer, KittyTransmitsOncePerNumber) {
  // The fixed 1234 keeps the image number the same from run to run, which the golden file depends
  // on.
  const MicroGraphics drawer(testing::builtin_registry(), selection_for(MicroMode::Kitty), {}, 1234);
  const vorn::Console console = testing::terminal_console(true);
  const auto first = print(drawer, console);
  vorn::testing::expect_golden_file("vorn_micro/kitty_dev_bug.txt", testing::dump(first));
  // The first print gives a control segment with the transmission and then the placeholder cells.
  // The second print gives just the cells, equal to the earlier ones.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].control);
  const auto second = print(drawer, console);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].text, first[1].text);
  ASSERT_TRUE(second[0].style && second[0].style->color());
  // The cells point at their image through their colour, so this ties the text to number 0x420001.
  EXPECT_EQ(*second[0].style->color(), *vorn_art::kitty::id_color(0x420001, true));
  EXPECT_EQ(drawer.inner()->encodes(), 1u);
  EXPECT_EQ(drawer.close(), vorn_art::kitty::delete_image(0x420001));

  // Another colour system than the selection's, or no terminal: fallback, nothing sent.
  const MicroGraphics other(testing::builtin_registry(), selection_for(MicroMode::Kitty));
  const vorn::Console palette = testing::terminal_console(true, vorn::ColorSystem::EightBit);
  const vorn::Console detached = testing::terminal_console(false);
  EXPECT_EQ(testing::plain(print(other, palette)), "\U0001f41b");
  EXPECT_EQ(testing::plain(print(other, detached)), "\U0001f41b");
  // No number was taken either: the drawer checks the console before it registers an image.
  EXPECT_EQ(other.inner()->kitty_next(), 0u);
}

TEST(MicroModeRenderer, ItermAndSixelOverlay) {
  const vorn::Console console = testing::terminal_console(true);
  const MicroGraphics iterm(testing::builtin_registry(), selection_for(MicroMode::Iterm));
  const auto out = print(iterm, console);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].control);
  // The literals are split because a hex escape takes every hex digit after it: written together,
  // "\x1b7" would be read as one oversized character.
  EXPECT_EQ(out[0].text, "\x1b" "7");
  // Two blank braille cells hold the picture's place and carry the metadata, while the picture
  // itself travels in the control segment after them.
  EXPECT_EQ(out[1].text, "\u2800\u2800");
  EXPECT_TRUE(render::MicroMeta::from_segment(out[1]));
  EXPECT_TRUE(out[2].control);
  EXPECT_TRUE(out[2].text.starts_with("\x1b" "8" "\x1b]1337;File=inline=1;"));
  // After the image the cursor goes back to the saved spot and then two columns right, past the
  // cells. Text that follows lands in the same column wherever the image left the cursor.
  EXPECT_TRUE(out[2].text.ends_with("\x07\x1b" "8" "\x1b[2C"));

  const MicroGraphics sixel(testing::builtin_registry(), selection_for(MicroMode::Sixel));
  const auto drawn = print(sixel, console);
  ASSERT_EQ(drawn.size(), 3u);
  // Room for the image's row below the cursor before it is saved: a Sixel
  // terminal moves the cursor under the image, scrolling on the last line.
  EXPECT_EQ(drawn[0].text, "\x1b" "D" "\x1b" "M" "\x1b" "7");
  EXPECT_TRUE(drawn[2].text.starts_with("\x1b" "8" "\x1bP"));
  EXPECT_TRUE(drawn[2].text.ends_with("\x1b\\\x1b" "8" "\x1b[2C"));
  vorn::testing::expect_golden_file("vorn_micro/sixel_dev_bug.txt", testing::dump(drawn));
  // Five prints in all share one encode, so the encoded image is kept between renders.
  for (int i = 0; i < 4; ++i) print(sixel, console);
  EXPECT_EQ(sixel.inner()->encodes(), 1u);
}

TEST(MicroModeRenderer, BlocksPreferFallbacksUnlessForced) {
  const vorn::Console console = testing::terminal_console(true);
  const MicroGraphics chosen(testing::builtin_registry(), selection_for(MicroMode::Blocks));
  // Blocks that were merely detected give way to an emoji fallback; with forced set, the same
  // asset is drawn as cells.
  EXPECT_EQ(testing::plain(print(chosen, console)), "\U0001f41b");
  const MicroGraphics forced(testing::builtin_registry(),
                             selection_for(MicroMode::Blocks, vorn::ColorSystem::Truecolor,
                                           render::Preference::Emoji, true));
  const auto art = print(forced, console);
  // The drawn cells must take up the asset's two columns, or the rest of the line would shift.
  EXPECT_EQ(vorn::cells::cell_len(testing::plain(art)), 2u);
  EXPECT_NE(testing::plain(art), "\U0001f41b");
  bool coloured = false;
  // Colour may sit in the foreground or the background, since a blank cell can show its colour
  // through the background alone.
  for (const auto& s : art) coloured = coloured || (s.style && (s.style->color() || s.style->bgcolor()));
  EXPECT_TRUE(coloured);
  for (int i = 0; i < 3; ++i) print(forced, console);
  EXPECT_EQ(forced.inner()->encodes(), 1u);

  // The alt preference always draws.
  EXPECT_NE(testing::plain(print(chosen, console, "dev/bug", render::Preference::Alt)), "gr");
  // Text mode shows the fallback of the selection's preference.
  const MicroGraphics text(testing::builtin_registry(),
                           selection_for(MicroMode::Text, std::nullopt, render::Preference::Text));
  EXPECT_EQ(testing::plain(print(text, console, "dev/bug", render::Preference::Emoji)), "#!");
}

// A frame painted from the lines of `texts`, each prepared by the source.
vorn_ext::frame::Frame frame_of(vorn_ext::frame::graphics::PlacementSource& source,
                                const std::vector<vorn::Text>& texts, std::size_t width = 80) {
  // Takes the path of a live frame: lay out at the given width, split into lines, let the source
  // prepare each line, then end it with a newline. A text that wraps fills several rows, which
  // moves the rows of the texts after it.
  const vorn::Console console = testing::terminal_console(true);
  std::vector<vorn::Segment> all;
  for (const auto& text : texts) {
    for (auto& line : vorn::Segment::split_lines(
             vorn::text_render::render(text, console, console.options().update_width(width)))) {
      for (auto& s : source.prepare(std::move(line))) all.push_back(std::move(s));
      all.push_back(vorn::Segment::line());
    }
  }
  return vorn_ext::frame::Frame::from_segments(all);
}

TEST(MicroSource, KittyPlacementsAndRelease) {
  const MicroGraphics drawer(testing::builtin_registry(), selection_for(MicroMode::Kitty), {}, 1234);
  auto source = drawer.source();
  // "ab " takes columns 0 to 2, the bug 3 and 4, the space 5, so the cat starts at 6. These are
  // the columns expected of the placements below.
  vorn::Text line("ab ");
  line.append_text(render::placeholder(*testing::builtin("dev/bug"), render::Preference::Emoji));
  line.append(" ");
  line.append_text(render::placeholder(*testing::builtin("fun/cat"), render::Preference::Emoji));
  vorn::Text unknown;
  // This asset isn't in the registry, so its placeholder stays text and two placements are
  // expected, not three.
  unknown.append_text(render::placeholder(testing::make_asset("t/nope", "gone"), render::Preference::Alt));
  // Laid out at width 1 further down, its two cells land on different rows and can't hold one
  // picture.
  vorn::Text split;
  split.append_text(render::placeholder(*testing::builtin("fun/star"), render::Preference::Alt));

  // Frame preparation writes no escape sequence.
  const vorn::Console console = testing::terminal_console(true);
  for (const auto& s : source->prepare(vorn::text_render::render(line, console, console.options())))
    EXPECT_FALSE(s.control);

  const auto frame = frame_of(*source, {line, unknown});
  const auto placements = source->placements(frame);
  ASSERT_EQ(placements.size(), 2u);
  EXPECT_EQ(placements[0].row, 0u);
  EXPECT_EQ(placements[0].column, 3u);
  EXPECT_EQ(placements[0].width, 2u);
  EXPECT_EQ(placements[0].frame_index, 0u);
  EXPECT_EQ(placements[0].graphic->key(), 0x420001u);
  // Kitty pictures show through the frame's own cells; the Sixel test below expects false here, as
  // that image is drawn over them.
  EXPECT_TRUE(placements[0].graphic->in_cells());
  EXPECT_EQ(placements[1].column, 6u);
  // 4325377 is 0x420001 in decimal: 0x42 * 65536 + 1.
  EXPECT_EQ(placements[0].graphic->debug(), "KittyGraphic { id: 4325377 }");

  // Split over two rows: no placement.
  EXPECT_TRUE(source->placements(frame_of(*source, {split}, 1)).empty());

  // Drawing sends each image once; release keeps the placed ones.
  EXPECT_FALSE(placements[0].graphic->draw(0).empty());
  // The number is already sent, so a second draw returns nothing and repainting costs no bytes.
  EXPECT_TRUE(placements[0].graphic->draw(0).empty());
  EXPECT_FALSE(placements[1].graphic->draw(0).empty());
  // The span covers the first placement alone, so the second image is deleted. The empty release
  // after it drops the one that was kept.
  EXPECT_EQ(source->release(std::span(placements.data(), 1)), vorn_art::kitty::delete_image(0x420002));
  EXPECT_EQ(source->release({}), vorn_art::kitty::delete_image(0x420001));
}

TEST(MicroSource, SixelAnimationTiming) {
  // The clock captures this by reference, so the test moves time by assigning to it and needs no
  // sleeping. It is declared before the clock and the drawers that read it.
  std::atomic<std::int64_t> now_ms{30};
  Clock clock = [&] { return std::chrono::milliseconds(now_ms.load()); };
  const MicroGraphics drawer(testing::builtin_registry(), selection_for(MicroMode::Sixel), clock);
  auto source = drawer.source();
  vorn::Text line;
  line.append_text(render::placeholder(*testing::builtin("status/loading"), render::Preference::Alt));
  // Nothing has been placed yet, so no change is due.
  EXPECT_EQ(source->next_change(), std::nullopt);
  auto placements = source->placements(frame_of(*source, {line}));
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_FALSE(placements[0].graphic->in_cells());
  EXPECT_EQ(placements[0].frame_index, 0u);
  // Frames last 100 ms, so at 30 ms the next change is 70 ms away. Counted from the first
  // placement it would be 100, so frames follow the clock's own zero.
  EXPECT_EQ(source->next_change(), std::chrono::milliseconds(70));
  const std::string drawn = placements[0].graphic->draw(0);
  EXPECT_TRUE(drawn.starts_with("\x1b" "7" "\x1bP"));
  // The image is wrapped in save and restore with no step to the right: a painted frame handles
  // its own cursor moves, unlike printed output.
  EXPECT_TRUE(drawn.ends_with("\x1b\\\x1b" "8"));
  // A frame number past the end gives an empty string instead of wrapping round.
  EXPECT_EQ(placements[0].graphic->draw(99), "");

  now_ms = 250;
  placements = source->placements(frame_of(*source, {line}));
  ASSERT_EQ(placements.size(), 1u);
  // 250 ms falls in the third slot, 200 to 300, hence index 2.
  EXPECT_EQ(placements[0].frame_index, 2u);
  for (std::size_t f = 0; f < 8; ++f) placements[0].graphic->draw(f);
  EXPECT_EQ(drawer.inner()->encodes(), 1u);  // one Sixel list for all frames

  // Dropped after a play cycle and a second without being placed.
  now_ms = 250 + 800 + 1001;
  EXPECT_EQ(source->next_change(), std::nullopt);

  Selection still = selection_for(MicroMode::Sixel);
  // The same animated asset is placed, but with animation off the source reports no coming change,
  // so the screen isn't woken for it.
  still.animate = false;
  const MicroGraphics quiet(testing::builtin_registry(), still, clock);
  auto quiet_source = quiet.source();
  quiet_source->placements(frame_of(*quiet_source, {line}));
  EXPECT_EQ(quiet_source->next_change(), std::nullopt);
}

// These modes change the text while lines are prepared, leaving nothing to overlay. The last check
// shows the difference: text mode leaves the emoji in the frame, while forced blocks replace it.
TEST(MicroSource, TextAndBlocksPlaceNothing) {
  for (MicroMode mode : {MicroMode::Text, MicroMode::Blocks}) {
    const MicroGraphics drawer(testing::builtin_registry(), selection_for(mode, vorn::ColorSystem::Truecolor,
                                                                           render::Preference::Emoji, true));
    auto source = drawer.source();
    vorn::Text line;
    line.append_text(render::placeholder(*testing::builtin("dev/bug"), render::Preference::Emoji));
    const auto frame = frame_of(*source, {line});
    EXPECT_TRUE(source->placements(frame).empty());
    if (mode == MicroMode::Text) EXPECT_EQ(frame.plain(), "\U0001f41b\n");
    else EXPECT_NE(frame.plain(), "\U0001f41b\n");
  }
}

}  // namespace vorn_micro::graphics_test
