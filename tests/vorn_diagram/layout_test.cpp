#include "vorn_diagram/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn_diagram/cell_check.h"
#include "vorn_diagram/dot.h"
#include "vorn/utf8_text.h"

namespace vorn_diagram::layout {
namespace {

using graph::Direction;
using graph::Edge;
using graph::Graph;
using graph::Head;
using graph::Node;
using graph::Shape;
using graph::Stroke;

std::string joined(const Drawing& d) {
  std::string out;
  for (const auto& line : d.lines) out += line + "\n";
  return out;
}

std::string drawn(const Graph& g, bool ascii = false) {
  auto r = draw(g, ascii);
  if (!r) return "error: " + r.error().message;
  return joined(r.value());
}

void golden(const std::string& name, const std::string& text) {
  vorn::testing::expect_golden_file("diagram/" + name + ".txt", text, false);
}

TEST(Layout, SingleNodeBoxSizes) {
  struct Case {
    const char* label;
    bool horizontal;
    std::int64_t w, h;
  } cases[] = {{"ab", false, 7, 3}, {"abc", false, 7, 3}, {"abcd", false, 9, 3}, {"ab", true, 6, 3},
               {"a\nbb", false, 7, 4}};
  for (const auto& c : cases) {
    Graph g;
    g.add_node({"n", c.label, Shape::Rect});
    auto geo = layout(g, c.horizontal);
    ASSERT_TRUE(geo);
    ASSERT_EQ(geo->boxes.size(), 1u);
    EXPECT_EQ(geo->boxes[0].x, 0) << c.label;
    EXPECT_EQ(geo->boxes[0].y, 0) << c.label;
    EXPECT_EQ(geo->boxes[0].w, c.w) << c.label;
    EXPECT_EQ(geo->boxes[0].h, c.h) << c.label;
  }
}

TEST(Layout, SingleRectNodeDrawing) {
  Graph g;
  g.add_node({"n", "ab", Shape::Rect});
  EXPECT_EQ(drawn(g), "┌─────┐\n│ ab  │\n└─────┘\n");
}

TEST(Layout, TwoCycleReversesTheSecondEdge) {
  Graph g;
  g.edge("a", "b").edge("b", "a");
  auto geo = layout(g, false);
  ASSERT_TRUE(geo);
  EXPECT_NE(geo->boxes[0].y, geo->boxes[1].y);
  ASSERT_EQ(geo->edges.size(), 2u);
  // The reversed edge runs from b's box up to a's: its points start at a (the
  // upper endpoint), so the arrow is drawn at the first point.
  EXPECT_EQ(geo->edges[1].head_first, Head::Arrow);
  EXPECT_EQ(geo->edges[1].head_last, Head::None);
}

TEST(Layout, MinLengthIsClampedAndAddsVirtualRanks) {
  struct Case {
    std::uint64_t length;
    std::int64_t layers;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {25, 10}};
  for (const auto& c : cases) {
    Graph g;
    g.edge("a", "b").min_length(c.length);
    auto geo = layout(g, false);
    ASSERT_TRUE(geo);
    // a's rank takes 3 rows and 2 free lines, each virtual rank 1 row and 2.
    const auto& a = geo->boxes[0];
    const auto& b = geo->boxes[1];
    EXPECT_EQ(b.y - a.y, 5 + 3 * (c.layers - 1)) << c.length;
  }
}

TEST(Layout, SourceIsPulledDownToItsOnlySuccessor) {
  Graph g;
  g.edge("a", "b").edge("b", "c").edge("c", "d").edge("s", "d");
  auto geo = layout(g, false);
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->boxes[4].y, geo->boxes[2].y);  // s on c's rank, just above d
}

TEST(Layout, ParallelEdgesGetDistinctPortsInEdgeOrder) {
  Graph g;
  g.edge("a", "b").edge("a", "b");
  auto geo = layout(g, false);
  ASSERT_TRUE(geo);
  ASSERT_EQ(geo->edges.size(), 2u);
  EXPECT_LT(geo->edges[0].points.front().first, geo->edges[1].points.front().first);
}

TEST(Layout, SelfLoopsGiveOneLineOfMarksPerNode) {
  Graph g;
  g.edge("a", "a").edge("a", "b").edge("a", "a").label("re\ntry").edge("b", "b").stroke(Stroke::Invisible);
  auto geo = layout(g, false);
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->edges.size(), 1u);
  ASSERT_EQ(geo->loops.size(), 1u);  // b's only loop is invisible
  const LoopGeo& loop = geo->loops[0];
  EXPECT_EQ(loop.node, 0u);
  // A label keeps its line breaks: its lines stand one under the other.
  EXPECT_EQ(loop.labels, (std::vector<std::string>{"", "re\ntry"}));
  EXPECT_EQ(loop.width(), 7);  // "↻ ↻ re" over "      try"
  EXPECT_EQ(loop.height(), 2);
  // Right of the box, on its middle row.
  EXPECT_EQ(loop.x, geo->boxes[0].x + geo->boxes[0].w);
  EXPECT_EQ(loop.y, geo->boxes[0].y + geo->boxes[0].h / 2);
  // Laid out sideways, on the row under the box, from its left corner when
  // the marks are wider than the box.
  auto side = layout(g, true);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->loops[0].x, side->boxes[0].x);
  EXPECT_EQ(side->loops[0].y, side->boxes[0].y + side->boxes[0].h);
}

