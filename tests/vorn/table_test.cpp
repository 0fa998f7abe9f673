/*
 * Checks a table from its column and row model, through width calculation, to drawn and streamed
 * output. Tests build a Table, often with sample(), set a few fields, and compare what a console
 * draws with literal lines, with named goldens, or with a second route to the same result. The
 * streaming tests treat the plain render as the reference and require the line callback and the
 * segment sink to reproduce it. Small helper classes count measurements, row reads and styled
 * runs, so that the work done is tested as well as the picture. Tables are built inside each test,
 * so no test depends on another having run.
 */
#include "vorn/table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace table_test {

using testing::expect_golden;
using testing::make_console;
using testing::options_at;
using testing::plain;
using testing::render_plain;

// Takes the value without looking at the error, so it is meant for style literals known to parse.
Style parse(std::string_view d) { return Style::parse(d).value(); }

// Much of the arithmetic below rests on these cells. With one cell of padding on each side, Name
// is "apple" + 2 = 7 wide and Qty is its header + 2 = 5; with three borders the table is 15 wide.
// When the header is hidden, Qty is measured from "12" alone and drops to 4.
Table sample() {
  Table t;
  t.add_column_justify("Name", Justify::Left);
  t.add_column_justify("Qty", Justify::Right);
  t.add_row({"apple", "3"});
  t.add_row({"kiwi", "12"});
  return t;
}

// Drains the line callback into a list. The callback itself never fails, so an error result here
// can only come from the table, and it is reported without ending the calling test.
Lines collect_lines(const Table& t, const Console& c, const ConsoleOptions& o) {
  Lines lines;
  auto r = t.try_for_each_line(c, o, [&](Line&& l) -> Result<Unit, LineCallbackError> {
    lines.push_back(std::move(l));
    return Unit{};
  });
  EXPECT_TRUE(r.ok());
  return lines;
}

// ---- Model and builders ----

TEST(TableModel, PushRowAddsBlankColumns) {
  Table t;
  t.add_column_justify("A", Justify::Left);
  t.highlight = true;
  // Three cells meet one column, so two columns are made on the spot. They get an empty header and
  // a copy of the table's highlight flag, while the column added by hand keeps its highlight
  // unset.
  t.push_row({Cell("1"), Cell("2"), Cell("3")});
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(*t.columns[1].header.markup(), "");
  EXPECT_EQ(t.columns[1].highlight, std::optional<bool>(true));
  EXPECT_FALSE(t.columns[0].highlight.has_value());
  // The flag was copied when the columns were made, so changing it now leaves column 2 at true.
  // The one-cell row also shows that a row shorter than the column list neither adds nor removes
  // columns.
  t.highlight = false;
  t.push_row({Cell("x")});
  EXPECT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[2].highlight, std::optional<bool>(true));
}

TEST(TableModel, BuildersAndDefaults) {
  Table t;
  t.column_style(parse("red"));  // no column: nothing changes
  EXPECT_TRUE(t.columns.empty());
  t.add_column_justify("Name", Justify::Right);
  const Column& c = t.columns[0];
  EXPECT_EQ(*c.header.markup(), "Name");
  EXPECT_EQ(*c.footer.markup(), "");
  EXPECT_EQ(c.justify, Justify::Right);
  EXPECT_EQ(c.overflow, Overflow::Ellipsis);
  EXPECT_EQ(t.box, std::optional<Box>(box::HEAVY_HEAD));
  // PaddingSizes runs top, right, bottom, left, so the default is one blank cell on either side of
  // the content and no blank lines.
  EXPECT_EQ(t.padding, (PaddingSizes{0, 1, 0, 1}));
  // Both calls set the same title: the later Text replaces the markup "a", which is why text() is
  // non-null afterwards.
  t.with_title("a").with_title_text(Text("b"));
  ASSERT_NE(t.title->text(), nullptr);
  EXPECT_EQ(t.title->text()->plain(), "b");

  const Table g = Table::grid();
  EXPECT_FALSE(g.box.has_value());
  EXPECT_TRUE(g.padding.all_zero());
  EXPECT_TRUE(g.collapse_padding);
  EXPECT_FALSE(g.pad_edge || g.show_header || g.show_edge || g.show_footer);

  Table with_options;
  ColumnOptions opts;
  opts.vertical = VerticalAlign::Bottom;
  opts.header_style = parse("red");
  opts.no_wrap = true;
  with_options.add_column_with(Cell("h"), opts);
  EXPECT_EQ(with_options.columns[0].vertical, VerticalAlign::Bottom);
  EXPECT_EQ(with_options.columns[0].header_style, std::optional<Style>(parse("red")));
  EXPECT_TRUE(with_options.columns[0].no_wrap);
  EXPECT_FALSE(with_options.columns[0].highlight.has_value());

  Table o;
  // The column count follows the longest row: {"a", "b"} needs two columns, and the shorter {"c"}
  // is accepted as it is.
  o.extend_owned_rows({{"a", "b"}, {"c"}});
  EXPECT_EQ(o.rows.size(), 2u);
  EXPECT_EQ(o.columns.size(), 2u);
  EXPECT_EQ(*o.rows[1].cells[0].markup(), "c");
}

// ---- Widths and measurement ----

