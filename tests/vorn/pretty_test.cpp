/*
 * Checks that a string that looks like a printed value is highlighted, stripped of a few control
 * codes, measured and wrapped. Each test builds a Pretty from a string, then inspects the text
 * inside it or renders it on a console of known width. Highlighting is compared through a one-line
 * description of the spans, so their order counts as well as their extent.
 */
#include "vorn/pretty.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn::pretty {
namespace pretty_test {

Console make_console(std::size_t width) { return testing::detached_console(width); }

// "piece=style" for every span, in span order.
std::string describe_spans(const Text& text) {
  std::string out;
  for (const Span& span : text.spans()) {
    if (!out.empty()) out += " ";
    const std::string* name = span.style.as_name();
    // Offsets index the plain string directly. A span whose style is not a plain name shows as
    // "?".
    out += text.plain().substr(span.start, span.end - span.start) + "=" + (name ? *name : "?");
  }
  return out;
}

TEST(Pretty, HighlightsPatternByPatternInOrder) {
  struct Case {
    std::string input;
    std::string spans;
  };
  const std::vector<Case> cases = {
      // Braces come from an earlier pattern than numbers, strings and None.
      {"[1, 'a', None]", "[=repr.brace ]=repr.brace 1=repr.number 'a'=repr.str None=repr.none"},
      {"Point(x=1.5, y=True)",
       "x=repr.attrib_name 1=repr.attrib_value y=repr.attrib_name True=repr.attrib_value "
       "(=repr.brace )=repr.brace Point=repr.call 1.5=repr.number True=repr.bool_true"},
      {"<Foo bar>", "<=repr.tag_start Foo=repr.tag_name  bar=repr.tag_contents >=repr.tag_end"},
      {"plain words", ""},
  };
  for (const Case& c : cases) {
    const Pretty p = Pretty::from_string(c.input);
    EXPECT_EQ(p.text.plain(), c.input);
    EXPECT_EQ(describe_spans(p.text), c.spans) << c.input;
  }
}

TEST(Pretty, RemovesOnlyTheTextControlCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb", "a\nb"},
      {"\x1b[1mx\tz", "\x1b[1mx\tz"},  // ESC and tab stay
      {"p\aq\br\vs\ft", "pqrst"},
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(Pretty::from_string(input).text.plain(), want);
  }
  const Pretty p = Pretty::from_string("x");
  EXPECT_TRUE(p.text.style().is_null_style());
}

TEST(Pretty, EmptyStringRendersAsAnEmptyText) {
  const Console console = make_console(20);
  const Pretty p = Pretty::from_string("");
  EXPECT_EQ(p.text.plain(), "");
  // Empty input must give the same segments as an empty text, not an empty result by assumption.
  EXPECT_EQ(p.vorn_render(console, console.options()),
            TextRenderable(Text()).vorn_render(console, console.options()));
  EXPECT_EQ(p.measure(console, console.options()), (Measurement{0, 0}));
}

TEST(Pretty, MeasureIsCappedAtTheWidth) {
  const Console console = make_console(80);
  const Pretty p = Pretty::from_string("[\n    'abcdefghijkl',\n    2\n]");
  // The minimum is the longest word, 12 letters with two quotes and a comma, so 15. The maximum is
  // the longest line, which adds the 4-column indent to make 19. At width 10 both are capped to
  // 10.
  EXPECT_EQ(p.measure(console, console.options()), (Measurement{15, 19}));
  EXPECT_EQ(p.measure(console, console.options().update_width(10)), (Measurement{10, 10}));
}

TEST(Pretty, RenderFollowsTheOptions) {
  const Console console = make_console(80);
  const Pretty p = Pretty::from_string("{'a': 1, 'b': 2}");
  ConsoleOptions options = console.options().update_width(10);
  // The first line with its blank fills 9 of 10 columns, so "'b':" moves down and the blank stays.
  // Aligned right, that blank is dropped before filling, so the 8 and 7 remaining characters get 2
  // and 3 blanks in front.
  EXPECT_EQ(Console::segments_to_plain(p.vorn_render(console, options)), "{'a': 1, \n'b': 2}");
  options.justify = Justify::Right;
  EXPECT_EQ(Console::segments_to_plain(p.vorn_render(console, options)), "  {'a': 1,\n   'b': 2}");
}

}  // namespace pretty_test
}  // namespace vorn::pretty
