/*
 * Checks a container that lines up children in a column or a row: how it shares out the space,
 * draws the children, starts them and passes events on. The layout table calls a free function
 * with a callback that reports each child's height. The other tests build a stack over probes or a
 * label, then start, render or send keys to it and compare the view or the flow. Starting also
 * settles the focus on the first child that takes it, and this decides whose cursor is shown and
 * who gets the keys.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_interact/compose/probe.h"
#include "vorn_interact/compose/stack.h"

namespace vorn_interact::compose {
namespace {

using testing::flow_name;
using testing::key;
using testing::Out;
using testing::Probe;
using testing::probe;
using testing::texts;

struct LayoutCase {
  const char* name;
  std::vector<Size> sizes;
  Axis axis;
  std::size_t gap;
  std::size_t width, height;
  std::vector<std::size_t> content;  // the rows each child renders
  std::vector<Rect> expected;
};

TEST(StackLayout, Table) {
  const auto F = Size::fixed;
  const auto R = Size::ratio;
  const Size C = Size::content();
  // In the first case 10 rows less 3 fixed and 2 gaps leave 5. Weights 1 and 2 get 5 / 3 = 1 and
  // 10 / 3 = 3, and the cell left over goes to the first share, which makes 2 and 3. With a gap of
  // 50 the second child gets no rows, but its offset is still 50, beyond the screen.
  const std::vector<LayoutCase> cases = {
      {"fixed, then shares with the left-over cell to the first", {F(3), R(1), R(2)}, Axis::Vertical, 1, 20, 10,
       {}, {{0, 0, 20, 3}, {0, 4, 20, 2}, {0, 7, 20, 3}}},
      {"fixed children beyond the height", {F(4), F(4), F(4)}, Axis::Vertical, 0, 5, 6, {},
       {{0, 0, 5, 4}, {0, 4, 5, 2}, {0, 6, 5, 0}}},
      {"all weights 0", {R(0), R(0)}, Axis::Vertical, 0, 5, 6, {}, {{0, 0, 5, 0}, {0, 0, 5, 0}}},
      {"a row shares content like weight 1", {C, R(1), F(2)}, Axis::Horizontal, 0, 10, 3, {},
       {{0, 0, 4, 3}, {4, 0, 4, 3}, {8, 0, 2, 3}}},
      {"content cut to what is left, then nothing", {F(2), C, C}, Axis::Vertical, 0, 8, 5, {0, 9, 1},
       {{0, 0, 8, 2}, {0, 2, 8, 3}, {0, 5, 8, 0}}},
      {"a gap larger than the room", {R(1), R(1)}, Axis::Vertical, 50, 4, 5, {},
       {{0, 0, 4, 0}, {0, 50, 4, 0}}},
  };
  for (const LayoutCase& c : cases) {
    std::vector<std::size_t> asked;
    // `asked` records which children were measured. A row has to leave it empty, since there
    // content children share the width and their height is not needed.
    const auto rects = stack_layout(c.sizes, c.axis, c.gap, c.width, c.height, [&](std::size_t i, const Rect&) {
      asked.push_back(i);
      return c.content.empty() ? 0 : c.content[i];
    });
    EXPECT_EQ(rects, c.expected) << c.name;
    if (c.axis == Axis::Horizontal) {
      EXPECT_TRUE(asked.empty()) << c.name;
    }
  }
}

TEST(StackRender, ColumnGapsAndCursor) {
  Stack<Out> stack;
  auto [a_owned, a] = probe("a", {"a1", "a2", "a3"});
  auto [b_owned, b] = probe("b", {"b1"});
  auto [c_owned, c] = probe("c", {"c1", "c2"});
  stack.push(std::move(a_owned), Size::fixed(2)).push(std::move(b_owned), Size::fixed(2));
  stack.push(std::move(c_owned)).set_gap(2);
  // Set before the start, so that the focus settles on b.
  a->takes_focus = false;
  b->cursor = std::make_pair(std::size_t{0}, std::size_t{1});
  const Context ctx{nullptr, 6, 20};
  ASSERT_EQ(flow_name(stack.start(ctx)), "continue");
  const View v = stack.render(ctx);
  // Two blank lines between neighbours, none before the first; fixed
  // children fill their rows, the content child shows what it has.
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{"a1", "a2", "", "", "b1", "", "", "", "c1", "c2"}));
  // The cursor of the focused child (b: a takes no focus), moved to its rows.
  EXPECT_EQ(v.cursor, std::make_pair(std::size_t{4}, std::size_t{1}));
  b->cursor = std::make_pair(std::size_t{2}, std::size_t{0});  // below b's two rows
  // A cursor outside the rows its child was given is dropped; moved along unchanged it would land
  // in the gap below b.
  EXPECT_FALSE(stack.render(ctx).cursor.has_value());
}

TEST(StackRender, NestedColumnsRenderEachChildOncePerFrame) {
  // A content child is measured by rendering it; the column shows that view
  // instead of rendering again, so nesting does not double the work per level.
  auto [leaf_owned, leaf] = probe("leaf", {"l1", "l2"});
  std::unique_ptr<component::Component<Out>> node = std::move(leaf_owned);
  // With two renders per level, 20 levels would render the leaf 2^20 times, about a million, so
  // even one extra render per level is plain to see.
  for (int level = 0; level < 20; ++level) {
    auto column = std::make_unique<Stack<Out>>();
    column->push(std::move(node));
    node = std::move(column);
  }
  const Context ctx{nullptr, 8, 10};
  leaf->rendered.clear();
  const View v = node->render(ctx);
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(leaf->rendered.size(), 1u);
}

TEST(StackRender, RowSideBySide) {
  Stack<Out> row(Axis::Horizontal);
  auto [a_owned, a] = probe("a", {"left-long", "x"});
  auto [b_owned, b] = probe("b", {"right"});
  row.push(std::move(a_owned), Size::fixed(4)).push(std::move(b_owned)).set_gap(1);
  b->cursor = std::make_pair(std::size_t{0}, std::size_t{2});
  a->takes_focus = false;
  const View v = row.render(Context{nullptr, 10, 5});
  // The first child has 4 cells and the gap 1, so the second starts at column 5. "x" is padded up
  // to there, although the second child has no line in that row.
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{"left right", "x    "}));
  // The row was not started, yet it shows b's cursor, because a takes no focus: 4 + 1 + 2 = 7.
  EXPECT_EQ(v.cursor, std::make_pair(std::size_t{0}, std::size_t{7}));
  EXPECT_TRUE(Stack<Out>(Axis::Horizontal).render(Context{nullptr, 10, 5}).lines.empty());
}

TEST(StackStart, FirstAnswerStopsAndFocusSettles) {
  Stack<Out> stack;
  auto [a_owned, a] = probe("a");
  auto [b_owned, b] = probe("b");
  auto [c_owned, c] = probe("c");
  stack.push(std::move(a_owned)).push(std::move(b_owned)).push(std::move(c_owned));
  a->takes_focus = false;
  b->on_start = component::Done<Out>{"early"};
  EXPECT_EQ(flow_name(stack.start(Context{nullptr, 5, 5})), "done:early");
  // An answer from b ends the start, so c is not reached.
  EXPECT_EQ(c->starts, 0);
  b->on_start = component::Continue{};
  EXPECT_EQ(flow_name(stack.start(Context{nullptr, 5, 5})), "continue");
  EXPECT_EQ(stack.group().focus, 1u);
  // Enter reaches b, whose answer is the stack's.
  EXPECT_EQ(flow_name(stack.handle(key("enter"), Context{nullptr, 5, 5})), "done:b");
}

TEST(StackOperations, TickMouseFocusable) {
  Stack<Out> stack;
  auto [a_owned, a] = probe("a");
  auto [b_owned, b] = probe("b");
  stack.push(std::move(a_owned)).push(std::move(b_owned));
  EXPECT_FALSE(stack.tick().has_value());
  a->period = component::Duration(30);
  b->period = component::Duration(10);
  // The shortest period among the children wins, so none of them has to wait longer than it asked.
  EXPECT_EQ(stack.tick(), component::Duration(10));
  EXPECT_FALSE(stack.mouse());
  b->wants_mouse = true;
  EXPECT_TRUE(stack.mouse());
  a->takes_focus = b->takes_focus = false;
  EXPECT_FALSE(stack.focusable());
  // A probe would use "x" and answer "continue", so "ignored" shows that the key went to neither
  // child.
  EXPECT_EQ(flow_name(stack.handle(key("x"), Context{nullptr, 5, 5})), "ignored");
  EXPECT_EQ(flow_name(stack.handle(key("tab"), Context{nullptr, 5, 5})), "ignored");
}

TEST(StackLabel, RendersMarkupThroughTheConsole) {
  vorn::Console console = vorn::testing::make_console(20, 5);
  Stack<Out> stack;
  stack.push(std::make_unique<Label<Out>>("[bold]Title[/bold]"), Size::content());
  auto [p_owned, p] = probe("p", {"body"});
  stack.push(std::move(p_owned), Size::ratio(1));
  const View v = stack.render(Context{&console, 20, 5});
  // The label's content is one row and the share takes the other four, filled with blank lines.
  // This stops the test before the lines are indexed if any are missing.
  ASSERT_EQ(v.lines.size(), 5u);
  EXPECT_EQ(testing::text_of(v.lines[0]), "Title");
  EXPECT_EQ(testing::text_of(v.lines[1]), "body");
  // The label took no focus: keys go to the probe.
  EXPECT_EQ(flow_name(stack.handle(key("enter"), Context{&console, 20, 5})), "done:p");
}

}  // namespace
}  // namespace vorn_interact::compose
