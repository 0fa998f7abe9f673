/*
 * Tests the helpers shared by the documentation renderers: splitting text into paragraphs,
 * wrapping it behind an indent, joining lines into one run of segments, and looking up styles by
 * name.
 */
#include "vorn_ext/cli_doc.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/theme.h"

namespace vorn_ext::cli_doc {
namespace cli_doc_test {

using Strings = std::vector<std::string>;
using vorn_ext::testing::make_console;

// Trailing white space is trimmed from each line but leading space is kept, as it may be an
// indent. CRLF becomes LF, and input made up of blank lines gives no paragraphs rather than an
// empty one.
TEST(Paragraphs, SplitsAtBlankLines) {
  EXPECT_EQ(paragraphs("one\n\n\ntwo"), (Strings{"one", "two"}));
  EXPECT_EQ(paragraphs("  first  \nsecond"), (Strings{"  first\nsecond"}));
  EXPECT_EQ(paragraphs("a\n"), (Strings{"a"}));
  EXPECT_EQ(paragraphs(" \n\n  \n"), Strings{});
  EXPECT_EQ(paragraphs(""), Strings{});
  EXPECT_EQ(paragraphs("a\r\nb\r\n\r\nc"), (Strings{"a\nb", "c"}));
  // Unicode white space counts as blank.
  EXPECT_EQ(paragraphs("a\n\u3000\u00a0\nb"), (Strings{"a", "b"}));
}

TEST(WrapIndented, IndentsEveryLine) {
  vorn::Console console = make_console();
  // The last argument is the total width, indent included. An indent of 2 in a width of 2 leaves
  // no room, yet one cell of text is still placed per line, so "ab" takes two lines.
  vorn::Lines lines = wrap_indented(console, vorn::Text("ab"), 2, 2);
  ASSERT_EQ(lines.size(), 2u);
  for (const vorn::Line& l : lines) {
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0].text, "  ");
  }
  EXPECT_EQ(lines[0][1].text, "a");
  vorn::Lines flat = wrap_indented(console, vorn::Text("ab"), 0, 10);
  // With no indent there is no leading blank segment; the text itself comes first.
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].front().text, "ab");
}

// Trimming crosses segment borders: the third line loses spaces from its last segment and, past an
// empty one, from its first. Spaces with a background colour are visible and stay. Newlines go
// between lines, with none after the last.
TEST(JoinLines, TrimsUnstyledTrailingSpaces) {
  vorn::Style on_red = *vorn::Style::parse("on red");
  vorn::Lines lines = {
      {vorn::Segment("a"), vorn::Segment("   ")},
      {vorn::Segment("b"), vorn::Segment("  ", on_red)},
      {vorn::Segment("c  "), vorn::Segment(""), vorn::Segment(" ")},
  };
  std::vector<vorn::Segment> joined = join_lines(lines);
  std::string plain;
  for (const vorn::Segment& s : joined) plain += s.text;
  EXPECT_EQ(plain, "a\nb  \nc");
  EXPECT_TRUE(join_lines({}).empty());
}

TEST(Style, HelpStyles) {
  ASSERT_EQ(help_styles().size(), 12u);
  EXPECT_EQ(help_styles().front().name, "help.usage");
  EXPECT_EQ(help_styles().front().definition, "bold");
  EXPECT_EQ(help_styles().back().name, "config.origin");
  EXPECT_EQ(help_styles().back().definition, "dim");
}

// A name is looked up in the console's theme first, then among the built-in help styles. An
// unknown name gives a null style, so callers need no error path.
TEST(Style, ThemeThenDefaultThenEmpty) {
  vorn::Console console = make_console();
  EXPECT_EQ(style(console, "help.heading"), *vorn::Style::parse("bold yellow"));
  EXPECT_TRUE(style(console, "help.description").is_null());
  EXPECT_TRUE(style(console, "no.such.style").is_null());
  vorn::Theme theme;
  theme.insert("help.heading", *vorn::Style::parse("red"));
  console.push_theme(std::move(theme), true);
  EXPECT_EQ(style(console, "help.heading"), *vorn::Style::parse("red"));
}

}  // namespace cli_doc_test
}  // namespace vorn_ext::cli_doc
