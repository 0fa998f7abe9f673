/*
 * Renders graphs through Diagram on test consoles and compares the plain text, the style and the
 * measured width. A graph goes in at construction, the console options supply the width, and
 * vorn_render returns either a drawing, cropped to that width, or a note that says why there is
 * none. The drawing itself does not depend on the width, which is why it can be computed once and
 * shared between threads.
 */
#include "vorn_diagram/diagram.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"

namespace vorn_diagram::diagram {
namespace {

using graph::Graph;
using graph::Shape;
using vorn::testing::make_console;
using vorn::testing::options_at;
using vorn::testing::plain;

Graph wide_graph() {
  Graph g;
  g.add_node({"n", "seventeen_cells", Shape::Rect});  // 15 cells + 4, odd: 19
  return g;
}

TEST(Diagram, MeasuresToItsDrawingWhateverTheWidth) {
  Diagram d(wide_graph());
  auto console = make_console();
  for (std::size_t width : {5u, 19u, 80u}) {
    auto m = d.measure(console, options_at(console, width));
    EXPECT_EQ(m.minimum, 19u);
    EXPECT_EQ(m.maximum, 19u);
  }
}

TEST(Diagram, RendersCroppedNeverWrapped) {
  Diagram d(wide_graph());
  auto console = make_console();
  const std::string out = plain(d.vorn_render(console, options_at(console, 10)));
  // Ten cells hold the left border, a space and 8 of the 15 label characters. The right border is
  // cut off, not moved to a new line.
  EXPECT_EQ(out, "┌─────────\n│ seventee\n└─────────");
}

TEST(Diagram, TooLargeIsADimItalicNote) {
  Graph g;
  for (int i = 0; i < 5001; ++i) g.add_node({std::to_string(i), "x", Shape::Rect});
  Diagram d(std::move(g));
  auto console = make_console();
  auto segments = d.vorn_render(console, options_at(console, 30));
  // Unlike a drawing, the note wraps: both of its lines are exactly 30 cells wide.
  EXPECT_EQ(plain(segments), "Diagram: too large to draw: it\nhas 5001 nodes, more than 5000");
  ASSERT_FALSE(segments.empty());
  ASSERT_TRUE(segments[0].style);
  EXPECT_EQ(*segments[0].style, vorn::Style::parse_or_null("dim italic"));
  auto m = d.measure(console, options_at(console, 30));
  EXPECT_EQ(m.minimum, 30u);
  EXPECT_EQ(m.maximum, 30u);
}

TEST(Diagram, AMissingNodeIsNotCalledTooLarge) {
  // from_parts accepts an edge to node 5 although only node 0 exists, so the mistake first shows
  // when the graph is drawn.
  Diagram d(Graph::from_parts(graph::Direction::TD, {{"a", "a", Shape::Rect}}, {graph::Edge{std::nullopt, 0, 5}}));
  auto console = make_console();
  EXPECT_EQ(plain(d.vorn_render(console, console.options())),
            "Diagram: cannot draw: edge 0 -> 5 names a node that does not exist (1 nodes)");
}

TEST(Diagram, AsciiSettingWinsOverTheConsole) {
  Graph g;
  g.add_node({"n", "a", Shape::Rect});
  auto unicode = make_console();
  auto ascii = make_console(80, 25, true);
  EXPECT_EQ(plain(Diagram(g, true).vorn_render(unicode, unicode.options())), "+---+\n| a |\n+---+");
  EXPECT_EQ(plain(Diagram(g).vorn_render(ascii, ascii.options())), "+---+\n| a |\n+---+");
  EXPECT_EQ(plain(Diagram(g, false).vorn_render(ascii, ascii.options())), "┌───┐\n│ a │\n└───┘");
}

TEST(Diagram, EmptyGraphRendersNothing) {
  Diagram d{Graph()};
  auto console = make_console();
  EXPECT_TRUE(d.vorn_render(console, console.options()).empty());
  EXPECT_EQ(d.measure(console, console.options()).maximum, 0u);
}

TEST(Diagram, DrawingIsComputedOnceAcrossThreads) {
  Graph g;
  g.edge("a", "b");
  Diagram d(std::move(g));
  const layout::DrawResult* seen[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &d.drawing(false); });
  for (auto& t : threads) t.join();
  // Equal addresses show that the threads got one shared result and not equal copies. The ASCII
  // drawing is kept separately, so its address differs.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]);
  EXPECT_NE(&d.drawing(true), seen[0]);
}

}  // namespace
}  // namespace vorn_diagram::diagram
