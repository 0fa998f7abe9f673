/*
 * Builds small trees with add() and compares their plain renders with golden files or literal
 * strings, then does the same for the measured width. The cases vary the node settings (hidden
 * root, collapsed node, guide style) and the console settings (ASCII, legacy), since both decide
 * which guides are drawn. A last test takes a very deep tree through rendering, measuring, moving
 * and freeing.
 */
#include "vorn/tree.h"

#include <gtest/gtest.h>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;
using testing::render_plain;

Tree example() {
  Tree root("root");
  root.add("a");
  // add() returns the new child, so the chained call puts c under the two-line node and not beside
  // it.
  root.add("b1\nb2").add("c");
  return root;
}

TEST(Tree, Goldens) {
  const Console console = make_console();
  testing::expect_golden("tree_example", render_plain(example(), console, 40));
  Tree t("top");
  Tree& one = t.add("one");
  one.add("one.a");
  one.add("one.b").add("deep");
  t.add("two").add("two.a");
  t.add("three");
  testing::expect_golden("tree_nested", render_plain(t, console, 40));
}

TEST(Tree, ShapesAndGlyphSets) {
  const Console console = make_console();
  EXPECT_EQ(render_plain(Tree("solo"), console, 20), "solo");
  Tree hidden("root");
  hidden.hide_root = true;
  EXPECT_EQ(render_plain(hidden, console, 20), "");
  hidden.add("a").add("b");
  hidden.add("c");
  EXPECT_EQ(render_plain(hidden, console, 20), "a\n└── b\nc");

  Tree collapsed("r");
  Tree& c = collapsed.add("c");
  c.add(std::string(50, 'x'));
  // A collapsed node keeps its own label but hides what is below it from measure() too: the width
  // is 4 cells of guide plus 1 for "c", which makes 5, where the 50 x's would have given 8 + 50.
  c.expanded = false;
  collapsed.add("d");
  EXPECT_EQ(render_plain(collapsed, console, 20), "r\n├── c\n└── d");
  EXPECT_EQ(collapsed.measure(console, options_at(console, 80)), (Measurement{5, 5}));

  const Console ascii = make_console(80, 25, true);
  EXPECT_EQ(render_plain(example(), ascii, 40), "root\n+-- a\n`-- b1\n    b2\n    `-- c");
  Tree bold("r");
  bold.guide_style = StyleType(Style::parse("bold").value());
  bold.add("a");
  bold.add("b");
  EXPECT_EQ(render_plain(bold, console, 20), "r\n┣━━ a\n┗━━ b");
  // Bold in the guide style picks the heavy glyphs and is then switched off explicitly in the
  // guide segment, so the line is not thickened twice.
  for (const Segment& s : bold.vorn_render(console, options_at(console, 20))) {
    if (s.text == "┣━━ ") {
      EXPECT_EQ(s.style->attr(Attr::Bold), std::optional<bool>(false));
    }
  }
  Tree dbl("r");
  dbl.guide_style = StyleType(Style::parse("underline2").value());
  dbl.add("a");
  EXPECT_EQ(render_plain(dbl, console, 20), "r\n╚══ a");
  const Console legacy = make_console(80, 25, false, true);
  EXPECT_EQ(render_plain(bold, legacy, 20), "r\n├── a\n└── b");
}

TEST(Tree, NarrowWidthSkipsLabelsButWalksChildren) {
  const Console console = make_console();
  Tree t("r");
  // Each level costs 4 cells of guide. At width 8, p has 4 cells left and q has 8 - 8 = 0, so
  // neither q nor z prints a line.
  t.add("p").add("q").add("z");
  EXPECT_EQ(render_plain(t, console, 8), "r\n└── p");
  Tree multi("r");
  multi.add("a\nb");
  multi.add("c");
  EXPECT_EQ(render_plain(multi, console, 20), "r\n├── a\n│   b\n└── c");
}

TEST(Tree, DeepTreeRendersMeasuresAndFreesWithoutRecursion) {
  const Console console = make_console();
  constexpr int kDepth = 100000;
  Tree root("0");
  Tree* node = &root;
  for (int i = 1; i < kDepth; ++i) node = &node->add("n");
  const auto segs = root.vorn_render(console, options_at(console, 12));
  EXPECT_EQ(testing::plain(segs), "0\n└── n\n    └── n");
  // The deepest of the 100000 nodes has 99999 levels of guide before its one-cell label: 99999 * 4
  // + 1 = 399997. The render above stops showing labels at the third level, where 12 cells of
  // guide fill the width.
  EXPECT_EQ(root.measure(console, options_at(console, 80)).maximum,
            static_cast<std::size_t>(kDepth - 1) * 4 + 1);
  Tree moved = std::move(root);
  moved = Tree("x");  // frees the deep chain through assignment
  EXPECT_TRUE(moved.children.empty());
}

}  // namespace
}  // namespace vorn
