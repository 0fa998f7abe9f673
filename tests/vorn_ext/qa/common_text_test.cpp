/*
 * Pins the text helpers that build reader error messages, format floating-point numbers and
 * durations, and write a JSON tree as compact text. The message helpers nest: an unexpected_
 * function describes the value, invalid_type or invalid_value wraps it, and at_position adds the
 * place. Exact strings are compared, so a change of wording or digits fails here.
 */
#include "vorn_ext/qa/common_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/json.h"

namespace vorn_ext::qa {
namespace common_text_test {

TEST(QaCommonText, ReaderMessages) {
  EXPECT_EQ(missing_field("samples"), "missing field `samples`");
  EXPECT_EQ(duplicate_field("name"), "duplicate field `name`");
  EXPECT_EQ(invalid_length(8, "struct Measurement with 9 elements"),
            "invalid length 8, expected struct Measurement with 9 elements");
  EXPECT_EQ(invalid_type(unexpected_float(10.5), "u64"),
            "invalid type: floating point `10.5`, expected u64");
  EXPECT_EQ(invalid_value(unexpected_signed(-1), "u64"), "invalid value: integer `-1`, expected u64");
  // The quote and the newline must come out escaped, which keeps the message on one line.
  EXPECT_EQ(invalid_type(unexpected_string("a\"b\n"), "f64"),
            "invalid type: string \"a\\\"b\\n\", expected f64");
  EXPECT_EQ(invalid_type(unexpected_bool(true), "a string"),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(at_position("trailing characters", 3, 7), "trailing characters at line 3 column 7");
}

TEST(QaCommonText, NumberForms) {
  struct Case {
    double x;
    const char* plain;
    const char* token;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The plain form never uses an exponent, while the token form marks a finite value as a float by
  // a decimal point or an exponent, which starts at 1e16 for large values. Digits are the shortest
  // that identify the double: 2 to the power 64 prints as 18446744073709552000, not as its exact
  // value.
  const Case cases[] = {
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {42.0, "42", "42.0"},
      {999.5, "999.5", "999.5"},
      {10.5, "10.5", "10.5"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {1e16, "10000000000000000", "1e16"},
      {1.8446744073709552e19, "18446744073709552000", "1.8446744073709552e19"},
      {0.0001, "0.0001", "0.0001"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {-2.25, "-2.25", "-2.25"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
      {std::nan(""), "NaN", "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(float_plain(c.x), c.plain) << c.x;
    EXPECT_EQ(float_token(c.x), c.token) << c.x;
  }
}

TEST(QaCommonText, DurationText) {
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // The largest unit that gives at least 1 is used, and trailing zeros are cut. Nothing is rounded
  // up: 999,999,999 ns stays 999.999999ms.
  const Case cases[] = {
      {0, 0, "0ns"},
      {0, 999, "999ns"},
      {0, 1'000, "1µs"},
      {0, 850'250, "850.25µs"},
      {0, 2'000'000, "2ms"},
      {0, 1'500'000, "1.5ms"},
      {0, 999'999'999, "999.999999ms"},
      {1, 0, "1s"},
      {1, 1, "1.000000001s"},
      {61, 500'000'000, "61.5s"},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.seconds, c.nanos), c.text);
  EXPECT_EQ(duration_text_nanos(2'500'000'000), "2.5s");
}

TEST(QaCommonText, CompactJsonKeepsOrderAndQuotes) {
  using vorn::json::Node;
  // z goes in before a and must come out first, so keys are not sorted. A NaN has no JSON form and
  // becomes null.
  Node::Object inner;
  inner.emplace_back("z", Node::number("1"));
  inner.emplace_back("a", Node::array({}));
  Node::Array list;
  list.push_back(Node::string("tab\there"));
  list.push_back(Node::null());
  list.push_back(Node::boolean(false));
  list.push_back(float_json(2.0));
  list.push_back(float_json(std::nan("")));
  Node::Object top;
  top.emplace_back("inner", Node::object(std::move(inner)));
  top.emplace_back("list", Node::array(std::move(list)));
  top.emplace_back("empty", Node::object({}));
  EXPECT_EQ(compact_json(Node::object(std::move(top))),
            R"({"inner":{"z":1,"a":[]},"list":["tab\there",null,false,2.0,null],"empty":{}})");
}

TEST(QaCommonText, CompactJsonOfDeepNesting) {
  using vorn::json::Node;
  Node node = Node::number("0");
  // Each pass moves the tree into a new array, giving 100,000 brackets on each side of one digit,
  // hence 200,001 characters. A writer that recursed once per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) {
    Node::Array a;
    a.push_back(std::move(node));
    node = Node::array(std::move(a));
  }
  const std::string text = compact_json(node);
  EXPECT_EQ(text.size(), 200001u);
  EXPECT_EQ(text.substr(0, 3), "[[[");
}

}  // namespace common_text_test
}  // namespace vorn_ext::qa
