/*
 * Lays out a tree of boxes as lines of styled segments, settling a node's width before its height
 * because the height of content depends on the width it is drawn at. block() takes an area from
 * the options, solves both sizes, fills that slot through slot_lines() and pads the result out to
 * the whole area. slot_lines() renders a leaf, or divides the slot among the children and calls
 * block() on each. Sizes taken from content come from intrinsic(), with one Measured table passed
 * down the whole recursion. vorn_render() validates the tree before any of this.
 */
#include "vorn_ext/layout/node.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "vorn/console.h"

namespace vorn_ext::layout::node {
namespace {

using vorn::Line;
using vorn::Lines;
using vorn::Segment;

Line blank(std::size_t width) { return Line{Segment(std::string(width, ' '))}; }

// Cells placed before the content. An odd slack leaves the extra cell after it: 5 centred gives 2
// before and 3 after.
std::size_t lead(Align align, std::size_t slack) {
  switch (align) {
    case Align::Start: return 0;
    case Align::Center: return slack / 2;
    case Align::End: return slack;
  }
  return 0;
}

// `line` between a left padding and a right padding that fill `width` cells.
Line pad_line(Line line, std::size_t width, Align align) {
  const std::size_t length = vorn::line_cell_length(line);
  // A line already wider than width gets no padding and keeps its length, so callers that need an
  // exact width must crop first.
  const std::size_t slack = width > length ? width - length : 0;
  const std::size_t left = lead(align, slack);
  Line out;
  if (left > 0) out.emplace_back(std::string(left, ' '));
  for (Segment& s : line) out.push_back(std::move(s));
  if (slack - left > 0) out.emplace_back(std::string(slack - left, ' '));
  return out;
}

// `lines` placed in `height` rows of `width` cells by `align`.
Lines place_rows(Lines lines, std::size_t width, std::size_t height, Align align) {
  // Rows beyond height are dropped from the end, which also keeps height - n from going below
  // zero.
  const std::size_t n = std::min(lines.size(), height);
  const std::size_t top = lead(align, height - n);
  Lines out;
  out.reserve(height);
  for (std::size_t i = 0; i < top; ++i) out.push_back(blank(width));
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::move(lines[i]));
  while (out.size() < height) out.push_back(blank(width));
  return out;
}

// Turns off the renderable's own wrapping and overflow handling, so that the node's overflow
// policy, applied afterwards by fit_segments(), decides how long lines are treated.
vorn::ConsoleOptions unwrapped(vorn::ConsoleOptions options) {
  options.no_wrap = true;
  options.overflow = vorn::Overflow::Ignore;
  return options;
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

// Applies a constraint to a single slot; nothing is returned when the constraint is invalid.
std::optional<std::size_t> allocate_one(std::size_t total, const Constraint& c) {
  auto a = constraints::allocate(total, std::span<const Constraint>(&c, 1));
  if (!a) return std::nullopt;
  return a->sizes[0];
}

}  // namespace

// Every split measures its children's content and then lays each child out,
// which measures the child's own content again: without keeping the sizes, a
// node's natural size was worked out once for every node above it (for
// every level again below a horizontal split). Within one call the options
// differ only in their width and height fields, so those and the node name
// a measurement.
struct LayoutNode::Measured {
  // Nodes are identified by address, so entries hold only while the tree is neither moved nor
  // changed. The overloads that take no Measured start a fresh table for each call.
  struct Key {
    const LayoutNode* node;
    Extent extent;
    std::size_t min_width, max_width, max_height;
    std::optional<std::size_t> height;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<const void*>()(k.node);
      // The height is shifted by one so that an absent height and a height of 0 hash differently.
      for (std::size_t v : {static_cast<std::size_t>(k.extent), k.min_width, k.max_width,
                            k.max_height, k.height ? *k.height + 1 : 0}) {
        h = h * 1000003u ^ std::hash<std::size_t>()(v);
      }
      return h;
    }
  };
  std::unordered_map<Key, std::size_t, Hash> sizes;
};

LayoutNode LayoutNode::split(Axis axis, std::vector<LayoutNode> children) {
  LayoutNode node;
  node.axis_ = axis;
  node.children_ = std::move(children);
  return node;
}