TEST(Draw, SidewaysSelfLoopsStandUnderTheirBox) {
  // Edges use the left and right sides of a box in LR and RL: the mark goes
  // under the box, centred, never under a corner or out in the gap.
  for (Direction d : {Direction::LR, Direction::RL}) {
    Graph g(d);
    g.add_node({"p", "Process", Shape::Rect});
    g.edge("s", "p").edge("p", "p").edge("p", "e");
    const std::string text = drawn(g);
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      lines.push_back(text.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    const std::string& label_row = lines[1];
    const std::size_t box_at = vorn::cells::cell_len(label_row.substr(0, label_row.find(" Process"))) - 1;
    const std::size_t mark_at = vorn::cells::cell_len(lines[3].substr(0, lines[3].find("↻")));
    EXPECT_EQ(mark_at, box_at + 5) << text;  // the middle of an 11-cell box
    EXPECT_EQ(vorn::cells::cell_len(lines[3]), mark_at + 1) << text;
  }
}

// The cells of a drawing, one row of characters per line, padded to `width`.
std::vector<std::u32string> cells_of(const Drawing& d, std::size_t width, std::size_t height) {
  std::vector<std::u32string> rows;
  for (const auto& line : d.lines) rows.push_back(vorn::utf8::decode_all(line));
  rows.resize(height);
  for (auto& row : rows) row.resize(width, U' ');
  return rows;
}

TEST(Layout, SelfLoopsAreDrawnWithTheirLabelsOnCellsLeftFree) {
  // Loops on nodes whose every side carries edges, as in a state machine:
  // the marks and labels go where nothing else is drawn.
  std::vector<Graph> graphs;
  {
    Graph g;
    g.edge("s0", "s2").label("SS(B)").edge("s0", "s1").label("SS(S)").edge("s2", "s5").label("SS(a)");
    g.edge("s5", "s7").label("S(b)").edge("s5", "s5").label("S(a)").edge("s6", "s6").label("S(b)");
    g.edge("s6", "s5").label("S(a)").edge("s7", "s5").label("S(a)").edge("s2", "s6").label("SS(b)");
    graphs.push_back(std::move(g));
  }
  {
    Graph g;  // a loop beside a node with many ports, next to another node
    g.edge("hub", "x").edge("hub", "y").edge("hub", "z").edge("hub", "hub").label("retry");
    g.edge("x", "x").edge("x", "x").label("again").edge("w", "y");
    graphs.push_back(std::move(g));
  }
  for (const Graph& g : graphs) {
    for (bool horizontal : {false, true}) {
      auto geo = layout(g, horizontal);
      ASSERT_TRUE(geo);
      std::int64_t width = 1, height = 1;
      for (const auto& box : geo->boxes) {
        width = std::max(width, box.x + box.w);
        height = std::max(height, box.y + box.h);
      }
      for (const auto& edge : geo->edges) {
        for (const auto& [x, y] : edge.points) {
          width = std::max(width, x + 1);
          height = std::max(height, y + 1);
        }
        if (edge.label) width = std::max(width, edge.label_x + static_cast<std::int64_t>(edge.label->size()));
      }
      ASSERT_FALSE(geo->loops.empty());
      for (const auto& loop : geo->loops) {
        width = std::max(width, loop.x + loop.width());
        height = std::max(height, loop.y + 1);
      }
      Geometry bare = *geo;
      bare.loops.clear();
      const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
      const auto with = cells_of(render(*geo, g.nodes(), false, w, h), w, h);
      const auto without = cells_of(render(bare, g.nodes(), false, w, h), w, h);
      std::vector<std::u32string> expected = without;
      for (const auto& loop : geo->loops) {
        std::string marks;
        for (const auto& label : loop.labels) marks += (marks.empty() ? "" : " ") + std::string("↻") +
                                                       (label.empty() ? "" : " " + label);
        const std::u32string text = vorn::utf8::decode_all(marks);
        for (std::size_t i = 0; i < text.size(); ++i) {
          char32_t& cell = expected[static_cast<std::size_t>(loop.y)][static_cast<std::size_t>(loop.x) + i];
          EXPECT_EQ(cell, U' ') << "horizontal " << horizontal << ", loop of node " << loop.node << " at column " << i;
          cell = text[i];
        }
      }
      EXPECT_EQ(with, expected) << "horizontal " << horizontal << "\n" << joined(render(*geo, g.nodes(), false, w, h));
    }
  }
}

TEST(Draw, SelfLoopLabelsInEveryDirection) {
  for (Direction d : {Direction::TD, Direction::BT, Direction::LR, Direction::RL}) {
    Graph g(d);
    g.edge("a", "b").edge("a", "a").label("retry").edge("b", "b");
    const std::string text = drawn(g);
    // Right to left, each label stands before its mark.
    const char* labelled = d == Direction::RL ? "retry ↻" : "↻ retry";
    EXPECT_NE(text.find(labelled), std::string::npos) << text;
    EXPECT_EQ(text.find(labelled), text.rfind(labelled)) << text;
    std::size_t marks = 0;
    for (std::size_t at = text.find("↻"); at != std::string::npos; at = text.find("↻", at + 1)) ++marks;
    EXPECT_EQ(marks, 2u) << text;
    EXPECT_NE(drawn(g, true).find(d == Direction::RL ? "retry @" : "@ retry"), std::string::npos);
  }
}

// A self-loop's label wraps at the label width, words kept whole: its lines
// stand one under the other from the mark's row, in the column of the first,
// on cells no edge or box takes.
TEST(Draw, SelfLoopLabelsWrapAtTheLabelWidth) {
  for (Direction d : {Direction::TD, Direction::BT, Direction::LR, Direction::RL}) {
    Graph g(d);
    g.set_label_width(10);
    g.edge("in", "box").edge("box", "box").label("retry the request later please").edge("box", "out").edge("box", "x");
    auto r = draw(g, false);
    ASSERT_TRUE(r);
    const std::string text = joined(*r);
    std::vector<std::u32string> grid;
    for (const auto& line : r->lines) grid.push_back(vorn::utf8::decode_all(line));
    const std::u32string first = d == Direction::RL ? U"retry the ↻" : U"↻ retry the";
    std::size_t row = 0, col = std::u32string::npos;
    for (; row < grid.size(); ++row) {
      if ((col = grid[row].find(first)) != std::u32string::npos) break;
    }
    ASSERT_LT(row, grid.size()) << text;
    const std::size_t text_col = d == Direction::RL ? col : col + 2;
    const std::u32string rest[] = {U"request", U"later", U"please"};
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_LT(row + 1 + k, grid.size()) << text;
      EXPECT_EQ(grid[row + 1 + k].substr(text_col, rest[k].size()), rest[k]) << text;
      // Nothing else on its cells: the next cell is free.
      const std::size_t after = text_col + rest[k].size();
      EXPECT_TRUE(after >= grid[row + 1 + k].size() || grid[row + 1 + k][after] == U' ') << text;
    }
    EXPECT_EQ(text.find("retry the request"), std::string::npos) << text;
    // Every edge still reaches its box: three arrowheads.
    std::size_t heads = 0;
    for (const auto& line : grid) {
      for (char32_t ch : line) heads += ch == U'▼' || ch == U'▲' || ch == U'►' || ch == U'◄';
    }
    EXPECT_EQ(heads, 3u) << text;
  }
}

