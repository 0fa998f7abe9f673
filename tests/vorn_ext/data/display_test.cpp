/*
 * Pins how data values turn into text: scalars with the name of their style, one-line summaries of
 * containers, shortened strings, and the forms meant for copying. Most inputs are short JSON texts
 * parsed by the doc helper. The last test covers the step from a style name to a real style, where
 * the console's theme is asked before the built-in styles.
 */
#include "vorn_ext/data/display.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn_ext/data/json.h"

namespace vorn_ext::data {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

TEST(DataDisplay, ScalarText) {
  struct Case {
    Value value;
    bool quote;
    ScalarText expected;
  };
  // The quote flag matters only for strings. Without it the quotation mark stays bare, but the tab
  // is still escaped, so the text keeps to one line. Floats keep a `.0` or exponent that sets them
  // apart from integers, and a container has no scalar text at all.
  const Case cases[] = {
      {Value::integer(INT64_MIN), true, {"-9223372036854775808", "json.number"}},
      {Value::uinteger(UINT64_MAX), true, {"18446744073709551615", "json.number"}},
      {Value::floating(1.0), true, {"1.0", "json.number"}},
      {Value::floating(1e16), true, {"1e+16", "json.number"}},
      {Value::floating(-INFINITY), true, {"-inf", "json.number"}},
      {Value::str("a\t\"b"), true, {R"("a\t\"b")", "json.str"}},
      {Value::str("a\t\"b"), false, {R"(a\t"b)", "json.str"}},
      {Value::null(), false, {"null", "json.null"}},
      {Value::boolean(false), false, {"false", "json.bool_false"}},
      {Value::boolean(true), false, {"true", "json.bool_true"}},
      {Value::datetime("1979-05-27 07:32:00Z"), true, {"1979-05-27 07:32:00Z", "data.datetime"}},
      {Value::seq({}), true, {"", "data.summary"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scalar_text(c.value, c.quote), c.expected) << c.expected.text;
}

TEST(DataDisplay, SummaryAndDisplayValue) {
  // Empty containers are shown in full, without a count; others get a count with singular or
  // plural wording.
  EXPECT_EQ(display_value(doc("{}")), "{}");
  EXPECT_EQ(display_value(doc(R"({"a": 1})")), "{…} 1 key");
  EXPECT_EQ(display_value(doc(R"({"a": 1, "b": 2})")), "{…} 2 keys");
  EXPECT_EQ(display_value(doc("[]")), "[]");
  EXPECT_EQ(display_value(doc("[1]")), "[…] 1 item");
  EXPECT_EQ(display_value(doc("[1, 2, 3]")), "[…] 3 items");
  EXPECT_EQ(display_value(doc(R"("x")")), R"("x")");
  // A scalar has no summary, so display_value shows its own text instead.
  EXPECT_EQ(summary(doc("1")), "");
}

// The limit counts characters, not bytes, so the two-byte é counts once. The ellipsis comes on top
// of the limit: 4 gives four characters and the mark.
TEST(DataDisplay, TruncateChars) {
  EXPECT_EQ(truncate_chars("héllo", 5), "héllo");
  EXPECT_EQ(truncate_chars("héllo", 4), "héll…");
  EXPECT_EQ(truncate_chars("héllo", 0), "…");
  EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(DataDisplay, CopyText) {
  // A lone string is copied raw, without quotes or escapes, whereas containers become JSON
  // indented by two spaces.
  EXPECT_EQ(copy_text(Node(Value::str("a\nb"))), "a\nb");
  EXPECT_EQ(copy_text(doc("[1, 2]")), "[\n  1,\n  2\n]");
  EXPECT_EQ(copy_text(doc(R"({"é": {}})")), "{\n  \"é\": {}\n}");
  EXPECT_EQ(copy_text(Node(Value::boolean(true))), "true");
  EXPECT_EQ(compact_json(doc(R"({"a": [1, "x", null], "b": 1.5})")), R"({"a":[1,"x",null],"b":1.5})");
}

TEST(DataDisplay, StyleComesFromThemeThenBuiltins) {
  vorn::ConsoleBuilder b;
  vorn::Theme theme;
  theme.insert("data.match", vorn::Style::parse("red").value());
  b.theme(theme);
  // Replaces the lookups of variables, terminal and window size, so the console is built the same
  // way wherever the test runs.
  vorn::BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  const vorn::Console themed = b.build_with(env);
  EXPECT_EQ(style(themed, "data.match"), vorn::Style::parse("red").value());
  EXPECT_EQ(style(themed, "data.anchor"), vorn::Style::parse("dim cyan").value());
  // An unknown name gives the null style instead of an error.
  EXPECT_TRUE(style(themed, "no.such").is_null());
}

}  // namespace
}  // namespace vorn_ext::data
