/*
 * Checks how styled text and drawn tables are turned into plain sentences. The early tests cover
 * link targets in text and the separate steps: splitting output into lines, removing decoration,
 * finding column ranges and cutting cells out of them. The table tests then run whole tables
 * through accessible_text, with and without borders, and compare the spoken form. Those tables are
 * read back from their drawn lines, so what the drawing does not show, the reading cannot tell.
 */
#include "vorn_ext/a11y/semantic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vorn/box.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/text.h"

#include "test_support.h"

namespace vorn_ext::a11y::semantic {
namespace {

using V = std::vector<std::string>;

// Draws its text as given and adds a control segment that clears the screen, which must not turn
// up in the plain lines. Empty text draws no segments at all.
struct Drawn final : vorn::Renderable {
  std::string text;
  explicit Drawn(std::string t) : text(std::move(t)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    if (text.empty()) return {};
    return {vorn::Segment(text), vorn::Segment::make_control("\x1b[2J")};
  }
};

TEST(TextRoute, LinkTargetsAfterTheLinkedWords) {
  vorn::Text see("See docs now");
  // The range is half open: 4 to 8 covers "docs".
  see.stylize(vorn::Style().with_link("guide.html"), 4, 8);
  EXPECT_EQ(accessible_text(see), "See docs <guide.html> now");
  EXPECT_EQ(accessible_text(vorn::Text("plain words")), "plain words");

  vorn::Text abc("abc");
  // The inner link hides the outer one over "b". Each target is said where its link ends, so L1
  // comes once, after "c", and not also before the inner link.
  abc.stylize(vorn::Style().with_link("L1"), 0, 3);
  abc.stylize(vorn::Style().with_link("L2"), 1, 2);
  EXPECT_EQ(accessible_text(abc), "ab <L2>c <L1>");

  vorn::Text twice("xy");
  // Two links to the same target that end together are said once, and an unknown style name is
  // ignored.
  twice.stylize(vorn::Style().with_link("T"), 0, 2);
  twice.stylize(vorn::Style().with_link("T"), 1, 2);
  twice.stylize(vorn::StyleType("no-such-style-name"), 0, 1);
  EXPECT_EQ(accessible_text(twice), "xy <T>");

  EXPECT_EQ(accessible_text(std::string_view("read [link=https://x.org]this[/link] now")),
            "read this <https://x.org> now");
  // Markup that does not parse is kept as literal text.
  EXPECT_EQ(accessible_text(std::string_view("bad [/nothing] markup")), "bad [/nothing] markup");
}

TEST(PlainLines, SplitsAtLineEnds) {
  // A line feed ends a line, so a final one adds no empty line, while two in a row leave one
  // between them.
  EXPECT_EQ(plain_lines(Drawn("a\nb\n"), 10), (V{"a", "b"}));
  EXPECT_EQ(plain_lines(Drawn("a\n\nb"), 10), (V{"a", "", "b"}));
  EXPECT_EQ(plain_lines(Drawn(""), 10), V{});
  EXPECT_EQ(plain_lines(Drawn("x \r"), 0), (V{"x \r"}));
  EXPECT_EQ(semantic_text(Drawn(""), 10), "");
}

TEST(CleanLines, DecorationRulesAndBlankLines) {
  // The title is taken out of the top border, and the blank row inside the panel stays as a blank
  // line.
  const V panel = {"╭──── Notes ────╮", "│ first line    │", "│               │",
                   "│ second line   │", "╰───────────────╯"};
  EXPECT_EQ(clean_lines(panel, false), "Notes\nfirst line\n\nsecond line");
  // Blank lines at both ends go and a run of them shrinks to one. The rule between "two" and
  // "three" vanishes without leaving a gap.
  EXPECT_EQ(clean_lines(V{"", "  ", "one", "", "", "two", "────", "three", "", ""}, false),
            "one\n\ntwo\nthree");
  // With true, indentation is kept relative to the block: four shared spaces go, the two extra
  // ones before "b" stay.
  EXPECT_EQ(clean_lines(V{"    a", "      b  c"}, true), "a\n  b c");
  EXPECT_EQ(squash("  two   words \t "), "two words");
  EXPECT_EQ(squash(" \t "), "");
}

TEST(Structure, StructuralLinesAndColumns) {
  for (const char* yes : {"+--+", "====", "│  │"}) EXPECT_TRUE(is_structural(yes)) << yes;
  // Blank lines are not structure, nor are bars with a tab between them or a solid block.
  for (const char* no : {"", "   ", "| a |", "|\t|", "█"}) EXPECT_FALSE(is_structural(no)) << no;

  using C = std::vector<ColumnRange>;
  const V rows = {std::string(14, 'x')};
  // The junctions of the border, at cells 0, 7 and 13, bound the columns, giving half-open ranges
  // 1 to 7 and 8 to 13. The row itself has no gap to split at.
  EXPECT_EQ(table_columns(std::string_view("┏━━━━━━┳━━━━━┓"), rows), (C{{1, 7}, {8, 13}}));
  // Without a border, one space does not split a column but two do, so "New York" stays whole.
  EXPECT_EQ(table_columns(std::nullopt, V{"New York  12"}), (C{{0, 8}, {10, 12}}));
  // Ranges count terminal cells, not bytes: the wide character fills cells 7 and 8.
  EXPECT_EQ(table_columns(std::nullopt, V{"| ab | 中 |"}), (C{{2, 4}, {7, 9}}));
  EXPECT_EQ(table_columns(std::nullopt, V{}), C{});

  EXPECT_EQ(slice_cells("a中b", 1, 3), "中");
  EXPECT_EQ(slice_cells("a中b", 2, 4), "b");
  // The lines of one wrapped row are joined with a space, column by column, and blank pieces add
  // nothing.
  EXPECT_EQ(row_cells(V{"│ New  │ 1 │", "│ York │   │"}, C{{1, 7}, {8, 11}}), (V{"New York", "1"}));
}

TEST(Structure, RowCellsTakeEachCharacterByItsStartingCell) {
  using C = std::vector<ColumnRange>;
  struct Case {
    V lines;
    C columns;
    V cells;
  };
  // In the first case the characters start at cells 0, 1, 3 and 4. The first wide one starts at 1
  // and reaches into cell 2, yet goes whole to the range 0 to 2.
  const Case cases[] = {
      // A wide character belongs to the column it starts in, whole.
      {{"a中b中"}, {{0, 2}, {2, 4}, {4, 6}}, {"a中", "b", "中"}},
      // Cells past the end of a short line, and an empty range, are empty.
      {{"ab", "abcdef"}, {{0, 1}, {1, 1}, {4, 9}}, {"a a", "", "ef"}},
      // Bars and box drawing inside a range read as blanks.
      {{"x|y┃z"}, {{0, 5}}, {"x y z"}},
      // Ranges out of order or overlapping: each is read on its own.
      {{"abcdef"}, {{3, 6}, {0, 4}, {2, 3}}, {"def", "abcd", "c"}},
      {{"abc", "def"}, {{0, 2}, {1, 3}}, {"ab de", "bc ef"}},
  };
  for (const Case& c : cases) EXPECT_EQ(row_cells(c.lines, c.columns), c.cells) << c.lines[0];
}

vorn::Table digits(std::size_t columns) {
  vorn::Table t;
  for (std::size_t c = 0; c < columns; ++c) t.add_column_justify("x", vorn::Justify::Left);
  for (std::size_t r = 0; r < 100; ++r) {
    V row;
    for (std::size_t c = 0; c < columns; ++c) row.push_back(std::to_string((r + c) % 10));
    t.add_row(row);
  }
  return t;
}

TEST(TableRoute, WideTablesAreRead) {
  // A wide export (hundreds of columns) is read one walk per line, not one
  // walk of the line per column (bench/table_bench.cpp measures the cost).
  const std::string said = accessible_text(digits(800), 80);
  // Row 100 has r = 99, so its cells are 99 % 10 = 9, then 100 % 10 = 0, then 1.
  EXPECT_NE(said.find("Row 100: x: 9; x: 0; x: 1;"), std::string::npos);
}

vorn::Table people(std::optional<vorn::Box> box) {
  vorn::Table t;
  t.box = box;
  t.add_column_justify("Name", vorn::Justify::Left);
  t.add_column_justify("Age", vorn::Justify::Left);
  t.add_row(V{"Ann", "30"});
  t.add_row(V{"Bob", "41"});
  return t;
}

TEST(TableRoute, BoxDrawingAndAsciiTablesReadAlike) {
  const vorn::Table heavy = people(vorn::box::HEAVY_HEAD);
  const vorn::Table ascii = people(vorn::box::ASCII);
  // The golden file holds the drawn lines, "--" and then the text read from them, so a mismatch
  // shows which of the two changed.
  testing::expect_golden("semantic_table_box", [&] {
    std::string s;
    for (const auto& l : plain_lines(heavy, 80)) s += l + "\n";
    return s + "--\n" + accessible_text(heavy, 80) + "\n";
  }());
  testing::expect_golden("semantic_table_ascii", [&] {
    std::string s;
    for (const auto& l : plain_lines(ascii, 80)) s += l + "\n";
    return s + "--\n" + accessible_text(ascii, 80) + "\n";
  }());
  const std::string want = "Table with 2 rows, columns: Name, Age\nRow 1: Name: Ann; Age: 30\nRow 2: Name: Bob; Age: 41";
  EXPECT_EQ(accessible_text(heavy, 80), want);
  EXPECT_EQ(accessible_text(ascii, 80), want);
}

TEST(TableRoute, TitlesCaptionsAndRowShapes) {
  vorn::Table titled = people(vorn::box::ROUNDED);
  titled.with_title("Staff").with_caption("As of today");
  EXPECT_EQ(accessible_text(titled, 80),
            "Staff\nTable with 2 rows, columns: Name, Age\nRow 1: Name: Ann; Age: 30\n"
            "Row 2: Name: Bob; Age: 41\nAs of today");

  // With neither border nor header, the gaps between cells are all there is to find the columns
  // by, and the values are read without names.
  vorn::Table bare = people(std::nullopt);
  bare.show_header = false;
  EXPECT_EQ(accessible_text(bare, 80), "Table with 2 rows\nRow 1: Ann; 30\nRow 2: Bob; 41");

  // With no body rows the header is the single line of cells, and it is read as a row.
  vorn::Table empty;
  empty.add_column_justify("Only", vorn::Justify::Left);
  empty.add_column_justify("Header", vorn::Justify::Left);
  EXPECT_EQ(accessible_text(empty, 80), "Table with 1 row\nRow 1: Only; Header");

  // Rules between rows show where a row ends, so the two lines of "Cy" and "Dee" are read as one
  // row.
  vorn::Table lined = people(vorn::box::SQUARE);
  lined.show_lines = true;
  lined.add_row(V{"Cy\nDee", "5"});
  EXPECT_EQ(accessible_text(lined, 80),
            "Table with 3 rows, columns: Name, Age\nRow 1: Name: Ann; Age: 30\n"
            "Row 2: Name: Bob; Age: 41\nRow 3: Name: Cy Dee; Age: 5");

  // Without those rules each drawn line counts as a row: "Dee" becomes row 4, and its empty Age
  // cell is left out.
  vorn::Table wrapped = people(vorn::box::SQUARE);
  wrapped.add_row(V{"Cy\nDee", "5"});
  EXPECT_EQ(accessible_text(wrapped, 80),
            "Table with 4 rows, columns: Name, Age\nRow 1: Name: Ann; Age: 30\n"
            "Row 2: Name: Bob; Age: 41\nRow 3: Name: Cy; Age: 5\nRow 4: Name: Dee");

  // The rule below the header ends it, so both of its lines join into one column name.
  vorn::Table two_line_header;
  two_line_header.add_column_justify("First\nName", vorn::Justify::Left);
  two_line_header.add_column_justify("Age", vorn::Justify::Left);
  two_line_header.add_row(V{"Ann", "30"});
  EXPECT_EQ(accessible_text(two_line_header, 80),
            "Table with 1 row, columns: First Name, Age\nRow 1: First Name: Ann; Age: 30");
}

}  // namespace
}  // namespace vorn_ext::a11y::semantic
