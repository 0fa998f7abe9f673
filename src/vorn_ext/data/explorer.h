// vorn_ext::data::explorer: a document as a width-aware tree (one line per
// node, with guides, labels, typed values, summaries of containers that are
// not opened, cut strings, marks, comments and paths), or as a table.
//
// Every text taken from the document (keys, values, anchors, comments, the
// root label) is shown inert: never read as markup, control characters
// escaped. Lines are built with an explicit work stack; children beyond
// `max_length` and children of containers that are not opened are never
// visited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/protocol.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::data::explorer {

enum class ExplorerView : std::uint8_t { Tree, Table };

// One output line of the tree: the text (without guides), the guide text in
// front of it, and the cells the line needs at least beyond its prefix.
struct Line {
  vorn::Text text;
  std::string prefix;
  std::size_t min_width = 1;
};

// The pairs of a map that is never built, listed afresh each time they are
// asked for: a view of many nodes of another document that holds nothing for
// each pair.
class Pairs {
 public:
  virtual ~Pairs() = default;
  virtual std::size_t size() const = 0;
  // Hands the pairs to `visit` in order while it returns true.
  virtual void each(const std::function<bool(const std::string& key, const Node& node)>& visit) const = 0;
};

class Explorer final : public vorn::Renderable {
 public:
  // Owns a copy of the document.
  explicit Explorer(Node data);
  // Borrows a document that outlives the explorer (and its copies).
  explicit Explorer(const Node* data);
  // Shows the pairs as a map without metadata holding them; data() is then
  // an empty map.
  explicit Explorer(std::shared_ptr<const Pairs> pairs);

  std::optional<std::size_t> max_depth;
  std::optional<std::size_t> max_length;
  std::optional<std::size_t> max_string;
  bool show_paths = false;
  bool show_types = false;
  std::unordered_set<Path, PathHash> folded;
  std::unordered_map<Path, vorn::Style, PathHash> highlighted;
  std::optional<std::string> root_label;
  ExplorerView view = ExplorerView::Tree;

  // Builder steps.
  Explorer& fold(Path path);
  // Replaces an earlier style of the same path.
  Explorer& highlight(Path path, vorn::Style style);

  const Node& data() const { return *data_; }

  // The tree's lines for an output `width` in cells.
  std::vector<Line> tree_lines(const vorn::Console& console, std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The tree a line at a time, each handed on as it is made.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  // One line of the tree as the walk makes it (explorer.cpp).
  struct Drawn;
  // Makes the tree's lines for an output `width` in cells in order, handing
  // each to `visit` (which may move from it) before the next is made. With
  // `pieces`, a line that is only its label and value, fitting its room, comes
  // as those pieces rather than as a Text. When `measuring`, a line's path is
  // counted in its cells, not written.
  void walk_tree(const vorn::Console& console, std::size_t width, bool pieces, bool measuring,
                 const std::function<void(Drawn&)>& visit) const;
  // The table view, a line at a time.
  void render_table(const vorn::Console& console, const vorn::ConsoleOptions& options, vorn::SegmentSink& sink) const;

  std::shared_ptr<const Node> owned_;
  const Node* data_;
  std::shared_ptr<const Pairs> pairs_;
};

// `text` JSON-quoted (quote_str), cut to at most `max_chars` characters and to
// at most `max_cells` cells, a cut shown as "…" inside the closing quote; an
// escape is never broken.
std::string fit_quoted(std::string_view text, std::optional<std::size_t> max_chars,
                       std::optional<std::size_t> max_cells);

}  // namespace vorn_ext::data::explorer
