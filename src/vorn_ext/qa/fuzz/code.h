#pragma once
// vorn_ext::qa::fuzz reproduction code: a short program fragment that rebuilds
// a node through the engine's construction calls (written in the notation
// "Text::from_markup(...)", "Table::new()", "Box::new(...)"), so that a failing
// case can be read and rebuilt by hand.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorn_ext::qa::fuzz {

struct FuzzCase;
struct Node;
struct TreeNode;

// `text` as a double-quoted literal: \" \\ \t \r \n \0 escapes, other control
// and invisible characters as \u{hex}; reads back as the same text.
std::string literal(std::string_view text);

// Appends, for each child in order, " { let n{depth} = {parent}.add({label});",
// the child's own children (parent n{depth}, depth + 1) and " }".
void add_tree_children(std::span<const TreeNode> children, std::string_view parent,
                       std::size_t depth, std::string& out);

// The construction expression of the node.
std::string to_code(const Node& node);

// "// seed {}, case {}, width {}\nlet renderable = {};" for the case.
std::string reproduction(const FuzzCase& fuzz_case);

}  // namespace vorn_ext::qa::fuzz