TEST(TableWidths, ColumnMeasurement) {
  const Console console = make_console();
  Table t;
  ColumnOptions fixed;
  fixed.width = 10;
  t.add_column_with(Cell("x"), fixed);
  // A measurement includes the padding: 10 fixed + 2 = 12. It is then capped by the width on
  // offer, so 5 gives (5, 5) and 0 gives (0, 0) even for a column of fixed width.
  EXPECT_EQ(t.measure_column(console, options_at(console, 80), 0), (Measurement{12, 12}));
  EXPECT_EQ(t.measure_column(console, options_at(console, 5), 0), (Measurement{5, 5}));
  EXPECT_EQ(t.measure_column(console, options_at(console, 0), 0), (Measurement{0, 0}));

  Table limits;
  ColumnOptions lo;
  // The limits contradict each other on purpose to pin down which one wins. "word" is 4 wide and
  // would be raised to 20, but the maximum holds it at 6, and 6 + 2 of padding gives 8.
  lo.min_width = 20;
  lo.max_width = 6;
  limits.add_column_with(Cell("word"), lo);
  EXPECT_EQ(limits.measure_column(console, options_at(console, 80), 0), (Measurement{8, 8}));

  Table empty;
  // With the header hidden and no rows the column has no cells to measure, so it reports the open
  // range from 1 to the full 30 on offer.
  empty.show_header = false;
  empty.add_column_justify("h", Justify::Left);
  EXPECT_EQ(empty.measure_column(console, options_at(console, 30), 0), (Measurement{1, 30}));

  // A column narrower than its padding counts as the whole width.
  Table wide_pad;
  wide_pad.padding = PaddingSizes{0, 3, 0, 3};
  wide_pad.add_column_justify("abc", Justify::Left);
  EXPECT_EQ(wide_pad.measure_column(console, options_at(console, 5), 0), (Measurement{5, 5}));
  // With enough room the normal sum applies again: "abc" is 3 and the padding 3 + 3, which gives
  // 9.
  EXPECT_EQ(wide_pad.measure_column(console, options_at(console, 20), 0), (Measurement{9, 9}));
}

// A column measures as the widest of its cells: the widest word and line of
// its text and markup cells (markup by its parsed text), and each renderable
// cell at the width asked for.
TEST(TableWidths, ColumnOfMixedCells) {
  const Console console = make_console();
  Table t;
  t.show_header = false;
  t.add_column_justify("", Justify::Left);
  t.push_row({Cell("one two")});
  t.push_row({Cell(Text("abcde"))});
  t.push_row({Cell("")});
  t.push_row({Cell("[b]longest[/b] x")});
  t.push_row({Cell(std::make_shared<TextRenderable>(Text("a b c d e f g")))});
  // The minimum comes from the word "longest", 7 + 2 = 9. The maximum comes from the renderable's
  // 13-cell line, 13 + 2 = 15. The tags in the markup cell add nothing: with them counted, its
  // line would be wider than 13.
  EXPECT_EQ(t.measure_column(console, options_at(console, 80), 0), (Measurement{9, 15}));
  EXPECT_EQ(t.measure_column(console, options_at(console, 10), 0), (Measurement{9, 10}));
  t.padding = PaddingSizes{0, 0, 0, 0};
  // Without padding the bare sizes show: 7 for the longest word, and 13 cut to the 8 on offer. The
  // whole table at 80 then adds two border cells to (7, 13), which again makes (9, 15).
  EXPECT_EQ(t.measure_column(console, options_at(console, 8), 0), (Measurement{7, 8}));
  EXPECT_EQ(t.measure(console, options_at(console, 80)), (Measurement{9, 15}));  // and the edges
}

