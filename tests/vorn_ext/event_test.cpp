#include "vorn_ext/event.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn_ext::event {
namespace {

Value list(std::vector<Value> items) { return Value(Value::List(std::move(items))); }
Value map(Value::Map entries) { return Value(std::move(entries)); }

TEST(EventValue, CompactTexts) {
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(std::int64_t{-42}), "-42"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<__int128>::min()), "-170141183460469231731687303715884105728"},
      {Value(~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455"},
      {Value(2.0), "2"},
      {Value(0.5), "0.5"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1000000000000000000000"},
      {Value(-1.5e-7), "-0.00000015"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Value(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value(std::string("say \"hi\"")), "say \"hi\""},
      {list({Value(std::int64_t{1}), Value(std::string("x")), Value()}), "[1, x, null]"},
      {map({}), "{}"},
      {map({{"a", list({Value(std::int64_t{1}), Value(std::int64_t{2})})}}), "{a: [1, 2]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.format(false, 0), c.text);
}

TEST(EventValue, ExpandedSpreadsNonEmptyCollections) {
  EXPECT_EQ(map({{"k", Value(std::int64_t{1})}}).format(true, 0), "{\n  k: 1\n}");
  EXPECT_EQ(list({}).format(true, 0), "[]");
  const Value nested = list({Value(std::int64_t{1}), list({Value(std::int64_t{2}), Value(std::int64_t{3})})});
  EXPECT_EQ(nested.format(true, 0), "[\n  1,\n  [\n    2,\n    3\n  ]\n]");
  EXPECT_EQ(collection("(", ")", {"a"}, true, 2), "(\n      a\n    )");
}

TEST(Flatten, NewlineBetweenLinesOnly) {
  using vorn::Segment;
  EXPECT_TRUE(flatten({}).empty());
  std::vector<Segment> one = flatten({{Segment("a"), Segment("b")}});
  ASSERT_EQ(one.size(), 2u);
  std::vector<Segment> three = flatten({{Segment("a")}, {}, {Segment("c")}});
  ASSERT_EQ(three.size(), 4u);
  EXPECT_EQ(three[1], Segment::line());
  EXPECT_EQ(three[2], Segment::line());
  EXPECT_EQ(three[3].text, "c");
}

}  // namespace
}  // namespace vorn_ext::event
