/*
 * Turns a seed and a case index into one fuzz case: a render width and a tree of nodes. gen_case
 * mixes the two numbers into a case seed and starts a SplitMix64 from it. gen_node then picks a
 * kind and passes that same generator by reference to the function for the kind, or to itself for
 * a nested child. The generator is the one piece of state they share, so the order and number of
 * draws decide the result. Adding, dropping or moving a draw changes what existing seeds produce.
 */
#include "vorn_ext/qa/fuzz/generate.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorn_ext::qa::fuzz {
namespace generate_impl {

// Entries are chosen by a draw modulo the array size, so reordering or resizing this array or the
// two below changes the cases of existing seeds.
constexpr std::array<vorn::Justify, 5> TEXT_JUSTIFY = {vorn::Justify::Default, vorn::Justify::Left,
                                                       vorn::Justify::Center, vorn::Justify::Right,
                                                       vorn::Justify::Full};
constexpr std::array<vorn::Justify, 4> COLUMN_JUSTIFY = {vorn::Justify::Left, vorn::Justify::Center,
                                                         vorn::Justify::Right, vorn::Justify::Full};
constexpr std::array<vorn::Overflow, 4> OVERFLOWS = {vorn::Overflow::Fold, vorn::Overflow::Crop,
                                                     vorn::Overflow::Ellipsis,
                                                     vorn::Overflow::Ignore};

// draw modulo (most + 1), the draw itself where most + 1 wraps to 0.
std::uint64_t up_to(std::uint64_t draw, std::uint64_t most) {
  // For the largest value the modulus would be zero, which is undefined for integers. Otherwise
  // the result runs from 0 to most inclusive: a draw of 17 with most 4 gives 17 % 5 = 2.
  return most == UINT64_MAX ? draw : draw % (most + 1);
}

std::string pick_word(SplitMix64& rng, std::span<const std::string_view> list) {
  return std::string(rng.pick(list));
}

TextNode gen_text(SplitMix64& rng, const FuzzOptions& options) {
  TextNode text;
  // Raising the bound to 1 keeps the modulus above zero, and the + 1 gives every text at least one
  // chunk: 1 to 4 with the default max_items.
  const std::uint64_t count = rng.next() % std::max<std::uint64_t>(options.max_items, 1) + 1;
  for (std::uint64_t i = 0; i < count; ++i) text.chunks.push_back(gen_chunk(rng, options));
  text.justify = TEXT_JUSTIFY[rng.next() % TEXT_JUSTIFY.size()];
  // The value is drawn only when the chance passes, so a text left without an overflow uses one
  // draw less.
  if (rng.chance(60)) text.overflow = OVERFLOWS[rng.next() % OVERFLOWS.size()];
  text.no_wrap = rng.chance(15);
  return text;
}

TableNode gen_table(SplitMix64& rng, const FuzzOptions& options) {
  TableNode table;
  const std::uint64_t columns = rng.next() % std::max<std::uint64_t>(options.max_items, 1) + 1;
  for (std::uint64_t i = 0; i < columns; ++i) table.columns.push_back(gen_column(rng));
  const std::uint64_t rows = up_to(rng.next(), options.max_items);
  // With the default max_words of 10 a cell gets 0 to 6 words, so empty cells occur.
  const std::size_t cell_words = options.max_words / 2 + 1;
  for (std::uint64_t r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    row.reserve(table.columns.size());
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      row.push_back(words(rng, text_words(), cell_words));
    }
    table.rows.push_back(std::move(row));
  }
  table.box_name = pick_word(rng, box_names());
  table.show_header = !rng.chance(20);
  table.show_lines = rng.chance(25);
  table.expand = rng.chance(25);
  return table;
}

ColumnsNode gen_columns(SplitMix64& rng, const FuzzOptions& options) {
  ColumnsNode columns;
  // Ranges from 0 to twice max_items, 0 to 8 by default. The + 1 keeps the modulus above zero when
  // max_items is 0.
  const std::uint64_t count = rng.next() % (2 * static_cast<std::uint64_t>(options.max_items) + 1);
  for (std::uint64_t i = 0; i < count; ++i) columns.items.push_back(words(rng, short_words(), 3));
  return columns;
}

}  // namespace generate_impl