TEST(TableWidths, CollapsedPaddingWidth) {
  const Console console = make_console();
  Table t;
  t.collapse_padding = true;
  ColumnOptions fixed;
  fixed.width = 4;
  t.add_column_with(Cell("abcdef"), fixed);
  t.add_column_justify("b", Justify::Left);
  // Padding width leaves the left padding out, cell padding keeps it: the
  // fixed first column gets one cell less of content than its width.
  EXPECT_EQ(t.measure_column(console, options_at(console, 80), 0), (Measurement{5, 5}));
  const std::vector<std::size_t> widths = {5, 3};
  // The second column loses its left pad because the right pad of the first already separates the
  // two. The first column has no neighbour on its left and keeps both pads, so 5 - 2 leaves 3
  // cells for "abcdef".
  const auto pads = t.cell_paddings(widths);
  EXPECT_EQ(pads[0], (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_EQ(pads[1], (std::pair<std::size_t, std::size_t>{0, 1}));
}

// Padding wider than its column has to shrink until both sides together fill exactly the column's
// width. In these cases an odd cell goes to the right: 2 and 2 in one cell become 0 and 1, while 1
// and 3 in two cells become 1 and 1. Padding that fits is left alone, as with 1 and 1 in five
// cells.
TEST(TableWidths, CellPaddingNarrowsToWidth) {
  struct Case {
    std::size_t left, right, width, want_left, want_right;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 1}, {1, 3, 2, 1, 1}, {2, 2, 1, 0, 1}, {3, 1, 1, 0, 1},
      {1, 1, 0, 0, 0}, {1, 1, 5, 1, 1}, {0, 4, 2, 0, 2},
  };
  for (const Case& c : cases) {
    Table t;
    // The order turns round here: Case lists left before right, but PaddingSizes takes right as
    // its second value and left as its fourth.
    t.padding = PaddingSizes{0, c.right, 0, c.left};
    t.add_column_justify("x", Justify::Left);
    const std::vector<std::size_t> widths = {c.width};
    const auto p = t.cell_paddings(widths)[0];
    EXPECT_EQ(p.first, c.want_left) << c.left << "," << c.right << " in " << c.width;
    EXPECT_EQ(p.second, c.want_right) << c.left << "," << c.right << " in " << c.width;
  }
}

TEST(TableWidths, ExpandShrinkAndPadOut) {
  const Console console = make_console();
  {
    Table t;
    t.padding = PaddingSizes{0, 0, 0, 0};
    t.show_header = false;
    t.expand = true;
    t.add_row({"abc", "abcde"});
    // The last argument is the room for the columns themselves. They need 3 + 5 = 8 of 16, and the
    // 8 spare cells are shared in proportion to the widths: 3 more for the first and 5 more for
    // the second.
    EXPECT_EQ(t.column_widths(console, options_at(console, 80), 16),
              (std::vector<std::size_t>{6, 10}));
  }
  {
    // Two wrapping columns (30, 20) and one no-wrap column (10) at 45.
    Table t;
    t.padding = PaddingSizes{0, 0, 0, 0};
    t.show_header = false;
    t.add_row({std::string(30, 'a'), std::string(20, 'b'), std::string(10, 'c')});
    t.columns[2].no_wrap = true;
    // The columns want 60, so 15 cells must go, and the no-wrap column gives up none of its 10.
    // Taking from the widest first brings 30 down to 20, which leaves 5 to remove from two equal
    // columns: 2 from one and 3 from the other, hence 18 and 17.
    EXPECT_EQ(t.column_widths(console, options_at(console, 80), 45),
              (std::vector<std::size_t>{18, 17, 10}));
  }
  {
    // Ratio columns share the room left by the others.
    Table t;
    t.padding = PaddingSizes{0, 0, 0, 0};
    t.show_header = false;
    t.expand = true;
    t.add_row({"a", "b", "fixed"});
    t.columns[0].ratio = 1;
    t.columns[1].ratio = 3;
    // The column without a ratio takes its natural 5 first. The remaining 20 cells are split 1 to
    // 3, giving 5 and 15.
    EXPECT_EQ(t.column_widths(console, options_at(console, 80), 25),
              (std::vector<std::size_t>{5, 15, 5}));
  }
  {
    // min_width pads a narrow table out.
    Table t;
    t.add_row({"ab"});
    t.show_header = false;
    // A table's min_width counts the borders, while column_widths does not. So 12 less two edges
    // asks for 10 from a column that needs only "ab" + 2 = 4, and measuring the whole table gives
    // 12.
    t.min_width = 12;
    EXPECT_EQ(t.column_widths(console, options_at(console, 80), 78),
              (std::vector<std::size_t>{10}));
    EXPECT_EQ(t.measure(console, options_at(console, 80)), (Measurement{12, 12}));
  }
  {
    // No room at all: every column still gets at least a cell.
    Table t = sample();
    EXPECT_EQ(t.column_widths(console, options_at(console, 80), 0),
              (std::vector<std::size_t>{0, 0}));
  }
}

TEST(TableWidths, TableMeasure) {
  const Console console = make_console();
  Table none;
  // A table without columns still measures one cell while it has a box. That matches counting two
  // edges and one divider fewer than there are columns, 2 + (0 - 1) = 1. Without a box nothing is
  // left to count.
  EXPECT_EQ(none.measure(console, options_at(console, 80)), (Measurement{1, 1}));
  none.box.reset();
  EXPECT_EQ(none.measure(console, options_at(console, 80)), (Measurement{0, 0}));
  Table t = sample();
  // Name column: "apple" + 2, Qty: "Qty" + 2, plus 3 border cells.
  EXPECT_EQ(t.measure(console, options_at(console, 80)), (Measurement{15, 15}));
  t.width = 40;
  // An explicit width replaces the natural 15 as the maximum, although the cells do not need that
  // much.
  EXPECT_EQ(t.measure(console, options_at(console, 80)).maximum, 40u);
}

// ---- Rendering ----

TEST(TableRender, Goldens) {
  const Console console = make_console();
  {
    // Each block starts from a fresh table, so a setting tried for one golden cannot leak into the
    // next.
    Table t = sample();
    t.with_title("Fruit").with_caption("stock");
    expect_golden("table_header", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.show_footer = true;
    t.show_lines = true;
    t.columns[1].footer = Cell("15");
    t.add_row({"fig", "0"});
    expect_golden("table_footer_lines", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.rows[0].end_section = true;
    t.add_row({"fig", "0"});
    expect_golden("table_sections", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.show_edge = false;
    t.show_lines = true;
    expect_golden("table_no_edge", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.box.reset();
    t.show_lines = true;
    t.leading = 1;
    expect_golden("table_no_box", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.padding = PaddingSizes{1, 2, 1, 2};
    expect_golden("table_padding", render_plain(t, console, 80));
    t.pad_edge = false;
    expect_golden("table_pad_edge_off", render_plain(t, console, 80));
    // Padding goes back to the edges before collapsing is switched on, because the same table is
    // used for three goldens and this one should differ from the first by collapse_padding alone.
    t.pad_edge = true;
    t.collapse_padding = true;
    expect_golden("table_collapse", render_plain(t, console, 80));
  }
  {
    Table t;
    t.add_column_justify("top", Justify::Left);
    t.add_column_justify("mid", Justify::Center);
    t.add_column_justify("bot", Justify::Right);
    t.add_column_justify("text", Justify::Left);
    t.columns[1].vertical = VerticalAlign::Middle;
    t.columns[2].vertical = VerticalAlign::Bottom;
    t.add_row({"a", "b", "c", "one two three four"});
    // Five cells put each word of "one two three four" on its own line. The row becomes four lines
    // high, which gives the middle and bottom aligned cells room to move away from the top.
    t.columns[3].max_width = 5;
    expect_golden("table_vertical", render_plain(t, console, 80));
  }
  {
    Table t = sample();
    t.leading = 1;
    t.add_row({"fig", "0"});
    expect_golden("table_leading", render_plain(t, console, 80));
  }
}

TEST(TableRender, LeadingDrawsThatManyLinesOfTableWidth) {
  const Console console = make_console();
  Table t = sample();
  // The blank lines go between the two rows only, not after the last one. They still carry the
  // edges and the column divider, so they are as wide as the rest of the table, 15 cells.
  t.leading = 2;
  const std::string out = render_plain(t, console, 80);
  // top, header, head rule, row 1, 2 separators, row 2, bottom.
  const std::string want =
      "┏━━━━━━━┳━━━━━┓\n"
      "┃ Name  ┃ Qty ┃\n"
      "┡━━━━━━━╇━━━━━┩\n"
      "│ apple │   3 │\n"
      "│       │     │\n"
      "│       │     │\n"
      "│ kiwi  │  12 │\n"
      "└───────┴─────┘";
  EXPECT_EQ(out, want);
}

TEST(TableRender, EdgeCases) {
  const Console console = make_console();
  {
    Table t;
    t.with_title("T");
    // A row without cells creates no column. With no columns nothing of the table is drawn, not
    // even the title, and the result is a single empty segment instead of an empty list.
    t.add_row_cells({});
    const auto segs = t.vorn_render(console, options_at(console, 80));
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0], Segment(std::string()));
  }
  {
    // Borders are drawn in full even when they do not fit.
    Table t = sample();
    // Three borders already exceed a width of 2, so both columns end up at width 0 and each of the
    // six lines consists of its three border characters.
    EXPECT_EQ(render_plain(t, console, 2), "┏┳┓\n┃┃┃\n┡╇┩\n│││\n│││\n└┴┘");
  }
  {
    Table t = sample();
    t.rows.clear();
    t.show_header = false;
    // Columns without cells measure (1, M): the borders span the width.
    const std::string out = render_plain(t, console, 20);
    // Of the 20 cells, three are borders. The remaining 17 are divided between two columns with
    // equal claims, and the odd cell goes to the first: 9 and 8.
    EXPECT_EQ(out, "┌─────────┬────────┐\n└─────────┴────────┘");
  }
  {
    // Without a header the plain-headed set is used for the first row.
    Table t = sample();
    // The Qty column also narrows from 5 to 4, since a hidden header is not measured.
    t.show_header = false;
    EXPECT_EQ(render_plain(t, console, 80), "┌───────┬────┐\n│ apple │  3 │\n│ kiwi  │ 12 │\n└───────┴────┘");
  }
}

TEST(TableRender, StylesOfRowsCellsAndDividers) {
  const Console console = make_console();
  Table t;
  t.box = box::SIMPLE;
  t.show_header = false;
  t.add_column_justify("a", Justify::Left);
  t.add_column_justify("b", Justify::Left);
  for (int i = 0; i < 5; ++i) t.add_row({"x", "y"});
  // Row styles repeat by row index, so with two of them rows 0, 2 and 4 are red and rows 1 and 3
  // are blue. A row's own style is laid over the one from the cycle: row 3 keeps the blue
  // background and gains bold.
  t.with_row_styles({StyleType(parse("on red")), StyleType(parse("on blue"))});
  t.rows[3].style = StyleType(parse("bold"));
  EXPECT_EQ(t.get_row_style(console, 0), parse("on red"));
  EXPECT_EQ(t.get_row_style(console, 1), parse("on blue"));
  EXPECT_EQ(t.get_row_style(console, 3), parse("bold on blue"));
  EXPECT_EQ(t.get_row_style(console, 4), parse("on red"));
  // One line stands above the rows in this box, so lines[2] is the row with index 1, the first
  // blue one.
  const Lines lines = Segment::split_lines(t.vorn_render(console, options_at(console, 80)));
  // Row lines: the divider (a space) takes the row's background.
  bool found = false;
  for (const Segment& s : lines[2]) {
    if (s.text == " " && s.style && *s.style == parse("on blue")) found = true;
  }
  EXPECT_TRUE(found);

  // The counterpart to the blank divider above: a divider that is a visible character keeps the
  // border style alone. The comparison is for equality, so a red background mixed into the green
  // would fail it.
  Table minimal;
  minimal.box = box::MINIMAL;
  minimal.border_style = parse("green");
  minimal.show_header = false;
  minimal.add_row({"x", "y"});
  minimal.with_row_styles({StyleType(parse("on red"))});
  const Lines ml = Segment::split_lines(minimal.vorn_render(console, options_at(console, 80)));
  for (const Line& l : ml) {
    for (const Segment& s : l) {
      if (s.text == "│") {
        EXPECT_EQ(s.style, std::optional<Style>(parse("green")));
      }
    }
  }
}

TEST(TableRender, HeaderTextStyle) {
  const Console console = make_console();
  Table t;
  t.header_style = StyleType(parse("bold"));
  t.add_column_justify("H", Justify::Left);
  // The text style covers the header's characters but not their padding. "H" therefore loses the
  // bold of header_style while the blank cells around it keep it, and the test tells them apart by
  // segment text.
  t.columns[0].header_text_style = parse("not bold");
  t.add_row({"x"});
  const Lines lines = Segment::split_lines(t.vorn_render(console, options_at(console, 80)));
  bool text_seen = false;
  // Index 1 is the header line, as index 0 is the top border.
  for (const Segment& s : lines[1]) {
    if (s.text == "H") {
      text_seen = true;
      EXPECT_FALSE(s.style->is_on(Attr::Bold));
    } else if (s.text == " ") {
      EXPECT_TRUE(s.style->is_on(Attr::Bold));
    }
  }
  EXPECT_TRUE(text_seen);
}

// A cell's segments are its text wrapped, styled and padded, whatever path
// the table takes for it: plain ASCII text and markup (drawn directly) are
// compared with the general text render over every justification, overflow
// and wrapping switch, at widths around the text's own.
TEST(TableRender, CellsDrawAsTheirWrappedText) {
  const Console console = make_console();
  const Style column_style = parse("red");
  // The strings gather the awkward cases for wrapping: empty and blank text, leading, trailing and
  // repeated spaces, and words longer than the largest width tried. Each is also drawn as markup
  // and compared with the same string taken literally, so a string added here must hold no markup
  // tags or emoji codes.
  const std::vector<std::string> texts = {
      "", " ", "   ", "a", "ab cd", "ab  cd ", "  lead", "trail  ", "one two three four",
      "abcdefghijklmnop", "ab cdefghijklmnopq rs", "x  yyyyyyyyy   zz", "a b c d e f g h",
      "hello,  world!  ", "   many     gaps   here   ", "long_word_and a b"};
  const Justify justifies[] = {Justify::Default, Justify::Left, Justify::Center, Justify::Right,
                               Justify::Full};
  const Overflow overflows[] = {Overflow::Fold, Overflow::Crop, Overflow::Ellipsis,
                                Overflow::Ignore};
  // Everything is combined with everything: 16 texts, 12 widths, 5 justifications, 4 overflows and
  // 4 variants make 15360 renders. The ASSERT inside ends the test at the first mismatch, and its
  // message names the combination.
  for (const std::string& source : texts) {
    for (std::size_t width = 1; width <= 12; ++width) {
      for (Justify justify : justifies) {
        for (Overflow overflow : overflows) {
          for (int variant = 0; variant < 4; ++variant) {
            // The two low bits of variant are independent switches: 0 is wrapping markup, 1 is
            // no-wrap markup, 2 is a wrapping Text and 3 is a no-wrap Text.
            const bool no_wrap = variant & 1;
            const bool as_text = variant & 2;  // a Text with a base style, else markup
            Table t;
            t.box.reset();
            t.show_header = false;
            // The right pad is 2 and the left pad 1, so swapping the sides would show up in the
            // comparison.
            t.padding = PaddingSizes{0, 2, 0, 1};
            t.add_column_justify("", justify);
            Column& c = t.columns[0];
            c.width = width;
            c.overflow = overflow;
            c.no_wrap = no_wrap;
            c.style = column_style;
            Text text(source);
            if (as_text) {
              text.set_base_style(StyleType("bold"));
              t.add_row_text({text});
            } else {
              t.add_row({source});
            }
            // The expected result is put together step by step, without a table: wrap the text
            // with an empty style, apply the column style to its lines, pad them, then join them
            // with line segments.
            Lines lines = text.render_lines_wrapped_tabs(text_render::resolver(console), Style(),
                                                         width, justify, overflow, no_wrap, 8);
            for (Line& l : lines) l = Segment::apply_style(l, column_style);
            // Text that wraps to no lines still fills one line of the table, so a blank one is put
            // in for the padding step to widen.
            if (lines.empty()) lines.emplace_back();
            std::vector<Segment> expected;
            // Here the order is left then right, 1 and 2, which matches the padding {0, 2, 0, 1}
            // given to the table. The two zeros stand for the absent top and bottom padding.
            for (const Line& l : Table::pad_cell_lines(lines, width, 1, 2, 0, 0, column_style)) {
              if (!expected.empty()) expected.push_back(Segment::line());
              expected.insert(expected.end(), l.begin(), l.end());
            }
            ASSERT_EQ(t.vorn_render(console, options_at(console, 80)), expected)
                << "text \"" << source << "\" width " << width << " justify "
                << static_cast<int>(justify) << " overflow " << static_cast<int>(overflow)
                << " variant " << variant;
          }
        }
      }
    }
  }
}

// A table keeps nothing from one render to the next: the same markup cells
// follow each console's markup and emoji switches, in measuring (the column
// width) and in drawing.
TEST(TableRender, MarkupCellsFollowEachConsole) {
  Table t;
  t.box.reset();
  t.show_header = false;
  t.padding = PaddingSizes{0, 0, 0, 0};
  t.add_column_justify("", Justify::Left);
  t.add_column_justify("", Justify::Left);
  // The "|" in the second column marks where the first one ends, so a wrong measurement shows as a
  // gap or a cut. The first cell is "ab :thumbs_up:", 14 cells, when only the markup is read, and
  // 5 cells when the emoji is replaced too.
  t.add_row({"[bold]ab[/bold] :thumbs_up:", "|"});
  struct Case {
    bool markup, emoji;
    std::string line;
  } cases[] = {
      {true, true, "ab \U0001F44D|"},
      {false, true, "[bold]ab[/bold] \U0001F44D|"},
      {true, false, "ab :thumbs_up:|"},
      {false, false, "[bold]ab[/bold] :thumbs_up:|"},
  };
  for (const Case& c : cases) {
    ConsoleBuilder b;
    b.width = 80;
    b.markup = c.markup;
    b.emoji = c.emoji;
    const Console console = testing::detached_console(std::move(b));
    EXPECT_EQ(render_plain(t, console, 80), c.line) << c.markup << c.emoji;
    // The first segment is the bold "ab" when tags are read. When they are not, it is literal text
    // starting with "[bold]" and carries no bold, so boldness has to follow the markup switch.
    const bool bold = Segment::split_lines(t.vorn_render(console, options_at(console, 80)))[0][0]
                          .style->is_on(Attr::Bold);
    EXPECT_EQ(bold, c.markup);
  }
}

TEST(TableRender, CollapsedVerticalPaddingNeverAddsSpace) {
  const Console console = make_console();
  Table t;
  t.box.reset();
  t.show_header = false;
  // Only the top has padding here, so there is no doubled blank between the rows for collapsing to
  // take away.
  t.padding = PaddingSizes{1, 0, 0, 0};
  t.collapse_padding = true;
  t.add_row({"a"});
  t.add_row({"b"});
  // Each row keeps its top padding only.
  EXPECT_EQ(render_plain(t, console, 80), " \na\n \nb");
  // Now each row has a blank line above and below. Uncollapsed, "a" and "b" would be two blank
  // lines apart; the blank before the first row and the one after the last have no neighbour and
  // stay.
  t.padding = PaddingSizes{1, 0, 1, 0};
  // The doubled padding between rows is removed: one blank line, not two.
  EXPECT_EQ(render_plain(t, console, 80), " \na\n \nb\n ");
}

TEST(TableRender, MarkupTitleStyleAndTextTitle) {
  const Console console = make_console();
  Table t = sample();
  t.with_title("[bold]T[/bold]");
  t.title_style = StyleType(parse("italic"));
  const auto segs = t.vorn_render(console, options_at(console, 80));
  bool found = false;
  for (const Segment& s : segs) {
    // A capital T occurs only in the title, not in the cells of sample(), so any segment holding
    // it belongs to the title. Both checks together show that title_style adds italic without
    // removing the bold from the markup.
    if (s.text.find('T') != std::string::npos && s.style) {
      found = true;
      EXPECT_TRUE(s.style->is_on(Attr::Italic));
      EXPECT_TRUE(s.style->is_on(Attr::Bold));
    }
  }
  EXPECT_TRUE(found);
  Table e = sample();
  // An empty title counts as no title: it does not even leave a blank line above the table.
  e.with_title("");
  EXPECT_EQ(render_plain(e, console, 80), render_plain(sample(), console, 80));
}

// ---- Streaming ----

TEST(TableStreaming, JoinedLinesEqualRender) {
  const Console console = make_console();
  Table t = sample();
  t.with_title("Fruit").with_caption("cap");
  t.show_footer = true;
  t.show_lines = true;
  t.add_row({"a much longer name that wraps", "7"});
  // A width of 20 is too narrow for the long name, so the stream also has to deliver a row that
  // spans several lines.
  const ConsoleOptions o = options_at(console, 20);
  const Lines lines = collect_lines(t, console, o);
  std::vector<Segment> joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Streamed lines carry no newline of their own. The separator goes between lines and not after
    // the last one, otherwise the joined list would be one segment longer than the render.
    if (i > 0) joined.push_back(Segment::line());
    for (const Segment& s : lines[i]) {
      EXPECT_NE(s.text, "\n");
      joined.push_back(s);
    }
  }
  EXPECT_EQ(joined, t.vorn_render(console, o));
  Table none;
  EXPECT_EQ(collect_lines(none, console, o).size(), 1u);
}

// Collects a streamed render as segments, counting the lines handed over as
// styled runs and checking what each such line claims.
class RunCounter final : public SegmentSink {
 public:
  void write(std::span<Segment> pieces) override {
    segments.insert(segments.end(), pieces.begin(), pieces.end());
  }
  // Checks the line before passing it on. The run lengths are byte counts that must cover the text
  // without a gap, the cell count must equal the display width of the pieces, and a line break may
  // be announced only through the flag, not inside the text.
  void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                  std::size_t cells) override {
    ++run_lines;
    std::size_t at = 0, measured = 0;
    for (const StyledRun& r : runs) {
      measured += cells::cell_len(text.substr(at, r.length));
      at += r.length;
    }
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(measured, cells);
    EXPECT_EQ(text.find('\n'), std::string_view::npos);
    // The base class turns the runs back into pieces for write(). Without this call the lines sent
    // as runs would be absent from `segments`, and the comparison with the render would fail.
    SegmentSink::write_runs(newline, text, runs, cells);
  }
  std::vector<Segment> segments;
  std::size_t run_lines = 0;
};

// A streamed table hands over exactly the segments of its render, rows of
// one-line cells as styled runs (one run a segment), every other line as
// segments.
TEST(TableStreaming, StreamedRenderEqualsRender) {
  struct Case {
    const char* name;
    void (*setup)(Table&);
    bool runs;  // some line goes as runs
  };
  const Case cases[] = {
      {"plain", [](Table&) {}, true},
      {"title, caption, footer and lines",
       [](Table& t) {
         t.with_title("Fruit").with_caption("stock");
         t.show_footer = true;
         t.show_lines = true;
         t.columns[1].footer = Cell("15");
       },
       true},
      {"styles",
       [](Table& t) {
         t.with_row_styles({StyleType(parse("on blue")), StyleType(Style())});
         t.columns[0].style = parse("red");
         t.with_border_style(parse("green"));
         t.header_style = StyleType(parse("bold magenta"));
         t.rows[0].style = StyleType(parse("italic on red"));
         t.rows[0].end_section = true;
         t.add_row({"fig", "0"});
       },
       true},
      {"no box, padding and collapse",
       [](Table& t) {
         t.box.reset();
         t.padding = PaddingSizes{0, 2, 0, 1};
         t.collapse_padding = true;
       },
       true},
      {"no edge and leading",
       [](Table& t) {
         t.show_edge = false;
         t.leading = 1;
       },
       true},
      {"justified, cut and wrapped",
       [](Table& t) {
         t.columns[0].justify = Justify::Center;
         t.columns[0].max_width = 8;
         t.columns[1].overflow = Overflow::Fold;
         // At a maximum of 6 the 15 digits fold into lines of 6, 6 and 3, so this row is too tall
         // to go as runs. The short "x", "y" row after it is one line high again.
         t.add_row({"cut with an ellipsis", "123456789012345"});
         t.columns[1].max_width = 6;
         t.add_row({"x", "y"});
       },
       true},
      {"markup, text, wide and renderable cells",
       [](Table& t) {
         t.add_row({"[bold]b[/bold] x", "caf\u00e9"});
         Text spans("ab");
         spans.stylize(parse("red"), 0, 1);
         t.add_row_text({spans, Text("\u4e2d\u6587")});
         t.push_row({Cell(std::make_shared<TextRenderable>(Text("r1\nr2"))), Cell("z")});
       },
       true},
      {"vertical padding", [](Table& t) { t.padding = PaddingSizes{1, 1, 0, 1}; }, false},
  };
  const Console console = make_console();
  const ConsoleOptions o = options_at(console, 30);
  for (const Case& c : cases) {
    Table t = sample();
    c.setup(t);
    RunCounter sink;
    t.vorn_render_stream(console, o, sink);
    EXPECT_EQ(sink.segments, t.vorn_render(console, o)) << c.name;
    // The flag works both ways. With a top padding of 1 no row is a single line, so the vertical
    // padding case expects no runs at all, while the other cases must produce at least one.
    EXPECT_EQ(sink.run_lines > 0, c.runs) << c.name;
  }
  // Regions tag the lines of each cell: no line goes as runs.
  Console tagged = make_console();
  tagged.set_region_sink(std::make_shared<testing::RecordingSink>());
  RunCounter sink;
  sample().vorn_render_stream(tagged, o, sink);
  EXPECT_EQ(sink.run_lines, 0u);
  // Only the plain text is compared, because the styles of a tagged render carry region ids that
  // an untagged render lacks.
  EXPECT_EQ(plain(sink.segments), render_plain(sample(), console, 30));
  // A table without columns is one empty segment.
  RunCounter empty;
  Table().vorn_render_stream(console, o, empty);
  EXPECT_EQ(empty.segments, std::vector<Segment>{Segment(std::string())});
}

TEST(TableStreaming, FirstErrorStopsAndIsReturned) {
  Console console = make_console();
  auto sink = std::make_shared<testing::RecordingSink>();
  console.set_region_sink(sink);
  Table t;
  t.add_column_justify("H", Justify::Left);
  t.add_row({"1\n2\n3"});
  t.add_row({"after"});
  t.with_caption("cap");
  int calls = 0;
  std::vector<std::string> seen;
  auto r = t.try_for_each_line(console, options_at(console, 80),
                               [&](Line&& l) -> Result<Unit, LineCallbackError> {
                                 ++calls;
                                 seen.push_back(Console::segments_to_plain(l));
                                 // The fifth line is refused. What follows it, the "3", the row
                                 // "after" and the caption, must not reach the callback, and the
                                 // same error value has to come back to the caller.
                                 if (calls == 5) return err(LineCallbackError{32, "pipe"});
                                 return Unit{};
                               });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (LineCallbackError{32, "pipe"}));
  EXPECT_EQ(calls, 5);  // top, header, head rule, "1", "2"
  EXPECT_EQ(seen.back(), "│ 2     │");
  // Every region entered was left, the table region last.
  ASSERT_FALSE(sink->events.empty());
  // Region 1 is the table itself. Leaving it must be the last event even though drawing stopped in
  // the middle of a cell; otherwise the sink would be left with open regions.
  EXPECT_EQ(sink->events.front(), "enter 1");
  EXPECT_EQ(sink->events.back(), "exit 1");
}

TEST(TableRegions, CellsAndBordersAreStamped) {
  Console console = make_console();
  auto sink = std::make_shared<testing::RecordingSink>();
  console.set_region_sink(sink);
  Table t = sample();
  t.with_title("  Fruit  ");
  const auto segs = t.vorn_render(console, options_at(console, 80));
  // Ids start at 1 and follow the order of entry, so infos[n] describes region n + 1: the table is
  // 1, the two header cells are 2 and 3, and the four body cells are 4 to 7.
  ASSERT_GE(sink->infos.size(), 7u);
  EXPECT_EQ(sink->infos[0].role, RegionRole::table());
  // The label is the title with its surrounding blanks trimmed off.
  EXPECT_EQ(sink->infos[0].label, std::optional<std::string>("Fruit"));
  EXPECT_EQ(sink->infos[1].role, RegionRole::head_cell(0));
  EXPECT_EQ(sink->infos[3].role, RegionRole::body_cell(0, 0));
  EXPECT_EQ(sink->infos[6].role, RegionRole::body_cell(1, 1));
  for (const Segment& s : segs) {
    if (s.text == "┏━━━━━━━┳━━━━━┓") {
      EXPECT_EQ(protocol::region_of(*s.style), std::optional<RegionId>(1));
    }
    // "apple" is body cell (0, 0), the fourth region entered, so its text carries id 4. The border
    // above carries the table's id 1 because it belongs to no cell.
    if (s.text == "apple") {
      EXPECT_EQ(protocol::region_of(*s.style), std::optional<RegionId>(4));
    }
  }
}

TEST(TableRender, RenderableCellsAndMissingCells) {
  const Console console = make_console();
  Table t;
  t.show_header = false;
  t.add_column_justify("a", Justify::Left);
  t.add_column_justify("b", Justify::Left);
  // The row has one cell for two columns. The absent cell is drawn as blanks on both lines of the
  // row, at the width that "y" gives the second column.
  t.push_row({Cell(std::make_shared<TextRenderable>(Text("r1\nr2")))});
  t.push_row({Cell("x"), Cell("y")});
  EXPECT_EQ(render_plain(t, console, 80),
            "┌────┬───┐\n│ r1 │   │\n│ r2 │   │\n│ x  │ y │\n└────┴───┘");
}


TEST(TableRender, RenderableCellsUnderAHeightKeepTheirOwnHeight) {
  // The height asked of the table is not asked of each cell: a one-line
  // renderable cell stays one line, so every row shows.
  const Console console = make_console();
  Table t = Table::grid();
  t.add_column_justify("a", Justify::Left);
  t.add_column_justify("b", Justify::Left);
  t.push_row({Cell("x"), Cell(std::make_shared<TextRenderable>(Text("r1")))});
  t.push_row({Cell("y"), Cell(std::make_shared<TextRenderable>(Text("r2")))});
  ConsoleOptions o = options_at(console, 10);
  // The two rows take two lines, and the console fills up the rest of the requested five with
  // blank ones.
  o.height = 5;
  std::vector<std::string> shown;
  for (const Line& line : console.render_lines(t, o, false)) {
    std::string text;
    for (const Segment& s : line) text += s.text;
    // Cuts the fill at the end of the line. On a blank line find_last_not_of returns npos, and
    // npos + 1 wraps round to 0, which yields the empty string.
    shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"xr1", "yr2", "", "", ""}));
}

