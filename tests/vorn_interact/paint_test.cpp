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
  EXPECT_EQ(p.paint(std::nullopt, three, 24), "\rone\r\n\rtwo\r\n\rthree");
  EXPECT_EQ(p.used(), 3u);
  EXPECT_EQ(p.row(), 2u);
  EXPECT_EQ(p.paint(std::nullopt, three, 24), "");
  // Only the changed cells are written, after relative moves.
  EXPECT_EQ(p.paint(std::nullopt, lines({"one", "twX", "three"}), 24), "\x1b[1A\r\x1b[2CX");
  // The height limits the rows painted.
  Painter q(std::nullopt, false);
  EXPECT_EQ(q.paint(std::nullopt, three, 2), "\rone\r\n\rtwo");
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
  EXPECT_EQ(c.paint(std::make_pair(0, 2), lines({"abc"}), 24), "\rabc\r\x1b[2C\x1b[?25h");
  EXPECT_EQ(c.paint(std::make_pair(0, 2), lines({"abc"}), 24), "");
  // A cursor at or beyond the frame's rows hides it, once.
  EXPECT_EQ(c.paint(std::make_pair(5, 0), lines({"abc"}), 24), "\x1b[?25l");
  EXPECT_EQ(c.paint(std::make_pair(5, 0), lines({"abc"}), 24), "");
  // No lines at all: the cursor still goes to row 0.
  Painter e(std::nullopt, false);
  EXPECT_EQ(e.paint(std::make_pair(0, 0), {}, 24), "\r\x1b[?25h");
}

TEST(Painter, StylesAndReset) {
  Painter p(vorn::ColorSystem::Truecolor, false);
  vorn::Lines styled = {{vorn::Segment("hi", *vorn::Style::parse("bold"))}};
  EXPECT_EQ(p.paint(std::nullopt, styled, 24), "\r\x1b[1mhi\x1b[0m");
  Painter plain(vorn::ColorSystem::Truecolor, true);
  vorn::Lines red = {{vorn::Segment("x", *vorn::Style::parse("red"))}};
  EXPECT_EQ(plain.paint(std::nullopt, red, 24), "\rx");
  p.reset();
  EXPECT_EQ(p.used(), 0u);
  EXPECT_EQ(p.paint(std::nullopt, styled, 24), "\r\x1b[1mhi\x1b[0m");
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