// A loop's mark stands under its box even when its label is wider than the
// box, in both horizontal directions.
TEST(Draw, SidewaysLoopMarksStayUnderTheirBox) {
  for (Direction d : {Direction::LR, Direction::RL}) {
    Graph g(d);
    g.edge("a", "b").edge("b", "b").label("retry much later");
    auto r = draw(g, false);
    ASSERT_TRUE(r);
    const auto& lines = r->lines;
    std::size_t row = 0;
    while (row < lines.size() && lines[row].find("↻") == std::string::npos) ++row;
    ASSERT_LT(row, lines.size()) << joined(*r);
    ASSERT_GT(row, 0u);
    const std::size_t mark = vorn::cells::cell_len(lines[row].substr(0, lines[row].find("↻")));
    // The row above is the bottom of b's box: its outline covers the mark's column.
    const std::string& above = lines[row - 1];
    const std::string before = vorn::cells::set_cell_size(above, mark);
    const std::string at = vorn::cells::set_cell_size(above, mark + 1).substr(before.size());
    EXPECT_TRUE(at == "─" || at == "└" || at == "┘") << "'" << at << "'\n" << joined(*r);
  }
}

TEST(Layout, RankPositionLimit) {
  Graph g;
  // 500 chains of length 10 need 500 * 9 virtual positions plus 1000 nodes.
  for (int i = 0; i < 500; ++i) {
    g.edge("a" + std::to_string(i), "b" + std::to_string(i)).min_length(10);
  }
  auto geo = layout(g, false);
  ASSERT_FALSE(geo);
  EXPECT_EQ(geo.error().message, "its edges cross 5500 rank positions, more than 5000");
}

TEST(Layout, CrossingCount) {
  // Two layers: 0 -> 3, 1 -> 2 cross once; equal positions never count.
  std::vector<std::vector<std::size_t>> layers = {{0, 1}, {2, 3}};
  std::vector<std::vector<std::size_t>> succ = {{3}, {2}, {}, {}};
  std::vector<std::size_t> pos = {0, 1, 0, 1};
  EXPECT_EQ(detail::crossings(layers, succ, pos), 1u);
  succ = {{2, 3}, {2}, {}, {}};
  EXPECT_EQ(detail::crossings(layers, succ, pos), 1u);
  succ = {{2}, {2}, {}, {}};
  EXPECT_EQ(detail::crossings(layers, succ, pos), 0u);
}

