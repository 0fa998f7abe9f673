/*
 * Pins down the random case generator: the raw number stream, known cases, width limits, nesting
 * depth and the exact draws behind words and chunks. Several tests run the generator and a second
 * SplitMix64 from the same seed, then compare both output and final state. An extra or missing
 * draw would shift everything generated after it, so the number of draws matters as much as the
 * values.
 */
#include "vorn_ext/qa/fuzz/generate.h"

#include <gtest/gtest.h>

namespace vorn_ext::qa::fuzz {
namespace generate_test {

TEST(QaFuzzGenerate, SplitMix64Draws) {
  SplitMix64 rng(0);
  EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ULL);
  // The state advances by a fixed step per draw. Both the product here and the state wrap modulo
  // 2^64, so they can be compared directly.
  EXPECT_EQ(rng.state(), 2 * 0x9E3779B97F4A7C15ULL);
}

TEST(QaFuzzGenerate, KnownCases) {
  struct Case {
    std::uint64_t seed;
    std::size_t index;
    std::uint64_t case_seed;
    std::size_t width;
    NodeKind root;
  };
  // A case_seed of 0 means that the seed is not checked in this row.
  const Case cases[] = {
      {0, 0, 0xE220A8397B1DCDAFULL, 56, NodeKind::Columns},
      {0, 1, 0, 16, NodeKind::Align},
      {42, 0, 0, 69, NodeKind::Padding},
  };
  const FuzzOptions options;
  for (const Case& c : cases) {
    const FuzzCase got = gen_case(c.seed, c.index, options);
    if (c.case_seed != 0) {
      EXPECT_EQ(got.seed, c.case_seed);
    }
    EXPECT_EQ(got.index, c.index);
    EXPECT_EQ(got.width, c.width) << c.seed << " " << c.index;
    EXPECT_EQ(got.node.kind(), c.root) << c.seed << " " << c.index;
  }
  // Case 1 of seed 0 starts from s0 = 0xA24BAED4963EE407.
  EXPECT_EQ(gen_case(0, 1, options).seed, SplitMix64(0xA24BAED4963EE407ULL).next());
  // The same seed and index always give the same case.
  EXPECT_EQ(gen_case(7, 3, options), gen_case(7, 3, options));
}

TEST(QaFuzzGenerate, WidthRange) {
  FuzzOptions zero;
  zero.min_width = 0;
  zero.max_width = 0;
  FuzzOptions inverted;
  inverted.min_width = 50;
  inverted.max_width = 10;
  for (std::size_t i = 0; i < 20; ++i) {
    // A width of zero is never generated: the range 0 to 0 gives 1. When the limits are inverted,
    // the minimum wins, so 50 to 10 gives 50.
    EXPECT_EQ(gen_case(5, i, zero).width, 1u);
    EXPECT_EQ(gen_case(5, i, inverted).width, 50u);
    const std::size_t w = gen_case(5, i, FuzzOptions{}).width;
    EXPECT_GE(w, 1u);
    EXPECT_LE(w, 100u);
  }
}

// Counts the wrappers around the innermost node; a tree's own nesting does not count.
std::size_t depth_of(const Node& node) {
  if (const auto* p = std::get_if<PanelNode>(&node.value)) return 1 + depth_of(*p->child);
  if (const auto* p = std::get_if<PaddingNode>(&node.value)) return 1 + depth_of(*p->child);
  if (const auto* a = std::get_if<AlignNode>(&node.value)) return 1 + depth_of(*a->child);
  return 0;
}

TEST(QaFuzzGenerate, WrappersStopAtTheMaximumDepth) {
  FuzzOptions panels;
  // With panels as the only kind allowed there is no leaf kind to choose at the depth limit, and
  // the generator falls back to text.
  panels.kinds = {NodeKind::Panel};
  for (std::uint64_t s = 0; s < 10; ++s) {
    SplitMix64 rng(s);
    const Node node = gen_node(rng, panels, 0);
    // Panels at depths 0, 1 and 2, then a text node.
    EXPECT_EQ(depth_of(node), 3u);
    const Node* leaf = &node;
    while (const auto* p = std::get_if<PanelNode>(&leaf->value)) leaf = &*p->child;
    EXPECT_EQ(leaf->kind(), NodeKind::Text);
  }
  const FuzzOptions options;
  for (std::uint64_t s = 0; s < 200; ++s) {
    SplitMix64 rng(s);
    EXPECT_TRUE(is_leaf(gen_node(rng, options, 3).kind()));
    SplitMix64 trees(s);
    EXPECT_TRUE(gen_tree(trees, options, 3).children.empty());
  }
}

TEST(QaFuzzGenerate, WordsDrawCountThenWords) {
  const std::string_view list[] = {"a", "b", "c"};
  // Replays the draws by hand: count, word, then separator and word each.
  for (std::uint64_t s = 0; s < 50; ++s) {
    SplitMix64 rng(s);
    SplitMix64 replay(s);
    const std::string got = words(rng, list, 4);
    // A maximum of 4 allows 0 to 4 words, hence modulo 5.
    const std::uint64_t n = replay.next() % 5;
    std::string expected;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The first word costs no separator draw. Later ones get a space on 90 of 100 values; on 0
      // to 9 the words run together.
      if (i > 0 && replay.next() % 100 > 9) expected += ' ';
      expected += list[replay.next() % 3];
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rng.state(), replay.state());
  }
  SplitMix64 rng(1);
  EXPECT_EQ(words(rng, list, 0), "");
}

