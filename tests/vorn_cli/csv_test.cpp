// Dialect sniffing, the row reader, the number tests and the CSV table.
#include "vorn_cli/csv.h"

#include <gtest/gtest.h>

#include "vorn/box.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/table.h"
#include "vorn_cli/text_source.h"

namespace vorn_cli {
namespace {

const std::span<const char32_t> VIEW(CSV_DELIMITERS);

TEST(CsvSniff, GuessesDelimiterQuoteAndSpaces) {
  struct Case {
    std::string sample;
    bool restricted;
    std::optional<CsvDialect> expected;
  };
  const Case cases[] = {
      {"", false, std::nullopt},
      {"\n\n\n", false, std::nullopt},
      // Pattern 1: a comma before the opening quote and after the closing one.
      {"a,\"x,y\",b\n", false, CsvDialect{U',', U'"', true, false}},
      // A quoted run reaches across the line end to the next ";".
      {"\"a\";\"b\"\n\"c\";\"d\"\n\"e\";\"f\"\n", false, CsvDialect{U';', U'"', true, false}},
      // Only ":" is consistent: refused when the delimiters are restricted.
      {"a:b\nc:d\ne:f\n", true, std::nullopt},
      {"ab:cd\nef:gh\nij:kl\n", false, CsvDialect{U':', U'"', true, false}},
      // Comma, space and letters are all candidates; the comma is preferred.
      {"a, b, c\na, b, c\na, b, c\na,b,c\n", false, CsvDialect{U',', U'"', true, true}},
      {"1,2;3\n4,5;6\n", false, CsvDialect{U',', U'"', true, false}},
      // Equal in everything and none preferred: the greatest code wins.
      {"1x2y3\n1x2y3\n", false, CsvDialect{U'y', U'"', true, false}},
      // An unclosed quote gives no hit; the statistical guess decides.
      {"a|\"b\nc|d\n", true, CsvDialect{U'|', U'"', true, false}},
  };
  for (const Case& c : cases) {
    const auto got = sniff(c.sample, c.restricted ? std::optional(VIEW) : std::nullopt);
    EXPECT_EQ(got, c.expected) << c.sample;
  }
}

TEST(CsvSniff, FirstChunkCandidatesStand) {
  std::string sample;
  for (int i = 0; i < 10; ++i) sample += "a;b\n";
  sample += "a;;;b\n";
  const auto got = sniff(sample, VIEW);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->delimiter, U';');
}

TEST(CsvSniff, FallbackAndSpaceRule) {
  EXPECT_EQ(csv_fallback_delimiter(std::string("data.TSV")), U'\t');
  EXPECT_EQ(csv_fallback_delimiter(std::string("x.csv")), U',');
  EXPECT_EQ(csv_fallback_delimiter(std::string("csv")), std::nullopt);
  EXPECT_EQ(csv_fallback_delimiter(std::nullopt), std::nullopt);
  EXPECT_TRUE(saw_space_after("abc", U','));
  EXPECT_TRUE(saw_space_after("a, b", U','));
  EXPECT_FALSE(saw_space_after("a, b,c", U','));
}

TEST(CsvRows, StateMachine) {
  const CsvDialect d{U',', U'"', true, false};
  using Rows = std::vector<CsvRow>;
  EXPECT_EQ(read_csv_rows("\"say \"\"hi\"\"\",x\n", d), (Rows{{"say \"hi\"", "x"}}));
  EXPECT_EQ(read_csv_rows("\"a\nb\",c", d), (Rows{{"a\nb", "c"}}));
  EXPECT_EQ(read_csv_rows("a\n\nb\n", d), (Rows{{"a"}, {}, {"b"}}));
  EXPECT_EQ(read_csv_rows("\xEF\xBB\xBFx,,y\r\n", d), (Rows{{"x", "", "y\r"}}));
  EXPECT_EQ(read_csv_rows("\"open,rest\nmore", d), (Rows{{"open,rest\nmore"}}));
  EXPECT_EQ(read_csv_rows("a,\"b\"c,d", d), (Rows{{"a", "bc", "d"}}));
  EXPECT_EQ(read_csv_rows("a;b\n", CsvDialect{U';', U'"', true, false}), (Rows{{"a", "b"}}));
  EXPECT_EQ(read_csv_rows("a, b\n  \n", CsvDialect{U',', U'"', true, true}), (Rows{{"a", "b"}, {""}}));
  EXPECT_EQ(read_csv_rows("é·ü\n", CsvDialect{U'·', U'"', true, false}), (Rows{{"é", "ü"}}));
  // Bytes beyond ASCII, valid or not, stay in their fields as read.
  EXPECT_EQ(read_csv_rows("a\xff\xc3\xa9,\"q\xe2\x80\x83,\"\n", d), (Rows{{"a\xff\xc3\xa9", "q\xe2\x80\x83,"}}));
}

// Fed in pieces, cut anywhere (inside a quoted field, a doubled quote, a
// CR LF, a character or the byte-order mark), the reader finds the rows of
// the whole text; stopping early hands on no more rows.
TEST(CsvRows, PiecesCutAnywhereGiveTheSameRows) {
  struct Case {
    std::string text;
    CsvDialect dialect;
  };
  const CsvDialect comma{U',', U'"', true, false};
  const Case cases[] = {
      {"\xEF\xBB\xBFname,\"say \"\"hi\"\"\"\r\n\"a\nb\",c\r\n\n\"open,rest\nmore", comma},
      {"a, b\n  \n x,\"y\"z\n", CsvDialect{U',', U'"', true, true}},
      {"\xC3\xA9\xC2\xB7\xC3\xBC\n\xF0\x9F\x98\x80\xC2\xB7\xE2\x82\n\xC2", CsvDialect{U'\u00B7', U'"', true, false}},
      {"'x''y';\xFF;'\xE2\x82\xAC'\n", CsvDialect{U';', U'\'', true, false}},
      {"\"a\"\"b\"\n\"c\"d", CsvDialect{U',', U'"', false, false}},
  };
  for (const Case& c : cases) {
    const std::vector<CsvRow> whole = read_csv_rows(c.text, c.dialect);
    auto pieces = [&](const std::vector<std::string_view>& parts) {
      std::vector<CsvRow> rows;
      CsvScanner scanner(c.dialect, [&](CsvRow& row) {
        rows.push_back(row);
        return true;
      });
      for (std::string_view part : parts) scanner.feed(part);
      scanner.finish();
      return rows;
    };
    const std::string_view text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(pieces({text.substr(0, cut), text.substr(cut)}), whole) << c.text << " cut at " << cut;
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
    EXPECT_EQ(pieces(bytes), whole) << c.text << " byte by byte";
  }
  std::size_t seen = 0;
  CsvScanner stopping(CsvDialect{}, [&](CsvRow&) { return ++seen < 2; });
  EXPECT_TRUE(stopping.feed("a\nb"));
  EXPECT_FALSE(stopping.feed("\nc\nd\n"));
  EXPECT_FALSE(stopping.feed("e\n"));
  stopping.finish();
  EXPECT_EQ(seen, 2u);
}

TEST(CsvNumbers, ComplexAndFloatLiterals) {
  for (const char* yes : {"1+2j", "(3-4j)", "j", "-j", "1e-5", "1_000", " 7 ", "inf", "-NaN", "2.", ".5", "1E+3"})
    EXPECT_TRUE(parses_as_complex(yes)) << yes;
  for (const char* no : {"1+2", "(1+2j", "1)", "", "()", "abc", "1e", "_", ".", "1.2.3"})
    EXPECT_FALSE(parses_as_complex(no)) << no;
}

TEST(CsvTable, HeaderGuessBoxAndNumericColumns) {
  auto with_header = build_csv_table("name,age\nann,31\nbob,4\n", std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(with_header);
  EXPECT_EQ(with_header->layout().box, vorn::box::HEAVY_HEAD);
  ASSERT_EQ(with_header->layout().columns.size(), 2u);
  EXPECT_EQ(with_header->layout().columns[0].justify, vorn::Justify::Left);
  EXPECT_EQ(with_header->layout().columns[1].justify, vorn::Justify::Right);
  EXPECT_EQ(with_header->row_count(), 2u);

  auto numbers = build_csv_table("1,2\n3,4\n", std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->layout().box, vorn::box::SQUARE);
  EXPECT_EQ(numbers->row_count(), 2u);
  {
    // Rows that are all data draw no empty header row above them.
    vorn::ConsoleBuilder builder;
    builder.width = 20;
    const vorn::Console console = builder.build();
    EXPECT_EQ(console.segments_to_string(numbers->vorn_render(console, console.options())),
              "┌───┬───┐\n"
              "│ 1 │ 2 │\n"
              "│ 3 │ 4 │\n"
              "└───┴───┘");
  }

  EXPECT_FALSE(build_csv_table("no delimiter here\n", std::nullopt, std::nullopt, std::nullopt, {}));
  auto tsv = build_csv_table("no delimiter here\nx\n", U'\t', std::nullopt, std::nullopt, {});
  ASSERT_TRUE(tsv);
  EXPECT_EQ(tsv->layout().box, vorn::box::HEAVY_HEAD);
}

TEST(CsvTable, WindowSkipsBlankRowsAndKeepsHeader) {
  const std::string text = "name,n\na,1\n\nb,2\nc,3\n";
  auto head = build_csv_table(text, std::nullopt, std::nullopt, std::nullopt, {2, std::nullopt});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->rows(), (std::vector<CsvRow>{{"a", "1"}, {"b", "2"}}));
  auto tail = build_csv_table(text, std::nullopt, std::nullopt, std::nullopt, {std::nullopt, 1});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->rows(), (std::vector<CsvRow>{{"c", "3"}}));
  EXPECT_EQ(tail->layout().columns[0].header.text()->plain(), "name");
  // A longer row adds a column with an empty header.
  auto wide = build_csv_table("h1,h2\nx,y\nx,y,z\n", U',', std::nullopt, std::nullopt, {});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->layout().columns.size(), 3u);
}

