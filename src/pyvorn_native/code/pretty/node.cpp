/*
 * Builds, copies, compares, destroys and lays out the pretty printer's node trees, using explicit
 * work lists in place of recursion. The layout keeps a stack of pending lines: a container that
 * does not fit is replaced on the stack by its opening line, its children and its closing line,
 * and a line that stays whole is written out. Both the fit test and the writing draw on the same
 * token stream, so the measured text is the text that gets printed. One scratch list is passed
 * through these steps to reuse its storage.
 */
#include "pyvorn_native/code/pretty/node.h"

#include <utility>

#include "vorn/cells.h"
#include "vorn/text.h"
#include "vorn/utf8.h"

namespace pyvorn_native::code::pretty {

namespace detail {
// A std::string with static lifetime, because TokenEntry keeps a pointer to its literal and the
// layout keeps views of it.
const std::string TUPLE_COMMA = ",";
}  // namespace detail

// ---- Children

Children::Children(std::vector<Node> items) : items(std::move(items)) {}

// Goes through deep_clone, since a plain copy of the vector would copy nested Children from within
// this constructor and recurse with the depth.
Children::Children(const Children& other) {
  items.reserve(other.items.size());
  for (const Node& n : other.items) items.push_back(n.deep_clone());
}

// The copy is complete before anything is replaced, so a failed allocation leaves the old children
// in place, and `other` may lie inside this very tree.
Children& Children::operator=(const Children& other) {
  if (this != &other) *this = Children(other);
  return *this;
}

Children& Children::operator=(Children&& other) noexcept {
  if (this != &other) {
    // `old` keeps the former nodes alive until the end of the block, so `other` may be the
    // children of one of them; its destructor then drains them without recursion.
    Children old(std::move(*this));
    items = std::move(other.items);
    other.items.clear();
  }
  return *this;
}

Children::~Children() {
  if (items.empty()) return;
  // Nodes without children are freed where they lie; a node with children
  // first hands them to the work list, so no destruction recurses.
  std::vector<Node> work = std::move(items);
  items.clear();
  while (!work.empty()) {
    Node& n = work.back();
    if (!n.children || n.children->items.empty()) {
      work.pop_back();
      continue;
    }
    // The children are taken out before pop_back, which ends the life of `n`; the popped node is
    // then childless and its own destructor returns at once.
    std::vector<Node> kids = std::move(n.children->items);
    n.children->items.clear();
    work.pop_back();
    work.insert(work.end(), std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()));
  }
}

// ---- Node

Node Node::value(std::string text) {
  Node n;
  n.value_repr = std::move(text);
  return n;
}

Node Node::shallow_clone() const {
  Node n;
  n.key_repr = key_repr;
  n.value_repr = value_repr;
  n.open_brace = open_brace;
  n.close_brace = close_brace;
  n.empty = empty;
  n.last = last;
  n.is_tuple = is_tuple;
  n.is_namedtuple = is_namedtuple;
  n.key_separator = key_separator;
  n.separator = separator;
  return n;
}

// Works in post-order: a node is pushed again as visited beneath its children, so their copies are
// finished first. `done` is a stack of finished copies, and a visited node with k children takes
// the last k of them.
Node Node::deep_clone() const {
  struct Entry {
    const Node* node;
    bool visited;
  };
  std::vector<Entry> work{{this, false}};
  std::vector<Node> done;
  while (!work.empty()) {
    Entry e = work.back();
    work.pop_back();
    if (!e.visited) {
      work.push_back({e.node, true});
      if (e.node->children) {
        const std::vector<Node>& kids = e.node->children->items;
        // Pushed in reverse so that the first child is copied first and the copies end up in
        // `done` in document order.
        for (std::size_t i = kids.size(); i-- > 0;) work.push_back({&kids[i], false});
      }
      continue;
    }
    Node copy = e.node->shallow_clone();
    if (e.node->children) {
      std::size_t k = e.node->children->items.size();
      std::vector<Node> kids;
      kids.reserve(k);
      for (std::size_t i = done.size() - k; i < done.size(); ++i) kids.push_back(std::move(done[i]));
      done.resize(done.size() - k);
      copy.children.emplace(std::move(kids));
    }
    done.push_back(std::move(copy));
  }
  return std::move(done.back());
}

// ---- tokens and fit

std::string one_line(const Node& node) {
  std::string out;
  for_each_token(
      node,
      [&](std::string_view t) {
        out.append(t);
        return true;
      },
      nullptr);
  return out;
}

std::vector<std::string> tokens(const Node& node) {
  std::vector<std::string> out;
  for_each_token(
      node,
      [&](std::string_view t) {
        out.emplace_back(t);
        return true;
      },
      nullptr);
  return out;
}

