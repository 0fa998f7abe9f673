/*
 * Exercises the fuzz node types from two sides. The first tests query nodes directly for their
 * narrowest usable width, tabs, permitted overflow, copying and equality. The last two build nodes
 * into renderables and compare the drawn lines, going through rendered(), which sets up a Probe
 * with the extended theme. Expected widths are small sums that can be redone by hand.
 */
#include "vorn_ext/qa/fuzz/node.h"

#include <gtest/gtest.h>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::fuzz {
namespace node_test {

// Leaves the other TextNode fields at their defaults; a test that needs another overflow mode sets
// it afterwards.
TextNode text_of(std::vector<Chunk> chunks) {
  TextNode t;
  t.chunks = std::move(chunks);
  return t;
}

// The built renderable is kept in a local so that it lives until the probe has drawn it.
std::vector<std::string> rendered(const Node& node, std::size_t width) {
  Probe probe;
  probe.width = width;
  probe.theme = vorn_ext::theme::extended_theme();
  const auto r = node.build();
  return plain_lines(probe.segments(*r));
}

TEST(QaFuzzNode, Glyph) {
  // The result has a floor of 1, so empty text and text made only of zero-width characters both
  // give 1.
  EXPECT_EQ(glyph(""), 1u);
  // Takes the widest single character, not the sum: 1 and 2 cells give 2, not 3.
  EXPECT_EQ(glyph("a\u754C"), 2u);
  EXPECT_EQ(glyph("\u200B\u200D"), 1u);
  EXPECT_EQ(glyph("\U0001F642"), 2u);
}

TEST(QaFuzzNode, TreeFloorAndTabsLookAtEveryDepth) {
  // The two-cell label sits two levels below the root, so the answer 2 can only come from
  // descending the whole tree.
  const TreeNode tree{"a", {TreeNode{"b", {TreeNode{"x\U0001F642", {}}}}, TreeNode{"c", {}}}};
  EXPECT_EQ(tree_floor(tree), 2u);
  EXPECT_EQ(tree_floor(TreeNode{"", {}}), 1u);
  EXPECT_FALSE(tree_tabs(tree));
  // The only tab is three levels down, and the Node wrapper must report it just as tree_tabs does.
  const TreeNode deep{"a", {TreeNode{"b", {TreeNode{"c", {TreeNode{"d\te", {}}}}}}}};
  EXPECT_TRUE(tree_tabs(deep));
  EXPECT_TRUE(Node(deep).has_tabs());
}

TEST(QaFuzzNode, CopiesAreDeepAndEqualityIsStructural) {
  // Panel, padding and tree are nested so that a copy has to pass through two NodeBox layers.
  const Node original =
      PanelNode{"t", NodeBox(Node(PaddingNode{NodeBox(Node(TreeNode{"a", {TreeNode{"b", {}}}})),
                                              1, 2, 0, 1}))};
  Node copy = original;
  EXPECT_EQ(copy, original);
  // Edits a leaf through the copy. If any layer shared its child, the original would change too
  // and its label would no longer be "b".
  auto& inner = std::get<PaddingNode>(std::get<PanelNode>(copy.value).child->value);
  std::get<TreeNode>(inner.child->value).children[0].label = "z";
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<TreeNode>(std::get<PaddingNode>(std::get<PanelNode>(original.value)
                                                         .child->value)
                                   .child->value)
                .children[0]
                .label,
            "b");
  // Same fields in another variant are not equal.
  EXPECT_NE(Node(ColumnsNode{{"a"}}), Node(TreeNode{"a", {}}));
  // Trees compare by label and children at every level, so a differing grandchild label would
  // count just as this child label does.
  EXPECT_EQ(TreeNode({"a", {TreeNode{"b", {}}}}), TreeNode({"a", {TreeNode{"b", {}}}}));
  EXPECT_NE(TreeNode({"a", {TreeNode{"b", {}}}}), TreeNode({"a", {TreeNode{"c", {}}}}));
}

TEST(QaFuzzNode, FloorByVariant) {
  TableNode table;
  // The first column gets its 2 from a row and the second from its header, so both sources must be
  // read. The first row is also one cell short, which floor() has to accept.
  table.columns = {ColumnSpec::plain("id"), ColumnSpec::plain("\u754C")};
  table.rows = {{"\U0001F642"}, {"a", "b"}};
  // (2 + 2) + (2 + 2) + 3 columns-plus-one.
  EXPECT_EQ(Node(table).floor(), 11u);
  const Node text = text_of({{"ab", std::nullopt}, {"\u65E5", "bold"}});
  // Text can wrap between characters, so the floor is the widest character, 2, and not the full
  // width of 4.
  EXPECT_EQ(text.floor(), 2u);
  // The panel adds 4 cells to its child: 2 + 4 = 6.
  EXPECT_EQ(Node(PanelNode{std::nullopt, NodeBox(text)}).floor(), 6u);
  // The four numbers run top, right, bottom, left, so only 3 and 2 add to the width: 2 + 3 + 2 =
  // 7.
  EXPECT_EQ(Node(PaddingNode{NodeBox(text), 0, 3, 0, 2}).floor(), 7u);
  EXPECT_EQ(Node(AlignNode{"center", NodeBox(text)}).floor(), 2u);
  EXPECT_EQ(Node(ColumnsNode{}).floor(), 1u);
}

