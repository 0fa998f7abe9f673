// The chart command: its table model and readers, column choice and series,
// and whole runs with their exact messages and statuses.
#include "vorn_cli/chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "vorn/json.h"
#include "vorn_cli/run_support.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/line.h"
#include "vorn_ext/chart/sparkline.h"

namespace vorn_cli::chart_test {
namespace {

using chart::Data;
using chart::Value;
using testing::run_words;
using Words = std::vector<std::string>;

// Pins the environment that whole runs of the command can see, so the exact messages compared
// below do not depend on the terminal or shell of whoever runs the tests. There is no TearDown:
// the values set here stay in the process after a test ends.
class ChartRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "60", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
};

// Writes content under the given name in a fresh directory and returns its path. The name is kept
// as it is because the command picks a reader by the extension. The result is an empty string when
// the directory cannot be made, and nothing here removes the directory afterwards.
std::string temp_file(const std::string& content, const std::string& name) {
  const std::string dir = ::testing::TempDir() + "vorn_chart_XXXXXX";
  // mkdtemp writes the chosen letters over the six X characters in place, so it needs a writable
  // copy of the pattern.
  std::string d = dir;
  if (!::mkdtemp(d.data())) return {};
  const std::string path = d + "/" + name;
  // The stream is a temporary that closes at the end of this statement, so the content is in the
  // file before the path is returned. Binary mode keeps the line ends as given.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A cell in a compact form: "-" empty, "t:TEXT", "n:NUMBER".
std::string show(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Empty: return "-";
    case Value::Kind::Text: return "t:" + std::string(v.text);
    // Numbers go through label(), so the expected strings below also pin how a number is written:
    // 1e21 would appear with all its digits.
    case Value::Kind::Number: return "n:" + v.label();
  }
  // Reached only if kind holds none of the enumerators; it gives the function a value on that path
  // too.
  return "?";
}

// The table as "cols a|b ; row ... ; row ...".
std::string show(const Data& d) {
  // One space goes before each name, so an empty name shows as two spaces in a row: the columns ""
  // and "x" give "cols  x".
  std::string out = "cols";
  for (const std::string& c : d.columns) out += " " + c;
  for (std::size_t r = 0; r < d.row_count(); ++r) {
    // The mark is added even for a row without cells, which keeps a table of one empty row ("cols
    // ;") apart from a table of no rows ("cols").
    out += " ;";
    // The loop stops at the row's own width, not at the number of columns, so a short row is shown
    // short and cells are not invented for it.
    for (std::size_t c = 0; c < d.width(r); ++c) out += " " + show(d.cell(r, c));
  }
  return out;
}

// Folds a loaded table or its error into one string, so that a table of cases can hold both
// outcomes in one field.
std::string loaded(std::string_view name, std::string_view text) {
  auto d = chart::load(name, text);
  return d ? show(*d) : "error: " + d.error();
}

TEST(ChartLiterals, NumberLiteralGrammar) {
  // The grammar asks for a digit on at least one side of the dot and takes the words for infinity
  // and NaN in any case. "1e999" belongs here although its value overflows: being a literal and
  // being finite are separate questions.
  for (std::string_view yes : {"1", "+1", "-1.", ".5", "1.5e3", "1E+3", "2e-7", "inf", "-Infinity", "NaN", "+nan",
                               "007", "1e999"})
    EXPECT_TRUE(chart::is_number_literal(yes)) << yes;
  // Blanks are refused here, though a cell such as " 12 " is a number: the trimming belongs to
  // Value::number_value. "infin" checks that a word is matched whole and not by its beginning.
  for (std::string_view no : {"", ".", "+", "1,234", "1_000", "0x10", " 1", "1 ", "1e", "1e+", "e5", "12%", "$3",
                              "infin", "++1", "1.2.3", "--1"})
    EXPECT_FALSE(chart::is_number_literal(no)) << no;
  // A value too large becomes an infinity with its sign, and one too small becomes zero.
  EXPECT_EQ(chart::literal_value("1e999"), HUGE_VAL);
  EXPECT_EQ(chart::literal_value("-1e999"), -HUGE_VAL);
  EXPECT_EQ(chart::literal_value("1e-999"), 0.0);
  // The digits are all zero, so the value is zero however large the exponent is; judging overflow
  // by the exponent alone would give infinity.
  EXPECT_EQ(chart::literal_value("0.00000e999"), 0.0);
  EXPECT_EQ(chart::literal_value("-2.5"), -2.5);
  EXPECT_TRUE(std::isnan(chart::literal_value("nan")));
}

TEST(ChartLiterals, LabelsAndQuoting) {
  const struct {
    double n;
    std::string label;
  } labels[] = {{2020, "2020"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1e-6, "0.000001"}, {-0.0, "-0"}};
  // Labels are plain decimals without an exponent: 1e21 is a 1 and 21 zeros, 1e-6 is 0.000001. The
  // sign of negative zero is kept.
  for (const auto& c : labels) EXPECT_EQ(Value::of_number(c.n).label(), c.label);
  EXPECT_EQ(Value::of_text(" x ").label(), " x ");
  EXPECT_EQ(Value::empty().label(), "");
  EXPECT_EQ(chart::quote("a\"b\\c\t\r\n"), R"("a\"b\\c\t\r\n")");
  // The length must be passed because the text starts with a NUL, at which a string built from the
  // bare literal would end. The seven bytes are NUL, escape, the four characters "[31m" and
  // delete.
  EXPECT_EQ(chart::quote(std::string("\0\x1b[31m\x7f", 7)), R"("\0\u{1b}[31m\u{7f}")");
  // U+0301 would join the letter before it and U+009B is a control made of one character, so both
  // are written as escapes although they are valid UTF-8.
  EXPECT_EQ(chart::quote("e\xcc\x81 \xc2\x9b"), R"("e\u{301} \u{9b}")");
  // A byte that is not valid UTF-8 is shown as the escaped replacement character, while the
  // well-formed accented letter in the next check passes through unchanged.
  EXPECT_EQ(chart::quote("\xff"), R"("\u{fffd}")");
  EXPECT_EQ(chart::quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

TEST(ChartData, ValueNumbersAndColumns) {
  EXPECT_EQ(*Value::of_text(" 12 ").number_value(), 12.0);
  // A blank or empty cell is a missing value and reads as NaN without an error. An error is kept
  // for text that is there but cannot be used.
  EXPECT_TRUE(std::isnan(*Value::of_text("  ").number_value()));
  EXPECT_TRUE(std::isnan(*Value::empty().number_value()));
  EXPECT_EQ(Value::of_text("12 kg").number_value().error(), "\"12 kg\" is not a number");
  // The leading blank is ignored when the number is read but kept in the message, which quotes the
  // cell as it stands in the data.
  EXPECT_EQ(Value::of_text(" NaN").number_value().error(), "\" NaN\" is not a finite number");
  EXPECT_EQ(Value::of_text("1e999").number_value().error(), "\"1e999\" is not a finite number");
  // Every text reads as the literal grammar and its value say.
  for (std::string_view t : {"7", "-7", "-0", ".5", "-.5", "5.", "1.e3", "1e-3", "+4", "-+4", "0x10", "1e", "-",
                             ".", "-.", "1e-400", "-1e400", "inf", "-nan", "nan(1)", "1_0", "00012", "1.2.3"}) {
    auto v = Value::of_text(t).number_value();
    const double want = chart::literal_value(t);
    // Both conditions are needed: "1e-400" is a literal whose value rounds to a finite zero and is
    // accepted, while "-1e400" is a literal too but infinite, so it must be refused.
    if (chart::is_number_literal(t) && std::isfinite(want)) {
      ASSERT_TRUE(v) << t;
      EXPECT_EQ(*v, want) << t;
      // Zero and negative zero compare equal, so the check above would let "-0" lose its sign.
      EXPECT_EQ(std::signbit(*v), std::signbit(want)) << t;
    } else {
      EXPECT_FALSE(v) << t;
    }
  }

  // Builds three rows of two, one and two cells under three columns. Row 2 therefore ends before
  // the column "price", and the text in last is the cell of row 3 in that column.
  const auto table = [](std::string_view last) {
    Data d;
    // The third column is named "2", which makes the word "2" both a name and the number of
    // another column.
    d.columns = {"name", "price", "2"};
    for (const std::vector<Value>& row : std::vector<std::vector<Value>>{
             {Value::of_text("a"), Value::of_text("1")}, {Value::of_text("b")}, {Value::empty(), Value::of_text(last)}})
      EXPECT_TRUE(d.add_row(row));
    return d;
  };
  Data d = table("abc");
  // The result is an index from zero, while the numbers a user gives count from one: "3" gives 2
  // below.
  EXPECT_EQ(*d.column("price"), 1u);
  // No column has the name "+2", so it is read as a number, which picks the second column. The
  // bare "2" matches a name first.
  EXPECT_EQ(*d.column("+2"), 1u);
  EXPECT_EQ(*d.column("2"), 2u);  // an equal name wins over the number
  EXPECT_EQ(*d.column("3"), 2u);
  // With three columns, 0, -1 and 4 are out of range, "2.0" is not taken as a column number, and
  // "Price" differs from the name in case.
  for (std::string_view bad : {"0", "-1", "2.0", "4", "Price"}) {
    auto c = d.column(bad);
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().message, fmt::format("no column \"{}\"; the columns are \"name\", \"price\", \"2\"", bad));
  }
  EXPECT_EQ(Data{}.column("a").error().message, "no column \"a\"; the columns are none");
  // Row 2 has no cell in this column and is passed over as missing, so the first failure is in row
  // 3. Rows are counted from one in the message.
  auto n = d.numbers(1);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "row 3, column \"price\": \"abc\" is not a number");
  // The table is a temporary that is gone after this statement, so the checks below also rely on
  // the numbers not pointing into it.
  n = table("4").numbers(1);
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)[0], 1.0);
  EXPECT_TRUE(std::isnan((*n)[1]));  // past the row's end
}

