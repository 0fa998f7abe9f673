/*
 * Fixes the order in which table rows are shown, from two strings up to whole rows under several
 * keys. natural_cmp orders text with its digit runs read as numbers, numeric_str decides which
 * strings count as numbers, and compare_values orders cells of mixed kinds. compare_rows applies a
 * list of keys to two rows, and sorted_indices returns the resulting order as indexes, leaving the
 * rows in place. The last test holds these two to the same answer on generated rows.
 */
#include "vorn_ext/table/sort.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn_ext::table::sort {
namespace {

TEST(NaturalSort, StringOrder) {
  struct Case {
    std::string_view a;
    std::string_view b;
    Ordering expected;
  };
  // Digit runs compare by value, so "file9" comes before "file10", and letter case counts only
  // when all else is equal: "B" follows "a", yet "File1" precedes "file1". Strings of equal value
  // still get a fixed order, as "a007" before "a7", so only identical strings are equal here. The
  // 30-digit runs differ in their last digit, which would be lost in a double and would not fit in
  // 64 bits.
  const Case cases[] = {
      {"file9", "file10", Ordering::Less},
      {"file10", "file100", Ordering::Less},
      {"x2y", "x10", Ordering::Less},
      {"a", "a0", Ordering::Less},
      {"a1", "ab", Ordering::Less},
      {"File1", "file1", Ordering::Less},
      {"a007", "a7", Ordering::Less},
      {"0", "00", Ordering::Less},
      {"x123456789012345678901234567890", "x123456789012345678901234567891", Ordering::Less},
      {"x223456789012345678901234567890", "x123456789012345678901234567891", Ordering::Greater},
      {"abc", "abc", Ordering::Equal},
      {"B", "a", Ordering::Greater},
      {"é", "É", Ordering::Greater},
      {"", "", Ordering::Equal},
      {"", "a", Ordering::Less},
  };
  for (const Case& c : cases) EXPECT_EQ(natural_cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(NaturalSort, NumericStr) {
  struct Case {
    std::string_view text;
    std::optional<double> expected;
  };
  // Spaces around the number and one sign are accepted, but not "inf", "nan" or hex, which strtod
  // would take. The exponent and the digits count together: "0.0001e400" is 1e396 and still too
  // large, and "10e-330" is 1e-329 and still too small. 1e-310 is below the normal range but can
  // be held, so it must not become zero.
  const Case cases[] = {
      {" 7 ", 7.0},   {"-.5", -0.5},  {"1e3", 1000.0},  {"1e400", INFINITY}, {"42", 42.0},
      {"+-3", std::nullopt}, {"--1", std::nullopt}, {"1,000", std::nullopt}, {"1_000", std::nullopt},
      {"12px", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"e5", std::nullopt}, {"-.x", std::nullopt}, {"", std::nullopt}, {"+5.", 5.0},
      // Beyond the double range: below one rounds to zero, above to infinity,
      // whether or not an exponent says so.
      {"1e-400", 0.0}, {"-1e-400", -0.0}, {"1e-310", 1e-310},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000001", 0.0},
      {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000001e+2", -0.0},
      {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000", INFINITY},
      {"0.0001e400", INFINITY}, {"10e-330", 0.0}, {"1e99999999999999999999999", INFINITY},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = numeric_str(c.text);
    EXPECT_EQ(got, c.expected) << c.text;
    if (got && c.expected) {
      // The comparison above takes 0.0 and -0.0 as equal, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << c.text;
    }
  }
}

// Wraps each value in a row of one cell, so the key has to name column 0. The result holds printed
// text, in which an integer 9 and a string "9" look the same.
std::vector<std::string> sorted(const std::vector<Value>& values, SortKey key) {
  std::vector<Row> rows;
  for (const Value& v : values) rows.push_back({v});
  std::vector<std::string> out;
  for (std::size_t i : sorted_indices(rows, {key})) out.push_back(values[i].is_empty() ? "(empty)" : values[i].plain());
  return out;
}

TEST(NaturalSort, ValueOrders) {
  using V = std::vector<std::string>;
  const std::vector<Value> letters = {Value::str("b"), Value::str(""), Value::str("A"), Value::str("a")};
  EXPECT_EQ(sorted(letters, {0, false, false}), (V{"A", "a", "b", "(empty)"}));
  // Descending order reverses the values but not the place of the empty one, which stays last.
  EXPECT_EQ(sorted(letters, {0, true, false}), (V{"b", "a", "A", "(empty)"}));
  const std::vector<Value> mixed = {Value::str("10"), Value::integer(9), Value::floating(9.5), Value::str("apple"),
                                    Value()};
  // The string "10" is ordered as a number, after 9.5, and text that is no number follows all
  // numbers.
  EXPECT_EQ(sorted(mixed, {0, false, false}), (V{"9", "9.5", "10", "apple", "(empty)"}));
  EXPECT_EQ(sorted(mixed, {0, true, false}), (V{"apple", "10", "9.5", "9", "(empty)"}));
  const std::vector<Value> lexical = {Value::str("9"), Value::str("10"), Value::str("a"), Value::str("B")};
  // The third field of the key turns number reading off: "10" comes before "9" because "1" is less
  // than "9", and capitals come before small letters.
  EXPECT_EQ(sorted(lexical, {0, false, true}), (V{"10", "9", "B", "a"}));
  const std::vector<Value> floats = {Value::floating(NAN), Value::floating(0.0), Value::floating(-0.0),
                                     Value::floating(-INFINITY), Value::floating(-NAN), Value::floating(INFINITY)};
  // The sign of a NaN decides its end of the list, below -inf or above inf, so floats that equal
  // nothing under == still have a fixed place.
  EXPECT_EQ(sorted(floats, {0, false, false}), (V{"NaN", "-inf", "-0", "0", "inf", "NaN"}));
  // The larger integer is 2^53 + 1, which a double can't hold. Two integers are compared exactly,
  // but against a float the integer is rounded to 2^53 first, and the next check finds them equal.
  EXPECT_EQ(compare_values(Value::integer(9007199254740993), Value::integer(9007199254740992), false),
            Ordering::Greater);
  EXPECT_EQ(compare_values(Value::integer(9007199254740993), Value::floating(9007199254740992.0), false),
            Ordering::Equal);
  EXPECT_EQ(compare_values(Value::str(" 42 "), Value::integer(42), false), Ordering::Equal);
  // "+-3" is not a number, so it is ordered as text, after any number, however large.
  EXPECT_EQ(compare_values(Value::str("+-3"), Value::integer(1000), false), Ordering::Greater);
  EXPECT_EQ(compare_values(Value::text(vorn::Text("")), Value::str("z"), false), Ordering::Greater);
}

TEST(NaturalSort, Rows) {
  const std::vector<Row> rows = {{Value::str("x")}, {Value::str("a"), Value::integer(1)}, {Value::str("x")},
                                 {Value::str("b"), Value::integer(1)}};
  // A key past a row's end counts as empty: such rows go last.
  EXPECT_EQ(sorted_indices(rows, {{1, false, false}}), (std::vector<std::size_t>{1, 3, 0, 2}));
  EXPECT_EQ(sorted_indices(rows, {{1, true, false}}), (std::vector<std::size_t>{1, 3, 0, 2}));
  // Ties keep their input order in both directions.
  EXPECT_EQ(sorted_indices(rows, {{0, true, false}}), (std::vector<std::size_t>{0, 2, 3, 1}));
  // Rows 1 and 3 tie on the first key, and the second, descending, puts "b" before "a". Rows 0 and
  // 2 lack the first cell and tie on "x", so they come last in input order.
  EXPECT_EQ(sorted_indices(rows, {{1, false, false}, {0, true, false}}), (std::vector<std::size_t>{3, 1, 0, 2}));
  EXPECT_EQ(sorted_indices(rows, {}), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(NaturalSort, SortedIndicesFollowCompareRows) {
  // The sort reads each cell's number once up front; its order must be the
  // one compare_rows gives, for every mix of kinds and keys.
  const std::vector<Value> pool = {
      Value(), Value::str(""), Value::text(vorn::Text("")), Value::integer(-3), Value::integer(9007199254740993),
      Value::integer(2), Value::floating(2.0), Value::floating(-0.0), Value::floating(0.0), Value::floating(NAN),
      Value::floating(-NAN), Value::floating(INFINITY), Value::str(" 2 "), Value::str("1e-400"), Value::str("-.5"),
      Value::str("file10"), Value::str("File9"), Value::str("file9"), Value::str("x"), Value::str("+-3"),
      Value::text(vorn::Text("10")), Value::text(vorn::Text("b")), Value::str("ß"), Value::str("SS")};
  // The fixed seed gives the same rows on each run, so the trial number in a failure is enough to
  // find the case again.
  std::uint64_t seed = 12345;
  // Returns a number below n, which must not be zero. The state wraps around in 64 bits, and its
  // upper bits are used because the low bits of such a generator repeat after few steps.
  auto next = [&](std::size_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Row> rows(1 + next(40));
    for (Row& r : rows) {
      r.resize(next(4));  // short rows read as empty past their end
      for (Value& v : r) v = pool[next(pool.size())];
    }
    std::vector<SortKey> keys(1 + next(3));
    // Rows have at most three cells, so a key on column 3 is past the end of every row. The braces
    // fix the order of the three calls, which keeps the sequence repeatable.
    for (SortKey& k : keys) k = SortKey{next(4), next(2) == 1, next(3) == 0};
    std::vector<std::size_t> expected(rows.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // The reference sort has to be stable, since sorted_indices keeps tied rows in input order and
    // the pool makes ties common.
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t i, std::size_t j) {
      return compare_rows(rows[i], rows[j], keys) == Ordering::Less;
    });
    ASSERT_EQ(sorted_indices(rows, keys), expected) << "trial " << trial;
  }
}

}  // namespace
}  // namespace vorn_ext::table::sort