// ---- Nesting ----

// A leaf that counts how often it is measured.
class CountedLeaf final : public Renderable {
 public:
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override {
    return {Segment("leaf")};
  }
  // Counts calls from a const method, which is why the counter is mutable. The leaf is 4 wide,
  // limited by the width on offer.
  Measurement measure(const Console&, const ConsoleOptions& options) const override {
    ++measured;
    return Measurement{4, 4}.with_maximum(options.max_width);
  }
  mutable int measured = 0;
};

// One column holding `inner`, as the table `kind` makes it.
std::shared_ptr<Table> holding(Cell inner, int kind) {
  // Kind 0 is a boxed table with one column, 1 is a bare grid, and 2 is a boxed table with a
  // second, right-justified column holding "x".
  auto t = std::make_shared<Table>(kind == 1 ? Table::grid() : Table());
  t->add_column_justify("a", Justify::Left);
  if (kind == 2) t->add_column_justify("b", Justify::Right);
  t->push_row(kind == 2 ? std::vector<Cell>{inner, Cell("x")} : std::vector<Cell>{inner});
  return t;
}

// Stands for an object whose renderable is made anew for each call, as the
// Python bindings do: a new table around the next level every time.
class MadeAnew final : public Renderable {
 public:
  MadeAnew(Cell inner, int kind) : inner_(std::move(inner)), kind_(kind) {}
  // The table is dropped as soon as the call returns, so a measurement stored in it is gone by the
  // next call.
  std::vector<Segment> vorn_render(const Console& c, const ConsoleOptions& o) const override {
    return holding(inner_, kind_)->vorn_render(c, o);
  }
  Measurement measure(const Console& c, const ConsoleOptions& o) const override {
    return holding(inner_, kind_)->measure(c, o);
  }
  // Gives the same address on each call although the tables behind it differ, so a caller has
  // something lasting to recognise this object by.
  const void* identity() const override { return this; }