std::uint64_t SplitMix64::next() {
  // The addition here and the products below rely on unsigned 64-bit wraparound, which C++
  // defines, so the sequence does not vary by platform.
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string words(SplitMix64& rng, std::span<const std::string_view> list, std::size_t most) {
  // An empty run costs one draw. A run of n words costs 2n: the count, the first word, then a
  // separator and a word for each further one, so three words take 6 draws.
  const std::uint64_t n = generate_impl::up_to(rng.next(), most);
  std::string out;
  if (n == 0) return out;
  out += rng.pick(list);
  for (std::uint64_t i = 1; i < n; ++i) {
    if (rng.next() % 100 > 9) out += ' ';
    out += rng.pick(list);
  }
  return out;
}

Chunk gen_chunk(SplitMix64& rng, const FuzzOptions& options) {
  Chunk chunk;
  chunk.text = words(rng, text_words(), options.max_words);
  if (rng.chance(50)) chunk.style = std::string(rng.pick(chunk_styles()));
  return chunk;
}

ColumnSpec gen_column(SplitMix64& rng) {
  using namespace generate_impl;
  ColumnSpec spec;
  spec.header = words(rng, short_words(), 2);
  spec.justify = COLUMN_JUSTIFY[rng.next() % COLUMN_JUSTIFY.size()];
  spec.overflow = OVERFLOWS[rng.next() % OVERFLOWS.size()];
  spec.no_wrap = rng.chance(20);
  // Each limit is absent unless its own chance passes, and the two are drawn independently: a
  // minimum of 12 can meet a maximum of 3.
  if (rng.chance(15)) spec.min_width = static_cast<std::size_t>(rng.next() % 12 + 1);
  if (rng.chance(15)) spec.max_width = static_cast<std::size_t>(rng.next() % 20 + 1);
  return spec;
}

Node gen_node(SplitMix64& rng, const FuzzOptions& options, std::size_t depth) {
  using namespace generate_impl;
  std::vector<NodeKind> allowed;
  allowed.reserve(options.kinds.size());
  for (NodeKind kind : options.kinds) {
    // Dropping the wrapping kinds at max_depth is what ends the recursion. Order and repeats in
    // options.kinds are kept, so a kind listed twice is twice as likely.
    if (depth < options.max_depth || is_leaf(kind)) allowed.push_back(kind);
  }
  if (allowed.empty()) return gen_text(rng, options);
  switch (rng.pick(std::span<const NodeKind>(allowed))) {
    case NodeKind::Text: return gen_text(rng, options);
    case NodeKind::Table: return gen_table(rng, options);
    case NodeKind::Columns: return gen_columns(rng, options);
    case NodeKind::Tree: return gen_tree(rng, options, depth);
    case NodeKind::Panel: {
      std::optional<std::string> title;
      if (rng.chance(50)) title = words(rng, short_words(), 3);
      Node child = gen_node(rng, options, depth + 1);
      return PanelNode{std::move(title), NodeBox(std::move(child))};
    }
    case NodeKind::Padding: {
      // The sides go into locals first because PaddingNode lists its child first and braced
      // initializers are evaluated as written; drawing inside the braces would put the child's
      // draws ahead of the sides.
      const auto top = static_cast<std::size_t>(rng.next() % 3);
      const auto right = static_cast<std::size_t>(rng.next() % 5);
      const auto bottom = static_cast<std::size_t>(rng.next() % 3);
      const auto left = static_cast<std::size_t>(rng.next() % 5);
      Node child = gen_node(rng, options, depth + 1);
      return PaddingNode{NodeBox(std::move(child)), top, right, bottom, left};
    }
    case NodeKind::Align: {
      std::string align(rng.pick(alignments()));
      Node child = gen_node(rng, options, depth + 1);
      return AlignNode{std::move(align), NodeBox(std::move(child))};
    }
  }
  return gen_text(rng, options);
}

TreeNode gen_tree(SplitMix64& rng, const FuzzOptions& options, std::size_t depth) {
  TreeNode tree;
  // Depth counts on from the enclosing nodes: with max_depth 3, a tree at depth 1 can have two
  // levels of children. At the limit not even the count is drawn.
  if (depth < options.max_depth) {
    const std::uint64_t count =
        generate_impl::up_to(rng.next(), std::min<std::uint64_t>(options.max_items, 3));
    for (std::uint64_t i = 0; i < count; ++i) {
      tree.children.push_back(gen_tree(rng, options, depth + 1));
    }
  }
  tree.label = words(rng, short_words(), 4);
  return tree;
}

FuzzCase gen_case(std::uint64_t seed, std::size_t index, const FuzzOptions& options) {
  // Index 0 leaves the seed as it is, since the product is 0; larger products may wrap.
  const std::uint64_t s0 = seed ^ (static_cast<std::uint64_t>(index) * 0xA24BAED4963EE407ULL);
  const std::uint64_t case_seed = SplitMix64(s0).next();
  SplitMix64 rng(case_seed);
  const std::uint64_t lo = std::max<std::size_t>(options.min_width, 1);
  const std::uint64_t hi = std::max<std::size_t>(options.max_width, 1);
  // Reversed limits give a range of 1, so the width is then lo. Since lo is at least 1, hi - lo +
  // 1 cannot wrap to zero and the modulus below stays valid.
  const std::uint64_t range = hi < lo ? 1 : hi - lo + 1;
  const auto width = static_cast<std::size_t>(lo + rng.next() % range);
  Node node = gen_node(rng, options, 0);
  return FuzzCase{std::move(node), case_seed, index, width};
}

}  // namespace vorn_ext::qa::fuzz
