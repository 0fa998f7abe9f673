/*
 * Draws a tree of labels with guide lines and measures its width, walking the nodes with explicit
 * stacks so that deep trees do not exhaust the call stack. Rendering goes depth first: each node's
 * label is rendered in the width its guides leave, every resulting line gets the guide prefix, and
 * the children follow with the node's styles passed down. Destruction flattens the tree in the
 * same non-recursive way.
 */
#include "vorn/tree.h"

#include <algorithm>
#include <limits>

#include "vorn/console.h"
#include "vorn/padding.h"
#include "vorn/text_render.h"

namespace vorn {
namespace {

// The order matches the columns of GLYPHS, which is indexed by this value.
enum class GuidePos { Blank, Continue, Fork, End };

struct Guide {
  GuidePos pos;
  Style style;
};

// Every glyph is four cells wide; the width arithmetic in vorn_render and measure relies on it.
constexpr const char* GLYPHS[4][4] = {
    {"    ", "│   ", "├── ", "└── "},  // normal
    {"    ", "┃   ", "┣━━ ", "┗━━ "},  // heavy
    {"    ", "║   ", "╠══ ", "╚══ "},  // double
    {"    ", "|   ", "+-- ", "`-- "},  // ASCII
};

const char* glyph(GuidePos pos, const Style& style, const ConsoleOptions& options) {
  std::size_t set = 0;
  if (options.ascii_only()) {
    // ASCII output wins over everything. Legacy Windows consoles keep the normal set whatever the
    // style, and bold is tested before double underline.
    set = 3;
  } else if (!options.legacy_windows) {
    if (style.is_on(Attr::Bold)) set = 1;
    else if (style.is_on(Attr::Underline2)) set = 2;
  }
  return GLYPHS[set][static_cast<std::size_t>(pos)];
}

// Bold and double underline on a guide choose its glyph set; this style then switches them off so
// that the glyph itself is not drawn with them.
const Style& remove_style() {
  static const Style s = [] {
    auto parsed = Style::parse("not bold not underline2");
    return parsed.ok() ? parsed.value() : Style();
  }();
  return s;
}

struct Cursor {
  const Tree* begin;
  std::size_t count;
  std::size_t index;
};

}  // namespace

void Tree::free_children() noexcept {
  std::vector<Tree> work = std::move(children);
  children.clear();
  while (!work.empty()) {
    // The children are taken out before the node is popped, so its destructor finds none and does
    // not recurse. Without this, a long chain of nodes would nest one destructor call per level.
    std::vector<Tree> grand = std::move(work.back().children);
    work.back().children.clear();
    work.pop_back();
    for (Tree& g : grand) work.push_back(std::move(g));
  }
}

Tree::~Tree() { free_children(); }

Tree& Tree::operator=(Tree&& other) noexcept {
  if (this != &other) {
    free_children();
    label = std::move(other.label);
    children = std::move(other.children);
    style = std::move(other.style);
    guide_style = std::move(other.guide_style);
    expanded = other.expanded;
    highlight = other.highlight;
    hide_root = other.hide_root;
  }
  return *this;
}

Tree& Tree::add(Cell child_label) {
  Tree child(std::move(child_label));
  // Copied now: a later change to the parent's style fields does not reach this child. The
  // returned reference lasts only until children next grows or is moved.
  child.style = style;
  child.guide_style = guide_style;
  children.push_back(std::move(child));
  return children.back();
}

Tree& Tree::add_tree(Tree tree) {
  children.push_back(std::move(tree));
  return children.back();
}

namespace tree {

std::vector<Segment> Label::vorn_render(const Console& console,
                                        const ConsoleOptions& options) const {
  std::vector<Segment> out;
  const Cell& cell = node_->label;
  if (const Renderable* r = cell.renderable()) {
    out = r->vorn_render(console, options);
  } else if (const std::string* m = cell.markup()) {
    // The highlight setting reaches markup labels only.
    out = text_render::render(console.render_str(*m, highlight_), console, options);
  } else {
    out = text_render::render(*cell.text(), console, options);
  }
  if (!style_->is_null()) out = Segment::apply_style(out, *style_);
  return out;
}

}  // namespace tree

std::vector<Segment> Tree::vorn_render(const Console& console,
                                       const ConsoleOptions& options) const {
  const Theme& theme = console.theme();
  const Style g0 = theme.get_style_or_null(guide_style);
  const Style s0 = theme.get_style_or_null(style);
  // The levels, cursors and both style stacks have one entry per open level and grow together. The
  // last guide describes the siblings being walked now.
  std::vector<Guide> levels{{GuidePos::Continue, g0}};
  std::vector<Cursor> stack{{this, 1, 0}};
  std::vector<Style> guide_styles{g0};
  std::vector<Style> styles{s0};
  // Rises with each descent and never falls; it only tells the root (0) from other nodes.
  std::size_t depth = 0;
  // The root's level draws no guide, so its children get one. With a hidden root they get none and
  // the grandchildren get one.
  const std::size_t skip = hide_root ? 2 : 1;
  const bool pad = options.justify != Justify::Default;
  Lines out;

  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.index >= top.count) {
      stack.pop_back();
      levels.pop_back();
      if (!levels.empty()) {
        // Descending had turned this level into a bar or blank; the next sibling needs a fork
        // again, or an end if it is the last.
        levels.back().pos = GuidePos::Fork;
        if (!guide_styles.empty()) guide_styles.pop_back();
        if (!styles.empty()) styles.pop_back();
      }
      continue;
    }
    const Tree& node = top.begin[top.index++];
    const bool last = top.index == top.count;
    if (last) levels.back().pos = GuidePos::End;