TEST(Draw, Refusals) {
  struct Case {
    const char* name;
    Graph graph;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"missing endpoint",
                   Graph::from_parts(Direction::TD, {{"a", "a", Shape::Rect}}, {Edge{std::nullopt, 0, 5}}),
                   "edge 0 -> 5 names a node that does not exist (1 nodes)"});
  {
    Graph g;
    g.add_node({"a", "a", Shape::Rect});
    for (int i = 0; i < 2001; ++i) g.add_edge(Edge{std::nullopt, 0, 0});
    cases.push_back({"edges", std::move(g), "it has 2001 edges, more than 2000"});
  }
  {
    Graph g;
    for (int i = 0; i < 5001; ++i) g.add_node({std::to_string(i), "x", Shape::Rect});
    cases.push_back({"nodes", std::move(g), "it has 5001 nodes, more than 5000"});
  }
  {
    // 250 nodes side by side, each 9 wide, then a tall label: too many cells.
    Graph g;
    std::string tall(2000, '\n');
    for (int i = 0; i < 250; ++i) g.add_node({std::to_string(i), tall + "abcd", Shape::Rect});
    cases.push_back({"cells", std::move(g), "it would take 2748 × 2003 cells to draw"});
  }
  for (const auto& c : cases) {
    auto r = draw(c.graph, false);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(Draw, EmptyGraphDrawsNothing) {
  auto r = draw(Graph(), false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->lines.empty());
  EXPECT_EQ(r->width, 0u);
}

TEST(Draw, LabelsLoseControlCharacters) {
  Graph g;
  g.add_node({"n", "a\tb\x1b", Shape::Rect});
  EXPECT_EQ(drawn(g), "┌─────┐\n│ a b │\n└─────┘\n");
  EXPECT_EQ(printable("x\ty\n\x7f\xc2\x9bz"), "x y\nz");
}

TEST(Draw, EveryShapeInBothCharacterSets) {
  std::string all;
  for (bool ascii : {false, true}) {
    for (std::size_t i = 0; i < graph::SHAPE_COUNT; ++i) {
      const auto shape = static_cast<Shape>(i);
      Graph g;
      g.add_node({"n", std::string(graph::shape_name(shape)), shape});
      all += std::string(graph::shape_name(shape)) + (ascii ? " (ascii)" : "") + "\n" + drawn(g, ascii);
    }
  }
  golden("shapes", all);
}

TEST(Draw, DirectionsMirror) {
  std::string all;
  for (auto dir : {Direction::TD, Direction::BT, Direction::LR, Direction::RL}) {
    Graph g(dir);
    g.edge("a", "b").label("go");
    all += std::string(graph::direction_name(dir)) + "\n" + drawn(g) + drawn(g, true);
  }
  golden("directions", all);

  // BT is TD upside down: row r of TD holds the letters of row H-1-r of BT.
  auto letters = [](const std::string& line) {
    std::string out;
    for (char ch : line) {
      if (ch >= 'a' && ch <= 'z') out += ch;
    }
    return out;
  };
  for (auto [one, other] : {std::pair{Direction::TD, Direction::BT}, std::pair{Direction::LR, Direction::RL}}) {
    Graph a(one), b(other);
    a.edge("a", "b").label("go").edge("a", "c");
    b.edge("a", "b").label("go").edge("a", "c");
    auto x = draw(a, false), y = draw(b, false);
    ASSERT_TRUE(x && y);
    ASSERT_EQ(x->lines.size(), y->lines.size());
    ASSERT_EQ(x->width, y->width);
    const std::size_t h = x->lines.size();
    for (std::size_t r = 0; r < h; ++r) {
      if (one == Direction::TD) {
        EXPECT_EQ(letters(x->lines[r]), letters(y->lines[h - 1 - r])) << r;
      } else {
        // RL keeps the rows; labels stay readable, left to right.
        std::string want = letters(x->lines[r]);
        std::reverse(want.begin(), want.end());
        std::string got = letters(y->lines[r]);
        std::string got_words = got;
        EXPECT_EQ(got.size(), want.size()) << r;
      }
    }
  }
}

TEST(Draw, Features) {
  struct Case {
    const char* name;
    Graph graph;
  };
  std::vector<Case> cases;
  {
    Graph g;
    g.edge("a", "d").edge("b", "c").edge("a", "c").edge("b", "d");
    cases.push_back({"crossings", std::move(g)});
  }
  {
    Graph g;
    g.edge("a", "b").edge("a", "b").stroke(Stroke::Thick).edge("a", "b").stroke(Stroke::Dotted);
    cases.push_back({"parallel", std::move(g)});
  }
  {
    Graph g;
    g.edge("top", "x").label("long label").edge("top", "y").edge("top", "z").label("second");
    cases.push_back({"labels", std::move(g)});
  }
  {
    Graph g;
    g.edge("a", "a").edge("a", "b").edge("b", "b").label("retry").edge("b", "b").label("two\nlines");
    cases.push_back({"loops", std::move(g)});
  }
  {
    Graph g(Direction::LR);
    g.edge("a", "a").label("S(a)").edge("a", "b").label("next").edge("b", "b").edge("b", "c").edge("c", "c").label("x");
    cases.push_back({"loops_lr", std::move(g)});
  }
  {
    Graph g;
    g.edge("a", "b").min_length(3).edge("a", "c");
    cases.push_back({"min_length", std::move(g)});
  }
  {
    Graph g;
    g.edge("a", "b").heads(Head::Circle, Head::Cross).edge("b", "c").heads(Head::Arrow, Head::Arrow)
        .edge("c", "d").heads(Head::None, Head::None).edge("d", "e").stroke(Stroke::Invisible);
    cases.push_back({"heads", std::move(g)});
  }
  {
    Graph g;
    g.edge("a", "b").edge("b", "c").edge("c", "a");
    cases.push_back({"cycle", std::move(g)});
  }
  {
    Graph g;
    g.add_node({"w", "宽字\u0301", Shape::Round});
    g.edge("w", "x").label("é");
    cases.push_back({"wide", std::move(g)});
  }
  for (const auto& c : cases) golden(c.name, drawn(c.graph) + drawn(c.graph, true));
}

// Complete bipartite graphs are where edges of different sources run into
// each other's ports: each edge must still be a line of its own from its
// source's box to its target's, crossing the others with one "┼" and never
// joining them with a tee.
TEST(Draw, CompleteBipartiteEdgesNeverShareCells) {
  struct Case {
    const char* source;
    std::size_t crossings;
  } cases[] = {
      {"digraph { {A B} -> {C D} }", 1},
      {"digraph { rankdir=LR; {A B} -> {C D} }", 1},
      {"digraph { {A B C} -> {D E F} }", 0},
      {"digraph { rankdir=LR; {A B C} -> {D E F} }", 0},
      {"digraph { rankdir=BT; {A B C} -> {D E F} }", 0},
      {"digraph { rankdir=RL; {A B} -> {C D} }", 1},
  };
  for (const auto& c : cases) {
    auto parsed = dot::parse(c.source);
    ASSERT_TRUE(parsed) << c.source;
    const Graph& g = parsed->graph;
    const bool horizontal = g.direction() == Direction::LR || g.direction() == Direction::RL;
    auto laid = layout(g, horizontal);
    ASSERT_TRUE(laid) << c.source;
    const auto counts = testing::count_cells(g, *laid);
    EXPECT_EQ(counts.merged, 0u) << c.source << ": " << counts.first_problem << "\n" << drawn(g);
    EXPECT_EQ(counts.off_box_tees, 0u) << c.source << "\n" << drawn(g);
    if (c.crossings > 0) {
      EXPECT_EQ(counts.crossings, c.crossings) << c.source << "\n" << drawn(g);
    }
    // Each edge runs from its upper box's border to its lower box's.
    for (std::size_t e = 0; e < laid->edges.size(); ++e) {
      const auto& pts = laid->edges[e].points;
      ASSERT_GE(pts.size(), 2u);
      auto on_border = [&](std::pair<std::int64_t, std::int64_t> p, std::size_t node) {
        const NodeBox& b = laid->boxes[node];
        const bool inside = p.first >= b.x && p.first < b.x + b.w && p.second >= b.y && p.second < b.y + b.h;
        return inside && (p.first == b.x || p.first == b.x + b.w - 1 || p.second == b.y || p.second == b.y + b.h - 1);
      };
      EXPECT_TRUE(on_border(pts.front(), g.edges()[e].source)) << c.source << " edge " << e;
      EXPECT_TRUE(on_border(pts.back(), g.edges()[e].target)) << c.source << " edge " << e;
    }
  }
}

// The frame whose top border holds " title ", read off the drawing's cells:
// (left, top, right, bottom), or nothing.
struct FrameCells {
  std::size_t x0, y0, x1, y1;
};
std::optional<FrameCells> frame_of(const std::vector<std::u32string>& grid, std::string_view title) {
  const std::u32string mark = U" " + vorn::utf8::decode_all(title) + U" ";
  for (std::size_t y = 0; y < grid.size(); ++y) {
    const std::size_t at = grid[y].find(mark);
    if (at == std::u32string::npos) continue;
    const std::size_t x0 = grid[y].rfind(U'┌', at), x1 = grid[y].find(U'┐', at);
    if (x0 == std::u32string::npos || x1 == std::u32string::npos) return std::nullopt;
    for (std::size_t x = x0 + 1; x < x1; ++x) {
      if (x >= at && x < at + mark.size()) continue;
      if (grid[y][x] != U'─' && grid[y][x] != U'┼') return std::nullopt;
    }
    for (std::size_t b = y + 1; b < grid.size(); ++b) {
      auto cell = [&](std::size_t x) { return x < grid[b].size() ? grid[b][x] : U' '; };
      if (cell(x0) == U'└') {
        if (cell(x1) != U'┘') return std::nullopt;
        for (std::size_t x = x0 + 1; x < x1; ++x) {
          if (cell(x) != U'─' && cell(x) != U'┼') return std::nullopt;
        }
        return FrameCells{x0, y, x1, b};
      }
      if ((cell(x0) != U'│' && cell(x0) != U'┼') || (cell(x1) != U'│' && cell(x1) != U'┼')) return std::nullopt;
    }
  }
  return std::nullopt;
}

// Where a box's label stands (its first cell), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> label_at(const std::vector<std::u32string>& grid,
                                                            std::string_view label) {
  const std::u32string text = U" " + vorn::utf8::decode_all(label) + U" ";
  for (std::size_t y = 0; y < grid.size(); ++y) {
    const std::size_t x = grid[y].find(text);
    if (x != std::u32string::npos) return std::make_pair(x + 1, y);
  }
  return std::nullopt;
}

