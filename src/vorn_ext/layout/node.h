#pragma once
// vorn_ext::layout::node: a tree of regions laid out by constraints. A leaf
// holds any renderable; a split places its children side by side
// (horizontal) or stacked (vertical). Every node's output fills exactly the
// area it is given, line for line and cell for cell.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/layout/constraints.h"
#include "vorn_ext/layout/overflow.h"

namespace vorn_ext::layout::node {

using constraints::Constraint;
using constraints::ConstraintError;
using overflow::OverflowPolicy;

enum class Axis { Horizontal, Vertical };
// The two measured sizes of a node.
enum class Extent { Width, Height };
enum class Align { Start, Center, End };

class LayoutNode final : public vorn::Renderable {
 public:
  // A leaf drawing `renderable`.
  explicit LayoutNode(std::shared_ptr<const vorn::Renderable> renderable)
      : leaf_(std::move(renderable)) {}
  // A split of `children` along `axis`.
  static LayoutNode split(Axis axis, std::vector<LayoutNode> children);

  Constraint width;
  Constraint height;
  bool content_width = false;
  bool content_height = false;
  Align align_horizontal = Align::Start;
  Align align_vertical = Align::Start;
  OverflowPolicy overflow = OverflowPolicy::Fold;

  bool is_leaf() const { return leaf_ != nullptr; }
  Axis axis() const { return axis_; }
  const std::vector<LayoutNode>& children() const { return children_; }

  // The first invalid constraint: own width, own height, then the children
  // depth first.
  std::optional<ConstraintError> validate() const;
  // Exactly the available height (options' height, else the console's) in
  // lines, each exactly the options' max_width wide; none when either is 0.
  vorn::Lines block(const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  // The natural size along `extent`, replaced by a preferred size and kept
  // within the constraint's bounds.
  std::size_t intrinsic(Extent extent, const vorn::Console& console,
                        const vorn::ConsoleOptions& options) const;

  // Nothing when validate fails; else the lines of block joined by newlines.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  // Natural sizes already measured during one block or intrinsic call.
  struct Measured;

  LayoutNode() = default;
  // The constraint along `extent`, content-sized when asked.
  Constraint sized(Extent extent, const vorn::Console& console,
                   const vorn::ConsoleOptions& options, Measured& measured) const;
  std::size_t intrinsic(Extent extent, const vorn::Console& console,
                        const vorn::ConsoleOptions& options, Measured& measured) const;
  std::size_t measure_intrinsic(Extent extent, const vorn::Console& console,
                                const vorn::ConsoleOptions& options, Measured& measured) const;
  vorn::Lines block(const vorn::Console& console, const vorn::ConsoleOptions& options,
                    Measured& measured) const;
  vorn::Lines slot_lines(const vorn::Console& console, const vorn::ConsoleOptions& slot,
                         std::size_t slot_width, std::size_t slot_height,
                         Measured& measured) const;

  std::shared_ptr<const vorn::Renderable> leaf_;
  Axis axis_ = Axis::Horizontal;
  std::vector<LayoutNode> children_;
};

}  // namespace vorn_ext::layout::node