 private:
  Cell inner_;
  int kind_;
};

TEST(TableNesting, EachLevelMeasuresTheLevelBelowAFewTimesOnly) {
  // Every table measures its cells at two or three widths before drawing
  // them; nested, that multiplied per level (2^depth measures of the leaf).
  const Console console = make_console();
  constexpr int depth = 14;
  for (int kind : {0, 1, 2}) {
    for (bool anew : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " anew " << anew);
      auto leaf = std::make_shared<CountedLeaf>();
      Cell inner(leaf);
      for (int i = 0; i < depth; ++i) {
        // Every second level is made anew, so 7 of the 14 levels have no lasting table of their
        // own and the rest do.
        if (anew && i % 2 == 1) {
          inner = Cell(std::make_shared<MadeAnew>(inner, kind));
        } else {
          inner = Cell(holding(inner, kind));
        }
      }
      // 200 cells leave room for the leaf at every depth. Kind 2 is the widest, with 8 cells a
      // level for borders, padding and "x": 14 * 8 + 4 = 116.
      const std::string out = render_plain(*inner.renderable(), console, 200);
      EXPECT_NE(out.find("leaf"), std::string::npos);
      // The bound grows with the depth, 4 * 14 = 56. Doubling at each level would give 2^14 =
      // 16384, so the test fails clearly if repeated measuring comes back.
      EXPECT_LE(leaf->measured, 4 * depth);
      // Starts the count again so that measuring without drawing is held to the same bound by
      // itself.
      leaf->measured = 0;
      (void)inner.renderable()->measure(console, options_at(console, 200));
      EXPECT_LE(leaf->measured, 4 * depth);
    }
  }
}