// Groups of nodes that stand together are drawn in a frame with their title
// in its top border, groups inside groups in frames inside frames, in every
// direction; no other box is inside a frame and no frame is named in a note.
TEST(Draw, GroupsAreFramedWithTheirTitles) {
  struct Case {
    Direction direction;
    bool nested;
  } cases[] = {{Direction::TD, false}, {Direction::LR, false}, {Direction::BT, false}, {Direction::RL, false},
               {Direction::TD, true},  {Direction::LR, true},  {Direction::BT, true},  {Direction::RL, true}};
  for (const auto& c : cases) {
    Graph g(c.direction);
    g.edge("start", "alpha").edge("alpha", "beta").edge("beta", "gamma").edge("gamma", "end").edge("start", "side");
    g.edge("side", "end").edge("start", "beta");
    std::vector<graph::Group> groups;
    const std::size_t alpha = *g.node_index("alpha"), beta = *g.node_index("beta"), gamma = *g.node_index("gamma");
    if (c.nested) {
      groups = {{"Outer part", "Outer part", {alpha, beta, gamma}}, {"Core", "Core", {beta}}};
    } else {
      groups = {{"CRITICAL MODULE", "CRITICAL MODULE", {alpha, beta, gamma}}};
    }
    g.set_groups(groups);
    auto r = draw(g, false);
    ASSERT_TRUE(r);
    const std::string text = joined(r.value());
    const std::string where = std::string(graph::direction_name(c.direction)) + (c.nested ? " nested\n" : "\n") + text;
    EXPECT_TRUE(r->unframed.empty()) << where;
    std::vector<std::u32string> grid;
    for (const auto& line : r->lines) grid.push_back(vorn::utf8::decode_all(line));
    std::vector<FrameCells> frames;
    for (const auto& group : groups) {
      auto f = frame_of(grid, group.title);
      ASSERT_TRUE(f) << group.title << " in " << where;
      frames.push_back(*f);
    }
    auto inside = [](const FrameCells& f, std::pair<std::size_t, std::size_t> at) {
      return at.first > f.x0 && at.first < f.x1 && at.second > f.y0 && at.second < f.y1;
    };
    for (const char* id : {"start", "alpha", "beta", "gamma", "end", "side"}) {
      const auto at = label_at(grid, id);
      ASSERT_TRUE(at) << id << " in " << where;
      const std::size_t v = *g.node_index(id);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        const bool member = std::find(groups[k].nodes.begin(), groups[k].nodes.end(), v) != groups[k].nodes.end();
        EXPECT_EQ(inside(frames[k], *at), member) << id << " and " << groups[k].title << " in " << where;
      }
    }
    if (c.nested) {
      EXPECT_TRUE(frames[1].x0 > frames[0].x0 && frames[1].x1 < frames[0].x1 && frames[1].y0 > frames[0].y0 &&
                  frames[1].y1 < frames[0].y1)
          << where;
    }
    // The edges still run between their boxes without merging.
    auto laid = layout(g, c.direction == Direction::LR || c.direction == Direction::RL);
    ASSERT_TRUE(laid);
    const auto counts = testing::count_cells(g, *laid);
    EXPECT_EQ(counts.merged, 0u) << counts.first_problem << "\n" << where;
    EXPECT_EQ(counts.off_box_tees, 0u) << where;
  }
}

