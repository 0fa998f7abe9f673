/*
 * Renders a source view at an exact width and compares the result as plain text, as styles at byte
 * offsets, as match positions and as measured widths. Small helpers build a configured view, hand
 * it a console and options of the same width, and flatten the segments to text. The closing test
 * feeds one long source through both the streaming and the collecting path and requires equal
 * segments.
 */
#include "vorn_ext/diagnostic/source_view.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/style.h"

namespace vorn_ext::diagnostic {
namespace {

using vorn_ext::testing::make_console;

// The language is left empty, so cases depend on text, gutter and search alone. The start goes
// through set_start_line, which is how a case can pass 0 and expect numbering from 1.
SourceView view(std::string code, std::optional<std::string> search = std::nullopt, std::size_t start = 1) {
  SourceView v(std::move(code), "");
  v.set_start_line(start);
  v.set_search(std::move(search));
  return v;
}

std::vector<vorn::Segment> render(const SourceView& v, std::size_t width, bool ascii = false) {
  vorn::Console console = make_console(width, 25, ascii);
  return v.vorn_render(console, vorn::testing::options_at(console, width));
}

std::string drawn(const SourceView& v, std::size_t width, bool ascii = false) {
  return vorn::testing::plain(render(v, width, ascii));
}

vorn::Style style(std::string_view definition) { return *vorn::Style::parse(definition); }

// The style of the segment that holds the character at `offset` of the plain
// output.
std::optional<vorn::Style> style_at(const std::vector<vorn::Segment>& segments, std::size_t offset) {
  std::size_t at = 0;
  for (const vorn::Segment& s : segments) {
    // Offsets count bytes: the bar takes three in UTF-8, so take them from find on the plain text.
    // An empty segment can't hold an offset and is passed over.
    if (offset < at + s.text.size()) return s.style;
    at += s.text.size();
  }
  return std::nullopt;
}

TEST(SourceView, DrawsLinesUnderAGutter) {
  struct Case {
    std::string name;
    SourceView view;
    std::size_t width;
    std::string want;
  };
  SourceView no_numbers = view("ab\ncd\n");
  no_numbers.line_numbers = false;
  // The number field is as wide as the last line number. Starting at 98 over three lines ends at
  // 100, so three digits plus the three-cell separator take 6 of the 8 cells and leave 2 for code.
  const Case cases[] = {
      {"empty code draws nothing", view(""), 20, ""},
      {"a single line feed is one empty line", view("\n"), 10, "1 │       "},
      {"CRLF ends", view("ab\r\ncd\r\n"), 8, "1 │ ab  \n2 │ cd  "},
      {"start line 0 is 1", view("x", std::nullopt, 0), 6, "1 │ x "},
      {"start line 98 over three lines", view("a\nb\nc", std::nullopt, 98), 8,
       " 98 │ a \n 99 │ b \n100 │ c "},
      {"no gutter", no_numbers, 4, "ab  \ncd  "},
      {"long lines wrap under a blank field", view("alpha beta gamma"), 10,
       "1 │ alpha \n  │ beta  \n  │ gamma "},
      {"width one draws a character a row", view("abc"), 1, "1 │ a\n  │ b\n  │ c"},
      {"blanks past the width are dropped", view("abcdef       ghi"), 10, "1 │ abcdef\n  │ ghi   "},
      {"a wide character is cut to one cell", view("中"), 5, "1 │  "},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.view, c.width), c.want) << c.name;
  EXPECT_EQ(drawn(view("a\nb"), 6, true), "1 | a \n2 | b ");
}

TEST(SourceView, MarksSearchMatches) {
  const SourceView v = view("foo FOO\nbar\nfOo", "Foo");
  EXPECT_EQ(v.matches(), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {3, 1}}));
  const std::vector<vorn::Segment> out = render(v, 12);
  const std::string plain = vorn::testing::plain(out);
  EXPECT_EQ(plain, "1 │ foo FOO \n2 │ bar     \n3 │ fOo     ");
  EXPECT_EQ(style_at(out, 0), style("bold yellow"));  // number of a line with a match
  EXPECT_EQ(style_at(out, 1), style("dim"));          // separator
  for (std::string_view hit : {"foo", "FOO", "fOo"}) EXPECT_EQ(style_at(out, plain.find(hit)), style("black on yellow")) << hit;
  EXPECT_NE(style_at(out, plain.find("bar")), style("black on yellow"));
  EXPECT_EQ(style_at(out, plain.find("2 │")), style("dim"));

  // Continuation rows of a line with a match keep the marked number style.
  const std::vector<vorn::Segment> wrapped = render(view("xx match yy", "match"), 7);
  const std::string text = vorn::testing::plain(wrapped);
  EXPECT_EQ(text, "1 │ xx \n  │ mat\n  │ ch \n  │ yy ");
  EXPECT_EQ(style_at(wrapped, text.find("\n  │") + 1), style("bold yellow"));
}

