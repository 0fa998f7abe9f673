// vorn_diagram::graph: the one graph every diagram source produces and the
// layered layout draws.
//
// A `Graph` holds nodes (identified by id) and edges (between node indexes) in
// insertion order, and a flow direction. It holds no geometry and checks
// nothing beyond node identity: edge endpoints and size limits are checked when
// the graph is drawn (vorn_diagram/layout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn_diagram::graph {

// Flow of the layers. TD and BT are vertical (ranks are rows), LR and RL
// horizontal (ranks are columns); BT and RL mirror TD and LR.
enum class Direction : std::uint8_t { TD, BT, LR, RL };

// Outline of a node's box.
enum class Shape : std::uint8_t {
  Rect, Round, Stadium, Subroutine, Cylinder, Circle, DoubleCircle, Asymmetric,
  Rhombus, Hexagon, Parallelogram, ParallelogramAlt, Trapezoid, TrapezoidAlt,
};
inline constexpr std::size_t SHAPE_COUNT = 14;

enum class Stroke : std::uint8_t { Solid, Thick, Dotted, Invisible };
inline constexpr std::size_t STROKE_COUNT = 4;

// Mark at one end of an edge.
enum class Head : std::uint8_t { None, Arrow, Circle, Cross };
inline constexpr std::size_t HEAD_COUNT = 4;

// The canonical lower-case names ("rect" ... "trapezoid_alt"; "solid" ...;
// "arrow", "circle", "cross", and "" for Head::None) and the upper-case
// direction names "TD", "BT", "LR", "RL".
std::string_view shape_name(Shape shape);
std::string_view stroke_name(Stroke stroke);
std::string_view head_name(Head head);
std::string_view direction_name(Direction direction);

// The value whose canonical name is exactly `name` (lower case; "none" gives
// Head::None, "td" and "tb" give TD), or nothing.
std::optional<Shape> shape_named(std::string_view name);
std::optional<Stroke> stroke_named(std::string_view name);
std::optional<Head> head_named(std::string_view name);
std::optional<Direction> direction_named(std::string_view name);

// Emphasis of a label's characters: bold, italic, or both (BOLD | ITALIC).
inline constexpr std::uint8_t BOLD = 1, ITALIC = 2;

struct Node {
  std::string id;
  // Drawn in the node's box; "\n" separates lines; may be empty.
  std::string label;
  Shape shape = Shape::Rect;
  // Per visible character of the label (a code point other than a space, a
  // tab or a line feed), in order: its emphasis; empty when it has none.
  std::vector<std::uint8_t> emphasis = {};

  bool operator==(const Node&) const = default;
};

struct Edge {
  // Drawn beside the edge; "\n" separates lines.
  std::optional<std::string> label;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  // The fewest ranks the edge spans.
  std::uint64_t min_length = 1;
  Stroke stroke = Stroke::Solid;
  Head start = Head::None;
  Head end = Head::Arrow;
  // As a node's (see Node::emphasis).
  std::vector<std::uint8_t> emphasis = {};

  bool operator==(const Edge&) const = default;
};

// Nodes drawn together in a frame under a title (a Mermaid subgraph, a DOT
// cluster). A group nested in another lists its nodes in both.
struct Group {
  // Written into the top of its frame; may be empty.
  std::string title;
  // How notes name the group when it is drawn without a frame.
  std::string name;
  std::vector<std::size_t> nodes;  // node indexes

  bool operator==(const Group&) const = default;
};

// The width in cells at which node and edge labels wrap by default.
inline constexpr std::size_t DEFAULT_LABEL_WIDTH = 30;

class Graph {
 public:
  explicit Graph(Direction direction = Direction::TD) : direction_(direction) {}

  // Takes both lists as they are; the id index names the first node of each
  // id (later namesakes are still drawn as nodes of their own). Edges are not
  // checked.
  static Graph from_parts(Direction direction, std::vector<Node> nodes, std::vector<Edge> edges);

  Direction direction() const { return direction_; }
  void set_direction(Direction direction) { direction_ = direction; }
  // Node and edge labels wrap at this many cells when drawn, words kept
  // whole; 0 never wraps.
  std::size_t label_width() const { return label_width_; }
  void set_label_width(std::size_t cells) { label_width_ = cells; }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }
  // Framed where the layout can place the group's nodes together; node
  // indexes out of range are ignored.
  const std::vector<Group>& groups() const { return groups_; }
  void set_groups(std::vector<Group> groups) { groups_ = std::move(groups); }

  std::optional<std::size_t> node_index(std::string_view id) const;

  // A node of an existing id gets the new label and shape (its index stays);
  // otherwise the node is appended. Either way it becomes the last item.
  std::size_t add_node(Node node);
  // The index of the node `id`, appending one labelled with the id (rect) when
  // there is none. The last item and edge are untouched.
  std::size_t ensure(std::string_view id);
  // Appends the edge (its endpoints must be node indexes); it becomes the last
  // item and the last edge.
  std::size_t add_edge(Edge edge);

  // Builder steps, chained. `edge` ensures both ids (source first) and adds a
  // solid edge with an arrow at the target. `label` sets the label of the last
  // added item (node or edge); `stroke`, `heads` and `min_length` change the
  // last added edge. With nothing to change they do nothing.
  Graph& edge(std::string_view source, std::string_view target);
  Graph& label(std::string text);
  Graph& stroke(Stroke stroke);
  Graph& heads(Head start, Head end);
  Graph& min_length(std::uint64_t length);

 private:
  enum class Last : std::uint8_t { None, Node, Edge };

  Direction direction_;
  std::size_t label_width_ = DEFAULT_LABEL_WIDTH;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
  Last last_kind_ = Last::None;
  std::size_t last_index_ = 0;
  std::optional<std::size_t> last_edge_;
};

}  // namespace vorn_diagram::graph
