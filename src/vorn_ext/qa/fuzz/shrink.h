#pragma once
// vorn_ext::qa::fuzz shrinking: a failing case simplified greedily, one step
// at a time, to a smaller node and a narrower width that still break the same
// invariant. Candidate lists come in a fixed trial order, so shrinking is as
// reproducible as generation.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_ext::qa::fuzz {

struct FuzzCase;
struct Invariants;
struct Node;
struct TableNode;
struct TreeNode;

// The smallest case found that still breaks `invariant`: candidates (the
// node's shrinks at the current width, then the current node at widths 1,
// w / 2 and w - 1 when w >= 2) are tried in order, the first that breaks the
// same invariant is taken and the list is rebuilt; at most `budget` checks.
FuzzCase minimize(const FuzzCase& failing, std::string_view invariant,
                  const Invariants& invariants, std::size_t budget);

// The simpler versions of a node, in trial order.
std::vector<Node> shrink(const Node& node);
// The empty text, then (from two characters on) the first half, the second
// half, all but the last and all but the first character; consecutive
// duplicates dropped. Nothing for an empty text.
std::vector<std::string> shrink_str(std::string_view text);
std::vector<TreeNode> shrink_tree(const TreeNode& tree);
std::vector<TableNode> shrink_table(const TableNode& table);

}  // namespace vorn_ext::qa::fuzz
