/*
 * Holds the word tables the generator draws from and gives nodes their behaviour. Node::build
 * turns a description into a fresh engine renderable, recursing through the child boxes of panels,
 * paddings and alignments. Three queries walk the same structure without rendering: floor gives
 * the width from which lines must fit, allows_overflow tells whether wide lines are intended, and
 * has_tabs finds tab characters. The invariants use their answers to decide which checks apply, so
 * a new kind of node needs a branch in each of them as well as in build and kind.
 */
#include "vorn_ext/qa/fuzz/node.h"

#include <algorithm>
#include <array>

#include "vorn/align.h"
#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/columns.h"
#include "vorn/markup.h"
#include "vorn/padding.h"
#include "vorn/panel.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/tree.h"
#include "vorn/utf8.h"

namespace vorn_ext::qa::fuzz {
namespace node_impl {

// Mixes plain words with double-width characters, an emoji, a combining accent and a 20-letter
// word. No entry holds a tab or a newline, so labels, headers, titles and column items drawn from
// here have none. Entries are picked by position, so changing the list changes the cases of
// existing seeds.
constexpr std::array<std::string_view, 12> SHORT_WORDS = {
    "alpha", "beta", "gamma", "name", "id", "\u754C", "\u65E5\u672C\u8A9E", "\U0001F642",
    "e\u0301", "value", "supercalifragilistic", "x"};

// Adds harder input for text chunks and table cells: joined emoji, zero-width characters, tabs, a
// newline, and "[x]", which would read as a markup tag if it were not escaped. A tab drawn from
// here makes has_tabs true, which turns the measurement check off for that node.
constexpr std::array<std::string_view, 34> TEXT_WORDS = {
    "alpha",
    "beta",
    "gamma",
    "vorn",
    "table",
    "wrap",
    "x",
    "hello",
    "world",
    "a",
    "\u03A9",
    "\u754C",
    "\u65E5\u672C\u8A9E",
    "\uD55C\uAD6D\uC5B4",
    "\u4E2D\u6587\u5B57\u7B26",
    "\U0001F642",
    "\U0001F680",
    "\U0001F44D\U0001F3FD",
    "\U0001F469\u200D\U0001F4BB",
    "\U0001F468\u200D\U0001F469\u200D\U0001F467",
    "e\u0301",
    "n\u0303o",
    "a\u0308\u0304",
    "\u200B",
    "a\u200Db",
    "\t",
    "tab\there",
    "supercalifragilisticexpialidocious",
    "https://example.com/a/very/long/path/segment",
    "[x]",
    "\u2026",
    "\u2014",
    "--",
    "\n",
};

// These go into the markup tag unescaped, so an entry must not contain a closing bracket.
constexpr std::array<std::string_view, 10> CHUNK_STYLES = {
    "bold", "italic", "red",   "#ff8700", "bold on blue", "underline magenta",
    "reverse", "dim", "strike", "link https://example.com"};

// Each name needs a matching branch in box_named; one without it is drawn as HEAVY_HEAD.
constexpr std::array<std::string_view, 8> BOX_NAMES = {
    "ASCII", "SQUARE", "ROUNDED", "HEAVY", "HEAVY_HEAD", "DOUBLE", "MINIMAL", "SIMPLE"};

constexpr std::array<std::string_view, 3> ALIGNMENTS = {"left", "center", "right"};

vorn::Box box_named(std::string_view name) {
  if (name == "ASCII") return vorn::box::ASCII;
  if (name == "SQUARE") return vorn::box::SQUARE;
  if (name == "ROUNDED") return vorn::box::ROUNDED;
  if (name == "HEAVY") return vorn::box::HEAVY;
  if (name == "DOUBLE") return vorn::box::DOUBLE;
  if (name == "MINIMAL") return vorn::box::MINIMAL;
  if (name == "SIMPLE") return vorn::box::SIMPLE;
  return vorn::box::HEAVY_HEAD;
}

vorn::HorizontalAlign alignment_named(std::string_view name) {
  if (name == "center") return vorn::HorizontalAlign::Center;
  if (name == "right") return vorn::HorizontalAlign::Right;
  return vorn::HorizontalAlign::Left;
}

// Adds the children of `tree` below `parent`, depth first, in order.
void add_children(vorn::Tree& parent, const TreeNode& tree) {
  for (const TreeNode& child : tree.children) {
    // The reference returned by add is finished with before the next child is added to the same
    // parent, so it need not outlive a later add.
    vorn::Tree& added = parent.add(vorn::Cell(child.label));
    add_children(added, child);
  }
}

bool has_tab(std::string_view text) { return text.find('\t') != std::string_view::npos; }

}  // namespace node_impl

// The spans point at constexpr arrays with static storage, so callers may hold them for the whole
// run.
std::span<const std::string_view> short_words() { return node_impl::SHORT_WORDS; }
std::span<const std::string_view> text_words() { return node_impl::TEXT_WORDS; }
std::span<const std::string_view> chunk_styles() { return node_impl::CHUNK_STYLES; }
std::span<const std::string_view> box_names() { return node_impl::BOX_NAMES; }
std::span<const std::string_view> alignments() { return node_impl::ALIGNMENTS; }

// A tree counts as a leaf although it has children: they are TreeNodes, not boxed nodes of other
// kinds, and gen_tree limits their depth itself.
bool is_leaf(NodeKind kind) {
  return kind == NodeKind::Text || kind == NodeKind::Table || kind == NodeKind::Columns ||
         kind == NodeKind::Tree;
}

std::string TextNode::markup() const {
  std::string out;
  for (const Chunk& chunk : chunks) {
    // Escaping keeps brackets in the words from opening or closing tags. A bold chunk "hi" becomes
    // "[bold]hi[/]", and each styled chunk closes its own tag, so no style reaches the next chunk.
    const std::string escaped = vorn::markup::escape(chunk.text);
    if (chunk.style) {
      out += '[';
      out += *chunk.style;
      out += ']';
      out += escaped;
      out += "[/]";
    } else {
      out += escaped;
    }
  }
  return out;
}

ColumnSpec ColumnSpec::plain(std::string header) {
  ColumnSpec spec;
  spec.header = std::move(header);
  return spec;
}

// The members that create, copy or destroy the child are defined here because Node is still
// incomplete where NodeBox is declared, and unique_ptr needs the full type to delete it.
NodeBox::NodeBox(Node node) : node_(std::make_unique<Node>(std::move(node))) {}
NodeBox::NodeBox(const NodeBox& other)
    : node_(other.node_ ? std::make_unique<Node>(*other.node_) : nullptr) {}
NodeBox::NodeBox(NodeBox&& other) noexcept = default;
NodeBox& NodeBox::operator=(const NodeBox& other) {
  // The copy is complete before the old child is released, so assigning from a box inside this
  // one's own subtree works. An empty source empties this box.
  if (this != &other) node_ = other.node_ ? std::make_unique<Node>(*other.node_) : nullptr;
  return *this;
}
NodeBox& NodeBox::operator=(NodeBox&& other) noexcept = default;
NodeBox::~NodeBox() = default;
bool NodeBox::operator==(const NodeBox& other) const {
  // Two empty boxes are equal and an empty one differs from a filled one; only when both are
  // filled are the nodes compared.
  if (!node_ || !other.node_) return node_ == other.node_;
  return *node_ == *other.node_;
}

NodeKind Node::kind() const {
  // The numbers follow the order of the alternatives in Node::Value, which differs from the order
  // of NodeKind: index 2 is a panel, while enumerator 2 is Columns. Casting the index would be
  // wrong, and reordering the variant means renumbering these cases.
  switch (value.index()) {
    case 0: return NodeKind::Text;
    case 1: return NodeKind::Table;
    case 2: return NodeKind::Panel;
    case 3: return NodeKind::Padding;
    case 4: return NodeKind::Align;
    case 5: return NodeKind::Columns;
    default: return NodeKind::Tree;
  }
}

// Each call returns a new, independent renderable and leaves the node unchanged, which lets the
// checks build the same node repeatedly. A panel, padding or alignment must have a filled child
// box, since the child is dereferenced without a test.
std::unique_ptr<vorn::Renderable> Node::build() const {
  using namespace node_impl;
  if (const auto* text = std::get_if<TextNode>(&value)) {
    const std::string markup = text->markup();
    auto parsed = vorn::markup::render(markup);
    // Markup that does not parse is shown literally, tags included, so build still yields a text.
    vorn::Text t = parsed ? std::move(parsed).value() : vorn::Text(markup);
    // Default is not passed on, which leaves whatever justification the parsed text already has.
    if (text->justify != vorn::Justify::Default) t.set_justify(text->justify);
    if (text->overflow) t.set_overflow(*text->overflow);
    t.set_no_wrap(text->no_wrap);
    return std::make_unique<vorn::TextRenderable>(std::move(t));
  }
  if (const auto* table = std::get_if<TableNode>(&value)) {
    auto t = std::make_unique<vorn::Table>();
    t->box = box_named(table->box_name);
    t->show_header = table->show_header;
    t->show_lines = table->show_lines;
    t->expand = table->expand;
    for (const ColumnSpec& spec : table->columns) {
      vorn::ColumnOptions options;
      options.justify = spec.justify;
      options.overflow = spec.overflow;
      options.no_wrap = spec.no_wrap;
      options.min_width = spec.min_width;
      options.max_width = spec.max_width;
      // The header is wrapped in a Text, so "[x]" in a header is not parsed as a tag.
      t->add_column_with(vorn::Cell(vorn::Text(spec.header)), options);
    }
    for (const std::vector<std::string>& row : table->rows) {
      std::vector<vorn::Text> cells;
      cells.reserve(row.size());
      for (const std::string& cell : row) cells.emplace_back(cell);
      t->add_row_text(std::move(cells));
    }
    return t;
  }
  if (const auto* panel = std::get_if<PanelNode>(&value)) {
    auto p = std::make_unique<vorn::Panel>(panel->child->build());
    // Unlike the table headers, the title is handed over as a string, so it is escaped to keep
    // brackets literal.
    if (panel->title) p->title = vorn::markup::escape(*panel->title);
    return p;
  }
  if (const auto* padding = std::get_if<PaddingNode>(&value)) {
    return std::make_unique<vorn::Padding>(
        padding->child->build(),
        vorn::PaddingSizes{padding->top, padding->right, padding->bottom, padding->left});
  }
  if (const auto* align = std::get_if<AlignNode>(&value)) {
    vorn::AlignSpec spec;
    spec.align = alignment_named(align->align);
    return std::make_unique<vorn::Align>(std::shared_ptr<const vorn::Renderable>(align->child->build()),
                                         spec);
  }
  if (const auto* columns = std::get_if<ColumnsNode>(&value)) {
    return std::make_unique<vorn::Columns>(columns->items);
  }
  // The other six alternatives have returned by now; std::get would throw std::bad_variant_access
  // if the variant held anything but a tree.
  const auto& tree = std::get<TreeNode>(value);
  auto t = std::make_unique<vorn::Tree>(vorn::Cell(tree.label));
  add_children(*t, tree);
  return t;
}

std::size_t glyph(std::string_view text) {
  std::size_t widest = 1;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    widest = std::max(widest, vorn::cells::char_cell_width(c));
  }
  return widest;
}

