#include "vorn_ext/qa/fuzz/code.h"

#include <gtest/gtest.h>

#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/node.h"

namespace vorn_ext::qa::fuzz {
namespace code_test {

TEST(QaFuzzCode, TreeChildrenReuseNamesPerDepth) {
  const TreeNode root{"r", {TreeNode{"x", {TreeNode{"y", {}}}}, TreeNode{"z", {}}}};
  std::string out;
  add_tree_children(root.children, "t", 0, out);
  EXPECT_EQ(out,
            " { let n0 = t.add(\"x\"); { let n1 = n0.add(\"y\"); } }"
            " { let n0 = t.add(\"z\"); }");
  EXPECT_EQ(to_code(Node(TreeNode{"a", {TreeNode{"b", {TreeNode{"c", {}}}}}})),
            "{ let mut t = Tree::new(\"a\"); { let n0 = t.add(\"b\"); { let n1 = n0.add(\"c\"); "
            "} } t }");
}

TEST(QaFuzzCode, Literals) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n\r", "\"tab\\there\\n\\r\""},
      {"\u754C\U0001F642", "\"\u754C\U0001F642\""},
      {"\u200B", "\"\\u{200b}\""},
      {"a\u200Db", "\"a\\u{200d}b\""},
      {"e\u0301", "\"e\\u{301}\""},
      {"\x1b[1m", "\"\\u{1b}[1m\""},
  };
  for (const Case& c : cases) EXPECT_EQ(literal(c.text), c.expected) << c.text;
}

TEST(QaFuzzCode, EveryVariant) {
  TextNode text;
  text.chunks = {{"x", "bold"}};
  text.justify = vorn::Justify::Center;
  const FuzzCase shrunk{Node(text), 3, 7, 2};
  EXPECT_EQ(reproduction(shrunk),
            "// seed 3, case 7, width 2\n"
            "let renderable = Text::from_markup(\"[bold]x[/]\").unwrap().justify(Justify::Center);");
  text.justify = vorn::Justify::Default;
  text.overflow = vorn::Overflow::Ignore;
  text.no_wrap = true;
  EXPECT_EQ(to_code(Node(text)),
            "Text::from_markup(\"[bold]x[/]\").unwrap().overflow(Overflow::Ignore).no_wrap(true)");

  TableNode table;
  table.columns = {ColumnSpec::plain("id")};
  table.columns[0].min_width = 3;
  table.columns[0].justify = vorn::Justify::Full;
  table.rows = {{"a\tb"}};
  table.box_name = "ASCII";
  table.show_lines = true;
  EXPECT_EQ(to_code(Node(table)),
            "{ let mut t = Table::new().box_set(vorn::r#box::ASCII).show_header(true)"
            ".show_lines(true).expand(false); t.add_column_with(Text::new(\"id\"), ColumnOptions { "
            "justify: Justify::Full, overflow: Overflow::Ellipsis, no_wrap: false, min_width: "
            "Some(3), max_width: None, ..Default::default() }); t.add_row(&[\"a\\tb\"]); t }");

  const Node columns = ColumnsNode{{"a", "\u754C"}};
  EXPECT_EQ(to_code(columns), "Columns::new(vec![\"a\".to_string(), \"\u754C\".to_string()])");
  EXPECT_EQ(to_code(Node(ColumnsNode{})), "Columns::new(vec![])");
  EXPECT_EQ(to_code(Node(PanelNode{"[t]", NodeBox(columns)})),
            "Panel::new(Box::new(Columns::new(vec![\"a\".to_string(), \"\u754C\".to_string()])))"
            ".title(vorn::markup::escape(\"[t]\"))");
  EXPECT_EQ(to_code(Node(PaddingNode{NodeBox(Node(ColumnsNode{})), 1, 2, 0, 4})),
            "Padding::new(Box::new(Columns::new(vec![])), (1, 2, 0, 4))");
  EXPECT_EQ(to_code(Node(AlignNode{"center", NodeBox(Node(ColumnsNode{}))})),
            "Align::center(Box::new(Columns::new(vec![])))");
}

}  // namespace code_test
}  // namespace vorn_ext::qa::fuzz
