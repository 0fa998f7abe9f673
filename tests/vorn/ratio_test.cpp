#include "vorn/ratio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
