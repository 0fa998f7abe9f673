/*
 * Checks a split of two components: where its border falls, how keys and the mouse move it, and
 * how both panes are drawn around it. The geometry table calls a free function, and most other
 * tests send events to a split over two probes and read the border's position back. The last test
 * runs a split in a headless session and compares the frames. Positions count the cells before the
 * border, and the border itself takes one cell.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_interact/compose/probe.h"
#include "vorn_interact/compose/split.h"
#include "vorn_interact/headless.h"

namespace vorn_interact::compose {
namespace {

using event::MouseKind;
using testing::flow_name;
using testing::key;
using testing::mouse;
using testing::Out;
using testing::Probe;
using testing::probe;
using testing::texts;

// `expected` lists the total along the axis, the border's position, then the first and second
// pane. `at` is a position already placed by hand; when it is set, the ratio is not used.
struct GeometryCase {
  const char* name;
  Axis axis;
  std::size_t width, height;
  std::uint8_t ratio;
  std::optional<std::size_t> at;
  std::size_t min_first, min_second;
  SplitGeometry expected;
};

TEST(SplitGeometry, Table) {
  const auto H = Axis::Horizontal;
  const auto V = Axis::Vertical;
  // Half of 80 puts the border at 40, and the second pane starts at 41 with 80 - 40 - 1 = 39
  // cells. The placed 19 is cut to 20 - 1 - 3 = 16, which keeps the second minimum of 3. A first
  // minimum of 15 in 10 cells wins over the second: the first pane takes all 10 and the other is
  // left with 0.
  const std::vector<GeometryCase> cases = {
      {"half of 80", H, 80, 24, 50, std::nullopt, 1, 1, {80, 40, {0, 0, 40, 24}, {41, 0, 39, 24}}},
      {"width 3 keeps a cell on each side", H, 3, 2, 50, std::nullopt, 1, 1, {3, 1, {0, 0, 1, 2}, {2, 0, 1, 2}}},
      {"a first minimum beyond the total", H, 10, 2, 50, std::nullopt, 15, 1, {10, 10, {0, 0, 10, 2}, {11, 0, 0, 2}}},
      {"a placed border is clamped", H, 20, 2, 50, 19, 1, 3, {20, 16, {0, 0, 16, 2}, {17, 0, 3, 2}}},
      {"stacked at a quarter", V, 8, 12, 25, std::nullopt, 1, 1, {12, 3, {0, 0, 8, 3}, {0, 4, 8, 8}}},
      {"a ratio over 100 stops at the second minimum", V, 8, 12, 255, std::nullopt, 1, 2,
       {12, 9, {0, 0, 8, 9}, {0, 10, 8, 2}}},
  };
  for (const GeometryCase& c : cases) {
    kit::Divider d;
    d.position = c.at;
    d.min_first = c.min_first;
    d.min_second = c.min_second;
    EXPECT_EQ(split_geometry(d, c.ratio, c.axis, c.width, c.height), c.expected) << c.name;
  }
}

TEST(SplitKeys, BorderMovesByKeyAndStopsAtTheMinimum) {
  struct Case {
    Axis axis;
    const char* shrink;
    const char* grow;
    std::size_t step;
  };
  for (const Case& c : {Case{Axis::Horizontal, "alt+h", "alt+l", 2}, Case{Axis::Vertical, "alt+k", "alt+j", 1}}) {
    auto [a_owned, a] = probe("a");
    auto [b_owned, b] = probe("b");
    Split<Out> split(std::move(a_owned), std::move(b_owned), c.axis);
    const Context ctx{nullptr, 20, 20};
    EXPECT_EQ(flow_name(split.handle(key(c.shrink), ctx)), "continue");
    EXPECT_EQ(split.geometry(ctx).position, 10 - c.step);
    // More presses than needed, so the position runs into the minimum. It is unsigned and has to
    // stop at 1 instead of wrapping below zero.
    for (int i = 0; i < 12; ++i) (void)split.handle(key(c.shrink), ctx);
    EXPECT_EQ(split.geometry(ctx).position, 1u);
    for (int i = 0; i < 30; ++i) (void)split.handle(key(c.grow), ctx);
    EXPECT_EQ(split.geometry(ctx).position, 18u);  // total - border - minimum
    // The keys of the other axis are not the split's; the children never saw these.
    EXPECT_TRUE(a->events.empty());
    EXPECT_TRUE(b->events.empty());
  }
}

TEST(SplitMouse, DragOnTheBorderNeverReachesTheChildren) {
  auto [a_owned, a] = probe("a");
  auto [b_owned, b] = probe("b");
  a->wants_mouse = b->wants_mouse = true;
  Split<Out> split(std::move(a_owned), std::move(b_owned));
  const Context ctx{nullptr, 20, 4};
  // Half of 20 puts the border in column 10, so this press grabs it. The drag's change of row has
  // no effect on a side by side split.
  EXPECT_EQ(flow_name(split.handle(mouse(MouseKind::Press, 10, 1), ctx)), "continue");
  EXPECT_EQ(flow_name(split.handle(mouse(MouseKind::Drag, 6, 2), ctx)), "continue");
  EXPECT_EQ(flow_name(split.handle(mouse(MouseKind::Release, 6, 2), ctx)), "continue");
  EXPECT_EQ(split.geometry(ctx).position, 6u);
  EXPECT_TRUE(a->events.empty());
  EXPECT_TRUE(b->events.empty());
  // Elsewhere the child under the pointer gets the press, relative to its pane.
  EXPECT_EQ(flow_name(split.handle(mouse(MouseKind::Press, 9, 1), ctx)), "continue");
  ASSERT_EQ(b->events.size(), 1u);
  // The border is now in column 6 and the second pane starts at 7, so column 9 arrives as 2.
  EXPECT_EQ(std::get<event::Mouse>(b->events[0]).column, 2);
  EXPECT_EQ(split.group().focus, 1u);
}

TEST(SplitRender, SideBySideAndStacked) {
  auto [a_owned, a] = probe("a");
  auto [b_owned, b] = probe("b");
  Split<Out> side(std::move(a_owned), std::move(b_owned));
  // No lines at all: still one row with the border.
  EXPECT_EQ(texts(side.render(Context{nullptr, 7, 3}).lines), std::vector<std::string>{"   \u2502"});
  a->lines = {"abcdef", "g"};
  b->lines = {"xyz"};
  b->cursor = std::make_pair(std::size_t{0}, std::size_t{1});
  // The split shows the cursor of the focused child, here b.
  side.group().focus = 1;
  const View v = side.render(Context{nullptr, 7, 3});
  // Half of 7 is 3 cells. "abcdef" is cut to them and "g" is padded to them, which keeps the
  // border straight; nothing is padded to the right of it.
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{"abc\u2502xyz", "g  \u2502"}));
  // The child's column 1 moves past three cells and the border: 1 + 3 + 1 = 5.
  EXPECT_EQ(v.cursor, std::make_pair(std::size_t{0}, std::size_t{5}));
  ASSERT_EQ(v.lines[0].size(), 3u);
  EXPECT_EQ(v.lines[0][1].style, components::Theme::default_theme().border_style);

  auto [c_owned, c] = probe("c", {"top1", "top2", "top3"});
  auto [d_owned, d] = probe("d", {"bottom"});
  Split<Out> stacked(std::move(c_owned), std::move(d_owned), Axis::Vertical);
  d->cursor = std::make_pair(std::size_t{0}, std::size_t{3});
  stacked.group().focus = 1;
  const View s = stacked.render(Context{nullptr, 4, 5});
  // Of 5 rows the first pane gets 2, so "top3" is cut, the border is row 2 and the second pane
  // starts at row 3. Its unused last row is an empty line.
  EXPECT_EQ(texts(s.lines), (std::vector<std::string>{"top1", "top2", "\u2500\u2500\u2500\u2500", "bott", ""}));
  EXPECT_EQ(s.cursor, std::make_pair(std::size_t{3}, std::size_t{3}));
}

// A whole run on the headless terminal: two labels side by side, the border
// dragged from column 10 to 14 with the mouse, then back with the keys.
TEST(SplitHeadless, DragTheBorderOnTheVirtualClock) {
  using namespace std::chrono_literals;
  Split<Out> split(std::make_unique<Label<Out>>("left"), std::make_unique<Label<Out>>("right"));
  split.set_mouse(true);
  const auto record = headless::run(split,
                                    headless::Script().wait(10ms).drag(10, 0, 14, 0).wait(10ms).keys("alt+h ctrl+c"),
                                    20, 2);
  ASSERT_TRUE(record.outcome.ok()) << record.outcome.error().message;
  EXPECT_EQ(record.outcome.value().kind, event_loop::Outcome<Out>::Kind::Interrupted);
  // The drag arrives one cell at a time, giving a frame for each position from 10 to 14. Then
  // alt+h moves the border back by its step of two columns, to 12.
  const std::vector<std::string> expected = {
      "left      \u2502right",
      "left       \u2502right",
      "left        \u2502right",
      "left         \u2502right",
      "left          \u2502right",
      "left        \u2502right",
  };
  EXPECT_EQ(record.frames, expected);
  EXPECT_EQ(split.divider().position, 12u);
  EXPECT_FALSE(split.divider().dragging);
}

}  // namespace
}  // namespace vorn_interact::compose
