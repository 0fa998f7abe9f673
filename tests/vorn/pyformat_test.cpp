/*
 * Checks the format engine against a golden table and against hand-written cases for float reprs,
 * template expansion, size limits and digit helpers. The table test splits each row into five
 * columns, builds a value from the first two with parse_value, formats it with the third, and
 * compares the outcome with the last two. The template test feeds values through a lookup over a
 * local map. The tests share no state, so their order does not matter.
 */
#include "vorn/pyformat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace vorn::pyformat {
namespace {

using testing::split_tabs;
using testing::unescape;

// Any kind other than the four tested becomes a string holding the text. An int must fit 64 bits,
// since std::stoll throws beyond that.
FormatValue parse_value(const std::string& kind, const std::string& text) {
  if (kind == "none") return FormatValue::none();
  if (kind == "bool") return FormatValue::from_bool(text == "True");
  if (kind == "int") return FormatValue::from_int(std::stoll(text));
  if (kind == "float") {
    if (text == "inf") return FormatValue::from_float(std::numeric_limits<double>::infinity());
    if (text == "-inf") return FormatValue::from_float(-std::numeric_limits<double>::infinity());
    if (text == "nan") return FormatValue::from_float(std::nan(""));
    double d = 0;
    // from_chars ignores the locale but takes no leading "+", so the table has to spell its floats
    // without one.
    std::from_chars(text.data(), text.data() + text.size(), d);
    return FormatValue::from_float(d);
  }
  return FormatValue::from_str(text);
}

// Every case of the golden table was produced by Python's format(); the engine
// must give the same text, or fail exactly where Python raises.
TEST(PyFormat, MatchesPythonOnGoldenTable) {
  std::ifstream in(VORN_FIXTURES "/pyformat/cases.tsv", std::ios::binary);
  ASSERT_TRUE(in) << "missing golden table";
  std::string line;
  int checked = 0;
  int failures = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split_tabs(line);
    // The columns are indexed up to f[4] below, so a row of another size ends the test here. Error
    // rows need the fifth column too.
    ASSERT_EQ(f.size(), 5u) << line;
    // Unescaping comes after the split, so a tab produced by an escape cannot add a column.
    const FormatValue value = parse_value(f[0], unescape(f[1]));
    const std::string spec = unescape(f[2]);
    const auto got = format_value(value, spec);
    ++checked;
    if (f[3] == "err") {
      if (got.ok()) {
        ADD_FAILURE() << f[0] << " " << f[1] << " spec '" << spec << "': expected an error, got '"
                      << got.value() << "'";
        ++failures;
      }
    } else if (!got.ok() || got.value() != unescape(f[4])) {
      ADD_FAILURE() << f[0] << " " << f[1] << " spec '" << spec << "': expected '" << unescape(f[4])
                    << "', got " << (got.ok() ? "'" + got.value() + "'" : std::string("an error"));
      ++failures;
    }
    // Stops at the 41st failure, so that a broken engine does not flood the log.
    if (failures > 40) break;
  }
  // An empty or truncated table would otherwise pass without comparing anything.
  EXPECT_GT(checked, 1000);
}

TEST(PyFormat, FloatReprFollowsPython) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {std::nan(""), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_repr(value), text) << text;
}