// Where the nodes of a group cannot stand together (another node lies
// between them, or the group shares nodes with another without holding
// it), it keeps no frame and the note names it with its nodes.
TEST(Draw, GroupsThatCannotBeFramedAreNamed) {
  Graph g;
  g.edge("a", "b").edge("b", "c").edge("c", "d");
  const std::size_t a = 0, b = 1, c = 2, d = 3;
  // Frames of groups whose layers interleave would overlap: the second is
  // left out.
  g.set_groups({{"Odd", "Odd", {a, c}}, {"Even", "Even", {b, d}}});
  auto apart = draw(g, false);
  ASSERT_TRUE(apart);
  EXPECT_EQ(apart->unframed, (std::vector<std::size_t>{1})) << joined(apart.value());
  EXPECT_EQ(joined(apart.value()).find("Even"), std::string::npos) << joined(apart.value());
  EXPECT_EQ(unframed_note(g, apart.value(), "subgraphs"), "subgraphs are drawn without their frames: Even (b, d)");
  // A node between a group's layers that is not in it stands beside its
  // frame.
  g.set_groups({{"Ends", "Ends", {a, c}}});
  auto beside = draw(g, false);
  ASSERT_TRUE(beside);
  EXPECT_TRUE(beside->unframed.empty()) << joined(beside.value());
  std::vector<std::u32string> grid;
  for (const auto& line : beside->lines) grid.push_back(vorn::utf8::decode_all(line));
  const auto frame = frame_of(grid, "Ends");
  const auto at_b = label_at(grid, "b");
  ASSERT_TRUE(frame && at_b) << joined(beside.value());
  EXPECT_GT(at_b->first, frame->x1) << joined(beside.value());
  // Mixed shares c with Pair; an empty group has nothing to frame.
  g.set_groups({{"Pair", "Pair", {c, d}}, {"Mixed", "Mixed", {b, c}}, {"", "cluster_e", {}}});
  auto r = draw(g, false);
  ASSERT_TRUE(r);
  const std::string text = joined(r.value());
  EXPECT_EQ(r->unframed, (std::vector<std::size_t>{1, 2})) << text;
  EXPECT_NE(text.find(" Pair "), std::string::npos) << text;
  EXPECT_EQ(unframed_note(g, r.value(), "clusters"),
            "clusters are drawn without their frames: Mixed (b, c); cluster_e ()");
  g.set_groups({{"Pair", "Pair", {c, d}}});
  auto framed = draw(g, true);
  ASSERT_TRUE(framed);
  EXPECT_EQ(unframed_note(g, framed.value(), "clusters"), std::nullopt);
  // ASCII frames: corners and sides of `+`, `-` and `|`.
  const std::string ascii = joined(framed.value());
  EXPECT_NE(ascii.find(" Pair -+"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("+-----------+"), std::string::npos) << ascii;
}

// A label's emphasis follows its characters through wrapping: each run of
// emphasised cells is where those characters are drawn, in every direction.
TEST(Draw, EmphasisFollowsLabelsWhenWrapped) {
  for (Direction d : {Direction::TD, Direction::LR, Direction::BT, Direction::RL}) {
    Graph g(d);
    g.set_label_width(8);
    // "bold one" bold, "two" plain, "it" italic.
    g.add_node({"n", "bold one two it", Shape::Rect, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 2, 2}});
    g.edge("n", "m").label("a bc");
    graph::Edge labelled = g.edges()[0];
    labelled.emphasis = {0, 3, 3};
    g = Graph::from_parts(d, g.nodes(), {labelled});
    g.set_label_width(8);
    auto r = draw(g, false);
    ASSERT_TRUE(r);
    std::vector<std::string> styled[4];
    for (const StyleRun& run : r->styled) {
      ASSERT_LT(run.line, r->lines.size());
      const std::string& line = r->lines[run.line];
      const std::string before = vorn::cells::set_cell_size(line, run.start);
      styled[run.style].push_back(vorn::cells::set_cell_size(line, run.end).substr(before.size()));
    }
    const std::string where = joined(r.value());
    EXPECT_EQ(styled[1], (std::vector<std::string>{"bold", "one"})) << where;
    EXPECT_EQ(styled[2], (std::vector<std::string>{"it"})) << where;
    EXPECT_EQ(styled[3], (std::vector<std::string>{"bc"})) << where;
  }
}

// A title wider than the label width is cut with an ellipsis; a frame takes
// the width its title needs.
TEST(Draw, FrameTitlesAreCutAtTheLabelWidth) {
  Graph g;
  g.edge("a", "b");
  g.set_label_width(12);
  g.set_groups({{"A very long frame title", "A very long frame title", {0}}});
  auto r = draw(g, false);
  ASSERT_TRUE(r);
  const std::string text = joined(r.value());
  EXPECT_NE(text.find("┌─ A very long… ─┐"), std::string::npos) << text;
  EXPECT_TRUE(r->unframed.empty()) << text;
}

