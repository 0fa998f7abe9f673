#pragma once
// vorn_ext::qa::fuzz nodes: the plain-value descriptions of the renderables
// the fuzzer generates (text, tables, panels, paddings, alignments, columns
// and trees), what each needs to fit, and the engine renderable each builds.
//
// Nodes are values: copying one copies its whole subtree, and two nodes are
// equal when they are the same variant with equal fields, recursively.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/justify.h"

namespace vorn {
class Renderable;
}  // namespace vorn

namespace vorn_ext::qa::fuzz {

// The generator's word and style tables, in draw order.
std::span<const std::string_view> short_words();  // 12 entries
std::span<const std::string_view> text_words();   // 34 entries
std::span<const std::string_view> chunk_styles(); // 10 entries
std::span<const std::string_view> box_names();    // 8 entries
std::span<const std::string_view> alignments();   // "left", "center", "right"

// The kinds the generator chooses from, in draw order; the first four are
// leaves.
enum class NodeKind { Text, Table, Columns, Tree, Panel, Padding, Align };
bool is_leaf(NodeKind kind);

// One run of a text node: words and an optional style definition.
struct Chunk {
  std::string text;
  std::optional<std::string> style;
  bool operator==(const Chunk&) const = default;
};

struct TextNode {
  std::vector<Chunk> chunks;
  bool no_wrap = false;
  vorn::Justify justify = vorn::Justify::Default;
  std::optional<vorn::Overflow> overflow;

  // Each chunk's text markup-escaped, inside "[{style}]...[/]" when it has a
  // style (the style itself is not escaped).
  std::string markup() const;
  bool operator==(const TextNode&) const = default;
};

struct ColumnSpec {
  std::string header;
  vorn::Justify justify = vorn::Justify::Left;
  vorn::Overflow overflow = vorn::Overflow::Ellipsis;
  bool no_wrap = false;
  std::optional<std::size_t> min_width;
  std::optional<std::size_t> max_width;

  // The plain column of `header`: left, ellipsis, wrapping, no width limits.
  static ColumnSpec plain(std::string header);
  bool operator==(const ColumnSpec&) const = default;
};

struct TableNode {
  std::vector<ColumnSpec> columns;
  std::vector<std::vector<std::string>> rows;
  std::string box_name = "HEAVY_HEAD";
  bool show_header = true;
  bool show_lines = false;
  bool expand = false;
  bool operator==(const TableNode&) const = default;
};

struct TreeNode {
  std::string label;
  std::vector<TreeNode> children;
  bool operator==(const TreeNode&) const = default;
};

struct ColumnsNode {
  std::vector<std::string> items;
  bool operator==(const ColumnsNode&) const = default;
};

struct Node;

// An owned child node with value semantics (copied deeply, compared by value).
// A box that was moved from holds nothing until it is assigned again.
class NodeBox {
 public:
  explicit NodeBox(Node node);
  NodeBox(const NodeBox& other);
  NodeBox(NodeBox&& other) noexcept;
  NodeBox& operator=(const NodeBox& other);
  NodeBox& operator=(NodeBox&& other) noexcept;
  ~NodeBox();

  const Node& operator*() const { return *node_; }
  Node& operator*() { return *node_; }
  const Node* operator->() const { return node_.get(); }
  Node* operator->() { return node_.get(); }
  bool operator==(const NodeBox& other) const;

 private:
  std::unique_ptr<Node> node_;
};

struct PanelNode {
  std::optional<std::string> title;
  NodeBox child;
  bool operator==(const PanelNode&) const = default;
};

struct PaddingNode {
  NodeBox child;
  std::size_t top = 0;
  std::size_t right = 0;
  std::size_t bottom = 0;
  std::size_t left = 0;
  bool operator==(const PaddingNode&) const = default;
};

struct AlignNode {
  std::string align = "left";  // "left", "center" or "right"
  NodeBox child;
  bool operator==(const AlignNode&) const = default;
};

struct Node {
  using Value =
      std::variant<TextNode, TableNode, PanelNode, PaddingNode, AlignNode, ColumnsNode, TreeNode>;
  Value value;

  // An empty text node.
  Node() = default;
  Node(TextNode n) : value(std::move(n)) {}
  Node(TableNode n) : value(std::move(n)) {}
  Node(PanelNode n) : value(std::move(n)) {}
  Node(PaddingNode n) : value(std::move(n)) {}
  Node(AlignNode n) : value(std::move(n)) {}
  Node(ColumnsNode n) : value(std::move(n)) {}
  Node(TreeNode n) : value(std::move(n)) {}

  NodeKind kind() const;

  // The engine renderable the node describes. Text parses its markup (its
  // markup text taken literally when that fails); tables take plain-text
  // headers and cells; an unknown box name gives HEAVY_HEAD and an unknown
  // alignment left.
  std::unique_ptr<vorn::Renderable> build() const;
  // The narrowest width the node is required to fit: below it overflow is
  // excused.
  std::size_t floor() const;
  // Whether the node may draw wider than its width by design (a text or a
  // table column that ignores overflow, a column with a minimum width).
  bool allows_overflow() const;
  // Whether any text of the node holds a tab (a panel title is not looked at).
  bool has_tabs() const;

  bool operator==(const Node&) const = default;
};

// The largest cell width of one character of `text`; 1 when that is 0 or the
// text is empty.
std::size_t glyph(std::string_view text);
// The largest glyph over all labels of a tree, at any depth.
std::size_t tree_floor(const TreeNode& tree);
// Whether any label of the tree, at any depth, holds a tab.
bool tree_tabs(const TreeNode& tree);

}  // namespace vorn_ext::qa::fuzz
