/*
 * Checks a table from its single values up to its printed form. Most cases fill a TableData, often
 * the four rows of sales(), set its sort, grouping, totals or frame, and compare the text from
 * render() with a golden file. Sorting and grouping are settings applied when the table is shown,
 * so the stored rows stay in push order. The later cases feed control characters through the
 * places that accept text, and pass a table through the transforms.
 */
#include "vorn_ext/table/data.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "test_support.h"
#include "vorn/utf8.h"
#include "vorn/console.h"
#include "vorn_ext/table/transform.h"

namespace vorn_ext::table::data {
namespace {

using vorn_ext::testing::expect_golden;
using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;
using K = group::Aggregate::Kind;

// The width goes to both the console and the options, so the two agree on the room there is.
std::string render(const vorn::Renderable& r, std::size_t width = 60, bool ascii = false) {
  const vorn::Console console = make_console(width, 25, ascii);
  return plain(r.vorn_render(console, options_at(console, width)));
}

// The rows are in no sorted order and the two North rows are not neighbours, so sorting and
// grouping both have work to do. Row "d" has no region and no units: it forms a group of its own
// and adds nothing to a sum of units.
TableData sales() {
  TableData t({Column("Name"), Column("Region"), Column("Units"), Column("Price")});
  t.push({Value::str("b"), Value::str("North"), Value::integer(3), Value::floating(1.5)});
  t.push({Value::str("a"), Value::str("South"), Value::integer(9), Value::floating(2.25)});
  t.push({Value::str("c"), Value::str("North"), Value::integer(1), Value::floating(0.5)});
  t.push({Value::str("d"), Value(), Value(), Value::floating(4)});
  return t;
}

TEST(TableData, PushAndValues) {
  TableData t({Column("a"), Column("b"), Column("c")});
  // Five values for three columns are cut to three, and the single value pushed next is padded
  // with empty ones, so both rows end up as wide as the column list.
  t.push({Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4), Value::integer(5)});
  t.push({Value::integer(1)});
  EXPECT_EQ(t.rows[0].size(), 3u);
  EXPECT_EQ(t.rows[1].size(), 3u);
  EXPECT_TRUE(t.rows[1][2].is_empty());
  struct Case {
    Value v;
    std::string_view plain;
  };
  // Floats print without an exponent and without a trailing ".0", and negative zero keeps its
  // sign. INT64_MIN has no positive counterpart in 64 bits, so printing it by negating first would
  // overflow.
  const Case cases[] = {
      {Value::integer(-5), "-5"},           {Value::integer(INT64_MIN), "-9223372036854775808"},
      {Value::floating(2.0), "2"},          {Value::floating(0.1), "0.1"},
      {Value::floating(1e20), "100000000000000000000"}, {Value::floating(1e21), "1000000000000000000000"},
      {Value::floating(1e-7), "0.0000001"}, {Value::floating(-0.0), "-0"},
      {Value::floating(-INFINITY), "-inf"}, {Value::floating(NAN), "NaN"},
      {Value::floating(123.456), "123.456"}, {Value(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.plain(), c.plain);
  EXPECT_TRUE(Value::str("").is_empty());
  EXPECT_TRUE(Value::text(vorn::Text("")).is_empty());
  EXPECT_EQ(Value::str("a\rb").to_text().plain(), "ab");
  // Equality is stricter than the == of doubles, which takes both zeros as equal; they print
  // differently, as "0" and "-0".
  EXPECT_FALSE(Value::floating(0.0) == Value::floating(-0.0));
  EXPECT_TRUE(Value::integer(5) == Value::integer(5));
  const Value styled = Value::text(vorn::Text::styled("x", vorn::StyleType(vorn::Style::parse("bold").value())));
  // A text value is not equal even to itself, so code that skips equal values treats it as changed
  // each time.
  EXPECT_FALSE(styled == styled);
  // The format function is called for an empty value too, so it must cope with one.
  const Column fmt = Column("f").with_format([](const Value&) { return vorn::Text("formatted"); });
  EXPECT_EQ(fmt.cell(Value()).plain(), "formatted");
}

TEST(TableData, ValuesStaySmall) {
  // A table holds a value per cell; a styled text is kept apart so that every
  // value is the size of a string and its tag (a streaming table of five
  // short strings a row took 1800 bytes a row with the text inline, 660).
  EXPECT_LE(sizeof(Value), sizeof(std::string) + sizeof(void*));
  vorn::Text styled("bold");
  styled.stylize(vorn::StyleType(vorn::Style::parse("bold").value()), 0, 4);
  const Value a = Value::text(styled);
  // The copy must bring along the text and its one span, although they are not stored inline.
  const Value b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  ASSERT_NE(b.as_text(), nullptr);
  EXPECT_EQ(b.as_text()->plain(), "bold");
  EXPECT_EQ(b.to_text().spans().size(), 1u);
  EXPECT_FALSE(a == b);
}

TEST(TableData, Headers) {
  const vorn::Console console = make_console(40);
  const std::vector<Column> cols = {Column("A"), Column("B"), Column("Name")};
  // Ends each header with a bar, so a mark on the wrong column or a missing header shows in one
  // string.
  auto texts = [&](const vorn::Console& c, std::vector<sort::SortKey> keys) {
    std::string out;
    for (const vorn::Text& t : headers(c, cols, keys)) out += t.plain() + "|";
    return out;
  };
  EXPECT_EQ(texts(console, {{2, true, false}}), "A|B|Name ▼|");
  // With several keys each arrow carries the rank of its key. Column 0 is named twice and the
  // first key wins: it shows "▲1", and the later descending key leaves no mark.
  EXPECT_EQ(texts(console, {{0, false, false}, {2, true, false}, {0, true, false}}), "A ▲1|B|Name ▼2|");
  EXPECT_EQ(texts(make_console(40, 25, true), {{0, false, false}, {1, true, false}}), "A ^1|B v2|Name|");
  EXPECT_TRUE(style(console, "no.such").is_null());
  EXPECT_EQ(style(console, "table.more"), vorn::Style::parse("dim").value());
  // Three columns with only two headers give a table of two columns.
  const vorn::Table t = Frame().table(cols, headers(console, {cols[0], cols[1]}, {}), true, false);
  EXPECT_EQ(t.columns.size(), 2u);
}

TEST(TableData, Golden) {
  TableData sorted = sales();
  // Column 2, descending, gives 9, 3, 1, and then the row without units, because empty cells go
  // last in both directions.
  sorted.sort = {{2, true, false}};
  expect_golden("table/sorted", render(sorted));

  TableData grouped = sales();
  // The sums are 3 + 1 = 4 for North and 9 for South; the group without a region has no number to
  // add and gets an empty value.
  grouped.with_group_by(group::GroupBy(1).aggregate(group::Aggregate::of(K::Sum, 2)));
  // Two aggregates share column 3, with 0.5 as the minimum and 4 as the maximum. Column 9 does not
  // exist, so its sum is empty instead of an error.
  grouped.with_totals("total", {group::Aggregate::of(K::Count, 0), group::Aggregate::of(K::Min, 3),
                                group::Aggregate::of(K::Max, 3), group::Aggregate::of(K::Sum, 9)});
  expect_golden("table/grouped", render(grouped));

  TableData by_first = sales();
  by_first.columns[0] = Column("Name").with_format([](const Value& v) { return vorn::Text("<" + v.plain() + ">"); });
  by_first.with_group_by(group::GroupBy(0));
  by_first.sort = {{0, false, false}};
  by_first.frame.title = "Sales";
  by_first.frame.caption = "caption";
  expect_golden("table/grouped_first", render(by_first));

  TableData empty({Column("a"), Column("b")});
  // Without rows the count is still 0, while the sum is empty.
  empty.with_totals("", {group::Aggregate::of(K::Count, 0), group::Aggregate::of(K::Sum, 1)});
  expect_golden("table/empty_totals", render(empty));
  EXPECT_NE(empty.accessible_text(0).find("Table with"), std::string::npos);
}

// The characters of `text` a terminal would act on: C0 controls other than
// line feed, DEL, the C1 controls and the bidirectional formatting marks.
std::string acted_on(std::string_view text) {
  std::string found;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    // Steps by whole characters, not bytes: the byte 0x9B also ends harmless letters such as "ě"
    // (C4 9B), which a scan of bytes would report.
    i += vorn::utf8::decode(text, i, c);
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x202E || c == 0x2066) {
      found += fmt::format("U+{:04X} ", static_cast<std::uint32_t>(c));
    }
  }
  return found;
}

// The test string is built in pieces for two reasons. A hex escape takes in every hex digit that
// follows, so "\x07" must end its literal before the "b", and the zero byte is added as a char
// because a C string would stop there.
TEST(TableData, ControlsInTheDataStayInert) {
  // Text read from a file (a CSV cell, a header line) can hold escape
  // sequences; a table draws them visibly instead of sending them.
  const std::string evil = std::string("a\x1b]0;title\x07" "b\x1b[2Jc\xc2\x9b" "31m") + '\0' + "d\u202eRTL\u2066";
  TableData t({Column(evil), Column("Region " + evil),
               Column("f").with_format([&](const Value&) { return vorn::Text(evil); })});
  t.push({Value::str(evil), Value::str(evil), Value::integer(1)});
  vorn::Text styled(evil);
  styled.stylize(vorn::StyleType(vorn::Style::parse("bold").value()), 0, styled.plain().size());
  t.push({Value::text(styled), Value::str("x"), Value::integer(2)});
  t.frame.title = evil;
  t.frame.caption = evil;
  t.sort = {{0, false, false}};
  // The minimum of column 0 is itself one of the hostile strings, so a computed value is covered
  // as well as a stored one.
  t.with_group_by(group::GroupBy(1).aggregate(group::Aggregate::of(K::Min, 0)));
  t.group_by->label = evil;
  t.with_totals(evil, {group::Aggregate::of(K::Max, 1), group::Aggregate::of(K::Sum, 2)});
  // The width of 200 keeps the long string on one line, as the search in the raw output needs it
  // unbroken.
  const vorn::Console console = make_console(200, 25);
  std::string raw;
  for (const vorn::Segment& s : t.vorn_render(console, options_at(console, 200))) raw += s.text;
  EXPECT_EQ(acted_on(raw), "");
  // Escape and NUL become visible symbols, U+009B and U+202E are spelled out as code points, and
  // the bell is dropped.
  EXPECT_NE(raw.find("a\u241B]0;titleb\u241B[2Jc\\u{009B}31m\u2400" "d\\u{202E}RTL"), std::string::npos) << raw;
  EXPECT_EQ(acted_on(t.accessible_text(200)), "");
  // The stored values keep what was given; a styled cell keeps its style.
  EXPECT_EQ(t.rows[0][0].plain(), evil);
  // Cleaning changes the length, as the one byte of an escape becomes the three of U+241B. The
  // span has to end at the new length or the style would stop short of the text.
  const vorn::Text cell = t.columns[0].cell(t.rows[1][0]);
  ASSERT_EQ(cell.spans().size(), 1u);
  EXPECT_EQ(cell.spans()[0].end, cell.plain().size());
  // Tab and line feed are layout, not controls; the carriage return goes.
  EXPECT_EQ(Value::str("a\tb\nc\rd").to_text().plain(), "a\tb\ncd");
}

TEST(TableData, Transforms) {
  TableData t = sales();
  t = transform::Sort({{0, false, false}}).apply(std::move(t)).value();
  t = transform::Group(group::GroupBy(1)).apply(std::move(t)).value();
  EXPECT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0][0].plain(), "b");
  // Row 0 is still "b", but order() starts with index 1, the row named "a".
  EXPECT_EQ(t.order()[0], 1u);
  ASSERT_TRUE(t.group_by);
  EXPECT_EQ(t.group_by->column, 1u);
  const std::string text = t.accessible_text(60);
  EXPECT_NE(text.find("Region: North"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorn_ext::table::data