// Nesting adds nothing to the result: a tree whose widest character takes two cells has floor 2 at
// any depth.
std::size_t tree_floor(const TreeNode& tree) {
  std::size_t widest = glyph(tree.label);
  for (const TreeNode& child : tree.children) widest = std::max(widest, tree_floor(child));
  return widest;
}

bool tree_tabs(const TreeNode& tree) {
  if (node_impl::has_tab(tree.label)) return true;
  return std::any_of(tree.children.begin(), tree.children.end(),
                     [](const TreeNode& child) { return tree_tabs(child); });
}

// Assumes that text can be broken down to single characters, so what counts is the widest
// character and not the longest word. Wrapping nodes add their fixed horizontal cost to the floor
// of the child.
std::size_t Node::floor() const {
  if (const auto* text = std::get_if<TextNode>(&value)) {
    std::size_t widest = 1;
    for (const Chunk& chunk : text->chunks) widest = std::max(widest, glyph(chunk.text));
    return widest;
  }
  if (const auto* table = std::get_if<TableNode>(&value)) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < table->columns.size(); ++i) {
      std::size_t widest = glyph(table->columns[i].header);
      for (const std::vector<std::string>& row : table->rows) {
        // Rows may be shorter than the column list, and a missing cell adds nothing. Cells beyond
        // the last column are not looked at.
        if (i < row.size()) widest = std::max(widest, glyph(row[i]));
      }
      total += widest + 2;
    }
    // Columns whose widest characters take 2 and 1 cells give (2 + 2) + (1 + 2) = 7, plus 2 + 1,
    // so 10 in total. A table without columns has floor 1.
    return total + table->columns.size() + 1;
  }
  if (const auto* panel = std::get_if<PanelNode>(&value)) return panel->child->floor() + 4;
  if (const auto* padding = std::get_if<PaddingNode>(&value)) {
    // Top and bottom are left out because they add lines, not width.
    return padding->child->floor() + padding->left + padding->right;
  }
  if (const auto* align = std::get_if<AlignNode>(&value)) return align->child->floor();
  if (const auto* columns = std::get_if<ColumnsNode>(&value)) {
    std::size_t widest = 1;
    for (const std::string& item : columns->items) widest = std::max(widest, glyph(item));
    return widest;
  }
  return tree_floor(std::get<TreeNode>(value));
}

