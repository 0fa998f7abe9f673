/*
 * Pins down how a column of values is reduced to one result and how rows are gathered under a key.
 * Aggregate::over picks the values out of the rows and compute reduces them, while GroupBy::groups
 * returns the row indexes of each group with its results. Empty cells take no part in the built-in
 * aggregates but do form a group.
 */
#include "vorn_ext/table/group.h"

#include <gtest/gtest.h>

namespace vorn_ext::table::group {
namespace {

using K = Aggregate::Kind;

// Puts the kind before the text, since an integer 3 and a float 3 print alike. The names are
// indexed by the enum's value and must follow its order.
std::string shown(const Value& v) {
  const char* kinds[] = {"Empty", "Int", "Float", "Str", "Text"};
  return std::string(kinds[static_cast<int>(v.kind())]) + " " + v.plain();
}

TEST(Aggregates, Results) {
  struct Case {
    K kind;
    std::vector<Value> values;
    std::string expected;
  };
  // A sum stays an integer until a float joins in or 64 bits overflow, and it skips strings, even
  // "3". Minimum and maximum do read "2" as a number, and on a tie the first value stays: 2.0
  // before 2 gives the float.
  const Case cases[] = {
      {K::Count, {Value::integer(1), Value::str(""), Value(), Value::str("x")}, "Int 2"},
      {K::Count, {}, "Int 0"},
      {K::Sum, {Value::integer(1), Value::integer(2), Value::str("3")}, "Int 3"},
      {K::Sum, {Value::integer(1), Value::floating(2.5)}, "Float 3.5"},
      {K::Sum, {Value::integer(INT64_MAX), Value::integer(1)}, "Float 9223372036854776000"},
      {K::Sum, {Value::str("a"), Value()}, "Empty "},
      {K::Mean, {Value::integer(1), Value::str("x"), Value::integer(2)}, "Float 1.5"},
      {K::Mean, {Value::integer(2), Value::integer(4)}, "Float 3"},
      {K::Mean, {Value::str("x")}, "Empty "},
      {K::Min, {Value(), Value::str("b"), Value::integer(10), Value::str("a")}, "Int 10"},
      {K::Max, {Value(), Value::str("b"), Value::integer(10), Value::str("a")}, "Str b"},
      {K::Max, {Value::floating(2.0), Value::integer(2)}, "Float 2"},
      {K::Min, {Value::integer(3), Value::str("2")}, "Str 2"},
      {K::Min, {Value()}, "Empty "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(Aggregate::of(c.kind, 0).compute(c.values)), c.expected) << static_cast<int>(c.kind);
  }
  // A custom function receives the empty values too: two of them give 2 here, where Count would
  // give 0.
  const Aggregate custom = Aggregate::with([](const std::vector<Value>& v) { return Value::integer(static_cast<std::int64_t>(v.size())); }, 0);
  EXPECT_EQ(shown(custom.compute({Value(), Value()})), "Int 2");
  // A column beyond every row reads only empty values.
  const std::vector<Row> rows = {{Value::integer(1)}, {Value::integer(2)}};
  const std::vector<Value> far = Aggregate::of(K::Sum, 5).over(rows, {0, 1});
  EXPECT_EQ(shown(Aggregate::of(K::Count, 5).compute(far)), "Int 0");
  EXPECT_EQ(shown(Aggregate::of(K::Sum, 5).compute(far)), "Empty ");
}

TEST(Grouping, Groups) {
  const std::vector<Row> rows = {{Value::str("b")}, {Value::str("a")}, {Value::str("b")},
                                 {Value::integer(7)}, {Value::str("7")}, {}, {Value()}, {Value::str("")}};
  // Groups come in order of first appearance. The integer 7 and the string "7" share one, whose
  // key is the value met first, and a missing cell, an empty value and an empty string share
  // another.
  const auto groups = GroupBy(0).aggregate(Aggregate::of(K::Count, 0)).groups(rows, {0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].rows, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(groups[1].rows, (std::vector<std::size_t>{1}));
  EXPECT_EQ(groups[2].rows, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(groups[2].key.kind(), Value::Kind::Int);
  EXPECT_EQ(groups[3].rows, (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_EQ(shown(groups[0].values[0]), "Int 2");
  EXPECT_EQ(GroupBy(0).label, "subtotal");
}

}  // namespace
}  // namespace vorn_ext::table::group