// Checks the node's width, then its height, then its children depth first, and stops at the first
// error.
std::optional<ConstraintError> LayoutNode::validate() const {
  if (auto e = constraints::check(width)) return e;
  if (auto e = constraints::check(height)) return e;
  for (const LayoutNode& child : children_) {
    if (auto e = child.validate()) return e;
  }
  return std::nullopt;
}

Constraint LayoutNode::sized(Extent extent, const vorn::Console& console,
                             const vorn::ConsoleOptions& options, Measured& measured) const {
  const bool content = extent == Extent::Width ? content_width : content_height;
  const Constraint& c = extent == Extent::Width ? width : height;
  if (!content) return c;
  // A content-sized extent becomes a rigid slot: the measured size is the preferred one, so flex
  // must be 0 to pass check(). The minimum and maximum are kept, and measure_intrinsic() has
  // already clamped the size to them.
  return Constraint{c.min, c.max, intrinsic(extent, console, options, measured), 0};
}

std::size_t LayoutNode::intrinsic(Extent extent, const vorn::Console& console,
                                  const vorn::ConsoleOptions& options) const {
  Measured measured;
  return intrinsic(extent, console, options, measured);
}

std::size_t LayoutNode::intrinsic(Extent extent, const vorn::Console& console,
                                  const vorn::ConsoleOptions& options, Measured& measured) const {
  const Measured::Key key{this,           extent, options.min_width, options.max_width,
                          options.max_height, options.height};
  if (auto found = measured.sizes.find(key); found != measured.sizes.end()) return found->second;
  const std::size_t size = measure_intrinsic(extent, console, options, measured);
  // Stored after measuring, since the measurement recurses and adds its own entries to the same
  // map.
  measured.sizes.emplace(key, size);
  return size;
}

// Along the split's axis the children's sizes add up, and across it the largest counts: widths 3
// and 4 give 7 side by side but 4 when stacked.
std::size_t LayoutNode::measure_intrinsic(Extent extent, const vorn::Console& console,
                                          const vorn::ConsoleOptions& options,
                                          Measured& measured) const {
  std::size_t size = 0;
  if (extent == Extent::Width) {
    if (is_leaf()) {
      size = leaf_->measure(console, options).maximum;
    } else {
      for (const LayoutNode& child : children_) {
        const std::size_t w = child.intrinsic(Extent::Width, console, options, measured);
        size = axis_ == Axis::Horizontal ? saturating_add(size, w) : std::max(size, w);
      }
    }
  } else {
    // A height needs a width to be measured at, so the node's own width is solved first within the
    // width on offer. Measuring a width never asks for a height, so the two do not recurse into
    // each other.
    const std::size_t own =
        allocate_one(options.max_width, sized(Extent::Width, console, options, measured))
            .value_or(0);
    const vorn::ConsoleOptions at = options.update_width(own);
    if (is_leaf()) {
      vorn::ConsoleOptions free = unwrapped(at);
      // With a height still set, the leaf could be rendered to that height instead of showing how
      // many rows its content needs.
      free.height.reset();
      size = overflow::fit_segments(leaf_->vorn_render(console, free), own, overflow).size();
    } else if (axis_ == Axis::Vertical) {
      for (const LayoutNode& child : children_) {
        size = saturating_add(size, child.intrinsic(Extent::Height, console, at, measured));
      }
    } else {
      std::vector<Constraint> widths;
      for (const LayoutNode& child : children_) {
        widths.push_back(child.sized(Extent::Width, console, at, measured));
      }
      // Divides the width as slot_lines() does when drawing, so each child's height is measured at
      // the width it will get. If the allocation fails, the children are measured at width 0.
      auto a = constraints::allocate(own, widths);
      for (std::size_t i = 0; i < children_.size(); ++i) {
        const std::size_t w = a ? a->sizes[i] : 0;
        size = std::max(
            size, children_[i].intrinsic(Extent::Height, console, at.update_width(w), measured));
      }
    }
  }
  const Constraint& c = extent == Extent::Width ? width : height;
  // A preferred size replaces the measured one, and the limits are applied after it.
  if (c.preferred) size = *c.preferred;
  size = std::max(size, c.min);
  if (c.max) size = std::min(size, *c.max);
  return size;
}

