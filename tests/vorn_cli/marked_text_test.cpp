#include "vorn_cli/marked_text.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/regex.h"
#include "vorn/text_render.h"

namespace vorn_cli {
namespace {

using vorn::testing::make_console;
using vorn::testing::options_at;

const vorn::Style& reverse() {
  static const vorn::Style style = *vorn::Style::parse("reverse");
  return style;
}

// The text with a span of the mark style over each match, after its own
// spans: what the marks stand for.
vorn::Text with_spans(vorn::Text text, const vorn::Regex& pattern) {
  std::vector<vorn::ByteRange> ranges;
  vorn::MatchIter it(pattern, text.plain());
  while (it.next()) ranges.push_back(it.range());
  for (const vorn::ByteRange& r : ranges) text.stylize(vorn::StyleType(reverse()), r.start, r.end);
  return text;
}

struct Shape {
  std::string plain;
  std::vector<vorn::Span> spans;
};

std::vector<Shape> shapes() {
  const vorn::StyleType red(*vorn::Style::parse("red")), bold(*vorn::Style::parse("bold on blue"));
  return {
      {"abc abc abc abc abc abc abc", {{2, 9, red}, {4, 20, bold}, {0, 27, red}}},
      {"a\tb\tca\n\tx\ta\nab\t", {{1, 5, red}}},
      {"\u4e2da\u6587 e\u0301e a\U0001F389a\naaa\n\nab", {{0, 3, bold}, {5, 12, red}}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {}},
      {"  a   b  \n   \nc a  ", {{0, 4, red}, {1, 2, bold}}},
  };
}

// Each text drawn with its marks draws as the text with spans over its
// matches: spans of its own that overlap, tabs, wide characters, lines
// wrapped, folded and cut, each justification and overflow, with and
// without wrapping.
TEST(MarkedText, DrawsAsSpansOverItsMatches) {
  const vorn::Console console = make_console();
  const char* patterns[] = {"a", "a*", "\\n", "(?s)a.*?c", "(?m)^", ".", "b\\tc", "a\\s+", "zz"};
  for (const Shape& shape : shapes()) {
    for (const char* source : patterns) {
      const vorn::Regex pattern = *vorn::Regex::compile(source);
      for (vorn::Justify justify : {vorn::Justify::Default, vorn::Justify::Left, vorn::Justify::Center,
                                    vorn::Justify::Right, vorn::Justify::Full}) {
        for (vorn::Overflow overflow : {vorn::Overflow::Fold, vorn::Overflow::Crop, vorn::Overflow::Ellipsis,
                                        vorn::Overflow::Ignore}) {
          for (bool no_wrap : {false, true}) {
            vorn::Text text(shape.plain);
            text.set_spans(shape.spans);
            text.set_justify(justify);
            text.set_overflow(overflow);
            text.set_no_wrap(no_wrap);
            const vorn::Text spanned = with_spans(text, pattern);
            auto marks = find_marks(pattern, text.plain());
            ASSERT_TRUE(marks.ok());
            const MarkedText marked(text, std::move(marks).value(), reverse());
            for (std::size_t width : {1, 4, 9, 80}) {
              const vorn::ConsoleOptions options = options_at(console, width);
              EXPECT_EQ(marked.vorn_render(console, options), vorn::text_render::render(spanned, console, options))
                  << shape.plain << " / " << source << " / justify " << static_cast<int>(justify) << " / overflow "
                  << static_cast<int>(overflow) << " / no wrap " << no_wrap << " / width " << width;
            }
          }
        }
      }
    }
  }
}

// A text drawn in parts (whole lines each, a line segment between them) with
// one reader of the marks found over the whole: a mark over the break
// between two parts goes on in the next.
TEST(MarkedText, PartsReadTheMarksOfTheWhole) {
  const vorn::Console console = make_console();
  const std::string whole = "ab\ncab\nbca\nx";
  for (const char* source : {"b\\nc", "(?s)a.*", "a|\\n", "(?m)^."}) {
    const vorn::Regex pattern = *vorn::Regex::compile(source);
    auto marks = find_marks(pattern, whole);
    ASSERT_TRUE(marks.ok());
    for (std::size_t cut : {3u, 7u, 11u}) {
      vorn::SegmentCollector parts;
      MatchMarks::Reader reader(*marks);
      const vorn::ConsoleOptions options = options_at(console, 80);
      render_marked(vorn::Text(whole.substr(0, cut - 1)), 0, reader, reverse(), console, options, parts);
      vorn::Segment line = vorn::Segment::line();
      parts.write(std::span<vorn::Segment>(&line, 1));
      render_marked(vorn::Text(whole.substr(cut)), cut, reader, reverse(), console, options, parts);
      EXPECT_EQ(parts.take(), vorn::text_render::render(with_spans(vorn::Text(whole), pattern), console, options))
          << source << " / cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace vorn_cli
