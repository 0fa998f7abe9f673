#pragma once
// vorn_ext::qa::fuzz reproduction code: a short Python program that rebuilds
// a node through pyvorn's public classes, so that a failing case can be
// pasted into a test and rendered again.
//
// The program is the import lines of exactly the names it uses, the
// statements that build tables, trees and unwrapped texts, and a last line
// "renderable = ...". Every text is a Python string literal, so the program
// is plain printable text whatever the node holds.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorn_ext::qa::fuzz {

struct FuzzCase;
struct Node;
struct TreeNode;

// `text` as a double-quoted Python string literal: \" \\ \t \r \n escapes,
// other control and invisible characters as \xhh, \uhhhh or \Uhhhhhhhh (NUL
// as \x00); reads back as the same text (a byte that is not UTF-8 as U+FFFD).
std::string literal(std::string_view text);

// Appends, for each child in order, the line "{parent}.add({label})" (as
// "n{depth} = {parent}.add({label})" when the child has children of its own,
// which follow with parent n{depth} and depth + 1).
void add_tree_children(std::span<const TreeNode> children, std::string_view parent,
                       std::size_t depth, std::string& out);

// The import lines, the building statements and "renderable = {expression}".
std::string to_code(const Node& node);

// "# seed {}, case {}, width {}\n" and the code of the case's node.
std::string reproduction(const FuzzCase& fuzz_case);

}  // namespace vorn_ext::qa::fuzz