    const Style node_guide = Style::combine(guide_styles.empty() ? Style() : guide_styles.back(),
                                            theme.get_style_or_null(node.guide_style));
    const Style node_style = Style::combine(styles.empty() ? Style() : styles.back(),
                                            theme.get_style_or_null(node.style));

    const std::size_t prefix_len = levels.size() > skip ? levels.size() - skip : 0;
    const bool hidden = hide_root && depth == 0;
    // Four cells per level; compare without forming a product that wraps.
    const bool fits = prefix_len < options.max_width / 4 + 1 &&
                      options.max_width > prefix_len * 4;
    // At width 10, two guides take 8 cells and leave 2 for the label; three guides do not fit, and
    // the node is left out. Its descendants have longer prefixes and drop out too.
    if (!hidden && fits) {
      const std::size_t available = options.max_width - prefix_len * 4;
      // A copy, since its last guide changes between the lines of one label while levels must stay
      // as it is.
      std::vector<Guide> prefix(levels.begin() + static_cast<std::ptrdiff_t>(levels.size() - prefix_len),
                                levels.end());
      ConsoleOptions o = options.update_width(available);
      o.height.reset();
      o.highlight = highlight;
      const tree::Label label_renderable(node, node_style, highlight);
      Lines label_lines = console.render_lines_styled(label_renderable, o, std::nullopt, pad);
      Style bg;
      // Only the node's background runs on under its guides, not its other attributes.
      if (node_style.bgcolor() != nullptr) bg.set_bgcolor(*node_style.bgcolor());
      bool first_line = true;
      for (Line& label_line : label_lines) {
        Line line;
        line.reserve(prefix.size() + label_line.size());
        for (const Guide& g : prefix) {
          line.emplace_back(glyph(g.pos, g.style, options),
                            Style::combine(Style::combine(bg, g.style), remove_style()));
        }
        for (Segment& s : label_line) line.push_back(std::move(s));
        out.push_back(std::move(line));
        if (first_line && !prefix.empty()) {
          // The fork or end belongs to the first line. Further lines of the label continue with a
          // bar, or with blanks below a last sibling.
          prefix.back().pos = last ? GuidePos::Blank : GuidePos::Continue;
        }
        first_line = false;
      }
    }

    if (node.expanded && !node.children.empty()) {
      levels.back().pos = last ? GuidePos::Blank : GuidePos::Continue;
      levels.push_back(
          Guide{node.children.size() == 1 ? GuidePos::End : GuidePos::Fork, node_guide});
      styles.push_back(node_style);
      guide_styles.push_back(node_guide);
      // May reallocate the stack and leave top dangling, so nothing reads top after this. The
      // cursor points into the node's own children, which must not change during rendering.
      stack.push_back(Cursor{node.children.data(), node.children.size(), 0});
      ++depth;
    }
  }

  if (!out.empty() && out.back().empty()) out.back().push_back(Segment(std::string()));
  return padding::join_rows(std::move(out));
}

Measurement Tree::measure(const Console& console, const ConsoleOptions& options) const {
  std::vector<std::pair<const Tree*, std::size_t>> work{{this, 0}};
  std::size_t minimum = 0, maximum = 0;
  // Sums stop at the largest value instead of wrapping round to a small width.
  auto add = [](std::size_t a, std::size_t b) {
    std::size_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
  };
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    const Measurement m = node->label.measure_cell(console, options);
    const std::size_t indent = depth > std::numeric_limits<std::size_t>::max() / 4
                                   ? std::numeric_limits<std::size_t>::max()
                                   : depth * 4;
    // A label of 5 to 12 cells at depth 2 needs 13 to 20. Only the maxima are kept, so the order
    // of visits does not matter.
    minimum = std::max(minimum, add(m.minimum, indent));
    maximum = std::max(maximum, add(m.maximum, indent));
    if (node->expanded) {
      for (const Tree& c : node->children) work.emplace_back(&c, depth + 1);
    }
  }
  return {minimum, maximum};
}

}  // namespace vorn
