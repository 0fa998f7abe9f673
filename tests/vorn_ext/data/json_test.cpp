/*
 * Checks how JSON text becomes a tree: which number kind a literal gets, what a repeated key
 * leaves behind, and which message and position each malformed text yields. Number kinds depend on
 * both spelling and range, so the tests sit on the edges of the 64-bit types and tell integer zero
 * from negative float zero. Repeated keys are collapsed during reading, with the last value in the
 * first place. The error table also fixes which error is reported when a text holds several, and
 * the nesting limit is tried from both sides.
 */
#include "vorn_ext/data/json.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/support.h"

namespace vorn_ext::data {
namespace {

// Negative zero compares equal to 0, so only the sign bit tells it from plain zero. A node of
// another kind yields a null pointer and therefore false, which makes the check fail for an
// integer zero too.
bool is_negative_zero(const Node& n) {
  const double* d = n.value.as_float();
  return d && *d == 0 && std::signbit(*d);
}

// A fraction or an exponent makes the literal a float: `-0` reads as the integer 0, while `-0.0`
// and `-0e0` keep their sign as floats.
TEST(DataJson, IntegerMinusZeroIsAnInteger) {
  const Node doc = json::parse("[-0, -0.0, 0, -0e0]").value();
  const Seq& s = *doc.value.as_seq();
  // The size is asserted rather than expected because the lines below index into the sequence.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].value.kind(), Value::Kind::Int);
  EXPECT_EQ(*s[0].value.as_int(), 0);
  EXPECT_TRUE(is_negative_zero(s[1]));
  EXPECT_EQ(s[2].value.kind(), Value::Kind::Int);
  EXPECT_TRUE(is_negative_zero(s[3]));
}

TEST(DataJson, RepeatedKeyCannotTurnAnotherIntegerZeroIntoAFloat) {
  // The first "a" (a float -0.0) is replaced by 1; the -0 under "b" stays an
  // integer whatever was dropped elsewhere.
  const Node doc = json::parse(R"({"a": -0.0, "a": 1, "b": -0})").value();
  const Map& m = *doc.value.as_map();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(*m[0].second.value.as_int(), 1);
  EXPECT_EQ(m[1].second.value.kind(), Value::Kind::Int);
  // The reverse case: an integer -0 is replaced by a float -0.0, and the later -0.0 inside an
  // array must keep its sign as well.
  const Node other = json::parse(R"({"a": -0, "a": -0.0, "b": [-0.0]})").value();
  EXPECT_TRUE(is_negative_zero(*other.get("a")));
  EXPECT_TRUE(is_negative_zero(other.get("b")->value.as_seq()->front()));
}

TEST(DataJson, Values) {
  // Integers up to 9223372036854775807 are Int, from there up to 18446744073709551615 UInt, and
  // anything beyond is Float. On the negative side Int ends at INT64_MIN, and one below it is
  // already Float.
  EXPECT_EQ(json::parse("18446744073709551615").value().value.kind(), Value::Kind::UInt);
  EXPECT_EQ(json::parse("9223372036854775808").value().value.kind(), Value::Kind::UInt);
  EXPECT_EQ(json::parse("9223372036854775807").value().value.kind(), Value::Kind::Int);
  EXPECT_EQ(json::parse("18446744073709551616").value().value.kind(), Value::Kind::Float);
  EXPECT_EQ(*json::parse("-9223372036854775808").value().value.as_int(), INT64_MIN);
  EXPECT_EQ(json::parse("-9223372036854775809").value().value.kind(), Value::Kind::Float);
  // A number too small for a double underflows to zero instead of failing.
  EXPECT_EQ(*json::parse("1e-400").value().value.as_float(), 0.0);
  // An integer beyond 64 bits is shown and written as written.
  const Node big = json::parse("[123456789012345678901234567890, 18446744073709551616, -18446744073709551617]").value();
  EXPECT_EQ(compact_json(big), "[123456789012345678901234567890,18446744073709551616,-18446744073709551617]");
  EXPECT_EQ(scalar_text(big.value.as_seq()->front(), false).text, "123456789012345678901234567890");
  // Floats that are not oversized integers are written in a normal form, so 2.50 loses its
  // trailing zero and the exponent gains a plus sign.
  EXPECT_EQ(compact_json(json::parse("[1.5e300, 2.50]").value()), "[1.5e+300,2.5]");
  // Beyond the double range: an infinity with its sign, as Python reads it.
  EXPECT_EQ(*json::parse("1e400").value().value.as_float(), HUGE_VAL);
  EXPECT_EQ(*json::parse("[-1E+400]").value().value.as_seq()->front().value.as_float(), -HUGE_VAL);
  const Node doc = json::parse("\xEF\xBB\xBF{\"a\": 1, \"a\": 2, \"b\": \"\\u00e9\\ud83d\\ude00\"}").value();
  const Map& m = *doc.value.as_map();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(*m[0].second.value.as_int(), 2);
  EXPECT_EQ(*m[1].second.value.as_str(), "é\xF0\x9F\x98\x80");
  EXPECT_FALSE(m[0].second.meta->position.has_value());
}

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(DataJson, Errors) {
  struct Case {
    std::string text;
    std::string message;
    Position position;
  };
  // Columns count characters, not bytes: in `["é", x]` the x is at 7 although é takes two bytes.
  // Text that ends early is reported at its last character, or at column 1 of the new line after a
  // newline. The first error in reading order wins, so `[x, ...` fails at x before the bad byte
  // behind it is reached.
  const Case cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "expected value", {1, 1}},
      {"[\"é\", x]", "expected value", {1, 7}},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string", {1, 4}},
      {"[1] 2", "trailing characters", {1, 5}},
      {"[1,]", "trailing comma", {1, 4}},
      {"{\"a\": 1,\n }", "trailing comma", {2, 2}},
      {"[1", "EOF while parsing a list", {1, 2}},
      {"{\"a\": 1", "EOF while parsing an object", {1, 7}},
      {"{\"a\"", "EOF while parsing an object", {1, 4}},
      {"[\n", "EOF while parsing a value", {2, 1}},
      {"\"abc", "EOF while parsing a string", {1, 4}},
      {"", "EOF while parsing a value", {1, 1}},
      {"{1: 2}", "key must be a string", {1, 2}},
      {"{\"a\" 1}", "expected `:`", {1, 6}},
      {"[1 2]", "expected `,` or `]`", {1, 4}},
      {"[\"\\q\"]", "invalid escape", {1, 4}},
      {"[NaN]", "expected value", {1, 2}},
      {"[1, Infinity]", "expected value", {1, 5}},
      // A value a repeated key replaces is still read: its word is refused.
      {"{\"a\": [1, -Infinity], \"a\": null}", "invalid number", {1, 12}},
      {"{\"a\": {\"b\": \"\\udc00\"}, \"a\": 1}", "lone leading surrogate in hex escape", {1, 14}},
      {"[\"\\ud800\"]", "unexpected end of hex escape", {1, 3}},
      {"[\"\\udc00\"]", "lone leading surrogate in hex escape", {1, 3}},
      {"[\"ok\", \"\\ud800\\u0041\"]", "lone leading surrogate in hex escape", {1, 9}},
      {"[\"a\xff\"]", "invalid unicode code point", {1, 4}},
      {"[x, \"\xff\"]", "expected value", {1, 2}},
      {nested(128), "recursion limit exceeded", {1, 128}},
      {"[[x" + nested(200), "expected value", {1, 3}},
  };
  for (const Case& c : cases) {
    auto r = json::parse(c.text);
    expect_error(r, Format::Json, c.message, c.position, c.text);
  }
  // The accepting side of the limit: 127 levels read, while the table's 128 fail at the 128th
  // bracket.
  EXPECT_TRUE(json::parse(nested(127)).ok());
}

}  // namespace
}  // namespace vorn_ext::data
