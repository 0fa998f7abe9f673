// vorn_diagram::layout: the layered layout of a graph on a character grid, its
// painting with box-drawing or ASCII characters, and `draw`, the one entry
// point that checks a graph's limits and turns it into lines of text.
//
// `draw` refuses malformed or oversized graphs with a `DrawError`: more than
// 2000 edges, 5000 nodes, 5000 rank positions (nodes plus the ranks long edges
// cross) or 2,000,000 canvas cells, and edges naming missing nodes. Within the
// limits its time and memory are bounded for any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_diagram/graph.h"

namespace vorn_diagram::layout {

inline constexpr std::size_t MAX_EDGES = 2000;
inline constexpr std::size_t MAX_NODES = 5000;
inline constexpr std::size_t MAX_RANK_POSITIONS = 5000;
inline constexpr std::size_t MAX_CELLS = 2'000'000;
// The largest min_length the layout honours.
inline constexpr std::uint64_t MAX_EDGE_LENGTH = 10;

// Why a graph cannot be drawn; the message is its whole display form.
struct DrawError {
  std::string message;
  // An edge names a node the graph does not have (a malformed graph, not a
  // large one).
  bool missing_node = false;

  // The message behind "cannot draw: " for a missing node, else behind "too
  // large to draw: ".
  std::string described() const;

  bool operator==(const DrawError&) const = default;
};

// A node's box in screen cells: columns x..x+w-1, rows y..y+h-1.
struct NodeBox {
  std::size_t node = 0;
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};

struct EdgeGeo {
  // Corners of an orthogonal polyline from the upper endpoint's border to the
  // lower one's; no two consecutive points are equal.
  std::vector<std::pair<std::int64_t, std::int64_t>> points;
  // One-line label and the cell of its first character.
  std::optional<std::string> label;
  // The emphasis of the label's visible characters (graph::Edge::emphasis).
  std::vector<std::uint8_t> emphasis;
  std::int64_t label_x = 0, label_y = 0;
  graph::Stroke stroke = graph::Stroke::Solid;
  graph::Head head_first = graph::Head::None;
  graph::Head head_last = graph::Head::None;
};

// The self-loops of one node, drawn as one line of marks beside its box, each
// mark followed by its loop's label: "↻ retry ↻" ("@" in ASCII); a label
// wrapped at the label width continues on the rows below its first. The layout
// keeps the cells of that line free: in a vertical layout they follow the
// box's right side on its middle row, in a horizontal one they stand on the
// row under the box, centred under it when it is wider than they are.
struct LoopGeo {
  std::size_t node = 0;
  std::int64_t x = 0, y = 0;  // the cell of the first mark
  // One entry per visible self-loop, in edge order: its label (lines
  // separated by "\n"), or empty.
  std::vector<std::string> labels;
  // Written from right to left ("retry ↻", each label before its
  // mark), as right-to-left drawings place it, so that the first mark stays
  // beside the box.
  bool leftward = false;

  // The cell width of the line: a mark per loop, one space before each
  // label and between loops.
  std::int64_t width() const;
  // The rows of the longest label (1 without labels).
  std::int64_t height() const;
};

// The frame of a group: a box-drawing rectangle around its nodes (columns
// x..x+w-1, rows y..y+h-1), its title written into the top border from
// title_x, one space on either side.
struct FrameGeo {
  std::size_t group = 0;
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  std::string title;
  std::int64_t title_x = 0;
};

struct Geometry {
  std::vector<NodeBox> boxes;  // one per node, in node order
  std::vector<EdgeGeo> edges;  // one per edge that is not a self-loop, in edge order
  std::vector<LoopGeo> loops;  // one per node with visible self-loops, in node order
  std::vector<FrameGeo> frames;  // the groups that could be framed, in group order
};

// Cells [start, end) of a line drawn in bold and/or italic (graph::BOLD,
// graph::ITALIC).
struct StyleRun {
  std::size_t line = 0, start = 0, end = 0;
  std::uint8_t style = 0;

  bool operator==(const StyleRun&) const = default;
};

// Lines of text (no trailing white space) and the widest line in cells.
struct Drawing {
  std::vector<std::string> lines;
  std::size_t width = 0;
  // The emphasised label characters, by line and cell, in order.
  std::vector<StyleRun> styled = {};
  // The groups drawn without a frame (their nodes not placed together, or
  // their frame would cross another box, frame or edge), in group order.
  std::vector<std::size_t> unframed = {};

  // The lines cut to at most `width` cells (then stripped of trailing white
  // space), without empty lines at the end or the start (their number at the
  // start in `lead`).
  std::vector<std::string> cropped(std::size_t width, std::size_t* lead = nullptr) const;
};

using DrawResult = vorn::Result<Drawing, DrawError>;

// (largest cell width of a "\n"-separated line, at least 1; number of lines).
std::pair<std::size_t, std::size_t> text_size(std::string_view text);
// The one-line form of an edge label: its lines joined by one space.
std::string edge_text(std::string_view text);
// Tabs as one space, line feeds kept, other C0 and C1 controls removed.
std::string printable(std::string_view text);
// Each "\n"-separated line of `text` wrapped at `width` cells at spaces, words
// kept whole (a word wider than `width` stands on a line of its own, or is
// cut into pieces of `width` cells when `cut_words`); 0 keeps the text.
std::string wrap_text(std::string_view text, std::size_t width, bool cut_words = false);

// The layered layout of `graph` (labels already printable) in the abstract
// frame; `horizontal` for LR and RL. Edge labels wrap at the graph's label
// width, and an edge label that finds no room beside its own line stands on
// it, wrapped to the cells between the neighbouring lines, never over them. Fails only when the ranks need more than
// MAX_RANK_POSITIONS positions. The same graph always gives the same geometry.
vorn::Result<Geometry, DrawError> layout(const graph::Graph& graph, bool horizontal);

// Paints `geometry` (inside a width x height canvas) with the graph's nodes.
Drawing render(const Geometry& geometry, const std::vector<graph::Node>& nodes, bool ascii,
               std::size_t width, std::size_t height);

// The groups of a graph that the layout can frame at most.
inline constexpr std::size_t MAX_FRAMES = 256;

// Checks the limits, wraps node labels at the graph's label width, lays the
// graph out in its direction and paints it, each group in a frame where its
// nodes stand together.
DrawResult draw(const graph::Graph& graph, bool ascii);

// "{what} are drawn without their frames: {name} ({ids}); …" naming the
// drawing's unframed groups with their nodes, or nothing when every group has
// its frame.
std::optional<std::string> unframed_note(const graph::Graph& graph, const Drawing& drawing, std::string_view what);

namespace detail {
// Crossings between adjacent layers: `layers` lists vertices by position,
// `successors` each vertex's lower neighbours (one entry per layer edge),
// `positions` each vertex's index in its layer.
std::uint64_t crossings(const std::vector<std::vector<std::size_t>>& layers,
                        const std::vector<std::vector<std::size_t>>& successors,
                        const std::vector<std::size_t>& positions);
}  // namespace detail

}  // namespace vorn_diagram::layout