// An edge label stands beside its own edge, wrapped into the free cells
// between its neighbours when it must: never over another edge's line, every
// word kept.
TEST(Draw, EdgeLabelsNeverCoverOtherEdges) {
  const std::string label = "Learn all about backend";
  for (Direction d : {Direction::TD, Direction::BT, Direction::LR, Direction::RL}) {
    Graph g(d);
    g.edge("top", "a").edge("top", "b").label(label).edge("top", "c").edge("x", "b").edge("x", "c").label("second one");
    const bool horizontal = d == Direction::LR || d == Direction::RL;
    auto laid = layout(g, horizontal);
    ASSERT_TRUE(laid);
    const auto counts = testing::count_cells(g, *laid);
    const std::string text = drawn(g);
    EXPECT_EQ(counts.labels_over, 0u) << counts.first_problem << "\n" << text;
    for (const char* word : {"Learn", "all", "about", "backend", "second", "one"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    }
  }
}

// Labels over one another stand a blank row apart, so that they are never
// read as one (fsm.gv's two "S(b)" labels into LR_5 stood on adjacent rows).
TEST(Draw, StackedLabelsStandARowApart) {
  Graph g;
  // Centred over their own lines, both labels fit without covering the
  // other's line, and their spans overlap.
  g.edge("a", "x").label("S(b) label 1").edge("b", "y").label("S(b) label 2");
  auto laid = layout(g, false);
  ASSERT_TRUE(laid);
  for (const auto& p : laid->edges) {
    for (const auto& q : laid->edges) {
      if (&p == &q || !p.label || !q.label) continue;
      const auto [pw, ph] = text_size(*p.label);
      const auto [qw, qh] = text_size(*q.label);
      const bool across = p.label_x <= q.label_x + static_cast<std::int64_t>(qw) &&
                          q.label_x <= p.label_x + static_cast<std::int64_t>(pw);
      // Their rows, when they share columns, have a row between them.
      const bool apart = p.label_y + static_cast<std::int64_t>(ph) < q.label_y ||
                         q.label_y + static_cast<std::int64_t>(qh) < p.label_y;
      if (across) {
        EXPECT_TRUE(apart) << *p.label << " / " << *q.label << "\n" << drawn(g);
      }
    }
  }
}

// Labels wrap at the graph's label width (30 cells by default), words whole.
TEST(Draw, LongLabelsWrapAtTheLabelWidth) {
  const std::string long_label =
      "Breaking up the big monolithic source files into smaller modules that can each be built alone";
  for (std::size_t width : {std::size_t{30}, std::size_t{12}, std::size_t{0}}) {
    Graph g;
    g.set_label_width(width);
    g.add_node({"a", long_label, Shape::Rect});
    g.edge("a", "b").label(long_label);
    auto r = draw(g, false);
    ASSERT_TRUE(r);
    for (const auto& line : r->lines) {
      // Boxes and labels stay near the width (a box adds 4 or 5 cells).
      if (width > 0) {
        EXPECT_LE(vorn::cells::cell_len(line), width + 10) << joined(*r);
      }
    }
    const std::string text = joined(*r);
    for (std::string_view word : {"Breaking", "monolithic", "modules", "alone"}) {
      std::size_t n = 0;
      for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
      EXPECT_EQ(n, 2u) << word << " at width " << width << "\n" << text;
    }
    if (width == 0) {
      EXPECT_GT(r->width, long_label.size());
    }
  }
  EXPECT_EQ(wrap_text("one two three", 7), "one two\nthree");
  EXPECT_EQ(wrap_text("a verylongword b", 4), "a\nverylongword\nb");
  EXPECT_EQ(wrap_text("a verylongword b", 4, true), "a\nvery\nlong\nword\nb");
  EXPECT_EQ(wrap_text("keep\nlines  as  given", 30), "keep\nlines as given");
  EXPECT_EQ(wrap_text("宽字宽字", 4, true), "宽字\n宽字");
}

TEST(Draw, LabelsAreDrawnByClusterInClosedBoxes) {
  // A wide character with a combining mark, a skin-tone modifier, a joined
  // family, CJK: each box is sized and painted with the same cluster widths,
  // so the label stands whole and every row of the box ends at its border.
  const char* labels[] = {"漢\u0301x", "👍🏽", "👨\u200d👩\u200d👧 family", "日本語のラベル", "e\u0301\u0301 ok",
                          "👍🏽 and 漢\u0301"};
  for (const char* label : labels) {
    for (Direction d : {Direction::TD, Direction::LR}) {
      Graph g(d);
      g.add_node({"n", label, Shape::Rect});
      const std::string text = drawn(g);
      EXPECT_NE(text.find(label), std::string::npos) << text;
      std::size_t rows = 0;
      const std::size_t width = vorn::cells::cell_len(text.substr(0, text.find('\n')));
      for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1, ++rows) {
        const std::string row = text.substr(at, nl - at);
        EXPECT_EQ(vorn::cells::cell_len(row), width) << text;
        EXPECT_TRUE(row.ends_with("┐") || row.ends_with("│") || row.ends_with("┘")) << text;
      }
      EXPECT_EQ(rows, 3u) << text;
    }
  }
}

// A tree of `n` nodes whose parents come from a small generator, as "nK".
Graph random_tree(std::uint32_t seed, std::size_t n, Direction d) {
  Graph g(d);
  for (std::size_t i = 1; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    g.edge("n" + std::to_string((seed >> 8) % i), "n" + std::to_string(i));
  }
  return g;
}

