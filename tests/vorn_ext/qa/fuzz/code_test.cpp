/*
 * Checks the Python code written for fuzz cases, from string literals and tree calls up to whole
 * scripts with imports, setup statements and a final renderable assignment. Most tests compare
 * exact text, so a change in argument order or import order fails them. The last test generates
 * 300 cases, renders each with the engine and stores code, width and drawn lines together in a
 * golden file.
 */
#include "vorn_ext/qa/fuzz/code.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/json.h"
#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/node.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::fuzz {
namespace code_test {

TextNode text_of(std::vector<Chunk> chunks) {
  TextNode text;
  text.chunks = std::move(chunks);
  return text;
}

TEST(QaFuzzCode, TreeChildrenReuseNamesPerDepth) {
  // The number in a variable name is the depth: x at depth 0 becomes n0 and y below it n1. A node
  // without children, like w or z, is never referred to again and gets a bare add call with no
  // name.
  const TreeNode root{"r", {TreeNode{"x", {TreeNode{"y", {TreeNode{"w", {}}}}}}, TreeNode{"z", {}}}};
  std::string out;
  add_tree_children(root.children, "t0", 0, out);
  EXPECT_EQ(out,
            "n0 = t0.add(\"x\")\n"
            "n1 = n0.add(\"y\")\n"
            "n1.add(\"w\")\n"
            "t0.add(\"z\")\n");
  EXPECT_EQ(to_code(Node(TreeNode{"a", {TreeNode{"b", {TreeNode{"c", {}}}}, TreeNode{"d", {}}}})),
            "from pyvorn.tree import Tree\n"
            "t0 = Tree(\"a\")\n"
            "n0 = t0.add(\"b\")\n"
            "n0.add(\"c\")\n"
            "t0.add(\"d\")\n"
            "renderable = t0");
  // A tree label is written as a plain string literal: the tab is escaped, while the brackets stay
  // as they are.
  EXPECT_EQ(to_code(Node(TreeNode{"[b]\t", {}})),
            "from pyvorn.tree import Tree\nt0 = Tree(\"[b]\\t\")\nrenderable = t0");
}

TEST(QaFuzzCode, PythonLiterals) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c'", "\"a\\\"b\\\\c'\""},
      {"tab\there\n\r", "\"tab\\there\\n\\r\""},
      {std::string_view("\0" "1", 2), "\"\\x001\""},
      {"\u754C\U0001F642", "\"\u754C\U0001F642\""},
      {"\u200B", "\"\\u200b\""},
      {"a\u200Db", "\"a\\u200db\""},
      {"e\u0301", "\"e\\u0301\""},
      {"\x1b[1m\x7f", "\"\\x1b[1m\\x7f\""},
      {"\u0085\u00a0", "\"\\x85\\xa0\""},
      {"\U000E0001\U000F0000", "\"\\U000e0001\\U000f0000\""},
      {"\\u{41}", "\"\\\\u{41}\""},
  };
  for (const Case& c : cases) EXPECT_EQ(literal(c.text), c.expected) << c.text;
}