// Drawn a block of rows at a time, the table is the one engine table of all
// its rows would be, wrapped cells, title and caption included.
TEST(CsvTable, BlocksDrawTheWholeTable) {
  std::string text = "name,note,n\n";
  for (int i = 0; i < 1300; ++i)
    text += "row" + std::to_string(i) + ",\"" + std::string(static_cast<std::size_t>(i % 37), 'w') + " and more words " +
            std::to_string(i * 7) + "\"," + std::to_string(i) + "\n";
  auto table = build_csv_table(text, std::nullopt, std::string("Title"), std::string("Caption"), {});
  ASSERT_TRUE(table);
  vorn::Table whole = table->layout();
  const std::vector<CsvRow> rows = table->rows();
  EXPECT_EQ(rows.size(), table->row_count());
  for (const CsvRow& row : rows) {
    std::vector<vorn::Cell> cells;
    for (std::string_view f : row) cells.emplace_back(vorn::Text(f));
    whole.push_row(std::move(cells));
  }
  for (std::size_t width : {120, 40, 12}) {
    vorn::ConsoleBuilder builder;
    builder.width = width;
    builder.is_terminal = true;
    builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    const vorn::Console console = builder.build();
    EXPECT_EQ(console.segments_to_string(table->vorn_render(console, console.options())),
              console.segments_to_string(whole.vorn_render(console, console.options())))
        << width;
    EXPECT_EQ(table->measure(console, console.options()), whole.measure(console, console.options()));
  }
}

