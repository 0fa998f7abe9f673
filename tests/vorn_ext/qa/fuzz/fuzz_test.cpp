#include "vorn_ext/qa/fuzz/fuzz.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn_ext/qa/fuzz/code.h"
#include "vorn_ext/qa/fuzz/shrink.h"

namespace vorn_ext::qa::fuzz {
namespace fuzz_test {

std::string json_of(const FuzzReport& report) {
  vorn::json::JsonOptions options;
  options.indent = std::nullopt;
  return vorn::json::dumps(report.to_json(), options).text;
}

Invariants all_on() { return Invariants{}; }

// Only the custom checks, for tests that steer which cases fail.
Invariants only(std::vector<CustomCheck> custom) {
  Invariants inv;
  inv.custom = std::move(custom);
  inv.no_panic = inv.fits_width = inv.deterministic = inv.measure_bounds = false;
  return inv;
}

TextNode one_chunk(std::string text) {
  TextNode t;
  t.chunks = {{std::move(text), std::nullopt}};
  return t;
}

TEST(QaFuzz, SameSeedSameReport) {
  const FuzzReport first = fuzz(7, 30, all_on());
  const FuzzReport second = fuzz(7, 30, all_on());
  EXPECT_EQ(first.seed, 7u);
  EXPECT_EQ(first.cases, 30u);
  EXPECT_EQ(json_of(first), json_of(second));
}

TEST(QaFuzz, ZeroCasesIsAnEmptyReport) {
  const FuzzReport report = fuzz(3, 0, all_on());
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(json_of(report), "{\"seed\": 3, \"cases\": 0, \"failures\": []}");
}

TEST(QaFuzz, BuiltInInvariantsExemptWhatCannotFit) {
  const Invariants inv = all_on();
  EXPECT_EQ(inv.check(Node(one_chunk("hello world")), 3), std::nullopt);
  // A column with a minimum width may be wider than the width.
  TableNode table;
  table.columns = {ColumnSpec::plain("h")};
  table.columns[0].min_width = 12;
  table.rows = {{"abc"}};
  EXPECT_TRUE(Node(table).allows_overflow());
  EXPECT_EQ(inv.check(Node(table), 5), std::nullopt);
  // Below its floor a node is excused.
  const Node wide = TreeNode{"\u754C\u754C", {}};
  EXPECT_EQ(inv.check(wide, 1), std::nullopt);
}

TEST(QaFuzz, NoWrapColumnsStayWithinTheWidth) {
  // Found by the fuzzer (seed 2, case 7443): three no-wrap columns that need
  // 16 cells between the borders of a 13-cell table were drawn 14 cells wide,
  // the even reduction of their widths leaving a cell over.
  TableNode table;
  for (vorn::Overflow overflow :
       {vorn::Overflow::Fold, vorn::Overflow::Crop, vorn::Overflow::Ellipsis}) {
    ColumnSpec column = ColumnSpec::plain("");
    column.overflow = overflow;
    column.no_wrap = true;
    table.columns.push_back(column);
  }
  table.rows = {{"/ve", "superca", ""}};
  const Invariants inv = all_on();
  EXPECT_EQ(inv.check(Node(table), 13), std::nullopt);
  const FuzzCase found = gen_case(2, 7443, FuzzOptions{});
  EXPECT_EQ(inv.check(found.node, found.width), std::nullopt);
}

TEST(QaFuzz, CustomChecksSeeTheFirstRenderInOrder) {
  std::size_t seen_lines = 0;
  std::size_t seen_width = 0;
  Invariants inv = all_on();
  inv.custom = {
      {"count", [&](const Rendered& r) -> std::optional<std::string> {
         seen_lines = r.lines.size();
         seen_width = r.width;
         EXPECT_FALSE(r.segments.empty());
         EXPECT_EQ(r.node.kind(), NodeKind::Text);
         return std::nullopt;
       }},
      {"first", [](const Rendered&) -> std::optional<std::string> { return "first says no"; }},
      {"second", [](const Rendered&) -> std::optional<std::string> { return "never asked"; }},
  };
  EXPECT_EQ(inv.check(Node(one_chunk("aaa bbb")), 3), (Broken{"first", "first says no"}));
  EXPECT_EQ(seen_lines, 2u);
  EXPECT_EQ(seen_width, 3u);

  const Invariants throws = only({{"boom", [](const Rendered&) -> std::optional<std::string> {
                                     throw std::runtime_error("checker broke");
                                   }}});
  EXPECT_EQ(throws.check(Node(one_chunk("a")), 4),
            (Broken{"boom", "panicked: checker broke"}));
}

// A stop asked for by the host, between cases or from inside a check, ends the
// run; it never turns into a failure of the case being checked.
TEST(QaFuzz, AHostStopEndsTheRun) {
  std::size_t checked = 0;
  const Invariants inv = only({{"polls", [&](const Rendered&) -> std::optional<std::string> {
                                  ++checked;
                                  vorn::interrupt::poll();
                                  return std::nullopt;
                                }}});
  int asked = 0;
  const auto stop_at_third = [](void* count) { return ++*static_cast<int*>(count) >= 3; };
  const vorn::interrupt::Scope scope(stop_at_third, &asked);
  EXPECT_THROW(fuzz(1, 1000, inv), vorn::interrupt::Interrupted);
  // Asked before case 0, inside it, before case 1: the third answer stops it.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(checked, 1u);
}

TEST(QaFuzz, FailuresAreShrunkAndReproduced) {
  FuzzOptions options;
  const Invariants inv = only(
      {{"always", [](const Rendered&) -> std::optional<std::string> { return "nope"; }}});
  const FuzzReport report = fuzz_with(0, 3, options, inv);
  ASSERT_EQ(report.failures.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Failure& f = report.failures[i];
    const FuzzCase generated = gen_case(0, i, options);
    EXPECT_EQ(f.case_index, i);
    EXPECT_EQ(f.seed, generated.seed);
    EXPECT_EQ(f.width, generated.width);
    EXPECT_EQ(f.fuzz_case, generated);
    EXPECT_EQ(f.invariant, "always");
    EXPECT_EQ(f.description, "nope");
    ASSERT_TRUE(f.minimized_case.has_value());
    EXPECT_EQ(f.minimized_case->width, 1u);
    EXPECT_EQ(f.minimized, reproduction(*f.minimized_case));
    EXPECT_EQ(f.minimized->rfind("# seed " + std::to_string(generated.seed) + ", case " +
                                     std::to_string(i) + ", width 1\nfrom pyvorn.",
                                 0),
              0u);
    EXPECT_EQ(f.minimized->find("\nrenderable = "), f.minimized->rfind('\n'));
  }
  // Case 0 of seed 0 is a Columns node: shrinking removes every item.
  EXPECT_EQ(report.failures[0].minimized_case->node, Node(ColumnsNode{}));

  options.shrink_budget = 0;
  const FuzzReport unshrunk = fuzz_with(0, 1, options, inv);
  ASSERT_EQ(unshrunk.failures.size(), 1u);
  EXPECT_FALSE(unshrunk.failures[0].minimized.has_value());
  EXPECT_FALSE(unshrunk.failures[0].minimized_case.has_value());
}

TEST(QaFuzzShrink, ShrinkStr) {
  using V = std::vector<std::string>;
  EXPECT_EQ(shrink_str(""), V{});
  EXPECT_EQ(shrink_str("a"), (V{""}));
  EXPECT_EQ(shrink_str("ab"), (V{"", "a", "b", "a", "b"}));
  EXPECT_EQ(shrink_str("aa"), (V{"", "a"}));
  EXPECT_EQ(shrink_str("\u754Cxy"), (V{"", "\u754C", "xy", "\u754Cx", "xy"}));
  EXPECT_EQ(shrink_str("abcd"), (V{"", "ab", "cd", "abc", "bcd"}));
}

TEST(QaFuzzShrink, CandidateOrders) {
  // One chunk: no chunk removal; the text shrinks come first.
  const std::vector<Node> text = shrink(Node(one_chunk("ab")));
  ASSERT_EQ(text.size(), 5u);
  EXPECT_EQ(text[0], Node(one_chunk("")));

  TableNode table;
  table.columns = {ColumnSpec::plain("h")};
  table.rows = {{"c"}};
  const std::vector<TableNode> t = shrink_table(table);
  // Without the row, the header shrink, the cell shrink; no column removal,
  // no column reset and no settings reset (all plain already).
  ASSERT_EQ(t.size(), 3u);
  EXPECT_TRUE(t[0].rows.empty());
  EXPECT_EQ(t[1].columns[0].header, "");
  EXPECT_EQ(t[2].rows[0][0], "");

  table.columns.push_back(ColumnSpec::plain("k"));
  table.columns[1].no_wrap = true;
  table.expand = true;
  const std::vector<TableNode> two = shrink_table(table);
  // Row; two column removals (the cell goes only from rows that have it); h
  // header; k reset; k header; settings; cell.
  ASSERT_EQ(two.size(), 8u);
  EXPECT_EQ(two[1].columns.size(), 1u);
  EXPECT_TRUE(two[1].rows[0].empty());
  EXPECT_EQ(two[2].rows[0], (std::vector<std::string>{"c"}));
  EXPECT_EQ(two[4].columns[1], ColumnSpec::plain("k"));
  EXPECT_FALSE(two[6].expand);
  EXPECT_EQ(two[6].box_name, "HEAVY_HEAD");

  const TreeNode tree{"r", {TreeNode{"a", {}}, TreeNode{"b", {}}}};
  const std::vector<TreeNode> trees = shrink_tree(tree);
  // a, b, without a, without b, label "", a's label "", b's label "".
  ASSERT_EQ(trees.size(), 7u);
  EXPECT_EQ(trees[0], tree.children[0]);
  EXPECT_EQ(trees[2].children, (std::vector<TreeNode>{TreeNode{"b", {}}}));
  EXPECT_EQ(trees[4].label, "");
  EXPECT_EQ(trees[5].children[0].label, "");

  const Node panel = PanelNode{"t", NodeBox(Node(ColumnsNode{{"x"}}))};
  const std::vector<Node> p = shrink(panel);
  // The child, no title, title "", the child's two shrinks inside.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], Node(ColumnsNode{{"x"}}));
  EXPECT_EQ(p[1], Node(PanelNode{std::nullopt, NodeBox(Node(ColumnsNode{{"x"}}))}));
  EXPECT_EQ(p[3], Node(PanelNode{"t", NodeBox(Node(ColumnsNode{}))}));

  const Node padding = PaddingNode{NodeBox(Node(ColumnsNode{})), 0, 1, 0, 0};
  EXPECT_EQ(shrink(padding).size(), 2u);
  const Node zero = PaddingNode{NodeBox(Node(ColumnsNode{})), 0, 0, 0, 0};
  EXPECT_EQ(shrink(zero).size(), 1u);
}

TEST(QaFuzzShrink, WidthCandidatesAndTheSameInvariant) {
  std::vector<std::size_t> tried;
  const Invariants record = only({{"at2", [&](const Rendered& r) -> std::optional<std::string> {
                                     tried.push_back(r.width);
                                     if (r.width == 2) return "two";
                                     return std::nullopt;
                                   }}});
  const FuzzCase at2{Node(ColumnsNode{}), 1, 0, 2};
  EXPECT_EQ(minimize(at2, "at2", record, 400), at2);
  EXPECT_EQ(tried, (std::vector<std::size_t>{1, 1, 1}));
  tried.clear();
  const FuzzCase at1{Node(ColumnsNode{}), 1, 0, 1};
  EXPECT_EQ(minimize(at1, "at2", record, 400), at1);
  EXPECT_TRUE(tried.empty());

  // Narrow widths break another invariant first, so they are not taken.
  const Invariants two = only({
      {"small", [](const Rendered& r) -> std::optional<std::string> {
         if (r.width <= 2) return "small";
         return std::nullopt;
       }},
      {"target", [](const Rendered&) -> std::optional<std::string> { return "target"; }},
  });
  const FuzzCase wide{Node(ColumnsNode{}), 1, 0, 10};
  EXPECT_EQ(minimize(wide, "target", two, 400).width, 3u);
  // The budget bounds the checks: two checks get to width 5 only.
  EXPECT_EQ(minimize(wide, "target", two, 2).width, 5u);
  EXPECT_EQ(minimize(wide, "target", two, 0), wide);
}

}  // namespace fuzz_test
}  // namespace vorn_ext::qa::fuzz
