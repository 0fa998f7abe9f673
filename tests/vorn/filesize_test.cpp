/*
 * Checks the wording of file sizes in decimal units, for unsigned and signed sizes, and the choice
 * of unit behind such sizes.
 */
#include "vorn/filesize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vorn::filesize {
namespace {

TEST(FileSize, DecimalSizes) {
  struct Case {
    std::uint64_t size;
    const char* want;
  };
  // The unit depends on the rounded figure: 999949 rounds to 999.9 kB, while 999950 would round to
  // 1000.0 kB and so moves up to 1.0 MB. Below 1000 the count is exact, and 1 takes the singular.
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 kB"},
      {1500, "1.5 kB"},
      // Units roll over after rounding.
      {999949, "999.9 kB"},
      {999950, "1.0 MB"},
      {999999, "1.0 MB"},
      {1000000, "1.0 MB"},
      {123456789, "123.5 MB"},
      {999999999999999ULL, "1.0 PB"},
      {1000000000000000ULL, "1.0 PB"},
      {999999999999999999ULL, "1.0 EB"},
      {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal(c.size), c.want) << c.size;
}

TEST(FileSize, SignedSizes) {
  struct Case {
    std::int64_t size;
    const char* want;
  };
  // A negative size stays in bytes with grouped digits and the plural, even for -1. The smallest
  // value has no positive counterpart in the signed type, so its digits must not come from a plain
  // negation.
  const Case cases[] = {
      {-1, "-1 bytes"},
      {-999, "-999 bytes"},
      {-1234, "-1,234 bytes"},
      {-1234567, "-1,234,567 bytes"},
      {1500, "1.5 kB"},
      {0, "0 bytes"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_signed(c.size), c.want) << c.size;
}

TEST(FileSize, PickUnitAndSuffix) {
  const std::string_view three[] = {"bytes", "kB", "MB"};
  EXPECT_EQ(pick_unit_and_suffix(999, three, 1000), std::make_pair(std::uint64_t{1}, three[0]));
  EXPECT_EQ(pick_unit_and_suffix(1000, three, 1000),
            std::make_pair(std::uint64_t{1000}, three[1]));
  // The last suffix is the ceiling: a base of 1000 would next give a unit of 1000000000, but three
  // suffixes end at 1000000.
  EXPECT_EQ(pick_unit_and_suffix(5000000000ULL, three, 1000),
            std::make_pair(std::uint64_t{1000000}, three[2]));
  // base^2 = 2^64 does not fit: the second suffix with unit 2^32.
  const std::string_view abc[] = {"a", "b", "c"};
  EXPECT_EQ(pick_unit_and_suffix(std::uint64_t{1} << 63, abc, std::uint64_t{1} << 32),
            std::make_pair(std::uint64_t{1} << 32, abc[1]));
  // With no suffixes there is still a usable unit, 1, so a caller can divide by it.
  EXPECT_EQ(pick_unit_and_suffix(5, {}, 1000).first, 1u);
}

}  // namespace
}  // namespace vorn::filesize