// With a sizing budget the columns come from the first rows: a text within
// the budget draws as without one; past it, a wider cell folds in its column
// and the fields past the last column join it, every byte still shown.
TEST(CsvTable, SizingBudgetSizesFromTheFirstRows) {
  vorn::ConsoleBuilder builder;
  builder.width = 60;
  const vorn::Console console = builder.build();
  auto draw = [&](const std::string& text, std::optional<std::size_t> sizing) {
    auto built = build_csv_table(std::make_shared<const StringSource>(text), std::nullopt, std::nullopt,
                                 std::string("Caption"), {}, CsvLimits{sizing});
    EXPECT_TRUE(built && *built);
    return console.segments_to_string((*built)->vorn_render(console, console.options()));
  };
  std::string text = "id,word\n";
  for (int i = 0; i < 600; ++i) text += std::to_string(i % 10) + ",w" + std::to_string(i % 3) + "\n";
  EXPECT_EQ(draw(text, text.size()), draw(text, std::nullopt));

  text += "1234567,longer words here,x,y\n";
  auto built = build_csv_table(std::make_shared<const StringSource>(text), std::nullopt, std::nullopt,
                               std::string("Caption"), {}, CsvLimits{std::size_t{40}});
  ASSERT_TRUE(built && *built);
  const CsvTable& table = **built;
  EXPECT_EQ(table.row_count(), 8u);
  EXPECT_EQ(table.rows().size(), 601u);
  ASSERT_EQ(table.layout().columns.size(), 2u);
  EXPECT_EQ(table.layout().columns[0].justify, vorn::Justify::Right);
  const std::string drawn = draw(text, 40);
  const std::string last_rows =
      "│  9 │ w2   │\n"
      "│ 12 │ long │\n"
      "│ 34 │ er   │\n"
      "│ 56 │ word │\n"
      "│  7 │ s    │\n"
      "│    │ here │\n"
      "│    │ ,x,y │\n"
      "└────┴──────┘\n"
      "   Caption   ";
  EXPECT_TRUE(drawn.ends_with(last_rows)) << drawn.substr(drawn.size() - 400);
  // 601 rows and the folded one's five more lines, three lines of borders
  // and the header above them, the bottom border and the caption: every
  // block joined as one table.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 601 + 5 + 3 + 1);
}

// Fields past the columns that can show are read past: quoted ones holding
// delimiters and line feeds included.
TEST(CsvTable, FieldsPastTheLimitAreNotKept) {
  auto table = build_csv_table("a,b,c,d,e\n1,2,\"3,\n\",\"4\n,\",5\n6\n", U',', std::nullopt, std::nullopt, {},
                               CsvLimits{std::nullopt, 3});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->layout().columns.size(), 3u);
  EXPECT_EQ(table->rows(), (std::vector<CsvRow>{{"1", "2", "3,\n"}, {"6"}}));
}

}  // namespace
}  // namespace vorn_cli
