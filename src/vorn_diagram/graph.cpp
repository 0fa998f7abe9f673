/*
 * Converts the graph enums to and from their names, and builds graphs either from ready lists or
 * step by step. Nodes and edges are only appended, so an index once handed out stays valid, and
 * edges refer to nodes by such indexes. An id index kept beside the node list resolves names. The
 * builder steps share a record of the last item and the last edge, so their effect depends on call
 * order.
 */
#include "vorn_diagram/graph.h"

#include <array>
#include <utility>

namespace vorn_diagram::graph {

namespace {

// Indexed by the enum's numeric value, so the order must match the declaration of Shape; the
// tables below follow the same rule for their enums.
constexpr std::array<std::string_view, SHAPE_COUNT> SHAPE_NAMES = {
    "rect",     "round",   "stadium",       "subroutine",        "cylinder",
    "circle",   "double_circle", "asymmetric", "rhombus",        "hexagon",
    "parallelogram", "parallelogram_alt", "trapezoid", "trapezoid_alt"};
constexpr std::array<std::string_view, STROKE_COUNT> STROKE_NAMES = {"solid", "thick", "dotted",
                                                                     "invisible"};
constexpr std::array<std::string_view, HEAD_COUNT> HEAD_NAMES = {"", "arrow", "circle", "cross"};
constexpr std::array<std::string_view, 4> DIRECTION_NAMES = {"TD", "BT", "LR", "RL"};

template <typename E, std::size_t N>
std::optional<E> named_in(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    // The blank entry for Head::None is skipped, so an empty name gives nothing instead of
    // matching index 0.
    if (!names[i].empty() && names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view shape_name(Shape shape) { return SHAPE_NAMES[static_cast<std::size_t>(shape)]; }
std::string_view stroke_name(Stroke stroke) { return STROKE_NAMES[static_cast<std::size_t>(stroke)]; }
std::string_view head_name(Head head) { return HEAD_NAMES[static_cast<std::size_t>(head)]; }
std::string_view direction_name(Direction direction) {
  return DIRECTION_NAMES[static_cast<std::size_t>(direction)];
}

std::optional<Shape> shape_named(std::string_view name) { return named_in<Shape>(SHAPE_NAMES, name); }
std::optional<Stroke> stroke_named(std::string_view name) { return named_in<Stroke>(STROKE_NAMES, name); }
std::optional<Head> head_named(std::string_view name) {
  if (name == "none") return Head::None;
  return named_in<Head>(HEAD_NAMES, name);
}
// Takes lower case only, so the "TD" that direction_name returns is not accepted here.
std::optional<Direction> direction_named(std::string_view name) {
  if (name == "td" || name == "tb") return Direction::TD;
  if (name == "bt") return Direction::BT;
  if (name == "lr") return Direction::LR;
  if (name == "rl") return Direction::RL;
  return std::nullopt;
}

Graph Graph::from_parts(Direction direction, std::vector<Node> nodes, std::vector<Edge> edges) {
  Graph g(direction);
  g.nodes_ = std::move(nodes);
  g.edges_ = std::move(edges);
  g.index_.reserve(g.nodes_.size());
  // try_emplace keeps an existing key: ids a, b, a index a at 0 and b at 1, and node 2 is reached
  // only by its position.
  for (std::size_t i = 0; i < g.nodes_.size(); ++i) g.index_.try_emplace(g.nodes_[i].id, i);
  return g;
}

std::optional<std::size_t> Graph::node_index(std::string_view id) const {
  auto it = index_.find(std::string(id));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::size_t Graph::add_node(Node node) {
  std::size_t at;
  if (auto it = index_.find(node.id); it != index_.end()) {
    at = it->second;
    nodes_[at].label = std::move(node.label);
    nodes_[at].shape = node.shape;
  } else {
    at = nodes_.size();
    // The id is copied into the index before the next line moves the node away.
    index_.emplace(node.id, at);
    nodes_.push_back(std::move(node));
  }
  last_kind_ = Last::Node;
  last_index_ = at;
  return at;
}

std::size_t Graph::ensure(std::string_view id) {
  if (auto found = node_index(id)) return *found;
  const std::size_t at = nodes_.size();
  nodes_.push_back(Node{std::string(id), std::string(id), Shape::Rect});
  index_.emplace(std::string(id), at);
  return at;
}

std::size_t Graph::add_edge(Edge edge) {
  const std::size_t at = edges_.size();
  edges_.push_back(std::move(edge));
  last_kind_ = Last::Edge;
  last_index_ = at;
  // Kept apart from the last item: after an edge and then add_node, label changes the node while
  // stroke still changes the edge.
  last_edge_ = at;
  return at;
}

Graph& Graph::edge(std::string_view source, std::string_view target) {
  Edge e;
  // On an empty graph, edge("a", "b") creates nodes 0 and 1 in this order; equal ids give a
  // self-loop on one node.
  e.source = ensure(source);
  e.target = ensure(target);
  add_edge(std::move(e));
  return *this;
}

Graph& Graph::label(std::string text) {
  if (last_kind_ == Last::Node) {
    nodes_[last_index_].label = std::move(text);
  } else if (last_kind_ == Last::Edge) {
    edges_[last_index_].label = std::move(text);
  }
  return *this;
}

Graph& Graph::stroke(Stroke stroke) {
  if (last_edge_) edges_[*last_edge_].stroke = stroke;
  return *this;
}

Graph& Graph::heads(Head start, Head end) {
  if (last_edge_) {
    edges_[*last_edge_].start = start;
    edges_[*last_edge_].end = end;
  }
  return *this;
}

Graph& Graph::min_length(std::uint64_t length) {
  // Stored unclamped; the layout raises 0 to 1 and caps it at MAX_EDGE_LENGTH.
  if (last_edge_) edges_[*last_edge_].min_length = length;
  return *this;
}

}  // namespace vorn_diagram::graph
