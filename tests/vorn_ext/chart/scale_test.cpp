/*
 * Checks the chart scale and the number helpers around it, mostly with tables of input and wanted
 * output that one loop walks through. The tests cover how a range is derived from data, how caller
 * limits override it, and how a value becomes text, a rounded number, a count or a parsed double.
 * Wanted doubles are compared exactly, so a change in the order of arithmetic can fail a case even
 * when the result looks equal. NaN is not equal to itself, so it is checked with isnan instead.
 */
#include "vorn_ext/chart/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorn_ext::chart {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ChartScale, FromValues) {
  struct Case {
    std::vector<double> values;
    double low, high;
  };
  // Non-finite values are dropped before the range is taken, and nothing left gives 0 to 1. A flat
  // series would have no height, so it is widened to take in zero: 5 gives 0 to 10, -3 gives -6 to
  // 0, and all zeros again give 0 to 1.
  const std::vector<Case> cases = {
      {{}, 0, 1},       {{kNan, kInf, -kInf}, 0, 1}, {{5}, 0, 10},
      {{-3}, -6, 0},    {{0, 0}, 0, 1},              {{1, kNan, 4}, 1, 4},
      {{4, -2, 3}, -2, 4},
  };
  for (const Case& c : cases) {
    const Scale s = Scale::from_values(c.values);
    EXPECT_EQ(s.low, c.low) << c.values.size();
    EXPECT_EQ(s.high, c.high) << c.values.size();
  }
}

TEST(ChartScale, Bounds) {
  struct Case {
    double data_low, data_high;
    std::optional<double> minimum, maximum;
    double low, high;
  };
  const std::optional<double> none;
  // A limit that lies beyond the data moves the other end by the data span: a minimum of 10 over
  // data 2 to 8 gives 10 + 6 = 16, and a maximum of 1 gives 1 - 6 = -5. That span counts as at
  // least 1, so 2 to 2.5 with a minimum of 10 ends at 11. Reversed limits are swapped, equal ones
  // widen like a flat series, and non-finite ones count as not given.
  const std::vector<Case> cases = {
      {2, 8, 0.0, none, 0, 8},   {2, 8, none, 5.0, 2, 5},   {2, 8, 10.0, none, 10, 16},
      {2, 8, none, 1.0, -5, 1},  {2, 8, 9.0, 3.0, 3, 9},    {2, 8, 4.0, 4.0, 0, 8},
      {2, 8, kInf, none, 2, 8},  {2, 8, kNan, kNan, 2, 8},  {2, 2.5, 10.0, none, 10, 11},
      {2, 8, none, none, 2, 8},
  };
  for (const Case& c : cases) {
    const auto [low, high] = Scale{c.data_low, c.data_high}.bounds(c.minimum, c.maximum);
    // The -1 only stands for an absent limit in the failure message.
    EXPECT_EQ(low, c.low) << c.minimum.value_or(-1) << " " << c.maximum.value_or(-1);
    EXPECT_EQ(high, c.high) << c.minimum.value_or(-1) << " " << c.maximum.value_or(-1);
  }
}

TEST(ChartScale, Clean) {
  EXPECT_EQ(scale::clean(0.1 + 0.2), 0.3);
  EXPECT_EQ(scale::clean(1.0 / 3.0), 0.333333333333);
  // Needs signbit because -0.0 == 0.0 holds, so an equality check could not see a sign that was
  // kept.
  EXPECT_FALSE(std::signbit(scale::clean(-0.0)));
  EXPECT_TRUE(std::isnan(scale::clean(kNan)));
  EXPECT_EQ(scale::clean(-kInf), -kInf);
  EXPECT_EQ(scale::clean(1e300), 1e300);
}

