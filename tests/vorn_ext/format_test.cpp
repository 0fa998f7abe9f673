// The human-readable formats: durations, sizes, rates, clocks, numbers,
// compact figures, percentages, relative times and timestamps, with their ties
// and roundings.

#include "vorn_ext/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vorn_ext::format {
namespace {

TEST(HumanFormat, DurationWith) {
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanos;
    bool ascii;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, false, "0\u00B5s"},
      {0, 0, true, "0us"},
      {0, 12'345, false, "12\u00B5s"},
      {0, 12'999, true, "12us"},
      {0, 999'999, false, "999\u00B5s"},
      {0, 1'000'000, false, "1ms"},
      {0, 350'000'000, false, "350ms"},
      {0, 999'999'999, false, "999ms"},
      {1, 0, false, "1.0s"},
      {12, 500'000'000, false, "12.5s"},
      {12, 250'000'000, false, "12.2s"},  // the exact tie goes to the even digit
      {59, 960'000'000, false, "60.0s"},
      {60, 0, false, "1m 00s"},
      {65, 999'999'999, false, "1m 05s"},
      {3'599, 999'000'000, false, "59m 59s"},
      {3'600, 0, false, "1h 00m 00s"},
      {3'723, 0, false, "1h 02m 03s"},
      {86'399, 0, false, "23h 59m 59s"},
      {86'400, 0, false, "1d 00h"},
      {183'600 + 3'599, 0, false, "2d 03h"},
      {std::numeric_limits<std::uint64_t>::max(), 0, true, "213503982334601d 07h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(duration_with({c.seconds, c.nanos}, c.ascii), c.expected) << c.seconds << "s " << c.nanos << "ns";
  }
}

TEST(HumanFormat, ScaledAndRate) {
  struct Case {
    double value;
    double base;
    bool binary;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1000, false, "0 bytes"},
      {0.4, 1000, false, "0 bytes"},
      {0.5, 1000, false, "1 byte"},
      {1, 1024, true, "1 byte"},  // never "1 bytes", whatever the table
      {1.4999, 1000, false, "1 byte"},
      {999, 1000, false, "999 bytes"},
      {999.5, 1000, false, "1000 bytes"},
      {1000, 1000, false, "1.0 kB"},
      {1250, 1000, false, "1.2 kB"},
      {1023, 1024, true, "1023 bytes"},
      {1024, 1024, true, "1.0 KiB"},
      {1536, 1024, true, "1.5 KiB"},
      // Units roll over after rounding: never "1024.0 KiB" or "1000.0 kB".
      {1048575, 1024, true, "1.0 MiB"},
      {999999, 1000, false, "1.0 MB"},
      {999949, 1000, false, "999.9 kB"},
      {18446744073709551615.0, 1024, true, "16.0 EiB"},
      {1e24, 1000, false, "1.0 YB"},
      {1e27, 1000, false, "1000.0 YB"},  // stays in the last unit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled(c.value, c.base, c.binary ? BINARY_UNITS : DECIMAL_UNITS), c.expected) << c.value;
  }

  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double bps;
    const char* expected;
  } rates[] = {
      {0, "0 bytes/s"},     {0.4, "0 bytes/s"},      {0.5, "1 byte/s"},       {999, "999 bytes/s"},
      {999.5, "1000 bytes/s"}, {1000, "1.0 kB/s"},   {1250, "1.2 kB/s"},      {1'234'567, "1.2 MB/s"},
      {-5, "0 bytes/s"},    {inf, "0 bytes/s"},      {-inf, "0 bytes/s"},     {std::nan(""), "0 bytes/s"},
  };
  for (const auto& r : rates) EXPECT_EQ(rate(r.bps), r.expected) << r.bps;
}

TEST(HumanFormat, ClockAndNumber) {
  EXPECT_EQ(clock(0), "0:00:00");
  EXPECT_EQ(clock(59), "0:00:59");
  EXPECT_EQ(clock(3'723), "1:02:03");
  EXPECT_EQ(clock(90'000), "25:00:00");

  const struct {
    std::int64_t n;
    const char* expected;
  } numbers[] = {
      {0, "0"},
      {999, "999"},
      {1'000, "1,000"},
      {-999, "-999"},
      {-1'234, "-1,234"},
      {1'234'567, "1,234,567"},
      {-1'234'567, "-1,234,567"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : numbers) EXPECT_EQ(number(c.n), c.expected) << c.n;
}

TEST(HumanFormat, Compact) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {12, "12"},
      {-12, "-12"},
      {12.34, "12.3"},
      {0.05, "0.1"},
      {999.96, "1000.0"},  // rounded below 1000
      {1'000, "1.0k"},
      {1'234, "1.2k"},
      {1'999, "1.9k"},        // truncated from 1000 on
      {999'999, "999.9k"},
      {1e6, "1.0M"},
      {3.45e9, "3.4B"},
      {-1'500, "-1.5k"},
      {2.5e12, "2.5T"},
      {1e15, "1000.0T"},
      {inf, "-"},
      {-inf, "-"},
      {std::nan(""), "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.x), c.expected) << c.x;
}

TEST(HumanFormat, Percent) {
  const struct {
    std::uint16_t decimals;
    double ratio;
    const char* expected;
  } cases[] = {
      {0, 0.42, "42%"},       {0, 0.4249, "42%"},   {0, 0.125, "12%"},
      {1, 0.125, "12.5%"},    {2, 1.0, "100.00%"},  {0, -0.5, "-50%"},
      {0, 1.5, "150%"},       {0, 0.135, "14%"},    {0, std::nan(""), "-"},
      {3, std::numeric_limits<double>::infinity(), "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent(c.decimals, c.ratio), c.expected) << c.ratio;
  // The largest precision gives every digit.
  const std::string wide = percent(65'535, 0.5);
  EXPECT_EQ(wide.size(), 2 + 1 + 65'535 + 1);
  EXPECT_EQ(wide.substr(0, 5), "50.00");
  EXPECT_EQ(wide.back(), '%');
}

TEST(HumanFormat, Relative) {
  const WallTime now{1'789'560'000, 0};
  auto at = [&](std::int64_t delta_seconds, std::uint32_t nanos = 0) {
    return relative({now.seconds + delta_seconds, nanos}, now);
  };
  EXPECT_EQ(at(0), "just now");
  EXPECT_EQ(at(9, 900'000'000), "just now");  // 9.9 s ahead
  EXPECT_EQ(at(-10, 100'000'000), "just now");  // 9.9 s behind
  EXPECT_EQ(at(10), "in 10 seconds");
  EXPECT_EQ(at(-10), "10 seconds ago");
  EXPECT_EQ(at(-45), "45 seconds ago");
  EXPECT_EQ(at(45), "in 45 seconds");
  EXPECT_EQ(at(-60), "1 minute ago");
  EXPECT_EQ(at(-119), "1 minute ago");
  EXPECT_EQ(at(-3'599), "59 minutes ago");
  EXPECT_EQ(at(-7'200), "2 hours ago");
  EXPECT_EQ(at(86'400), "in 1 day");
  EXPECT_EQ(at(-45 * 86'400), "1 month ago");
  EXPECT_EQ(at(-400 * 86'400), "1 year ago");
  EXPECT_EQ(at(3 * 31'536'000), "in 3 years");
  // The far ends of the wall clock do not overflow.
  EXPECT_EQ(relative({std::numeric_limits<std::int64_t>::min(), 0}, {std::numeric_limits<std::int64_t>::max(), 0}),
            "584942417355 years ago");
}

TEST(HumanFormat, Timestamp) {
  const struct {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* expected;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {0, 999'999'999, "1970-01-01T00:00:00Z"},
      {951'782'400, 0, "2000-02-29T00:00:00Z"},
      {1'789'560'000, 0, "2026-09-16T12:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-1, 750'000'000, "1969-12-31T23:59:59Z"},  // -0.25 s
      {-86'400, 0, "1969-12-31T00:00:00Z"},
      {-2'203'891'200, 0, "1900-03-01T00:00:00Z"},
      {-62'167'219'200, 0, "0000-01-01T00:00:00Z"},
      {253'402'300'799, 0, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timestamp({c.seconds, c.nanos}), c.expected) << c.seconds;
}

}  // namespace
}  // namespace vorn_ext::format