TEST(ChartData, CellsKeepTheirBytesAndKinds) {
  // Numbers and texts side by side in the one buffer come back exactly:
  // signed zero, the smallest and largest doubles, a text holding NUL, an
  // empty text (which is not an empty cell), rows of any width.
  const std::string nul("a\0b", 3);
  const std::vector<std::vector<Value>> rows = {
      {Value::of_number(-0.0), Value::of_text(nul), Value::of_number(5e-324)},
      {},
      {Value::of_text(""), Value::empty(), Value::of_number(1.7976931348623157e308), Value::of_text("z")},
      {Value::of_number(-2.5)}};
  Data d;
  d.columns = {"a", "b", "c", "d"};
  for (const auto& row : rows) ASSERT_TRUE(d.add_row(row));
  ASSERT_EQ(d.row_count(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(d.width(r), rows[r].size());
    // The table has four columns, and c runs to 4, one past the last. That reads cells beyond a
    // row's end and beyond the table's width, which must come back empty.
    for (std::size_t c = 0; c < 5; ++c) {
      const Value want = c < rows[r].size() ? rows[r][c] : Value::empty();
      const Value got = d.cell(r, c);
      EXPECT_EQ(got.kind, want.kind) << r << "," << c;
      EXPECT_EQ(got.text, want.text) << r << "," << c;
      // Compares the bytes, since == takes -0.0 and 0.0 for the same. It also requires text and
      // empty cells to carry the same number field as a newly made value.
      EXPECT_EQ(std::memcmp(&got.number, &want.number, sizeof(double)), 0) << r << "," << c;
    }
  }
}

TEST(ChartData, CsvReader) {
  const struct {
    std::string text;
    // The separator to use when the text does not settle it. The text has the first say: the
    // semicolon table below is split at semicolons although its fallback is a tab.
    std::optional<char32_t> fallback;
    std::string want;
  } cases[] = {
      {"name,value\na,1\n", U',', "cols name value ; t:a t:1"},
      {"1,2\n3,4\n", std::nullopt, "cols 1 2 ; t:1 t:2 ; t:3 t:4"},
      {"nan,3\n1,2\n", U',', "cols 1 2 ; t:nan t:3 ; t:1 t:2"},
      {",x\n1,2\n", U',', "cols  x ; t:1 t:2"},
      {"1,234\n5\n", U'\t', "cols 1,234 ; t:5"},
      {"a,b,c\n\n1,2,3\n , ,\n", U',', "cols a b c ; t:1 t:2 t:3 ; - - -"},
      {"a,b\n1,2\n3\n", U',', "cols a b ; t:1 t:2 ; t:3"},
      {"a,b\n 1 ,2 \n3, 4\n", U',', "cols a b ; t: 1  t:2  ; t:3 t: 4"},
      {"a;b;c\n1;2;3\n4;5;6\n", U'\t', "cols a b c ; t:1 t:2 t:3 ; t:4 t:5 t:6"},
  };
  // A first row made up of numbers is data, so "1,2" and "3,4" become two rows under the made-up
  // names 1 and 2; "nan,3" counts as numbers too. An empty line is dropped, but a line of
  // separators and blanks stays as a row of empty cells. Blanks around a cell's text are kept.
  for (const auto& c : cases) {
    auto d = chart::parse_csv(c.text, c.fallback);
    EXPECT_EQ(d ? show(*d) : "error: " + d.error(), c.want) << c.text;
  }
  const auto err = [](std::string_view text) {
    auto d = chart::parse_csv(text, U',');
    return d ? std::string("ok") : d.error();
  };
  // Row 1 is named and not the wider row 2, so the first offending row is reported. The header is
  // not counted: the second line of the text is row 1.
  EXPECT_EQ(err("a,b\n1,2,3\n4,5,6,7\n"), "row 1 has 3 cells, but the header names 2 columns");
  EXPECT_EQ(err("a,b\n1,2\n4,5,6,7\n"), "row 2 has 4 cells, but the header names 2 columns");
  EXPECT_EQ(err("  \n\t\n"), "no rows to chart");
  EXPECT_EQ(err(""), "no rows to chart");
}

// Reads the text and turns it into a table, or says why not. "parse error" marks text that is not
// JSON at all, so it cannot be mistaken for a refusal by json_to_data.
std::string from_json(std::string_view text) {
  auto node = vorn::json::Parser::parse(text);
  if (!node) return "parse error";
  auto d = chart::json_to_data(std::move(node).value());
  return d ? show(*d) : "error: " + d.error();
}

TEST(ChartData, JsonShapes) {
  // One message covers the unsupported shapes, including arrays that mix records or rows with
  // single values.
  const std::string shape = "error: expected an array of records, of numbers or of rows, or an object of columns";
  const struct {
    std::string text, want;
  } cases[] = {
      {"[]", "cols"},
      {"[{}]", "cols ;"},
      {R"([{"a":1},{"b":2}])", "cols a b ; n:1 - ; - n:2"},
      {R"([{"b":1,"a":"x"},{"a":null,"c":[1, 2]}])", "cols b a c ; n:1 t:x - ; - - t:[1,2]"},
      {R"([["x","y"],[1,2],[3]])", "cols x y ; n:1 n:2 ; n:3"},
      {R"([["x",1],[2,3,4]])", "cols 1 2 3 ; t:x n:1 ; n:2 n:3 n:4"},
      {R"([[],[1]])", "cols 1 ; ; n:1"},
      {R"([1,"a",null,true])", "cols value ; n:1 ; t:a ; - ; t:true"},
      {R"({"a":[1,2,3],"b":[4]})", "cols a b ; n:1 n:4 ; n:2 - ; n:3 -"},
      {R"({"a":[]})", "cols a"},
      {R"([1e999, 18446744073709551615])", "cols value ; t:Infinity ; n:18446744073709551616"},
      {"{}", shape},
      {R"({"a":1})", shape},
      {R"([{"a":1},2])", shape},
      {R"([[1],2])", shape},
      {"\"text\"", shape},
      {"3", shape},
      {"null", shape},
  };
  // Columns of records stand in the order in which their keys are first met, so b comes before a.
  // Rows that do not start with names get numbers up to the widest row. 1e999 is kept as the text
  // Infinity, and 18446744073709551615 becomes the nearest double, which is one larger.
  for (const auto& c : cases) EXPECT_EQ(from_json(c.text), c.want) << c.text;
  EXPECT_EQ(from_json(R"([["x","y"],[1,2,3]])"), "error: row 1 has 3 cells, but the header names 2 columns");
}

TEST(ChartData, JsonLinesAndNumbers) {
  // The second argument is the message from reading the text as one JSON document, if that was
  // tried. The carriage return, the empty line and the line of blanks yield no element.
  auto lines = chart::json_lines("{\"a\":1}\r\n\n  \n{\"a\":2}", std::nullopt);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->elements().size(), 2u);
  // The failing line is number 3 because the empty line before it is counted, as an editor would
  // count it. The first line was a good object, so the message about the whole text is not used.
  auto bad = chart::json_lines("{\"a\":1}\n\n{oops\n", std::string("whole"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("line 3: ")) << bad.error();
  // When the very first line fails, the text was probably not JSON lines, so the error of the
  // whole-text reading is reported instead. Without such an error, as in the next case, the line
  // itself is named.
  bad = chart::json_lines("{oops\n{\"a\":1}\n", std::string("whole failed"));
  EXPECT_EQ(bad.error(), "not valid JSON: whole failed");
  bad = chart::json_lines("{oops\n", std::nullopt);
  EXPECT_TRUE(bad.error().starts_with("line 1: ")) << bad.error();
  EXPECT_EQ(chart::json_lines("{}\n[1]\n", std::nullopt).error(), "line 2: expected a JSON object");
  EXPECT_TRUE(chart::json_lines("\n \n", std::nullopt)->elements().empty());

  // The literal is split because a hex escape takes in all hex digits that follow, so the 4 would
  // become part of it. The three bytes are an em space, which separates numbers like an ordinary
  // blank.
  auto rows = chart::parse_numbers("1 2\n3\xe2\x80\x83" "4");
  // There are two layers: the outer one holds an error or a result, and the inner one is empty
  // when the text is not a list of numbers.
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(show(**rows), "cols value ; n:1 ; n:2 ; n:3 ; n:4");
  // One word that is not a number makes the inner result empty and not an error, which leaves the
  // text free to be read another way. Blank text gives the same answer.
  EXPECT_FALSE(*chart::parse_numbers("1 x 2"));
  EXPECT_FALSE(*chart::parse_numbers(" \n "));
  // "inf" is a number literal, so the list is still accepted, but the value is not finite and is
  // stored as text.
  rows = chart::parse_numbers("1 inf");
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(show(**rows), "cols value ; n:1 ; t:inf");
}

TEST(ChartData, ReaderChoice) {
  const struct {
    std::string name, text, want;
  } cases[] = {
      {"data.CSV", "a;b\n1;2\n", "cols a b ; t:1 t:2"},
      {"data.csv.txt", "3 1 4", "cols value ; n:3 ; n:1 ; n:4"},
      {"dir.v2/data", "3 1 4", "cols value ; n:3 ; n:1 ; n:4"},
      {"-", "  [1, 2]", "cols value ; n:1 ; n:2"},
      {"-", "1,2\n3,4\n", "cols 1 2 ; t:1 t:2 ; t:3 t:4"},
      {"-", "{\"a\":1}\n{\"a\":2}\n", "cols a ; n:1 ; n:2"},
      {"data.jsonl", "{\"a\":[1]}\n", "cols a ; t:[1]"},
      {"data.json", "{\"a\":[1]}\n", "cols a ; n:1"},
      {"data.json", "{\"a\":1}\n", "error: expected an array of records, of numbers or of rows, or an object of columns"},
      {"data.NDJSON", "{\"a\":1}\n{\"b\":2}", "cols a b ; n:1 - ; - n:2"},
      {"https://example.org/data.json?x=1", "1 2", "cols value ; n:1 ; n:2"},
      {"C:\\dir.x\\data.tsv", "a\tb\n1\t2\n", "cols a b ; t:1 t:2"},
  };
  // Only the last extension counts, in any case, and a dot in a directory name is not one. The
  // same text differs by name: {"a":[1]} is an object of columns in a .json file, giving the
  // number 1, but one record in a .jsonl file, giving the text [1]. Other names are decided by the
  // content.
  for (const auto& c : cases) EXPECT_EQ(loaded(c.name, c.text), c.want) << c.name << " " << c.text;
}

chart::ChartOptions options(std::optional<chart::ChartKind> kind, std::optional<std::string> x = {},
                            Words y = {}) {
  // Without a kind the builder draws a line chart. An empty x or y leaves the choice of columns to
  // it.
  chart::ChartOptions o;
  o.kind = kind;
  o.x = std::move(x);
  o.y = std::move(y);
  return o;
}

std::string failure(const Data& d, const chart::ChartOptions& o) {
  auto b = chart::build(d, o);
  return b ? std::string("ok") : b.error().message;
}

TEST(ChartBuild, ColumnChoiceAndFailures) {
  using K = chart::ChartKind;
  // The column "nan" holds a NaN literal and an empty cell, while "price" is all numbers; the
  // cases below differ in whether "nan" gets read.
  const Data names = *chart::load("t.csv", "name,nan,price\na,NaN,1\nb,,2\n");
  const Data numbered = *chart::load("t.csv", "1,2\n3,4\n");
  const Data empty_first = *chart::load("t.csv", "a,b\n,1\n,2\n");
  const Data keyless = *chart::load("t.json", "[{}]");
  // NaN is a number by the grammar, so the column is chosen as numeric and then refused for not
  // being finite. Naming "price" alone, as in the next case, avoids reading it.
  EXPECT_EQ(failure(names, options(K::Bar)), "row 1, column \"nan\": \"NaN\" is not a finite number");
  EXPECT_EQ(failure(names, options(K::Bar, {}, {"price"})), "ok");
  EXPECT_EQ(failure(names, options(std::nullopt, "name", {"price"})),
            "row 1, column \"name\": \"a\" is not a number (a line or scatter chart's --x is a position; --kind "
            "bar takes labels)");
  // The column "name" is good as the labels of bars but fails as a series. The hint about --kind
  // is missing because the failure is not about --x.
  EXPECT_EQ(failure(names, options(K::Bar, "name", {"price", "name"})),
            "row 1, column \"name\": \"a\" is not a number");
  EXPECT_EQ(failure(names, options(K::Line, "nope")), "no column \"nope\"; the columns are \"name\", \"nan\", \"price\"");
  EXPECT_EQ(failure(names, options(K::Line, {}, {"price", "zz"})),
            "no column \"zz\"; the columns are \"name\", \"nan\", \"price\"");
  EXPECT_EQ(failure(names, options(K::Line, {}, {"name"})), "row 1, column \"name\": \"a\" is not a number");
  // With numbers in both columns there is none for labels, and the chart is still built; its bars
  // are then labelled by row number.
  EXPECT_EQ(failure(numbered, options(K::Bar)), "ok");
  // The first column holds nothing but empty cells, which must not stop the chart of the second.
  EXPECT_EQ(failure(empty_first, options(K::Heatmap)), "ok");
  EXPECT_EQ(failure(keyless, options(K::Line)), "no numeric column to chart; name one with --y (the columns are )");
  const Data text_only = *chart::load("t.csv", "a,b\nx,y\n");
  EXPECT_EQ(failure(text_only, options(K::Spark)),
            "no numeric column to chart; name one with --y (the columns are \"a\", \"b\")");
  for (K k : {K::Spark, K::Bar, K::Line, K::Scatter, K::Heatmap})
    EXPECT_TRUE(chart::build(names, options(k, {}, {"price"}))) << static_cast<int>(k);
}

// A column of numbers with one value that is not a number is left out of the
// chart, never silently: each is named with its first such value. Columns of
// text (labels) and columns named with --y are not.
TEST(ChartBuild, LeftOutColumnsAreNamed) {
  using K = chart::ChartKind;
  // Each column plays a part: a is all numbers, b and c each have one bad cell in row 2, and label
  // has no number at all.
  const Data d = *chart::load("t.csv", "a,b,label,c\n1,2,x,1\n3,oops,y,n/a\n5,6,z,2\n");
  const std::string b = "column \"b\" is left out: row 2 holds \"oops\", which is not a number";
  const std::string c = "column \"c\" is left out: row 2 holds \"n/a\", which is not a number";
  // Bars and heat maps take the first column that is not all numbers, b,
  // as their labels.
  for (const auto& [k, want] : {std::pair{K::Line, Words{b, c}}, std::pair{K::Spark, Words{b, c}},
                                std::pair{K::Bar, Words{c}}, std::pair{K::Heatmap, Words{c}}}) {
    // build adds one message per column it leaves out, so a new list is needed for each kind.
    std::vector<std::string> left;
    ASSERT_TRUE(chart::build(d, options(k), &left)) << static_cast<int>(k);
    EXPECT_EQ(left, want) << static_cast<int>(k);
  }
  std::vector<std::string> left;
  // A column named with --y was asked for, so its bad cell fails the chart and is not reported as
  // left out.
  EXPECT_EQ(chart::build(d, options(K::Line, {}, {"b"}), &left).error().message,
            "row 2, column \"b\": \"oops\" is not a number");
  EXPECT_TRUE(left.empty());
}

// A series is an object of its own, so a table of more numeric columns than
// a chart can draw is refused before any is built; named with --y, the few
// wanted are drawn.
TEST(ChartBuild, MoreSeriesThanAChartDrawsAreRefused) {
  using K = chart::ChartKind;
  std::string wide;
  // The loop includes MAX_SERIES itself, which gives one column too many. Every cell is a digit,
  // so the first line is data and not a header: the table has two rows and columns named 1 to
  // 1001.
  for (std::size_t i = 0; i <= chart::MAX_SERIES; ++i) wide += (i ? "," : "") + std::to_string(i % 10);
  const Data d = *chart::load("t.csv", wide + "\n" + wide + "\n");
  EXPECT_EQ(d.columns.size(), chart::MAX_SERIES + 1);
  for (K k : {K::Line, K::Bar, K::Spark, K::Heatmap}) {
    EXPECT_EQ(failure(d, options(k)), "1001 columns to chart, more than 1000; name the ones to chart with --y")
        << static_cast<int>(k);
  }
  // The limit applies to the columns to be drawn and not to the width of the table, so two of the
  // 1001 pass.
  EXPECT_EQ(failure(d, options(K::Line, {}, {"1", "7"})), "ok");
}

// Views a built chart as the concrete type it should have. T must be default constructible for the
// fallback below.
template <typename T>
const T& as(const vorn::Renderable& r) {
  const T* t = dynamic_cast<const T*>(&r);
  // An ASSERT cannot be used in a function that returns a value, so this records the failure and
  // goes on.
  EXPECT_NE(t, nullptr);
  // A static object, so that the returned reference stays valid and a wrong type ends in failed
  // checks, not in a null dereference.
  static const T none{};
  return t ? *t : none;
}

TEST(ChartBuild, WhatEachKindDraws) {
  using K = chart::ChartKind;
  namespace ch = vorn_ext::chart;
  const Data names = *chart::load("t.csv", "name,a,temperature\nx,1,2\ny,3,4\n");
  auto bar = chart::build(names, options(K::Bar));
  // This refers into the chart held by bar. Assigning a new chart to bar below ends its life, so
  // the later checks cast again instead of using bars.
  const auto& bars = as<ch::bar::BarChart>(**bar).bars;
  // Two rows by two columns, row after row: x a = 1, x temperature = 2, y a = 3, y temperature =
  // 4. The style follows the column, so bars[1] has the second one.
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0].label, "x a");
  EXPECT_EQ(bars[1].label, "x temperature");
  EXPECT_EQ(bars[3].value, 4.0);
  EXPECT_EQ(bars[1].style, "chart.series.2");
  // With one column the label is the row's name alone and no style is set, since there are no
  // series to tell apart.
  bar = chart::build(names, options(K::Bar, {}, {"a"}));
  EXPECT_EQ(as<ch::bar::BarChart>(**bar).bars[1].label, "y");
  EXPECT_EQ(as<ch::bar::BarChart>(**bar).bars[1].style, std::nullopt);
  // The same column may be named again. Six series in the first row show that the five styles
  // start over: the fifth bar has series.5 and the sixth series.1.
  bar = chart::build(names, options(K::Bar, {}, {"a", "a", "a", "a", "a", "a"}));
  EXPECT_EQ(as<ch::bar::BarChart>(**bar).bars[5].style, "chart.series.1");
  EXPECT_EQ(as<ch::bar::BarChart>(**bar).bars[4].style, "chart.series.5");
  const Data numbered = *chart::load("-", "1,2\n3,4\n");
  bar = chart::build(numbered, options(K::Bar));
  // No column gives labels, so rows are numbered from one: the bars are "1 1", "1 2", "2 1" and "2
  // 2", with the row first and the column second.
  EXPECT_EQ(as<ch::bar::BarChart>(**bar).bars[2].label, "2 1");

  auto map = chart::build(names, options(K::Heatmap));
  // The cell width follows the longest column name: "temperature" has 11 letters, and one more
  // makes 12. With only "a" it is 1 + 1 = 2 below.
  EXPECT_EQ(as<ch::heatmap::Heatmap>(**map).cell_cells, 12u);
  EXPECT_EQ(as<ch::heatmap::Heatmap>(**map).column_labels, (Words{"a", "temperature"}));
  EXPECT_EQ(as<ch::heatmap::Heatmap>(**map).rows[1].first, "y");
  map = chart::build(names, options(K::Heatmap, {}, {"a"}));
  EXPECT_EQ(as<ch::heatmap::Heatmap>(**map).cell_cells, 2u);

  auto spark = chart::build(names, options(K::Spark, {}, {"a"}));
  EXPECT_EQ(as<ch::sparkline::Sparkline>(**spark).values, (std::vector<double>{1, 3}));
  spark = chart::build(names, options(K::Spark));
  // Several columns do not give a single Sparkline, so the chart is checked as rendered: names
  // padded to a common width, one line each. The longest name is followed directly by the first
  // two bytes of a block character.
  const std::string grid = vorn::testing::render_plain(**spark, vorn::testing::make_console(40), 40);
  EXPECT_TRUE(grid.starts_with("a    ")) << grid;
  EXPECT_NE(grid.find("\ntemperature\xe2\x96"), std::string::npos) << grid;

  const Data plain = *chart::load("-", "3 1 4");
  auto line = chart::build(plain, options(std::nullopt));
  const auto& series = as<ch::line::LineChart>(**line).all_series;
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].name, "value");
  // Without an x column the position is the row number, counted from one.
  EXPECT_EQ(series[0].points, (std::vector<std::pair<double, double>>{{1, 3}, {2, 1}, {3, 4}}));
  EXPECT_EQ(series[0].kind, ch::line::SeriesKind::Line);
  // The column used as x is not drawn as a series as well, so one series is left, made of the
  // pairs (1, 2) and (3, 4).
  line = chart::build(numbered, options(K::Scatter, "1"));
  const auto& scatter = as<ch::line::LineChart>(**line).all_series;
  ASSERT_EQ(scatter.size(), 1u);
  EXPECT_EQ(scatter[0].name, "2");
  EXPECT_EQ(scatter[0].kind, ch::line::SeriesKind::Scatter);
  EXPECT_EQ(scatter[0].points, (std::vector<std::pair<double, double>>{{1, 2}, {3, 4}}));
  // With no --x, no column is taken as the positions, so both are drawn.
  line = chart::build(numbered, options(std::nullopt));
  EXPECT_EQ(as<ch::line::LineChart>(**line).all_series.size(), 2u);
}

}  // namespace
}  // namespace vorn_cli::chart_test