bool Node::allows_overflow() const {
  if (const auto* text = std::get_if<TextNode>(&value)) {
    // An unset overflow compares unequal to Ignore, so such a text is held to its width.
    return text->overflow == vorn::Overflow::Ignore;
  }
  if (const auto* table = std::get_if<TableNode>(&value)) {
    return std::any_of(table->columns.begin(), table->columns.end(), [](const ColumnSpec& c) {
      // One such column excuses the whole table, and a minimum width counts whatever its size,
      // because floor does not include it.
      return c.overflow == vorn::Overflow::Ignore || c.min_width.has_value();
    });
  }
  if (const auto* panel = std::get_if<PanelNode>(&value)) return panel->child->allows_overflow();
  if (const auto* padding = std::get_if<PaddingNode>(&value)) {
    return padding->child->allows_overflow();
  }
  if (const auto* align = std::get_if<AlignNode>(&value)) return align->child->allows_overflow();
  // Columns and trees carry no overflow setting, so they must fit from their floor upwards.
  return false;
}

// Wrapping nodes answer for their child, so a single tab deep inside a panel makes the whole node
// report true.
bool Node::has_tabs() const {
  using node_impl::has_tab;
  if (const auto* text = std::get_if<TextNode>(&value)) {
    return std::any_of(text->chunks.begin(), text->chunks.end(),
                       [](const Chunk& c) { return has_tab(c.text); });
  }
  if (const auto* table = std::get_if<TableNode>(&value)) {
    for (const ColumnSpec& c : table->columns) {
      if (has_tab(c.header)) return true;
    }
    for (const std::vector<std::string>& row : table->rows) {
      for (const std::string& cell : row) {
        if (has_tab(cell)) return true;
      }
    }
    return false;
  }
  if (const auto* panel = std::get_if<PanelNode>(&value)) return panel->child->has_tabs();
  if (const auto* padding = std::get_if<PaddingNode>(&value)) return padding->child->has_tabs();
  if (const auto* align = std::get_if<AlignNode>(&value)) return align->child->has_tabs();
  if (const auto* columns = std::get_if<ColumnsNode>(&value)) {
    return std::any_of(columns->items.begin(), columns->items.end(),
                       [](const std::string& item) { return has_tab(item); });
  }
  return tree_tabs(std::get<TreeNode>(value));
}

}  // namespace vorn_ext::qa::fuzz
