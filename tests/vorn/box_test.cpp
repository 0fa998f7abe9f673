/*
 * Pins the border strings that Box draws from a list of column widths, and the rules for swapping
 * one box for another. The drawing tests compare whole lines; the later ones rely on Box equality
 * to check which predefined set substitute and get_plain_headed_box return.
 */
#include "vorn/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

using W = std::vector<std::size_t>;

TEST(Box, LineDrawing) {
  EXPECT_EQ(box::ROUNDED.get_top(W{}, true), "╭╮");
  EXPECT_EQ(box::ROUNDED.get_top(W{}, false), "");
  // A zero-width column adds no fill but keeps its divider: widths 0 and 2 give corner, join, two
  // fills, corner.
  EXPECT_EQ(box::ROUNDED.get_top(W{0, 2}, true), "╭┬──╮");
  EXPECT_EQ(box::HEAVY_HEAD.get_row(W{3, 1}, BoxRowKind::Mid, true), "│   │ │");
  EXPECT_EQ(box::ROUNDED.get_row(W{3, 1}, BoxRowKind::Row, true), "├───┼─┤");
  EXPECT_EQ(box::HEAVY_HEAD.get_row(W{2, 1}, BoxRowKind::Head, true), "┡━━╇━┩");
  // With the edge off only the outer characters go; the divider between columns stays.
  EXPECT_EQ(box::HEAVY_HEAD.get_row(W{2, 1}, BoxRowKind::Foot, false), "──┼─");
  EXPECT_EQ(box::HEAVY_HEAD.get_bottom(W{1, 1, 1}, true), "└─┴─┴─┘");
  EXPECT_EQ(box::ASCII.get_top(W{2}, false), "--");
}

TEST(Box, AsciiSetsAndEquality) {
  for (const Box& b : {box::ASCII, box::ASCII2, box::ASCII_DOUBLE_HEAD, box::MARKDOWN}) {
    EXPECT_TRUE(b.is_ascii());
  }
  for (const Box& b : {box::SQUARE, box::ROUNDED, box::SIMPLE, box::MINIMAL, box::HEAVY_EDGE}) {
    EXPECT_FALSE(b.is_ascii());
  }
  EXPECT_EQ(box::SIMPLE.head_row_fill, U'─');
  EXPECT_EQ(box::MINIMAL.top_join, U'╷');
  EXPECT_NE(box::SIMPLE, box::SIMPLE_HEAD);
  EXPECT_NE(box::HEAVY, box::HEAVY_HEAD);
}

TEST(Box, Substitute) {
  struct Case {
    Box in;
    bool legacy, safe, ascii;
    Box want;
  };
  // Legacy replacement needs both legacy and safe: ROUNDED stays itself when safe is false and
  // becomes SQUARE when both hold. HEAVY_EDGE and DOUBLE pass through unchanged. The ascii flag
  // wins over that replacement, turning ROUNDED into ASCII, while sets that are already ASCII are
  // kept as they are.
  const Case cases[] = {
      {box::ROUNDED, true, false, false, box::ROUNDED},
      {box::ROUNDED, true, true, false, box::SQUARE},
      {box::HEAVY, true, true, false, box::SQUARE},
      {box::HEAVY_HEAD, true, true, false, box::SQUARE},
      {box::HEAVY_EDGE, true, true, false, box::HEAVY_EDGE},
      {box::DOUBLE, true, true, false, box::DOUBLE},
      {box::ROUNDED, true, true, true, box::ASCII},
      {box::ROUNDED, false, false, false, box::ROUNDED},
      {box::ASCII2, false, false, true, box::ASCII2},
      {box::ASCII_DOUBLE_HEAD, false, false, true, box::ASCII_DOUBLE_HEAD},
      {box::MARKDOWN, false, false, true, box::MARKDOWN},
      {box::HEAVY_EDGE, false, false, true, box::ASCII},
      {box::SIMPLE, false, false, true, box::ASCII},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in.substitute(c.legacy, c.safe, c.ascii), c.want);
  }
}

TEST(Box, PlainHeadedBox) {
  // The plain form of HEAVY_HEAD is SQUARE, not HEAVY, and boxes such as ROUNDED and HEAVY return
  // themselves.
  EXPECT_EQ(box::HEAVY_HEAD.get_plain_headed_box(), box::SQUARE);
  EXPECT_EQ(box::SQUARE_DOUBLE_HEAD.get_plain_headed_box(), box::SQUARE);
  EXPECT_EQ(box::MINIMAL_DOUBLE_HEAD.get_plain_headed_box(), box::MINIMAL);
  EXPECT_EQ(box::MINIMAL_HEAVY_HEAD.get_plain_headed_box(), box::MINIMAL);
  EXPECT_EQ(box::ASCII_DOUBLE_HEAD.get_plain_headed_box(), box::ASCII2);
  EXPECT_EQ(box::ROUNDED.get_plain_headed_box(), box::ROUNDED);
  EXPECT_EQ(box::HEAVY.get_plain_headed_box(), box::HEAVY);
}

}  // namespace
}  // namespace vorn