TEST(Draw, FansAndTreesHaveNoCrossings) {
  // Pieces of one fan nest on their tracks: fans in and out of 3 to 8
  // leaves, and trees (one parent per node), draw without a crossing.
  for (Direction d : {Direction::TD, Direction::LR, Direction::BT, Direction::RL}) {
    for (int leaves = 3; leaves <= 8; ++leaves) {
      for (bool in : {true, false}) {
        Graph g(d);
        for (int i = 0; i < leaves; ++i) {
          const std::string leaf = "leaf" + std::to_string(i);
          in ? g.edge(leaf, "z") : g.edge("z", leaf);
        }
        const std::string text = drawn(g);
        EXPECT_EQ(text.find("┼"), std::string::npos) << leaves << (in ? " in\n" : " out\n") << text;
      }
    }
    for (std::uint32_t seed = 0; seed < 60; ++seed) {
      const std::string text = drawn(random_tree(seed, 4 + seed % 30, d));
      EXPECT_EQ(text.find("┼"), std::string::npos) << "seed " << seed << "\n" << text;
    }
  }
}

TEST(Draw, EdgeFromAboveShowsTeeAndArrow) {
  Graph g;
  g.edge("a", "b");
  auto r = draw(g, false);
  ASSERT_TRUE(r);
  EXPECT_NE(r->lines[2].find("┬"), std::string::npos);
  EXPECT_NE(r->lines[4].find("▼"), std::string::npos);
  EXPECT_EQ(r->lines[5], "┌───┐");
}

TEST(Draw, CroppedCutsAndDropsEmptyEdges) {
  Drawing d{{"", std::string(30, 'x') + "  ", "ab   ", ""}, 32};
  auto lines = d.cropped(20);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(20, 'x'));
  EXPECT_EQ(lines[1], "ab   ");
  Drawing spaces{{"   x" + std::string(20, ' ') + "y", "z"}, 25};
  EXPECT_EQ(spaces.cropped(3), std::vector<std::string>{"z"});
}

// In a crowd of labelled edges, each label keeps its words whole and stands
// beside its own line (over it, or within two cells of it), and no other
// edge runs through its cells: where nothing fits between the neighbouring
// lines, the gap is widened (the boxes of the layer below stretched when
// the neighbours enter the same box).
TEST(Layout, CrowdedEdgeLabelsStandWholeBesideTheirOwnLines) {
  struct Case {
    const char* name;
    std::size_t label_width;
    std::vector<std::array<const char*, 3>> edges;  // source, target, label ("" for none)
  } cases[] = {
      {"fan", graph::DEFAULT_LABEL_WIDTH,
       {{"a", "b", "In_QuickSort top"}, {"a", "c", "S(b)"}, {"a", "d", "partition step"}, {"a", "e", "S(b)"},
        {"a", "f", "In_QuickSort"}, {"b", "c", ""}, {"c", "d", ""}, {"d", "e", ""}}},
      {"into one box", 0,
       {{"a", "x", "In_QuickSort top ||"}, {"b", "x", "S(b)"}, {"c", "x", "partition"}, {"a", "y", "S(b)"},
        {"b", "y", "In_QuickSort"}, {"c", "y", ""}, {"d", "x", "S(b)"}}},
      {"states", graph::DEFAULT_LABEL_WIDTH,
       {{"s0", "s1", "S(b)"}, {"s0", "s2", "S(a)"}, {"s1", "s3", "S(b)"}, {"s2", "s3", "S(b)"}, {"s0", "s3", "S(b)"},
        {"s1", "s2", "S(a)"}, {"s2", "s4", "S(b)"}, {"s3", "s4", "S(a)"}, {"s1", "s4", "S(b)"}, {"s4", "s1", "S(b)"}}},
  };
  auto words = [](std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : std::string(text) + " ") {
      if (ch == ' ' || ch == '\n') {
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    Graph g;
    g.set_label_width(c.label_width);
    std::vector<std::string> labels;
    for (const auto& [from, to, label] : c.edges) {
      g.edge(from, to);
      if (*label) g.label(label);
      labels.emplace_back(label);
    }
    auto geo = layout(g, false);
    ASSERT_TRUE(geo) << c.name;
    ASSERT_EQ(geo->edges.size(), labels.size()) << c.name;
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const EdgeGeo& edge = geo->edges[k];
      if (labels[k].empty()) continue;
      ASSERT_TRUE(edge.label) << c.name << ": " << labels[k];
      // The same words, each on one line.
      EXPECT_EQ(words(*edge.label), words(labels[k])) << c.name << ": " << *edge.label;
      const auto [w, h] = text_size(*edge.label);
      const std::int64_t x0 = edge.label_x, x1 = edge.label_x + static_cast<std::int64_t>(w) - 1;
      const std::int64_t y0 = edge.label_y, y1 = edge.label_y + static_cast<std::int64_t>(h) - 1;
      // Its own line runs down into the target at the last point's column.
      const std::int64_t own = edge.points.back().first;
      EXPECT_TRUE(own >= x0 - 2 && own <= x1 + 2)
          << c.name << ": " << labels[k] << " at " << x0 << ".." << x1 << ", its line at " << own;
      for (std::size_t j = 0; j < geo->edges.size(); ++j) {
        if (j == k) continue;
        const auto& points = geo->edges[j].points;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
          const auto [ax, ay] = points[i];
          const auto [bx, by] = points[i + 1];
          const bool meets = std::max(ax, bx) >= x0 && std::min(ax, bx) <= x1 && std::max(ay, by) >= y0 &&
                             std::min(ay, by) <= y1;
          EXPECT_FALSE(meets) << c.name << ": " << labels[k] << " is crossed by the edge of " << labels[j];
        }
      }
    }
  }
}

TEST(Draw, TextSizeAndEdgeText) {
  using Size = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(text_size(""), Size(1, 1));
  EXPECT_EQ(text_size("ab\n宽宽宽"), Size(6, 2));
  EXPECT_EQ(edge_text("a\nb"), "a b");
}

}  // namespace
}  // namespace vorn_diagram::layout
