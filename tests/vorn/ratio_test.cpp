#include "vorn/ratio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace vorn::ratio {
namespace {

using U = std::vector<std::uint64_t>;
using I = std::vector<std::int64_t>;

Edge flex(std::uint64_t ratio, std::uint64_t minimum) { return Edge{std::nullopt, ratio, minimum}; }
Edge fixed(std::uint64_t size) { return Edge{size, 1, 1}; }

TEST(RatioResolve, Cases) {
  struct Case {
    std::uint64_t total;
    std::vector<Edge> edges;
    U want;
  };
  const Case cases[] = {
      {10, {}, {}},
      {10, {fixed(8), fixed(7)}, {8, 7}},
      {10, {flex(1, 1), flex(1, 1), flex(1, 1)}, {3, 3, 4}},
      {10, {fixed(4), flex(1, 1), flex(2, 1)}, {4, 2, 4}},
      {10, {flex(1, 5), flex(1, 5), flex(1, 5)}, {5, 5, 5}},
      {10, {flex(0, 0), flex(1, 1)}, {0, 10}},
      {10, {fixed(10), flex(0, 0)}, {10, 1}},
      {10, {Edge{0, 1, 1}, fixed(4)}, {6, 4}},
      {5, {fixed(5), flex(1, 3), flex(1, 0)}, {5, 3, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(ratio_resolve(c.total, c.edges), c.want);
}

TEST(RatioResolve, HugeValuesDoNotWrap) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Shares of a huge total with huge ratios still add up to the total.
  const std::vector<Edge> edges = {flex(max, 1), flex(max, 1), flex(1, 1)};
  const U got = ratio_resolve(max, edges);
  unsigned __int128 sum = 0;
  for (auto v : got) sum += v;
  EXPECT_EQ(sum, static_cast<unsigned __int128>(max));
  // A minimum whose product with the weight needs more than 128 bits counts
  // as not reached.
  const std::vector<Edge> big = {flex(max, max), flex(max, 1)};
  EXPECT_EQ(ratio_resolve(10, big)[0], max);
}

// The resolution rule written out directly: each pass fixes the first edge at
// or below its share, then everything is worked out again from scratch.
U resolve_by_passes(std::uint64_t total, const std::vector<Edge>& edges) {
  using u128 = unsigned __int128;
  std::vector<std::optional<std::uint64_t>> sizes(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].size && *edges[i].size != 0) sizes[i] = edges[i].size;
  }
  auto out = [&] {
    U v;
    for (auto& s : sizes) v.push_back(s.value_or(0));
    return v;
  };
  while (true) {
    __int128 used = 0;
    u128 weight = 0;
    bool any = false;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (sizes[i]) used += *sizes[i];
      else any = true, weight += edges[i].ratio == 0 ? 1 : edges[i].ratio;
    }
    if (!any) return out();
    if (static_cast<__int128>(total) - used <= 0) {
      for (std::size_t i = 0; i < edges.size(); ++i) {
        if (!sizes[i]) sizes[i] = edges[i].minimum_size == 0 ? 1 : edges[i].minimum_size;
      }
      return out();
    }
    const u128 remaining = static_cast<u128>(static_cast<__int128>(total) - used);
    bool fixed_one = false;
    for (std::size_t i = 0; i < edges.size() && !fixed_one; ++i) {
      if (sizes[i]) continue;
      if (remaining * edges[i].ratio <= static_cast<u128>(edges[i].minimum_size) * weight) {
        sizes[i] = edges[i].minimum_size;
        fixed_one = true;
      }
    }
    if (fixed_one) continue;
    u128 carry = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (sizes[i]) continue;
      const u128 amount = remaining * edges[i].ratio + carry;
      sizes[i] = static_cast<std::uint64_t>(amount / weight);
      carry = amount % weight;
    }
    return out();
  }
}

TEST(RatioResolve, AgreesWithPassByPassResolution) {
  // Small values, so that minimums, ratios of 0, fixed sizes and totals meet
  // in every order: edges fixed at their minimum late, after earlier edges
  // passed, and rooms that run out part way.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<Edge> edges(rng() % 40);
    for (Edge& e : edges) {
      if (rng() % 4 == 0) e.size = rng() % 6;
      e.ratio = rng() % 5;
      e.minimum_size = rng() % 8;
    }
    const std::uint64_t total = rng() % 200;
    ASSERT_EQ(ratio_resolve(total, edges), resolve_by_passes(total, edges)) << "round " << round;
  }
}

TEST(RatioResolve, ManyEdgesFixedOneByOneStayFast) {
  // Every edge below its share is fixed on its own pass; with a million of them
  // a pass that looked at every edge again would take minutes.
  const std::size_t n = 1000000;
  const std::vector<Edge> ratio_zero(n, flex(0, 0));
  const U zeros = ratio_resolve(80, ratio_zero);
  EXPECT_EQ(zeros, U(n, 0));
  std::vector<Edge> mixed(n, flex(1, 100));
  mixed.push_back(flex(1, 1));
  const U got = ratio_resolve(10000000, mixed);
  // 100,000 edges take their minimum and use up the room; the rest get it too.
  U want(n, 100);
  want.push_back(1);
  EXPECT_EQ(got, want);
}

TEST(RatioReduce, Cases) {
  struct Case {
    std::int64_t total;
    I ratios, maximums, values, want;
  };
  const Case cases[] = {
      {1, {1, 1}, {1, 1}, {5, 5}, {5, 4}},
      {3, {0, 0}, {1, 1}, {5, 5}, {5, 5}},
      {4, {1, 1}, {0, 5}, {5, 5}, {5, 1}},
      {10, {1, 1}, {2, 2}, {5, 5}, {3, 3}},
      {5, {1, 1, 1}, {5, 5}, {9, 9, 9}, {7, 6}},
      {3, {1}, {5, 5}, {9, 9}, {6}},
  };
  for (const Case& c : cases) EXPECT_EQ(ratio_reduce(c.total, c.ratios, c.maximums, c.values), c.want);
}

TEST(RatioDistribute, Cases) {
  EXPECT_EQ(ratio_distribute(10, I{1, 1, 1}), (I{4, 3, 3}));
  const I mins = {6, 0};
  EXPECT_EQ(ratio_distribute(10, I{1, 1}, std::span<const std::int64_t>(mins)), (I{10, 0}));
  const I none;
  EXPECT_EQ(ratio_distribute(10, I{1, 1}, std::span<const std::int64_t>(none)), I{});
  EXPECT_EQ(ratio_distribute(8, I{3, 5}), (I{3, 5}));
  EXPECT_EQ(ratio_distribute(5, I{0, 0}), (I{5, 0}));
  // Products beyond 64 bits are exact.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(ratio_distribute(big, I{big, big}), (I{big / 2 + 1, big / 2}));
}

}  // namespace
}  // namespace vorn::ratio
