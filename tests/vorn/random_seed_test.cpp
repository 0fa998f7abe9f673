#include "vorn/random_seed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// Each call draws anew: 16 draws of 64 bits meet twice with a chance of
// about 2^-57.
TEST(RandomSeed, EachCallDrawsAnew) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(vorn::random_seed());
  EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