namespace {

using Scratch = std::vector<detail::TokenEntry>;

// Cells of a token: printable ASCII counts one cell a byte, anything else
// goes through the width table.
std::size_t token_cells(std::string_view t) {
  for (char c : t) {
    // Holds for signed and unsigned char alike: bytes from 0x80 up are either negative or above
    // 0x7e, so UTF-8 text reaches the width table.
    if (c < 0x20 || c > 0x7e) return vorn::cells::cell_len(t);
  }
  return t.size();
}

bool fits_with(const Node& node, int64_t start_length, int64_t max_length, Scratch& scratch) {
  int64_t total = start_length;
  bool fits = true;
  for_each_token(
      node,
      [&](std::string_view t) {
        total += static_cast<int64_t>(token_cells(t));
        // A total equal to the limit still fits: from 4, a token of 6 cells passes at 10 and fails
        // at 9. Returning false ends the token walk early.
        if (total > max_length) fits = false;
        return fits;
      },
      &scratch);
  return fits;
}

}  // namespace

bool check_length(const Node& node, int64_t start_length, int64_t max_length) {
  Scratch scratch;
  return fits_with(node, start_length, max_length, scratch);
}

// ---- layout

namespace {

// One output line: `text` is a ready-made brace line, while `node` is set for a line whose content
// is still to come from tokens. `suffix` is a view into the tree or TUPLE_COMMA, so the tree must
// outlive the line.
struct Line {
  std::string text;
  std::string_view suffix;
  std::size_t indent = 0;
  const Node* node = nullptr;
  bool last = false;
};

// `s` without its trailing white space (Python's str.isspace).
std::string_view rstrip_space(std::string_view s) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = vorn::utf8::decode(s, i, c);
    i += n;
    if (!vorn::text::is_python_space(c)) keep = i;
  }
  return s.substr(0, keep);
}

// The suffix counts in full, although write_line trims its trailing space: with indent 4 and
// suffix ", " the node's tokens start at 6. The line must have a node.
bool line_fits(const Line& line, int64_t max_width, Scratch& scratch) {
  int64_t start = static_cast<int64_t>(line.indent) + static_cast<int64_t>(vorn::cells::cell_len(line.text)) +
                  static_cast<int64_t>(vorn::cells::cell_len(line.suffix));
  return fits_with(*line.node, start, max_width, scratch);
}

void write_line(const Line& line, std::string& out, Scratch& scratch) {
  out.append(line.indent, ' ');
  out.append(line.text);
  if (line.node) {
    for_each_token(
        *line.node,
        [&](std::string_view t) {
          out.append(t);
          return true;
        },
        &scratch);
  }
  if (!line.last) out.append(rstrip_space(line.suffix));
}

}  // namespace

// With `[1, 2]` the one-line form takes 6 cells, so a width of 6 keeps it whole and a width of 5
// gives four lines: `[`, the indented `1,` and `2`, and `]`. An atom that is too wide is written
// as it is.
std::string render(const Node& node, int64_t max_width, std::size_t indent_size, bool expand_all) {
  // Lines waiting to be examined, the next one on top: examining them in this
  // order breaks containers open outermost first, in document order.
  std::vector<Line> pending;
  pending.push_back(Line{{}, {}, 0, &node, false});
  std::string out;
  Scratch scratch;
  bool first = true;
  while (!pending.empty()) {
    Line line = std::move(pending.back());
    pending.pop_back();
    const Node* n = line.node;
    if (n && n->expandable() && (expand_all || !line_fits(line, max_width, scratch))) {
      const std::vector<Node>& kids = n->children->items;
      const bool tuple_of_one = n->is_tuple && kids.size() == 1;
      const std::size_t child_indent = line.indent + indent_size;
      // Pushed in reverse: closing line, children from last to first, opening line.
      pending.push_back(Line{n->close_brace, line.suffix, line.indent, nullptr, line.last});
      for (std::size_t i = kids.size(); i-- > 0;) {
        Line child;
        child.node = &kids[i];
        child.indent = child_indent;
        child.suffix = tuple_of_one ? std::string_view(detail::TUPLE_COMMA) : std::string_view(n->separator);
        // A one-item tuple keeps its comma when broken open, so its child does not count as last.
        child.last = i + 1 == kids.size() && !tuple_of_one;
        pending.push_back(std::move(child));
      }
      Line open;
      open.text = n->key_repr.empty() ? n->open_brace : n->key_repr + n->key_separator + n->open_brace;
      open.indent = line.indent;
      pending.push_back(std::move(open));
      continue;
    }
    if (!first) out.push_back('\n');
    first = false;
    write_line(line, out, scratch);
  }
  return out;
}

bool equal(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->key_repr != y->key_repr || x->value_repr != y->value_repr || x->open_brace != y->open_brace ||
        x->close_brace != y->close_brace || x->empty != y->empty || x->last != y->last ||
        x->is_tuple != y->is_tuple || x->is_namedtuple != y->is_namedtuple ||
        x->key_separator != y->key_separator || x->separator != y->separator)
      return false;
    // Absent children and present but empty ones are unequal, as they print differently.
    if (x->children.has_value() != y->children.has_value()) return false;
    if (!x->children) continue;
    const std::vector<Node>& xs = x->children->items;
    const std::vector<Node>& ys = y->children->items;
    if (xs.size() != ys.size()) return false;
    for (std::size_t i = 0; i < xs.size(); ++i) work.push_back({&xs[i], &ys[i]});
  }
  return true;
}

}  // namespace pyvorn_native::code::pretty