TEST(QaFuzzNode, AllowsOverflowAndHasTabs) {
  TextNode ignore = text_of({{"a", std::nullopt}});
  ignore.overflow = vorn::Overflow::Ignore;
  EXPECT_TRUE(Node(ignore).allows_overflow());
  // Alignment passes on the answer of its child.
  EXPECT_TRUE(Node(AlignNode{"left", NodeBox(Node(ignore))}).allows_overflow());
  TableNode table;
  table.columns = {ColumnSpec::plain("a")};
  EXPECT_FALSE(Node(table).allows_overflow());
  // A minimum width on a single column is enough to change the answer for the whole table.
  table.columns[0].min_width = 3;
  EXPECT_TRUE(Node(table).allows_overflow());
  EXPECT_FALSE(Node(TreeNode{"a", {}}).allows_overflow());

  EXPECT_TRUE(Node(ColumnsNode{{"a\tb"}}).has_tabs());
  table.rows = {{"x\ty"}};
  EXPECT_TRUE(Node(table).has_tabs());
  // A panel title is not looked at.
  EXPECT_FALSE(Node(PanelNode{"a\tb", NodeBox(Node(ColumnsNode{}))}).has_tabs());
}

TEST(QaFuzzNode, MarkupEscapesTextButNotStyles) {
  // The bracket in the chunk text is escaped so that it is drawn literally, while the style goes
  // in raw as a tag. A chunk without a style gets no tags.
  const TextNode t = text_of({{"[x]", "bold"}, {" a", std::nullopt}});
  EXPECT_EQ(t.markup(), "[bold]\\[x][/] a");
  EXPECT_EQ(rendered(Node(t), 20), (std::vector<std::string>{"[x] a"}));
  // Markup that does not parse is shown as it is.
  const TextNode broken = text_of({{"x", "/nothing"}});
  // The unescaped style "/nothing" reads as a closing tag with nothing open, which is why parsing
  // fails.
  EXPECT_EQ(rendered(Node(broken), 30), (std::vector<std::string>{"[/nothing]x[/]"}));
}

TEST(QaFuzzNode, BuildsEveryVariant) {
  TableNode table;
  table.columns = {ColumnSpec::plain("h")};
  // The brackets must survive, as cell text is not read as markup.
  table.rows = {{"[b]c"}};
  table.box_name = "ASCII";
  EXPECT_EQ(rendered(Node(table), 10),
            (std::vector<std::string>{"+------+", "| h    |", "|------|", "| [b]c |", "+------+"}));
  // An unknown box name falls back to a box with a heavy top edge instead of failing.
  table.box_name = "NOT_A_BOX";
  EXPECT_EQ(rendered(Node(table), 10)[0], "\u250F\u2501\u2501\u2501\u2501\u2501\u2501\u2513");
  const Node panel = PanelNode{"[t]", NodeBox(Node(text_of({{"x", std::nullopt}})))};
  // The title is literal too. The 12 cells are 1 + 2 + 5 + 3 + 1, with the odd cell of border
  // going to the right.
  EXPECT_EQ(rendered(panel, 12)[0], "\u256D\u2500\u2500 [t] \u2500\u2500\u2500\u256E");
  const Node padded = PaddingNode{NodeBox(Node(ColumnsNode{{"a"}})), 1, 0, 0, 2};
  EXPECT_EQ(rendered(padded, 5), (std::vector<std::string>{"     ", "  a  "}));
  const Node right = AlignNode{"right", NodeBox(Node(text_of({{"ab", std::nullopt}})))};
  EXPECT_EQ(rendered(right, 6), (std::vector<std::string>{"    ab"}));
  const Node tree = TreeNode{"r", {TreeNode{"a", {TreeNode{"b", {}}}}, TreeNode{"c", {}}}};
  // One line for each of the nodes r, a, b and c.
  EXPECT_EQ(rendered(tree, 20).size(), 4u);
}

}  // namespace node_test
}  // namespace vorn_ext::qa::fuzz
