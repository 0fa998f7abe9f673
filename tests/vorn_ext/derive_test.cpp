/*
 * Checks how a field's value becomes display text, how one record is laid out as fields, panel or
 * table, and how several records merge into one table. Two small builders fill in the structs,
 * which the tests then convert directly or render to plain text at a fixed width.
 */
#include "vorn_ext/derive.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"

namespace vorn_ext::derive {
namespace {

using vorn::testing::render_plain;
using vorn_ext::testing::make_console;

Field field(std::string label, std::string value) {
  Field f;
  f.label = std::move(label);
  f.value = std::move(value);
  return f;
}

CoreRecord record(std::vector<Field> fields, std::optional<std::string> title, Presentation p) {
  CoreRecord r;
  r.fields = std::move(fields);
  r.title = std::move(title);
  r.presentation = p;
  return r;
}

TEST(Field, TextStripsControlsAndHighlights) {
  Field f = field("n", "a\x07 42");
  EXPECT_EQ(f.text().plain(), "a 42");
  EXPECT_FALSE(f.text().spans().empty());  // the number is highlighted
  // The flag is read on each call of text(), so changing it after the field is built takes effect.
  f.highlight = false;
  EXPECT_TRUE(f.text().spans().empty());
  f.style = vorn::Style::parse_or_null("bold");
  EXPECT_EQ(f.text().plain(), "a 42");
}

TEST(CoreRecord, Presentations) {
  const vorn::Console console = make_console(30);
  EXPECT_EQ(render_plain(record({}, std::nullopt, Presentation::Fields), console, 30), "");
  EXPECT_EQ(render_plain(record({}, "T", Presentation::Fields), console, 30), "T");
  // Values line up after the longest label: "name: " takes six columns, so "n:" is padded with
  // four spaces.
  EXPECT_EQ(render_plain(record({field("name", "x"), field("n", "1")}, "T", Presentation::Fields), console, 30),
            "T\nname: x\nn:    1");
  const std::string panel = render_plain(record({field("a", "1")}, "Box", Presentation::Panel), console, 20);
  // Only the first line is compared, which holds the title centred in the top border.
  EXPECT_EQ(panel.substr(0, panel.find('\n')), "╭────── Box ───────╮");
  const std::string table = render_plain(record({field("a", "1")}, "Tab", Presentation::Table), console, 20);
  EXPECT_EQ(table.substr(0, table.find('\n')), " Tab ");
}

TEST(Records, TableUnitesLabelsInFirstSeenOrder) {
  CoreRecord a = record({field("a", "1"), field("b", "2")}, "ignored", Presentation::Fields);
  CoreRecord b = record({field("b", "3"), field("c", "4"), field("b", "5")}, std::nullopt, Presentation::Fields);
  // Cells follow the given labels, not the order of a record's fields; a label the record lacks
  // gives an empty cell.
  const std::vector<std::vector<vorn::Text>> cells = rows({"a", "b", "c"}, {&a, &b});
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0][2].plain(), "");
  EXPECT_EQ(cells[1][0].plain(), "");
  EXPECT_EQ(cells[1][1].plain(), "3");  // the first field of a repeated label
  vorn::Table t = table({&a, &b});
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_FALSE(t.title);
  BuiltRecords built;
  built.records = {a, b};
  const std::string out = render_plain(built, make_console(40), 40);
  // A record's own title is dropped once it becomes a row.
  EXPECT_EQ(out.find("ignored"), std::string::npos);
  EXPECT_NE(out.find("┃ a ┃ b ┃ c ┃"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::derive