TEST(QaFuzzCode, EveryKind) {
  // The second chunk has no style but contains brackets, which must come out escaped so that
  // from_markup reads them as text.
  TextNode styled = text_of({{"x", "bold"}, {" [y]", std::nullopt}});
  TextNode centred = text_of({{"x", "bold"}});
  centred.justify = vorn::Justify::Center;
  TextNode unwrapped = centred;
  unwrapped.justify = vorn::Justify::Default;
  unwrapped.overflow = vorn::Overflow::Ignore;
  // In the from_markup form no_wrap is set by a statement of its own, so this text needs the
  // variable x0 and can no longer be a single expression.
  unwrapped.no_wrap = true;
  // A style of "/" would yield a stray closing tag. The expected code passes the string to the
  // Text constructor instead of from_markup, and there no_wrap fits in as an argument.
  TextNode broken = text_of({{"x", "/"}});
  broken.overflow = vorn::Overflow::Crop;
  broken.no_wrap = true;

  TableNode table;
  table.columns = {ColumnSpec::plain("id"), ColumnSpec::plain("")};
  table.columns[0].min_width = 3;
  table.columns[0].justify = vorn::Justify::Full;
  table.columns[1].overflow = vorn::Overflow::Fold;
  table.columns[1].no_wrap = true;
  table.columns[1].max_width = 9;
  // The empty second row must still produce an add_row call, or the table would lose a row.
  table.rows = {{"a\tb", "[c]"}, {}};
  table.box_name = "ASCII";
  table.show_lines = true;
  TableNode bare;
  // An unknown box name falls back to HEAVY_HEAD in both the import and the constructor.
  bare.box_name = "NOPE";
  bare.show_header = false;
  bare.expand = true;

  const Node columns = ColumnsNode{{"a", "\u754C"}};
  struct Case {
    Node node;
    std::string_view code;
  };
  // Only settings that differ from the defaults are written. For nested nodes the setup lines of
  // the child come first and the wrapper then uses its variable, or its expression if it has no
  // setup. An unknown alignment such as "middle" becomes Align.left.
  const Case cases[] = {
      {Node(styled),
       "from pyvorn.text import Text\n"
       "renderable = Text.from_markup(\"[bold]x[/] \\\\[y]\")"},
      {Node(centred),
       "from pyvorn.text import Text\n"
       "renderable = Text.from_markup(\"[bold]x[/]\", justify=\"center\")"},
      {Node(unwrapped),
       "from pyvorn.text import Text\n"
       "x0 = Text.from_markup(\"[bold]x[/]\", overflow=\"ignore\")\n"
       "x0.no_wrap = True\n"
       "renderable = x0"},
      {Node(broken),
       "from pyvorn.text import Text\n"
       "renderable = Text(\"[/]x[/]\", overflow=\"crop\", no_wrap=True)"},
      {Node(table),
       "from pyvorn.box import ASCII\n"
       "from pyvorn.table import Table\n"
       "from pyvorn.text import Text\n"
       "t0 = Table(box=ASCII, show_lines=True)\n"
       "t0.add_column(Text(\"id\"), justify=\"full\", min_width=3)\n"
       "t0.add_column(Text(\"\"), overflow=\"fold\", no_wrap=True, max_width=9)\n"
       "t0.add_row(Text(\"a\\tb\"), Text(\"[c]\"))\n"
       "t0.add_row()\n"
       "renderable = t0"},
      {Node(bare),
       "from pyvorn.box import HEAVY_HEAD\n"
       "from pyvorn.table import Table\n"
       "t0 = Table(box=HEAVY_HEAD, show_header=False, expand=True)\n"
       "renderable = t0"},
      {columns,
       "from pyvorn.columns import Columns\n"
       "renderable = Columns([\"a\", \"\u754C\"])"},
      {Node(ColumnsNode{}), "from pyvorn.columns import Columns\nrenderable = Columns([])"},
      {Node(PanelNode{"[t]\x1b", NodeBox(columns)}),
       "from pyvorn.columns import Columns\n"
       "from pyvorn.markup import escape\n"
       "from pyvorn.panel import Panel\n"
       "renderable = Panel(Columns([\"a\", \"\u754C\"]), title=escape(\"[t]\\x1b\"))"},
      {Node(PanelNode{std::nullopt, NodeBox(Node(bare))}),
       "from pyvorn.box import HEAVY_HEAD\n"
       "from pyvorn.panel import Panel\n"
       "from pyvorn.table import Table\n"
       "t0 = Table(box=HEAVY_HEAD, show_header=False, expand=True)\n"
       "renderable = Panel(t0)"},
      {Node(PaddingNode{NodeBox(Node(unwrapped)), 1, 2, 0, 4}),
       "from pyvorn.padding import Padding\n"
       "from pyvorn.text import Text\n"
       "x0 = Text.from_markup(\"[bold]x[/]\", overflow=\"ignore\")\n"
       "x0.no_wrap = True\n"
       "renderable = Padding(x0, (1, 2, 0, 4))"},
      {Node(AlignNode{"center", NodeBox(Node(ColumnsNode{}))}),
       "from pyvorn.align import Align\n"
       "from pyvorn.columns import Columns\n"
       "renderable = Align.center(Columns([]))"},
      {Node(AlignNode{"middle", NodeBox(Node(TreeNode{"r", {}}))}),
       "from pyvorn.align import Align\n"
       "from pyvorn.tree import Tree\n"
       "t0 = Tree(\"r\")\n"
       "renderable = Align.left(t0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_code(c.node), c.code);

  // The numbers are seed, case index and width, in that order, and they reappear in the heading
  // comment of the reproduction.
  const FuzzCase shrunk{Node(centred), 3, 7, 2};
  EXPECT_EQ(reproduction(shrunk),
            "# seed 3, case 7, width 2\n"
            "from pyvorn.text import Text\n"
            "renderable = Text.from_markup(\"[bold]x[/]\", justify=\"center\")");
}

// The Python tests run the reproduction code of these cases and compare what
// pyvorn draws with the engine's render, kept here one case a line.
// VORN_UPDATE_GOLDEN=1 rewrites the file.
TEST(QaFuzzCode, PythonReproductionFixtureIsCurrent) {
  Probe probe;
  probe.height = std::nullopt;
  probe.theme = vorn_ext::theme::extended_theme();
  probe.unicode = true;
  probe.hyperlinks = true;
  probe.color = 3;
  vorn::json::JsonOptions options;
  options.indent = std::nullopt;
  // Default options and the fixed seed 54 make the cases repeatable; changing what the generator
  // draws changes this fixture too.
  const FuzzOptions fuzz_options;
  std::string out = "[";
  std::size_t written = 0;
  for (std::size_t index = 0; index < 300; ++index) {
    const FuzzCase fuzz_case = gen_case(54, index, fuzz_options);
    probe.width = fuzz_case.width;
    const GuardedRender render = render_guarded(probe, *fuzz_case.node.build());
    // A failed render ends the test here, before the golden file is compared or rewritten.
    ASSERT_FALSE(render.failure) << *render.failure;
    vorn::json::Node::Array lines;
    for (std::string& line : plain_lines(render.segments)) {
      lines.push_back(vorn::json::Node::string(std::move(line)));
    }
    vorn::json::Node::Object record;
    record.emplace_back("code", vorn::json::Node::string(reproduction(fuzz_case)));
    record.emplace_back("width", vorn::json::Node::number(std::to_string(fuzz_case.width)));
    record.emplace_back("lines", vorn::json::Node::array(std::move(lines)));
    // The separator goes in front of each record, so no comma trails the last one.
    out += written++ == 0 ? "\n" : ",\n";
    out += vorn::json::dumps(vorn::json::Node::object(std::move(record)), options).text;
  }
  out += "\n]";
  vorn::testing::expect_golden_file("python/qa/repro_cases.json", out);
}

}  // namespace code_test
}  // namespace vorn_ext::qa::fuzz
