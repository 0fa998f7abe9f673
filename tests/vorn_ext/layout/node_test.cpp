/*
 * Checks a tree of layout nodes, where leaves draw a renderable and splits divide their area among
 * children by constraint. Most tests build a small tree, ask for its block of lines at a given
 * width and height, and compare the plain text, padding included. Others cover validation, natural
 * sizes, and how often a leaf is measured under deep nesting.
 */
#include "vorn_ext/layout/node.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn_ext::layout::node {
namespace {

using vorn::Segment;

LayoutNode leaf(std::string_view text) {
  return LayoutNode(std::make_shared<vorn::TextRenderable>(vorn::Text(text)));
}

vorn::ConsoleOptions area(const vorn::Console& console, std::size_t w, std::size_t h) {
  return console.options().update_dimensions(w, h);
}

// The padding is kept, so expectations pin down the full width of a row as well as its text.
std::vector<std::string> rows(const LayoutNode& node, const vorn::Console& console, std::size_t w,
                              std::size_t h) {
  std::vector<std::string> out;
  for (const auto& line : node.block(console, area(console, w, h))) {
    out.push_back(testing::plain(line));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(LayoutNode, SplitsShareTheAreaByConstraint) {
  auto console = testing::make_console();
  std::vector<LayoutNode> two;
  two.push_back(leaf("left"));
  two.push_back(leaf("right"));
  const LayoutNode side = LayoutNode::split(Axis::Horizontal, std::move(two));
  // Eleven cells over two equal slots give 6 and 5, the spare cell going to the first child.
  EXPECT_EQ(rows(side, console, 11, 2), (V{"left  right", "           "}));

  std::vector<LayoutNode> stack;
  stack.push_back(leaf("top"));
  stack.back().height = Constraint::fixed(1);
  stack.push_back(leaf("rest"));
  const LayoutNode col = LayoutNode::split(Axis::Vertical, std::move(stack));
  EXPECT_EQ(rows(col, console, 5, 4), (V{"top  ", "rest ", "     ", "     "}));

  const auto segments = col.vorn_render(console, area(console, 5, 4));
  std::size_t newlines = 0;
  for (const Segment& s : segments) newlines += s.text == "\n";
  // Four rows have three newlines: they stand between rows, with none after the last.
  EXPECT_EQ(newlines, 3u);
}

TEST(LayoutNode, LeafOverflowAndAlignment) {
  auto console = testing::make_console();
  LayoutNode fold = leaf("abcdefghij");
  // Folding makes three lines, and the third, "ij", is cut by the height of 2. Cropping keeps only
  // the first line, so the second row is blank.
  EXPECT_EQ(rows(fold, console, 4, 2), (V{"abcd", "efgh"}));
  fold.overflow = OverflowPolicy::Crop;
  EXPECT_EQ(rows(fold, console, 4, 2), (V{"abcd", "    "}));
  LayoutNode tall = leaf("a\nb\nc\nd");
  EXPECT_EQ(rows(tall, console, 2, 3), (V{"a ", "b ", "c "}));

  LayoutNode centred = leaf("ab");
  centred.align_horizontal = Align::Center;
  centred.align_vertical = Align::Center;
  // Uneven space goes after the content: 3 spare cells split into 1 left and 2 right, and 3 spare
  // rows into 1 above and 2 below.
  EXPECT_EQ(rows(centred, console, 5, 4), (V{"     ", " ab  ", "     ", "     "}));

  LayoutNode sized = leaf("hello");
  // The leaf takes the 5 cells of its text instead of the full 20, and End puts the 15 spare cells
  // before it.
  sized.content_width = true;
  sized.align_horizontal = Align::End;
  EXPECT_EQ(rows(sized, console, 20, 1), (V{"               hello"}));
}

TEST(LayoutNode, ZeroSizesAndInvalidTrees) {
  auto console = testing::make_console();
  std::vector<LayoutNode> kids;
  kids.push_back(leaf("a"));
  kids.back().width = Constraint::fixed(0);
  kids.push_back(leaf("b"));
  kids.push_back(leaf("c"));
  const LayoutNode side = LayoutNode::split(Axis::Horizontal, std::move(kids));
  // The zero-width child vanishes and the other two share all 4 cells.
  EXPECT_EQ(rows(side, console, 4, 2), (V{"b c ", "    "}));

  // An area without width or height yields no lines at all. A leaf whose own width is fixed at 0
  // inside a real area, as below, still yields that area as blanks.
  EXPECT_TRUE(side.block(console, area(console, 0, 3)).empty());
  EXPECT_TRUE(side.block(console, area(console, 3, 0)).empty());

  LayoutNode narrow = leaf("x");
  narrow.width = Constraint::fixed(0);
  EXPECT_EQ(rows(narrow, console, 3, 2), (V{"   ", "   "}));

  std::vector<LayoutNode> bad;
  bad.push_back(leaf("a"));
  bad.push_back(leaf("b"));
  // The split is vertical, so this width plays no part in dividing the rows, yet validation still
  // finds it and the whole tree draws nothing.
  bad.back().width = Constraint{5, 3, std::nullopt, 1};
  const LayoutNode broken = LayoutNode::split(Axis::Vertical, std::move(bad));
  EXPECT_EQ(broken.validate(), ConstraintError::InvalidBounds);
  EXPECT_TRUE(broken.vorn_render(console, area(console, 10, 3)).empty());
}

TEST(LayoutNode, ControlsAreDroppedAndStylesKept) {
  struct Styled final : vorn::Renderable {
    std::vector<Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
      return {Segment("hi", vorn::Style::parse("bold").value()), Segment::make_control("\x1b[2J")};
    }
  };
  auto console = testing::make_console();
  const LayoutNode node(std::make_shared<Styled>());
  const auto lines = node.block(console, area(console, 4, 1));
  ASSERT_EQ(lines.size(), 1u);
  for (const Segment& s : lines[0]) EXPECT_FALSE(s.control);
  EXPECT_EQ(lines[0][0].text, "hi");
  EXPECT_EQ(lines[0][0].style, vorn::Style::parse("bold").value());
}

TEST(LayoutNode, IntrinsicSizes) {
  auto console = testing::make_console();
  std::vector<LayoutNode> kids;
  kids.push_back(leaf("abc"));
  kids.push_back(leaf("defgh\nij"));
  const LayoutNode side = LayoutNode::split(Axis::Horizontal, std::move(kids));
  const auto opts = area(console, 40, 10);
  // Along the split the children add up, 3 + 5 = 8 wide; across it the largest counts, 2 lines
  // high.
  EXPECT_EQ(side.intrinsic(Extent::Width, console, opts), 8u);
  EXPECT_EQ(side.intrinsic(Extent::Height, console, opts), 2u);

  LayoutNode capped = leaf("a long text");
  capped.width = Constraint{2, 4, std::nullopt, 1};
  // The text is 11 cells wide, but the maximum of 4 limits the natural size too. A fixed height
  // replaces the content's height altogether.
  EXPECT_EQ(capped.intrinsic(Extent::Width, console, opts), 4u);
  capped.height = Constraint::fixed(7);
  EXPECT_EQ(capped.intrinsic(Extent::Height, console, opts), 7u);
}

TEST(LayoutNode, ContentSizesAreMeasuredOncePerSizeNotOncePerAncestor) {
  // A leaf under 60 content-sized splits: every split measured the whole
  // subtree below it again, and again for every level below a horizontal
  // split, so the leaf was measured 4,307 times and rendered 92 times. It is
  // now measured once for each size it is asked at; the layout is the same.
  struct Counted final : vorn::Renderable {
    // The counters are mutable because both methods that raise them are const.
    mutable std::size_t measures = 0, renders = 0;
    std::vector<Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
      ++renders;
      return {Segment("leaf")};
    }
    vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
      ++measures;
      return {4, 4};
    }
  };
  // The test keeps its own pointer, so the counts can be read after the node has been moved into
  // the tree.
  auto counted = std::make_shared<Counted>();
  LayoutNode node(counted);
  node.content_width = node.content_height = true;
  for (int level = 0; level < 60; ++level) {
    std::vector<LayoutNode> kids;
    kids.push_back(std::move(node));
    kids.push_back(leaf("x"));
    // Moving `node` into `kids` leaves it free to be assigned again, so each round wraps the tree
    // so far in one more split. The axes alternate, starting with a horizontal one.
    node = LayoutNode::split(level % 2 ? Axis::Vertical : Axis::Horizontal, std::move(kids));
    node.content_width = node.content_height = true;
  }
  auto console = testing::make_console();
  const V got = rows(node, console, 8, 3);
  EXPECT_EQ(got, (V{"leafxxxx", "x       ", "x       "}));
  // The bound of 20 is well under the 60 levels, so measuring or rendering the leaf even once per
  // ancestor would fail.
  EXPECT_LE(counted->measures, 20u) << counted->measures;
  EXPECT_LE(counted->renders, 20u) << counted->renders;
}

}  // namespace
}  // namespace vorn_ext::layout::node
