/*
 * Checks the graph model, in which nodes are found by id, edges refer to nodes by index, and
 * chained calls change what was added last. The tests build small graphs and read back their nodes
 * and edges, without any layout or drawing. The header under test is included first, so it has to
 * compile without help from other includes.
 */
#include "vorn_diagram/graph.h"

#include <gtest/gtest.h>

namespace vorn_diagram::graph {
namespace {

TEST(Graph, AddNodeTwiceReplacesLabelAndShapeAndKeepsIndex) {
  Graph g;
  const auto a = g.add_node({"a", "first", Shape::Rect});
  const auto b = g.add_node({"a", "second", Shape::Circle});
  EXPECT_EQ(a, b);
  ASSERT_EQ(g.nodes().size(), 1u);
  EXPECT_EQ(g.nodes()[0], (Node{"a", "second", Shape::Circle}));
}

TEST(Graph, EdgeBuilderEnsuresNodesAndAddsArrowAtTarget) {
  Graph g;
  // Neither node exists yet, so the call creates both, with the id as label and a rectangle as
  // shape.
  g.edge("x", "y");
  ASSERT_EQ(g.nodes().size(), 2u);
  EXPECT_EQ(g.nodes()[0], (Node{"x", "x", Shape::Rect}));
  EXPECT_EQ(g.nodes()[1], (Node{"y", "y", Shape::Rect}));
  ASSERT_EQ(g.edges().size(), 1u);
  const Edge& e = g.edges()[0];
  EXPECT_EQ(e.source, 0u);
  EXPECT_EQ(e.target, 1u);
  EXPECT_EQ(e.start, Head::None);
  EXPECT_EQ(e.end, Head::Arrow);
  EXPECT_EQ(e.min_length, 1u);
  EXPECT_FALSE(e.label);

  Graph loop;
  loop.edge("s", "s");
  EXPECT_EQ(loop.nodes().size(), 1u);
  EXPECT_EQ(loop.edges()[0].source, loop.edges()[0].target);
}

TEST(Graph, LabelFollowsLastItemWhileEdgeStepsFollowLastEdge) {
  Graph g;
  g.edge("a", "b");
  g.add_node({"c", "c", Shape::Rect});
  // Node c was added after the edge, so label() changes c, while stroke(), heads() and
  // min_length() still reach back to edge 0.
  g.label("relabelled").stroke(Stroke::Dotted).heads(Head::Circle, Head::Cross).min_length(4);
  EXPECT_EQ(g.nodes()[2].label, "relabelled");
  EXPECT_FALSE(g.edges()[0].label);
  EXPECT_EQ(g.edges()[0].stroke, Stroke::Dotted);
  EXPECT_EQ(g.edges()[0].start, Head::Circle);
  EXPECT_EQ(g.edges()[0].end, Head::Cross);
  EXPECT_EQ(g.edges()[0].min_length, 4u);

  Graph fresh;
  // With no node or edge to change, each step must do nothing and still return the graph for the
  // next one.
  fresh.label("x").stroke(Stroke::Thick).heads(Head::Arrow, Head::Arrow).min_length(3);
  EXPECT_TRUE(fresh.nodes().empty());
  EXPECT_TRUE(fresh.edges().empty());
}

// Unlike add_node(), from_parts() does not merge nodes of the same id; a lookup by that id gives
// the first.
TEST(Graph, FromPartsKeepsNamesakesAndIndexesTheFirst) {
  Graph g = Graph::from_parts(Direction::LR, {{"a", "1", Shape::Rect}, {"a", "2", Shape::Rect}}, {});
  EXPECT_EQ(g.nodes().size(), 2u);
  EXPECT_EQ(g.node_index("a"), 0u);
  EXPECT_EQ(g.node_index("missing"), std::nullopt);
  EXPECT_EQ(g.direction(), Direction::LR);
}

TEST(Graph, NamesRoundTrip) {
  // The casts rely on the shape values running from 0 to SHAPE_COUNT - 1 without a gap.
  for (std::size_t i = 0; i < SHAPE_COUNT; ++i) {
    EXPECT_EQ(shape_named(shape_name(static_cast<Shape>(i))), static_cast<Shape>(i));
  }
  EXPECT_EQ(head_named("none"), Head::None);
  EXPECT_EQ(head_named(""), std::nullopt);
  EXPECT_EQ(direction_named("tb"), Direction::TD);
  EXPECT_EQ(direction_named("TD"), std::nullopt);
}

}  // namespace
}  // namespace vorn_diagram::graph