TEST(SourceView, MatchRanges) {
  struct Case {
    std::string search, line;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
  };
  // Ranges are half-open byte offsets, taken left to right without overlap: aa in aaaa gives 0-2
  // and 2-4, not 1-3. In the accented case the first letter fills bytes 0-1 and the space byte 2,
  // so the capital starts at 3.
  const Case cases[] = {
      {"aa", "aaaa", {{0, 2}, {2, 4}}},
      {"aa", "aaa", {{0, 2}}},
      {"abab", "abababab", {{0, 4}, {4, 8}}},
      {"aab", "aaab", {{1, 4}}},
      {"É", "é É", {{3, 5}}},  // non-ASCII letters match exactly
      {"x", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(view("", c.search).match_ranges(c.line), c.ranges) << c.search << " in " << c.line;
  EXPECT_TRUE(view("", "").match_ranges("anything").empty());
  EXPECT_FALSE(view("x", "").search());
  EXPECT_TRUE(view("aaaa", "").matches().empty());
}

TEST(SourceView, CountsMatchesOnTabExpandedLines) {
  SourceView v = view("a\tb", "a   b");
  // The tab after a runs to column 4 and becomes three spaces, which is what the search text
  // holds. With a tab size of 2 it becomes one space and the match is gone.
  EXPECT_EQ(v.matches(), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
  // The wide character fills two cells, so two spaces reach the stop; a tab size of 0 drops the
  // tab.
  EXPECT_EQ(expand_tabs("中\tx", 4), "中  x");
  EXPECT_EQ(expand_tabs("a\tb", 0), "ab");
  v.tab_size = 2;
  EXPECT_TRUE(v.matches().empty());
}

TEST(SourceView, Measures) {
  vorn::Console console = make_console(80);
  struct Case {
    SourceView view;
    std::size_t max_width, minimum, maximum;
  };
  SourceView bare = view("");
  bare.line_numbers = false;
  // With a one-digit gutter of 4 cells the longest line of 12 gives a maximum of 16, and one cell
  // of code gives a minimum of 5. Both are capped by the offered width.
  const Case cases[] = {
      {view("12345\n123456789012\n1234567"), 80, 5, 16},
      {view("12345\n123456789012\n1234567"), 10, 5, 10},
      {view("", std::nullopt, 1), 80, 4, 4},  // the gutter alone; the minimum never passes the maximum
      {view("", std::nullopt, 100), 80, 6, 6},
      {bare, 80, 0, 0},
      {view("ab", std::nullopt, 1), 2, 2, 2},
  };
  for (const Case& c : cases) {
    const vorn::Measurement m = c.view.measure(console, vorn::testing::options_at(console, c.max_width));
    EXPECT_EQ(m.minimum, c.minimum) << c.view.code;
    EXPECT_EQ(m.maximum, c.maximum) << c.view.code;
  }
}


// Counts the writes it is handed, and keeps the segments.
class CountingSink final : public vorn::SegmentSink {
 public:
  void write(std::span<vorn::Segment> segments) override {
    ++writes;
    segments_.insert(segments_.end(), segments.begin(), segments.end());
  }
  std::vector<vorn::Segment> segments_;
  std::size_t writes = 0;
};

TEST(SourceView, StreamsWhatItRenders) {
  // A block comment and a string that open within the first pass and close
  // after it, long lines that wrap, a tab and a search: the streamed output
  // is the render's, and it goes out a source line at a time.
  std::string code;
  // Each pass adds exactly one line feed, which is where the expected 600 writes come from,
  // although the 120-character calls wrap to several rows at width 60.
  for (int i = 1; i <= 600; ++i) {
    if (i == 250) code += "/* a comment that opens here\n";
    else if (i == 300) code += "   and closes here */ int after = 1;\n";
    else if (i == 254) code += "const char* s = \"text \\\n";
    else if (i % 97 == 0) code += "\tint value_" + std::to_string(i) + " = f(" + std::string(120, 'x') + ");\n";
    else code += "int value_" + std::to_string(i) + " = " + std::to_string(i) + "; // needle\n";
  }
  for (const bool numbers : {true, false}) {
    SourceView v(code, "c");
    v.line_numbers = numbers;
    v.set_search("NEEDLE");
    vorn::Console console = make_console(60, 25, false);
    const vorn::ConsoleOptions options = vorn::testing::options_at(console, 60);
    CountingSink sink;
    v.vorn_render_stream(console, options, sink);
    EXPECT_EQ(sink.segments_, v.vorn_render(console, options)) << numbers;
    EXPECT_EQ(sink.writes, 600u) << numbers;
  }
}

}  // namespace
}  // namespace vorn_ext::diagnostic
