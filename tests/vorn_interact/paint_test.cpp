#include "vorn_interact/paint.h"

#include <gtest/gtest.h>

namespace vorn_interact::paint {
namespace {

vorn::Lines lines(std::initializer_list<std::string_view> texts) {
  vorn::Lines out;
  for (const std::string_view text : texts) out.push_back({vorn::Segment(std::string(text))});
  return out;
}

TEST(Painter, FirstFrameAndUnchangedFrame) {
  Painter p(std::nullopt, false);
  const vorn::Lines three = lines({"one", "two", "three"});
  EXPECT_EQ(p.paint(std::nullopt, three, 24), "\rone\x1b[K\r\n\rtwo\r\n\rthree")
      << "the row the cursor was left on is cleared past the frame";
  EXPECT_EQ(p.used(), 3u);
  EXPECT_EQ(p.row(), 2u);
  EXPECT_EQ(p.paint(std::nullopt, three, 24), "");
  // Only the changed cells are written, after relative moves.
  EXPECT_EQ(p.paint(std::nullopt, lines({"one", "twX", "three"}), 24), "\x1b[1A\r\x1b[2CX");
  // The height limits the rows painted.
  Painter q(std::nullopt, false);
  EXPECT_EQ(q.paint(std::nullopt, three, 2), "\rone\x1b[K\r\n\rtwo");
}

TEST(Painter, ShrinkingFrameAndFinish) {
  Painter p(std::nullopt, false);
  (void)p.paint(std::nullopt, lines({"a", "b", "c", "d", "e"}), 24);
  const std::string out = p.paint(std::nullopt, lines({"a", "b"}), 24);
  EXPECT_EQ(out, "\x1b[2A\r\x1b[K\x1b[1B\r\x1b[K\x1b[1B\r\x1b[K");
  EXPECT_EQ(p.used(), 5u);
  EXPECT_EQ(p.height(), 2u);
  // Below the last frame, then the rows of the taller frame erased.
  EXPECT_EQ(p.finish(false), "\x1b[3A\r\r\n\x1b[J\x1b[?25h");
  EXPECT_EQ(p.used(), 0u);
  EXPECT_TRUE(p.cursor_visible());
}

TEST(Painter, TransientFinishAndCursor) {
  Painter p(std::nullopt, false);
  (void)p.paint(std::nullopt, lines({"a", "b"}), 24);
  EXPECT_EQ(p.finish(true), "\x1b[1A\r\x1b[J\x1b[?25h");
  Painter c(std::nullopt, false);
  EXPECT_EQ(c.paint(std::make_pair(0, 2), lines({"abc"}), 24), "\rabc\x1b[K\r\x1b[2C\x1b[?25h");
  EXPECT_EQ(c.paint(std::make_pair(0, 2), lines({"abc"}), 24), "");
  // A cursor at or beyond the frame's rows hides it, once.
  EXPECT_EQ(c.paint(std::make_pair(5, 0), lines({"abc"}), 24), "\x1b[?25l");
  EXPECT_EQ(c.paint(std::make_pair(5, 0), lines({"abc"}), 24), "");
  // No lines at all: the cursor still goes to row 0.
  Painter e(std::nullopt, false);
  EXPECT_EQ(e.paint(std::make_pair(0, 0), {}, 24), "\r\x1b[?25h");
}

// After the terminal got shorter, the rows below the cursor may be gone: the
// next paint starts from the cursor's row (moving up only to the region's
// rows above it) and makes each further row with a line feed, which scrolls
// at the bottom, never with a cursor move that would stop there.
TEST(Painter, ShorterTerminalPaintsFromTheCursorRow) {
  Painter p(std::nullopt, false);
  (void)p.paint(std::make_pair(0, 1), lines({"a", "b", "c", "d"}), 24);
  ASSERT_EQ(p.row(), 0u);
  p.shrunk();
  EXPECT_EQ(p.used(), 1u);
  const std::string from_top = p.paint(std::make_pair(0, 1), lines({"a", "b", "c"}), 20);
  EXPECT_EQ(from_top, "\r\x1b[J\ra\r\n\rb\r\n\rc\x1b[2A\r\x1b[1C");
  // A cursor on a later row keeps the region's rows above it.
  Painter q(std::nullopt, false);
  (void)q.paint(std::make_pair(1, 0), lines({"a", "b", "c", "d"}), 24);
  q.shrunk();
  EXPECT_EQ(q.used(), 2u);
  const std::string from_second = q.paint(std::make_pair(1, 0), lines({"a", "b", "c"}), 20);
  EXPECT_EQ(from_second, "\x1b[1A\r\x1b[J\ra\x1b[1B\rb\r\n\rc\x1b[1A\r");
}

// After the alternate screen was resized the terminal may have moved the
// cursor itself: the next paint homes it, clears the screen and draws every
// row, with no move relative to where the cursor was.
TEST(Painter, ResizedScreenIsHomedClearedAndDrawnWhole) {
  Painter p(std::nullopt, false);
  (void)p.paint(std::make_pair(2, 0), lines({"a", "b", "c"}), 24);
  p.rehome();
  EXPECT_EQ(p.paint(std::make_pair(1, 0), lines({"a", "b"}), 20), "\x1b[H\x1b[2J\ra\r\n\rb\r");
  // The paint after is a difference again.
  EXPECT_EQ(p.paint(std::make_pair(1, 0), lines({"a", "b"}), 20), "");
}

// Rows with a cluster that terminals count in another number of cells are
// written whole from column 0 and cleared to their end; other rows keep the
// changed span only.
TEST(Painter, RowsOfUnsettledWidthAreWrittenWhole) {
  struct Case {
    const char* before;
    const char* after;
    const char* out;
  };
  const Case cases[] = {
      // a skin tone modifier (two cells here, four in some terminals)
      {"\U0001F938\U0001F3FF ab", "\U0001F938\U0001F3FF xb", "\r\U0001F938\U0001F3FF xb\x1b[K"},
      // a character wide only in newer Unicode (U+2630)
      {"\u2630 ab", "\u2630 ax", "\r\u2630 ax\x1b[K"},
      // a flag, a joiner sequence, a variation selector
      {"\U0001F1EB\U0001F1F7 a", "\U0001F1EB\U0001F1F7 b", "\r\U0001F1EB\U0001F1F7 b\x1b[K"},
      {"\U0001F468\u200D\U0001F469 a", "\U0001F468\u200D\U0001F469 b",
       "\r\U0001F468\u200D\U0001F469 b\x1b[K"},
      {"\u2764\uFE0F a", "\u2764\uFE0F b", "\r\u2764\uFE0F b\x1b[K"},
      // the cluster gone from the row: its old layout is still on screen
      {"\U0001F938\U0001F3FF ab", "xxxx ab", "\rxxxx ab\x1b[K"},
      // settled characters (CJK, accents, box drawing): the span alone
      {"\u4E2D ab", "\u4E2D xb", "\r\x1b[3Cx"},
      {"caf\u00E9 ab", "caf\u00E9 xb", "\r\x1b[5Cx"},
      {"\u2500 ab", "\u2500 xb", "\r\x1b[2Cx"},
  };
  for (const Case& c : cases) {
    Painter p(std::nullopt, false);
    (void)p.paint(std::nullopt, lines({c.before}), 24);
    EXPECT_EQ(p.paint(std::nullopt, lines({c.after}), 24), c.out) << c.after;
  }
  // A row that leaves the frame is cleared from column 0.
  Painter p(std::nullopt, false);
  (void)p.paint(std::nullopt, lines({"a", "\U0001F938\U0001F3FF ab"}), 24);
  EXPECT_EQ(p.paint(std::nullopt, lines({"a"}), 24), "\r\x1b[K");
  // Two changed spans of one such row write it once; the cursor after it is
  // placed from column 0.
  Painter q(std::nullopt, false);
  (void)q.paint(std::nullopt, lines({"\U0001F938\U0001F3FF a b c"}), 24);
  EXPECT_EQ(q.paint(std::make_pair(0, 4), lines({"\U0001F938\U0001F3FF x b y"}), 24),
            "\r\U0001F938\U0001F3FF x b y\x1b[K\r\x1b[4C\x1b[?25h");
}

TEST(Painter, UnsettledWidth) {
  for (char32_t c : {U'\u200D', U'\uFE0F', U'\uFE0E', U'\U0001F3FB', U'\U0001F1E6', U'\u2630', U'\u2637',
                     U'\U0001F680', U'\U000E0067', U'\u20E3'})
    EXPECT_TRUE(unsettled_width(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U'\u00E9', U'\u0301', U'\u2500', U'\u4E2D', U'\uAC00', U'\u3042', U'\u2026'})
    EXPECT_FALSE(unsettled_width(c)) << static_cast<std::uint32_t>(c);
  EXPECT_FALSE(unsettled_width(std::string_view("plain text, caf\u00E9")));
  EXPECT_TRUE(unsettled_width(std::string_view("rocket \U0001F680")));
}

TEST(Painter, StylesAndReset) {
  Painter p(vorn::ColorSystem::Truecolor, false);
  vorn::Lines styled = {{vorn::Segment("hi", *vorn::Style::parse("bold"))}};
  EXPECT_EQ(p.paint(std::nullopt, styled, 24), "\r\x1b[1mhi\x1b[0m\x1b[K");
  Painter plain(vorn::ColorSystem::Truecolor, true);
  vorn::Lines red = {{vorn::Segment("x", *vorn::Style::parse("red"))}};
  EXPECT_EQ(plain.paint(std::nullopt, red, 24), "\rx\x1b[K");
  p.reset();
  EXPECT_EQ(p.used(), 0u);
  EXPECT_EQ(p.paint(std::nullopt, styled, 24), "\r\x1b[1mhi\x1b[0m\x1b[K");
}

TEST(Sanitize, LinesAndColumns) {
  const vorn::Line line = {vorn::Segment("a\tb\x1b" "c\xc2\x85"), vorn::Segment::make_control("\x1b[1m"),
                           vorn::Segment("ok")};
  const vorn::Line clean = sanitize_line(line);
  ASSERT_EQ(clean.size(), 3u);
  EXPECT_EQ(clean[0].text, "a b\u241bc\ufffd");
  EXPECT_EQ(clean[1].text, "\x1b[1m");
  EXPECT_TRUE(clean[1].control);
  EXPECT_EQ(clean[2].text, "ok");
  const vorn::Line esc = {vorn::Segment("a\x1b" "b")};
  EXPECT_EQ(sanitized_column(esc, 2), 3u);
  EXPECT_EQ(sanitized_column(esc, 1), 2u);  // ESC has no width: it sits at the cursor
  EXPECT_EQ(sanitized_column(esc, 0), 0u);
  EXPECT_EQ(sanitized_column({vorn::Segment("plain")}, 4), 4u);
}

}  // namespace
}  // namespace vorn_interact::paint