TEST(TableNesting, NestedTablesDrawAsBefore) {
  // The measurements a nested table keeps give the widths measuring afresh
  // gives: narrowed, padded out and shrunk nestings draw the same lines.
  const Console console = make_console();
  auto inner = std::make_shared<Table>();
  inner->add_column_justify("k", Justify::Left);
  inner->add_column_justify("v", Justify::Right);
  inner->add_row({"alpha beta gamma", "1"});
  auto mid = std::make_shared<Table>(Table::grid());
  mid->add_column_justify("", Justify::Left);
  mid->columns[0].min_width = 6;
  mid->push_row({Cell(inner)});
  mid->push_row({Cell("delta epsilon")});
  Table outer;
  outer.expand = true;
  outer.add_column_justify("outer", Justify::Center);
  outer.add_column_justify("n", Justify::Left);
  // The same content is drawn at two widths. 40 less three borders is 37, split into 18 and 19;
  // after padding the nested tables get 16 and 17 cells, so their first columns come out 10 and 11
  // wide. The second cell holds a copy, a separate object from the table shared through mid.
  outer.push_row({Cell(mid), Cell(std::make_shared<Table>(*inner))});
  EXPECT_EQ(render_plain(outer, console, 40),
            "┏━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━━━━━┓\n"
            "┃      outer       ┃ n                 ┃\n"
            "┡━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━━━━━┩\n"
            "│ ┏━━━━━━━━━━┳━━━┓ │ ┏━━━━━━━━━━━┳━━━┓ │\n"
            "│ ┃ k        ┃ v ┃ │ ┃ k         ┃ v ┃ │\n"
            "│ ┡━━━━━━━━━━╇━━━┩ │ ┡━━━━━━━━━━━╇━━━┩ │\n"
            "│ │ alpha    │ 1 │ │ │ alpha     │ 1 │ │\n"
            "│ │ beta     │   │ │ │ beta      │   │ │\n"
            "│ │ gamma    │   │ │ │ gamma     │   │ │\n"
            "│ └──────────┴───┘ │ └───────────┴───┘ │\n"
            "│ delta epsilon    │                   │\n"
            "└──────────────────┴───────────────────┘");
}

