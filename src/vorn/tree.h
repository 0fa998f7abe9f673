// vorn::tree: a hierarchy drawn with guide lines.
//
// Each node shows a label (a table Cell: markup, text or any renderable); its
// children are drawn below it, one level in, joined by guides ("├── ",
// "└── ", "│   "). Rendering, measuring and destroying walk the tree with
// explicit work lists, so a tree of any depth never exhausts the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/table.h"

namespace vorn {

class Tree final : public Renderable {
 public:
  // A node with the label, no children, style "tree" and guide style
  // "tree.line".
  explicit Tree(Cell label) : label(std::move(label)) {}
  static Tree create(Cell label) { return Tree(std::move(label)); }

  Tree(Tree&& other) noexcept = default;
  Tree& operator=(Tree&& other) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  // Frees the whole subtree without recursion.
  ~Tree() override;

  // Appends a child with this node's style and guide style and returns it.
  Tree& add(Cell child_label);
  // Appends an existing tree (moved in) and returns it.
  Tree& add_tree(Tree tree);

  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // Widest label (minimum and maximum) plus 4 cells per level, over the
  // expanded part of the tree.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  Cell label;
  std::vector<Tree> children;
  StyleType style = StyleType("tree");
  StyleType guide_style = StyleType("tree.line");
  bool expanded = true;
  // Read on the rendered root only.
  bool highlight = false;
  bool hide_root = false;

 private:
  void free_children() noexcept;
};

namespace tree {

using vorn::Tree;

// Draws one node's label during a render: markup through render_str with the
// highlight flag, text as text, a renderable as itself; the node style laid
// under everything unless it is the null style.
class Label final : public Renderable {
 public:
  Label(const Tree& node, const Style& style, bool highlight)
      : node_(&node), style_(&style), highlight_(highlight) {}
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

 private:
  const Tree* node_;
  const Style* style_;
  bool highlight_;
};

}  // namespace tree

}  // namespace vorn
