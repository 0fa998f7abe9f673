/*
 * Checks how Columns arranges items in a grid: the order in which cells are filled, how many
 * columns fit a width, and the two wrappers that constrain or align a cell. Layout is judged by
 * rendering to plain text or by counting lines, and longer layouts are compared with stored golden
 * output.
 */
#include "vorn/columns.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;
using testing::render_plain;
using Order = std::vector<std::optional<std::size_t>>;
// Marks a grid cell that has no item.
constexpr std::nullopt_t E = std::nullopt;

TEST(Columns, IterOrder) {
  // The result lists cells row by row and is filled up to whole rows. Five items in three columns
  // need two rows: the columns hold 0 1, 2 3 and 4, so the rows read 0 2 4 and 1 3 E.
  EXPECT_EQ(columns::iter_order(5, 3, true), (Order{0, 2, 4, 1, 3, E}));
  EXPECT_EQ(columns::iter_order(4, 3, true), (Order{0, 2, 3, 1, E, E}));
  EXPECT_EQ(columns::iter_order(5, 3, false), (Order{0, 1, 2, 3, 4, E}));
  EXPECT_EQ(columns::iter_order(6, 3, true), (Order{0, 2, 4, 1, 3, 5}));
  EXPECT_EQ(columns::iter_order(0, 3, false), Order{});
}

TEST(Columns, ColumnCount) {
  const Console console = make_console();
  const std::string ten(10, 'a');
  Columns three({ten, ten, ten});
  // Three items of 10 and two gaps need exactly 32. At 31 only two columns fit, and the last row
  // is padded by 11, the gap and the empty cell.
  EXPECT_EQ(render_plain(three, console, 32), ten + " " + ten + " " + ten);
  EXPECT_EQ(render_plain(three, console, 31), ten + " " + ten + "\n" + ten + std::string(11, ' '));
  EXPECT_TRUE(Columns().vorn_render(console, options_at(console, 80)).empty());
  Columns fixed({"a", "b", "c", "d"});
  fixed.width = 10;
  const Lines lines = Segment::split_lines(fixed.vorn_render(console, options_at(console, 35)));
  EXPECT_EQ(lines.size(), 2u);  // 3 columns
  // A fixed width larger than the space still leaves one column, hence four lines.
  EXPECT_EQ(Segment::split_lines(fixed.vorn_render(console, options_at(console, 5))).size(), 4u);
  Columns wide({std::string(20, 'x')});
  EXPECT_EQ(render_plain(wide, console, 8), "xxxxxxx…");
  Columns eq({"a", "b", std::string(9, 'c')});
  // With equal widths of 9 only two columns fit in 20. At their own widths the three would need
  // just 13.
  eq.equal = true;
  EXPECT_EQ(Segment::split_lines(eq.vorn_render(console, options_at(console, 20))).size(), 2u);
}

TEST(Columns, Goldens) {
  const Console console = make_console();
  Columns words({"alpha", "beta", "gamma", "delta", "epsilon"});
  words.column_first = true;
  testing::expect_golden("columns_column_first", render_plain(words, console, 20));
  words.right_to_left = true;
  testing::expect_golden("columns_right_to_left", render_plain(words, console, 20));
  Columns aligned({"a", "bb", "ccc", "dddd"});
  aligned.equal = true;
  aligned.align = HorizontalAlign::Right;
  testing::expect_golden("columns_aligned", render_plain(aligned, console, 12));
}

TEST(Columns, CellWrappers) {
  const Console console = make_console();
  auto inner = std::make_shared<TextRenderable>(Text("abcdef"));
  columns::ConstrainCell zero(inner, 0);
  EXPECT_TRUE(zero.vorn_render(console, options_at(console, 10)).empty());
  EXPECT_EQ(zero.measure(console, options_at(console, 10)), (Measurement{0, 0}));
  // The constrained width is reported even when only 2 is available, whereas AlignCell measures as
  // the full available width.
  columns::ConstrainCell four(inner, 4);
  EXPECT_EQ(four.measure(console, options_at(console, 2)), (Measurement{4, 4}));
  columns::AlignCell cell(inner, HorizontalAlign::Center);
  EXPECT_EQ(cell.measure(console, options_at(console, 0)), (Measurement{0, 0}));
  EXPECT_EQ(testing::plain(cell.vorn_render(console, options_at(console, 10))), "  abcdef  ");
}

}  // namespace
}  // namespace vorn
