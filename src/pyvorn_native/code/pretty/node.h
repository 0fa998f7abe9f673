// The pretty printer's node tree and its line layout.
//
// The object walker turns a Python object into a tree of `Node` records; the
// layout prints a node on one line when it fits the width and otherwise
// breaks it open, one child per line, trying each child again. Nothing here
// recurses over the tree (token stream, fit test, layout, copies, equality and
// destruction all use explicit work lists), so trees of any depth are handled
// on an ordinary thread stack. No operation here needs Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyvorn_native::code::pretty {

struct Node;

// The children of a container node. Copies are deep and dropping never
// recurses: the nodes are drained into one work list and freed one by one.
class Children {
 public:
  Children() = default;
  explicit Children(std::vector<Node> items);
  Children(const Children& other);
  Children(Children&& other) noexcept = default;
  Children& operator=(const Children& other);
  Children& operator=(Children&& other) noexcept;
  ~Children();

  std::vector<Node> items;
};

struct Node {
  std::string key_repr;    // empty: no key
  std::string value_repr;  // non-empty: the one-line form is the key part and this text
  std::string open_brace;
  std::string close_brace;
  std::string empty;       // shown instead of the braces for present, empty children
  bool last = false;       // no separator follows this node in its parent's line
  bool is_tuple = false;
  bool is_namedtuple = false;
  std::optional<Children> children;  // absent: an atom
  std::string key_separator = ": ";
  std::string separator = ", ";

  // A node of the default fields with `value_repr` set.
  static Node value(std::string text);
  static Node value(std::string_view text) { return value(std::string(text)); }

  // Strings and flags, children absent.
  Node shallow_clone() const;
  // A full copy of the subtree, built without recursion.
  Node deep_clone() const;

  // Whether the node has children present and non-empty (a line that may break open).
  bool expandable() const { return children && !children->items.empty(); }
};

namespace detail {
struct TokenEntry;
}  // namespace detail

// Calls `emit(std::string_view)` for each token of the node's one-line text
// in order; `emit` returns false to stop early. `scratch`, when given, is the
// work list to use (kept by the caller between calls, to save allocations).
template <typename Emit>
void for_each_token(const Node& node, Emit&& emit, std::vector<detail::TokenEntry>* scratch);

// The node's one-line text (its tokens joined).
std::string one_line(const Node& node);
// The node's tokens.
std::vector<std::string> tokens(const Node& node);

// The fit test: from `start_length`, adding each token's cell width, true
// unless the total passes `max_length` (signed: a negative limit fails every
// node with a token).
bool check_length(const Node& node, int64_t start_length, int64_t max_length);

// The laid-out repr: lines joined by "\n". Containers that do not fit
// `max_width` (or every container with `expand_all`) are broken open,
// outermost first, children indented by `indent_size` spaces per level.
std::string render(const Node& node, int64_t max_width, std::size_t indent_size, bool expand_all);

// Structural equality (all strings, flags and children), without recursion.
bool equal(const Node& a, const Node& b);

// ---- implementation of for_each_token

namespace detail {
struct TokenEntry {
  const std::string* literal;
  const Node* node;
};
extern const std::string TUPLE_COMMA;
}  // namespace detail

template <typename Emit>
void for_each_token(const Node& root, Emit&& emit, std::vector<detail::TokenEntry>* scratch) {
  std::vector<detail::TokenEntry> own;
  std::vector<detail::TokenEntry>& stack = scratch ? *scratch : own;
  stack.clear();
  stack.push_back({nullptr, &root});
  while (!stack.empty()) {
    detail::TokenEntry e = stack.back();
    stack.pop_back();
    if (e.literal) {
      if (!emit(std::string_view(*e.literal))) return;
      continue;
    }
    const Node& n = *e.node;
    if (!n.key_repr.empty()) {
      if (!emit(std::string_view(n.key_repr))) return;
      if (!emit(std::string_view(n.key_separator))) return;
    }
    if (!n.value_repr.empty()) {
      if (!emit(std::string_view(n.value_repr))) return;
      continue;
    }
    if (!n.children) continue;
    const std::vector<Node>& kids = n.children->items;
    if (kids.empty()) {
      if (!emit(std::string_view(n.empty))) return;
      continue;
    }
    if (!emit(std::string_view(n.open_brace))) return;
    stack.push_back({&n.close_brace, nullptr});
    if (n.is_tuple && !n.is_namedtuple && kids.size() == 1) {
      stack.push_back({&detail::TUPLE_COMMA, nullptr});
      stack.push_back({nullptr, &kids[0]});
      continue;
    }
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (!kids[i].last) stack.push_back({&n.separator, nullptr});
      stack.push_back({nullptr, &kids[i]});
    }
  }
}

}  // namespace pyvorn_native::code::pretty