Lines LayoutNode::slot_lines(const vorn::Console& console, const vorn::ConsoleOptions& slot,
                             std::size_t sw, std::size_t sh, Measured& measured) const {
  if (is_leaf()) {
    return overflow::fit_segments(leaf_->vorn_render(console, unwrapped(slot)), sw, overflow);
  }
  const bool horizontal = axis_ == Axis::Horizontal;
  const Extent along = horizontal ? Extent::Width : Extent::Height;
  std::vector<Constraint> sizes;
  for (const LayoutNode& child : children_) {
    sizes.push_back(child.sized(along, console, slot, measured));
  }
  auto a = constraints::allocate(horizontal ? sw : sh, sizes);
  // With no valid division the slot stays empty, and block() fills it with blank rows.
  if (!a) return {};
  Lines lines;
  // The rows exist up front because side-by-side children append their segments to the same rows.
  // Each child's block fills its full width on every row, which keeps the next child's column
  // aligned.
  if (horizontal) lines.resize(sh);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const std::size_t size = a->sizes[i];
    if (size == 0) continue;
    Lines child = children_[i].block(
        console, horizontal ? slot.update_dimensions(size, sh) : slot.update_dimensions(sw, size),
        measured);
    if (horizontal) {
      for (std::size_t r = 0; r < lines.size() && r < child.size(); ++r) {
        for (Segment& s : child[r]) lines[r].push_back(std::move(s));
      }
    } else {
      for (Line& line : child) lines.push_back(std::move(line));
    }
  }
  return lines;
}

Lines LayoutNode::block(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  Measured measured;
  return block(console, options, measured);
}

Lines LayoutNode::block(const vorn::Console& console, const vorn::ConsoleOptions& options,
                        Measured& measured) const {
  const std::size_t aw = options.max_width;
  const std::size_t ah = options.height ? *options.height : console.height();
  if (aw == 0 || ah == 0) return {};
  const std::optional<std::size_t> nw =
      allocate_one(aw, sized(Extent::Width, console, options, measured));
  // Without a usable width nothing is drawn, but the full blank area is still returned so that
  // neighbouring blocks stay in place.
  if (!nw || *nw == 0) return place_rows({}, aw, ah, Align::Start);
  const vorn::ConsoleOptions at_width = options.update_width(*nw);
  // Measured with the options narrowed to the solved width, so this must follow the width step.
  const std::size_t nh =
      allocate_one(ah, sized(Extent::Height, console, at_width, measured)).value_or(0);

  Lines slot;
  if (nh > 0) {
    Lines lines = slot_lines(console, options.update_dimensions(*nw, nh), *nw, nh, measured);
    if (lines.size() > nh) lines.resize(nh);
    for (Line& line : lines) {
      // Cropping comes before padding because pad_line() cannot shorten a line.
      Lines cropped = overflow::fit_segments(line, *nw, OverflowPolicy::Crop);
      line = pad_line(cropped.empty() ? Line() : std::move(cropped.front()), *nw,
                      align_horizontal);
    }
    slot = place_rows(std::move(lines), *nw, nh, align_vertical);
  }
  // The second padding places the node in its area, after the first placed the content in the
  // node. Centred, a 3-cell line in a 6-cell node and a 10-cell area gets 1 and 2 cells around it,
  // then 2 and 2 more.
  for (Line& line : slot) line = pad_line(std::move(line), aw, align_horizontal);
  return place_rows(std::move(slot), aw, ah, align_vertical);
}

std::vector<Segment> LayoutNode::vorn_render(const vorn::Console& console,
                                             const vorn::ConsoleOptions& options) const {
  // An invalid constraint anywhere in the tree makes the whole tree render as nothing.
  if (validate()) return {};
  std::vector<Segment> out;
  Lines lines = block(console, options);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line breaks go between rows only, so the output does not end with one.
    if (i > 0) out.push_back(Segment::line());
    for (Segment& s : lines[i]) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vorn_ext::layout::node