// ---- Rows made on demand ----

// Gives the rows of a table as they are read, counting the reads.
class CopiedRows final : public TableRowSource {
 public:
  explicit CopiedRows(std::vector<Row> rows) : rows_(std::move(rows)) {}
  std::size_t size() const override { return rows_.size(); }
  // Returns a copy, so the table receives a row of its own, and counts the read even though the
  // method is const.
  Row row(std::size_t index) const override {
    ++reads;
    return rows_[index];
  }
  mutable std::size_t reads = 0;

 private:
  std::vector<Row> rows_;
};

TEST(TableRowSource, DrawsAsTheSameRowsHeld) {
  auto console = make_console(60);
  Table held;
  held.add_column_justify("Name", Justify::Left);
  held.add_column_justify("Qty", Justify::Right);
  held.column_footer(Cell("total"));
  held.show_footer = true;
  held.with_row_styles({StyleType(parse("on red")), StyleType(parse("on blue"))});
  // The rows differ in kind so that each way of drawing a cell is read through the source: markup,
  // a long Text, a row with its own style, a two-line renderable, and a row with a cell missing.
  held.push_row({Cell("[bold]apple[/] pie"), Cell("3")});
  held.push_row({Cell(Text("kiwi, a word long enough to wrap in the column")), Cell("12")}, StyleType(parse("italic")),
                true);
  held.push_row({Cell(std::make_shared<TextRenderable>(Text("r1\nr2"))), Cell("[red]x[/]")});
  held.push_row({Cell("short")});
  for (const bool lines : {false, true}) {
    // At 60 the long Text fits on one line, 46 cells of text in a table 56 wide; at 18 it has to
    // wrap.
    for (const std::size_t width : {std::size_t{60}, std::size_t{18}}) {
      held.show_lines = lines;
      // The copy is taken after show_lines is set, so both tables agree on everything except where
      // the rows come from. Its own rows are then emptied, which leaves the source as the only
      // supplier.
      Table made = held;
      auto source = std::make_shared<CopiedRows>(held.rows);
      made.rows.clear();
      made.row_source = source;
      const ConsoleOptions o = options_at(console, width);
      EXPECT_EQ(made.vorn_render(console, o), held.vorn_render(console, o)) << width;
      EXPECT_EQ(made.measure(console, o), held.measure(console, o));
      // Row 1 has its own italic style as well as one from the cycle, so this lookup must also get
      // the row from the source.
      EXPECT_EQ(made.get_row_style(console, 1), held.get_row_style(console, 1));
      // Proves that the matching output really came through the source.
      EXPECT_GT(source->reads, 0u);
    }
  }
}

}  // namespace table_test
}  // namespace vorn