TEST(QaFuzzGenerate, ChunkDrawsAStyleHalfTheTime) {
  // Without a style no draw is spent on one: the chunk costs the word run and
  // one percent draw.
  const FuzzOptions options;
  std::size_t styled = 0;
  for (std::uint64_t s = 0; s < 400; ++s) {
    SplitMix64 rng(s);
    const Chunk chunk = gen_chunk(rng, options);
    SplitMix64 replay(s);
    words(replay, text_words(), options.max_words);
    const bool has_style = replay.next() % 100 < 50;
    EXPECT_EQ(chunk.style.has_value(), has_style);
    if (has_style) {
      EXPECT_EQ(*chunk.style, chunk_styles()[replay.next() % 10]);
      ++styled;
    }
    EXPECT_EQ(rng.state(), replay.state());
  }
  // About 200 of 400 are expected. The seeds are fixed, so the count is the same on every run.
  EXPECT_GT(styled, 150u);
  EXPECT_LT(styled, 250u);
}

TEST(QaFuzzGenerate, ColumnsNeverDefaultJustifyAndSometimesHaveLimits) {
  std::size_t with_min = 0;
  std::size_t with_max = 0;
  bool min_above_max = false;
  for (std::uint64_t s = 0; s < 2000; ++s) {
    SplitMix64 rng(s);
    const ColumnSpec c = gen_column(rng);
    EXPECT_NE(c.justify, vorn::Justify::Default);
    if (c.min_width) {
      ++with_min;
      EXPECT_GE(*c.min_width, 1u);
      EXPECT_LE(*c.min_width, 12u);
    }
    if (c.max_width) {
      ++with_max;
      EXPECT_LE(*c.max_width, 20u);
    }
    // The two limits may contradict each other, for example a minimum of 12 with a maximum of 5.
    // The test insists that this occurs, so that tables with such columns get fuzzed.
    if (c.min_width && c.max_width && *c.min_width > *c.max_width) min_above_max = true;
  }
  // The bounds lie around 300 of 2000, a share of about 15 percent for each limit.
  EXPECT_GT(with_min, 220u);
  EXPECT_LT(with_min, 380u);
  EXPECT_GT(with_max, 220u);
  EXPECT_LT(with_max, 380u);
  EXPECT_TRUE(min_above_max);
}

}  // namespace generate_test
}  // namespace vorn_ext::qa::fuzz