TEST(ChartScale, Formats) {
  const ValueFormat compact = ValueFormat::compact();
  struct Case {
    ValueFormat format;
    double value;
    std::string want;
  };
  // Compact values below 1000 keep up to two decimals with trailing zeros trimmed, so 999.999
  // becomes 1000 without a unit; larger ones show exactly one decimal. From 1e15 on the text turns
  // to an exponent. Fixed decimals keep their zeros. A negative value that rounds to zero loses
  // its sign, and non-finite values print as a dash. Asking for 40 decimals gives 17.
  const std::vector<Case> cases = {
      {compact, 999.999, "1000"},
      {compact, 1000, "1.0k"},
      {compact, -1500, "-1.5k"},
      {compact, 1234.5, "1.2k"},
      {compact, 1999, "2.0k"},  // rounded to the shown digit, as printf rounds
      {compact, 6959, "7.0k"},
      {compact, 8855, "8.9k"},
      {compact, 19774, "19.8k"},
      {compact, 1250, "1.2k"},  // an exact tie goes to the even digit, as in printf
      {compact, 999960, "1.0M"},  // 1000.0k is written in the next unit
      {compact, -999960, "-1.0M"},
      {compact, 999940, "999.9k"},
      {compact, 2300, "2.3k"},
      {compact, 2000000, "2.0M"},
      {compact, 7.5e9, "7.5B"},
      {compact, 999.9e12, "999.9T"},
      {compact, 1e15, "1.0e15"},
      {compact, -2.5e16, "-2.5e16"},
      {compact, -0.001, "0"},
      {compact, -0.0, "0"},
      {compact, 0.5, "0.5"},
      {compact, 3, "3"},
      {compact, 2.25, "2.25"},
      {compact, 100, "100"},
      {compact, -12.3456, "-12.35"},
      {compact, kNan, "-"},
      {compact, kInf, "-"},
      {compact, -kInf, "-"},
      {ValueFormat::with_decimals(0), 7, "7"},
      {ValueFormat::with_decimals(0), 2.5, "2"},
      {ValueFormat::with_decimals(0), 3.5, "4"},
      {ValueFormat::with_decimals(0), -0.4, "0"},
      {ValueFormat::with_decimals(2), 3.14159, "3.14"},
      {ValueFormat::with_decimals(2), 2, "2.00"},
      {ValueFormat::with_decimals(2), -0.001, "0.00"},
      {ValueFormat::with_decimals(3), -0.0001, "0.000"},
      {ValueFormat::with_decimals(2), -1.5, "-1.50"},
      {ValueFormat::with_decimals(1), 1e20, "100000000000000000000.0"},
      {ValueFormat::with_decimals(40), 0.1, "0.10000000000000001"},
      {ValueFormat::with_decimals(2), kNan, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format.format(c.value), c.want) << c.value;
  }
  // The longest text: a sign, 309 integer digits, the point and 17 decimals make 328 characters,
  // so a fixed buffer must hold at least that many.
  EXPECT_EQ(ValueFormat::with_decimals(17).format(-1.7976931348623157e308).size(), 328u);
}

TEST(ChartScale, RoundingHelpers) {
  struct Case {
    double value;
    double rounded;
    std::size_t count;
  };
  const double huge = 1e30;
  // The two helpers differ on purpose: 7.9 rounds to 8 but counts as 7, since to_count drops the
  // fraction. Negative values and NaN count as 0 and huge ones stop at the largest size_t.
  // 0.49999999999999994 must round to 0; adding 0.5 and taking the floor would give 1, because the
  // sum itself rounds up.
  const std::vector<Case> cases = {
      {2.5, 3, 2},        {-2.5, -3, 0},   {0.49999999999999994, 0, 0},
      {1.5, 2, 1},        {-0.5, -1, 0},   {7.9, 8, 7},
      {kNan, kNan, 0},    {huge, huge, std::numeric_limits<std::size_t>::max()},
      {-kInf, -kInf, 0},  {kInf, kInf, std::numeric_limits<std::size_t>::max()},
  };
  for (const Case& c : cases) {
    if (std::isnan(c.rounded)) {
      EXPECT_TRUE(std::isnan(round_half_away(c.value)));
    } else {
      EXPECT_EQ(round_half_away(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(to_count(c.value), c.count) << c.value;
  }
  struct Div {
    std::int64_t value, divisor, want;
  };
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  // Integer division in C++ truncates, so -7 / 2 is -3, while the floor is -4. A zero divisor
  // gives 0, and the lowest value over -1, whose true quotient does not fit in 64 bits, gives the
  // largest value.
  const std::vector<Div> divs = {{7, 2, 3},  {-7, 2, -4}, {7, -2, -4}, {-7, -2, 3}, {-8, 2, -4},
                                 {0, 5, 0},  {5, 0, 0},   {lowest, -1, std::numeric_limits<std::int64_t>::max()},
                                 {lowest, 1, lowest}};
  for (const Div& d : divs) EXPECT_EQ(floor_div(d.value, d.divisor), d.want) << d.value << "/" << d.divisor;
}

TEST(ChartScale, NumberTexts) {
  EXPECT_EQ(shortest_plain(1250), "1250");
  EXPECT_EQ(shortest_plain(0.125), "0.125");
  // The exponent has no plus sign and no padding, unlike printf, which would write 2.5e-05.
  EXPECT_EQ(shortest_scientific(2.5e-5), "2.5e-5");
  EXPECT_EQ(shortest_scientific(1e15), "1e15");
  EXPECT_EQ(shortest_scientific(-1.5e100), "-1.5e100");
  EXPECT_EQ(read_number("1.5e3"), 1500.0);
  EXPECT_EQ(read_number("-2"), -2.0);
  EXPECT_EQ(read_number(""), std::nullopt);
  EXPECT_EQ(read_number("-"), std::nullopt);
  // The whole text must be a number; a valid prefix such as 1.2 is not enough.
  EXPECT_EQ(read_number("1.2x"), std::nullopt);
}

}  // namespace
}  // namespace vorn_ext::chart
