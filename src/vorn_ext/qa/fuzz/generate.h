#pragma once
// vorn_ext::qa::fuzz generation: the seeded random source and the generators
// that draw nodes from it. Every draw is specified, so that one seed and one
// case index always give the same case on every platform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ext/qa/fuzz/node.h"

namespace vorn_ext::qa::fuzz {

// SplitMix64: each draw adds 0x9E3779B97F4A7C15 to the state and returns the
// mixed state.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t state) : state_(state) {}
  std::uint64_t next();
  // Whether next() modulo 100 is below `percent`.
  bool chance(std::uint64_t percent) { return next() % 100 < percent; }
  // The entry at next() modulo the list's length (the list is never empty).
  template <typename T>
  const T& pick(std::span<const T> list) {
    return list[static_cast<std::size_t>(next() % list.size())];
  }
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

struct FuzzOptions {
  std::vector<NodeKind> kinds = {NodeKind::Text,  NodeKind::Table,   NodeKind::Columns,
                                 NodeKind::Tree,  NodeKind::Panel,   NodeKind::Padding,
                                 NodeKind::Align};
  // Depth at which only leaf kinds remain and trees stop branching.
  std::size_t max_depth = 3;
  // Bound for chunks, columns, rows, column items and tree children.
  std::size_t max_items = 4;
  // Most words in a text chunk (table cells take half of it plus one).
  std::size_t max_words = 10;
  // Render widths are drawn from min_width to max_width (0 is read as 1).
  std::size_t min_width = 1;
  std::size_t max_width = 100;
  // Most invariant checks spent shrinking one failure.
  std::size_t shrink_budget = 400;
};

// One generated case: the node, the case seed its draws started from, the
// case index and the render width.
struct FuzzCase {
  Node node;
  std::uint64_t seed = 0;
  std::size_t index = 0;
  std::size_t width = 1;
  bool operator==(const FuzzCase&) const = default;
};

// A count from 0 to `most`, then that many words from `list`, each after the
// first preceded by a space unless its separator draw modulo 100 is at most 9.
std::string words(SplitMix64& rng, std::span<const std::string_view> list, std::size_t most);
// One chunk of a text node: a word run, then a style half of the time.
Chunk gen_chunk(SplitMix64& rng, const FuzzOptions& options);
// One table column: header, justify, overflow, no-wrap, minimum and maximum
// width, in that draw order.
ColumnSpec gen_column(SplitMix64& rng);
// A node of an allowed kind at `depth` (only leaf kinds from max_depth on; a
// text node, without a kind draw, when no kind is allowed).
Node gen_node(SplitMix64& rng, const FuzzOptions& options, std::size_t depth);
// A tree whose children are drawn before its label; no children from
// max_depth on.
TreeNode gen_tree(SplitMix64& rng, const FuzzOptions& options, std::size_t depth);
// Case `index` of `seed`: the case seed is the first draw from
// seed XOR (index * 0xA24BAED4963EE407); from it the width, then the node.
FuzzCase gen_case(std::uint64_t seed, std::size_t index, const FuzzOptions& options);

}  // namespace vorn_ext::qa::fuzz