TEST(PyFormat, TemplateExpansionLeavesBadFieldsAsWritten) {
  const std::map<std::string, FormatValue, std::less<>> fields = {
      {"task.completed", FormatValue::from_int(1234567)},
      {"task.percentage", FormatValue::from_float(42.5)},
      {"task.description", FormatValue::from_str("ab")},
      {"none", FormatValue::none()},
  };
  const Lookup lookup = [&](std::string_view name) -> std::optional<FormatValue> {
    const auto it = fields.find(name);
    // No value means an unknown name, and the field then stays in the output as written.
    if (it == fields.end()) return std::nullopt;
    return it->second;
  };
  // Three braces on each side are an escaped brace around a field, hence "{ab}". The 42.5 rounds
  // to the even 42 and is padded to three cells.
  const std::pair<const char*, const char*> cases[] = {
      {"{{", "{"},
      {"}}", "}"},
      {"a}b", "a}b"},
      {"x{y", "x{y"},
      {"{}", "{}"},
      {"{?}", "{?}"},
      {"{task.nope}", "{task.nope}"},
      {"{task.completed:q}", "{task.completed:q}"},
      {"{task.description!r}", "ab"},
      {"{task.description!r:>4}|", "  ab|"},
      {"{task.percentage:>3.0f}%", " 42%"},
      {"{task.completed:,} done", "1,234,567 done"},
      {"{none}/{none:>3}", "None/{none:>3}"},
      {"{task.completed:{w}}", "{task.completed:{w}}"},
      {"{{{task.description}}}", "{ab}"},
      {"a{task.description:^6}b{", "a  ab  b{"},
      {"{task.completed:99999999}", "{task.completed:99999999}"},
      {"{task.percentage:.70000f}", "{task.percentage:.70000f}"},
  };
  for (const auto& [tmpl, expected] : cases) EXPECT_EQ(format(tmpl, lookup), expected) << tmpl;
  EXPECT_EQ(format("{a} {{b}}", Lookup{}), "{a} {b}");
}

// Over-large widths and precisions are refused as values; nothing is allocated.
TEST(PyFormat, RefusesOverLargeWidthAndPrecision) {
  const auto one = FormatValue::from_int(1);
  const auto half = FormatValue::from_float(0.5);
  const auto str = FormatValue::from_str("ab");
  EXPECT_FALSE(format_value(one, "99999999999999999999").ok());  // overflows 64 bits
  // This is 2^64 - 1: it fits 64 bits and is still refused as a width.
  EXPECT_FALSE(format_value(one, "18446744073709551615").ok());
  EXPECT_FALSE(format_value(str, "<16777217").ok());
  EXPECT_TRUE(format_value(str, "<20").ok());
  EXPECT_FALSE(format_value(half, ".65536f").ok());
  EXPECT_FALSE(format_value(half, ".65536e").ok());
  EXPECT_FALSE(format_value(half, ".65537g").ok());
  EXPECT_FALSE(format_value(str, ".99999999999999999999").ok());
  ASSERT_TRUE(format_value(half, ".65535f").ok());
  // One "0", the point and 65535 decimals make 65537 characters.
  EXPECT_EQ(format_value(half, ".65535f").value().size(), 65537u);
  EXPECT_EQ(format_value(half, ".65536g").value(), "0.5");
  // For a string the precision only cuts, so a huge one that still fits 64 bits leaves "ab" whole.
  EXPECT_EQ(format_value(str, ".18446744073709551615").value(), "ab");
}

TEST(PyFormat, ReprTypeAndDigitHelpers) {
  // "r" is accepted for floats: repr without a precision, "g" with one.
  EXPECT_EQ(format_value(FormatValue::from_float(0.1), "r").value(), "0.1");
  // Three significant digits of 1234.5 are 1.23, and since the exponent 3 is not below the
  // precision 3, "g" picks exponent form.
  EXPECT_EQ(format_value(FormatValue::from_float(1234.5), ".3r").value(), "1.23e+03");
  // The number is the place of the decimal point relative to the start of the digits: 1.25e-3 is
  // 0.125e-2, so -2.
  EXPECT_EQ(split_scientific("1.25e-3"), (std::pair<std::string, int>{"125", -2}));
  EXPECT_EQ(split_scientific("0.000e+00"), (std::pair<std::string, int>{"0", 1}));
  EXPECT_EQ(dtoa_significant(2, 0.125), (std::pair<std::string, int>{"12", 0}));  // ties to even
  // The tie 9.5 goes to the even 10. The carry adds a digit before the point, so the place is 2
  // and the trailing zero is dropped.
  EXPECT_EQ(dtoa_significant(1, 9.5), (std::pair<std::string, int>{"1", 2}));
  // Width counts characters, not bytes: the text has five characters in six bytes, so a width of 9
  // leaves four two-byte fills, two on each side.
  EXPECT_EQ(format_value(FormatValue::from_str("h\xC3\xA9llo"), "\xC3\xA9^9").value(),
            "\xC3\xA9\xC3\xA9h\xC3\xA9llo\xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace vorn::pyformat
