/*
 * Checks the escape sequences of single terminal control codes, then the segments built from them.
 * A code formats to text by itself; a Control joins the text of its codes into one segment marked
 * as control, with no style and no width. The last test takes such a segment through styling and
 * cropping, where it must come out unchanged.
 */
#include "vorn/control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorn {
namespace {

using K = ControlType::Kind;

TEST(ControlType, FormatsEveryCode) {
  constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    ControlType code;
    const char* want;
  };
  // Positions count from 0 in the codes and from 1 in the sequences, and CursorMoveTo writes the
  // row first: x 3, y 4 gives 5;4. The one is added in a type wider than 32 bits, so the largest
  // value gives 4294967296 and does not wrap to 0.
  const Case cases[] = {
      {K::Bell, "\x07"},
      {K::CarriageReturn, "\r"},
      {K::Home, "\x1b[H"},
      {K::Clear, "\x1b[2J"},
      {K::ShowCursor, "\x1b[?25h"},
      {K::HideCursor, "\x1b[?25l"},
      {K::EnableAltScreen, "\x1b[?1049h"},
      {K::DisableAltScreen, "\x1b[?1049l"},
      {{K::CursorUp, 3}, "\x1b[3A"},
      {{K::CursorDown, 0}, "\x1b[0B"},
      {{K::CursorForward, 12}, "\x1b[12C"},
      {{K::CursorBackward, 1}, "\x1b[1D"},
      {{K::CursorMoveToColumn, 0}, "\x1b[1G"},
      {{K::CursorMoveToColumn, MAX}, "\x1b[4294967296G"},
      {{K::CursorMoveTo, 3, 4}, "\x1b[5;4H"},
      {{K::CursorMoveTo, MAX, 0}, "\x1b[1;4294967296H"},
      {{K::EraseInLine, 2}, "\x1b[2K"},
      {{K::EraseInLine, 0}, "\x1b[0K"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code.format(), c.want) << static_cast<int>(c.code.kind);
  }
}

TEST(Control, ConstructorsGiveControlSegments) {
  constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    Control control;
    const char* want;
  };
  const std::vector<ControlType> codes = {K::HideCursor, K::CarriageReturn};
  // move_ writes the horizontal part first and leaves out an axis that is 0. The most negative x
  // has no positive counterpart in 32 signed bits, so its distance 2147483648 must be formed in
  // another type.
  const Case cases[] = {
      {"list", Control(codes), "\x1b[?25l\r"},
      {"empty list", Control(std::vector<ControlType>{}), ""},
      {"bell", Control::bell(), "\x07"},
      {"home", Control::home(), "\x1b[H"},
      {"clear", Control::clear(), "\x1b[2J"},
      {"show", Control::show_cursor(true), "\x1b[?25h"},
      {"hide", Control::show_cursor(false), "\x1b[?25l"},
      {"alt on", Control::alt_screen(true), "\x1b[?1049h\x1b[H"},
      {"alt off", Control::alt_screen(false), "\x1b[?1049l"},
      {"move_to", Control::move_to(3, 4), "\x1b[5;4H"},
      {"move right up", Control::move_(2, -1), "\x1b[2C\x1b[1A"},
      {"move left down", Control::move_(-3, 5), "\x1b[3D\x1b[5B"},
      {"move vertical only", Control::move_(0, -2), "\x1b[2A"},
      {"move none", Control::move_(0, 0), ""},
      {"move most negative", Control::move_(MIN, 0), "\x1b[2147483648D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.control.segment.text, c.want) << c.name;
    EXPECT_TRUE(c.control.segment.control) << c.name;
    EXPECT_FALSE(c.control.segment.style.has_value()) << c.name;
    EXPECT_EQ(c.control.segment.cell_length(), 0u) << c.name;
  }
}

TEST(Control, SurvivesStylingAndCropping) {
  const Segment control = Control::move_(2, -1).segment;
  const Style bold = Style::parse("bold").value();
  const Line line = {Segment("ab"), control, Segment("cd")};

  const std::vector<Segment> styled = Segment::apply_style(line, bold);
  EXPECT_EQ(styled[1], control);
  // Cropping to 3 cells keeps ab, passes the zero-width control through and has 1 cell left for c.
  EXPECT_EQ(Segment::crop_line(line, 3), (Line{Segment("ab"), control, Segment("c")}));
  EXPECT_EQ(line_cell_length(line), 4u);
}

}  // namespace
}  // namespace vorn