namespace vorn_cli::chart_test {
namespace {

TEST_F(ChartRuns, FailuresWithTheirStatuses) {
  const std::string csv = temp_file("name,a,temperature\nx,1,2\ny,3,4\n", "data.csv");
  const std::string header_only = temp_file("a,b\n", "head.csv");
  const std::string nan = temp_file("n,v\n1,NaN\n", "nan.csv");
  // The directory does not exist, so opening the file fails for any user, whatever their rights.
  const std::string missing = ::testing::TempDir() + "vorn_chart_no_such_dir/x.csv";
  const struct {
    Words words;
    std::string input;
    // 2 stands for wrong usage, 3 for input that cannot be read, and 4 for input that was read but
    // cannot be charted.
    int status;
    std::string err;
  } cases[] = {
      {{"chart", "--kind"}, "", 2, "vorn: --kind requires spark, bar, line, scatter or heatmap (try --help)\n"},
      {{"chart", "--kind", "Bar", csv}, "", 2,
       "vorn: unknown chart kind \"Bar\" (spark, bar, line, scatter, heatmap) (try --help)\n"},
      {{"chart", csv, "--x"}, "", 2, "vorn: --x requires a COLUMN (try --help)\n"},
      {{"chart", csv, "--x", "a", "--x", "b"}, "", 2,
       "vorn: --x can be given once; a chart has one x column (try --help)\n"},
      {{"chart", csv, "--y"}, "", 2, "vorn: --y requires a COLUMN (try --help)\n"},
      {{"hex", csv, "--y", "a"}, "", 2, "vorn: --y only has an effect with `vorn chart` (try --help)\n"},
      {{"chart", missing}, "", 3, ""},
      {{"chart", header_only}, "", 4, "vorn: " + header_only + ": no rows to chart\n"},
      {{"chart"}, "  \n", 4, "vorn: <stdin>: no rows to chart\n"},
      {{"chart", "-"}, "[{}]", 4, "vorn: no numeric column to chart; name one with --y (the columns are )\n"},
      {{"chart", csv, "--y", "zz"}, "", 4,
       "vorn: no column \"zz\"; the columns are \"name\", \"a\", \"temperature\"\n"},
      {{"chart", csv, "--x", "name"}, "", 4,
       "vorn: row 1, column \"name\": \"x\" is not a number (a line or scatter chart's --x is a position; "
       "--kind bar takes labels)\n"},
      {{"chart", nan}, "", 4, "vorn: row 1, column \"v\": \"NaN\" is not a finite number\n"},
      {{"chart", "-"}, "{\"a\":1}\n{oops\n", 4, ""},
      {{"chart", "-"}, "\xef\xbb\xbf\xef\xbb\xbf[1,2]", 0, ""},
      {{"chart", csv, "--kind", "bar", "--x", "name"}, "", 0, ""},
      {{"chart", csv, "--kind", "sparkline"}, "", 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_words(c.words, c.input);
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    // An empty err means the text is not compared here: a success, or a message whose end comes
    // from the system or the JSON parser. The failures of that sort are checked by their
    // beginnings after the loop.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << shown;
    }
  }
  auto r = run_words({"chart", missing});
  EXPECT_TRUE(r.err.starts_with("vorn: cannot read " + missing + ": ")) << r.err;
  r = run_words({"chart", "-"}, "{\"a\":1}\n{oops\n");
  EXPECT_TRUE(r.err.starts_with("vorn: <stdin>: line 2: ")) << r.err;
  // Here the first line is the broken one, so the message is about the whole text and names no
  // line, unlike the run before it.
  r = run_words({"chart", "-"}, "{oops\n{\"a\":1}\n");
  EXPECT_TRUE(r.err.starts_with("vorn: <stdin>: not valid JSON: ")) << r.err;
}

TEST_F(ChartRuns, GoldenChartsOfAFixture) {
  const std::string csv = vorn::testing::fixture_path("cli/chart/sales.csv");
  for (const char* kind : {"bar", "line", "spark", "heatmap", "scatter"}) {
    // Width and colour are given as options, so the golden files depend neither on the terminal
    // nor on the fixture's COLUMNS.
    const auto r = run_words({"chart", csv, "--kind", kind, "--no-color", "--width", "60"});
    EXPECT_EQ(r.status, 0) << kind << r.err;
    EXPECT_EQ(r.err, "");
    vorn::testing::expect_golden_file(std::string("cli/chart/sales_") + kind + ".txt", r.out, false);
  }
}

// A file is read whatever its size: one just over 64 MiB (plain numbers and
// then spaces) is charted, not refused as too large.
TEST_F(ChartRuns, ReadsAFileOfAnySize) {
  std::string text = "3 1 4";
  // 64u << 20 is 67,108,864 bytes; the extra 1024 put the file past that mark whatever the few
  // other characters add.
  text.append((64u << 20) + 1024, ' ');
  text += "\n";
  const std::string big = temp_file(text, "big.txt");
  // Swapping with an empty string gives the buffer back before the run; clear() may keep the
  // capacity, and the text would then be held in memory beside what the command reads.
  std::string().swap(text);
  const auto r = run_words({"chart", big, "--kind", "spark", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The blocks span the range 1 to 4: 1 is the lowest, 4 the full one, and 3, two thirds of the
  // way up, is the sixth of eight.
  EXPECT_EQ(r.out, "\u2586\u2581\u2588\n");
  ::unlink(big.c_str());
}

// A name or cell with terminal controls reaches the screen only made visible.
TEST_F(ChartRuns, ControlsInTheDataStayVisible) {
  // The literal is split after \x07 because the following a is a hex digit and would be taken into
  // the escape. The labels hold a sequence that sets the window title and one that clears the
  // screen.
  const auto r = run_words({"chart", "-", "--kind", "bar", "--width", "60"},
                           "name,v\n\x1b]0;pwned\x07" "a,1\nb\x1b[2J,2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The searches are for the sequences in the data and not for any escape byte, so styling written
  // by the chart itself would not fail them.
  EXPECT_EQ(r.out.find("\x1b]0"), std::string::npos);
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace vorn_cli::chart_test
