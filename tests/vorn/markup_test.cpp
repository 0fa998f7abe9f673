#include "vorn/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/regex.h"

namespace vorn {
void PrintTo(const Span& span, std::ostream* os) {
  const std::string* name = span.style.as_name();
  *os << "(" << span.start << ", " << span.end << ", " << (name ? *name : "<style>") << ")";
}
}  // namespace vorn

namespace vorn::markup {
namespace {

// A span written as (start, end, name); a null name stands for the null style.
struct SpanCase {
  std::size_t start;
  std::size_t end;
  const char* name;
};

std::vector<Span> spans_of(const std::vector<SpanCase>& cases) {
  std::vector<Span> out;
  for (const SpanCase& c : cases) {
    out.push_back(Span{c.start, c.end, c.name ? StyleType(c.name) : StyleType(Style())});
  }
  return out;
}

TEST(Markup, RendersPlainTextAndSpans) {
  struct Case {
    const char* markup;
    const char* plain;
    std::vector<SpanCase> spans;
  };
  const Case cases[] = {
      {"", "", {}},
      {"plain", "plain", {}},
      {"[bold]a[/bold]", "a", {{0, 1, "bold"}}},
      // "b" and "bold" normalise alike.
      {"[b]a[/bold]", "a", {{0, 1, "bold"}}},
      // Closing "bold" leaves "red" open to the end.
      {"[bold]a[red]b[/bold]c", "abc", {{0, 2, "bold"}, {1, 3, "red"}}},
      {"[bold]x", "x", {{0, 1, "bold"}}},
      {"[bold]x[/ ]y", "xy", {{0, 1, "bold"}}},
      {"[bold red]x[/]", "x", {{0, 1, "bold red"}}},
      // Names are normalised: order of words, case, spacing.
      {"[red  BOLD]x[/bold red]", "x", {{0, 1, "bold red"}}},
      {"\\[bold]x", "[bold]x", {}},
      {"\\\\[bold]x[/]", "\\x", {{1, 2, "bold"}}},
      {"\\\\\\[bold]x", "\\[bold]x", {}},
      {"a\\[b", "a[b", {}},
      {"[link=page.html]go[/link]", "go", {{0, 2, "link page.html"}}},
      {"[link=]x", "x", {{0, 1, "link "}}},
      {"[red=x]y", "y", {{0, 1, "red x"}}},
      {"[@click=f]x[/@click]", "x", {{0, 1, nullptr}}},
      {"[Bold]x", "[Bold]x", {}},
      {"[1] [] [ bold]", "[1] [] [ bold]", {}},
      // A "[" inside the tag text ends the tag attempt; the next "[" can start one.
      {"[a[p]x", "[ax", {{2, 3, "p"}}},
      {"a\rb[red]c\r[/red]", "abc", {{2, 3, "red"}}},
      {"[red]é[/red]", "é", {{0, 2, "red"}}},
      // Tag text may span lines.
      {"[bold\nred]x", "x", {{0, 1, "bold red"}}},
      // Spans that start together: the outer tag first.
      {"[p][q]x[/q][/p]", "x", {{0, 1, "p"}, {0, 1, "q"}}},
      // Start together, outer closed first: reverse closing order puts "q" first.
      {"[p][q]x[/p][/q]", "x", {{0, 1, "q"}, {0, 1, "p"}}},
      // Empty spans stay.
      {"[a][/a]x", "x", {{0, 0, "a"}}},
      // Unknown names stay names, trimmed and lower-cased.
      {"[bar.BACK]x", "x", {{0, 1, "bar.back"}}},
  };
  for (const Case& c : cases) {
    auto result = render(c.markup);
    ASSERT_TRUE(result.ok()) << c.markup << ": " << result.error().to_string();
    EXPECT_EQ(result->plain(), c.plain) << c.markup;
    EXPECT_EQ(result->spans(), spans_of(c.spans)) << c.markup;
    EXPECT_TRUE(result->style().is_null_style());
    EXPECT_EQ(result->justify(), std::nullopt);
  }
}

TEST(Markup, RefusesUnbalancedClosingTags) {
  struct Case {
    const char* markup;
    const char* message;
  };
  const Case cases[] = {
      {"[/]", "closing tag '[/]' at position 0 has nothing to close"},
      {"[b]x[/][/]", "closing tag '[/]' at position 7 has nothing to close"},
      {"ab[/x]", "closing tag '[/x]' at position 2 doesn't match any open tag"},
      // Positions count characters, not bytes.
      {"é[/x]", "closing tag '[/x]' at position 1 doesn't match any open tag"},
      // The name as written, trimmed but not normalised.
      {"[red]x[/ Bold ]", "closing tag '[/Bold]' at position 6 doesn't match any open tag"},
      // The position is that of the "[", after the backslash pairs.
      {"\\\\[/x]", "closing tag '[/x]' at position 2 doesn't match any open tag"},
      {"[bold]a[/bold][/bold]", "closing tag '[/bold]' at position 14 doesn't match any open tag"},
  };
  for (const Case& c : cases) {
    auto result = render(c.markup);
    ASSERT_FALSE(result.ok()) << c.markup;
    EXPECT_EQ(result.error().kind(), VornError::Kind::Markup);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(Markup, DeepStacksCloseInAnyOrder) {
  // Closing the outermost tag first, many times over: every close must find
  // its own entry.
  std::string markup;
  constexpr int N = 200;
  for (int i = 0; i < N; ++i) markup += "[t" + std::to_string(i) + "]x";
  for (int i = 0; i < N; ++i) markup += "[/t" + std::to_string(i) + "]";
  markup += "[/]";
  auto result = render(markup);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("has nothing to close"), std::string::npos);

  markup.resize(markup.size() - 3);
  result = render(markup);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->spans().size(), static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const Span& span = result->spans()[i];
    EXPECT_EQ(span.start, static_cast<std::size_t>(i));
    EXPECT_EQ(span.end, static_cast<std::size_t>(N));
    EXPECT_EQ(span.style, StyleType("t" + std::to_string(i)));
  }
}

TEST(Markup, EmojiCodesAreReplacedOnlyWhenAsked) {
  auto plain = render(":smile: [b]x[/b]");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->plain(), ":smile: x");

  auto emoji = render_emoji(":smile: [b]x[/b] :smi[b]le:");
  ASSERT_TRUE(emoji.ok());
  // A code interrupted by a tag is not recognised.
  EXPECT_EQ(emoji->plain(), "😄 x :smile:");
  // Span offsets are measured on the replaced text.
  EXPECT_EQ(emoji->spans()[0].start, std::string("😄 ").size());
}

TEST(Markup, EscapeAndUnescape) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"[bold]", "\\[bold]"},
      {"\\[x", "\\\\[x"},       // no tag: one more backslash than before the "["
      {"\\[x]", "\\\\\\[x]"},     // a tag: the run doubled, plus one
      {"[1]", "[1]"},
      {"a\\", "a\\\\"},
      {"abc\\\\", "abc\\\\\\\\"},
      {"[#f00] [/] [@x] [B]", "\\[#f00] \\[/] \\[@x] [B]"},
      {"[", "["},
      {"\\", "\\\\"},
      {"", ""},
      {"é[x", "é\\[x"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape(c.text), c.escaped) << c.text;

  // Escaped text reads back as itself.
  for (const char* text : {"[bold]x[/bold]", "\\[red]", "[link=x]\\\\[/]"}) {
    auto back = render(escape(text));
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back->plain(), text);
    EXPECT_TRUE(back->spans().empty());
  }

  EXPECT_EQ(unescape_brackets("a\\[b\\\\[c\\]"), "a[b\\[c\\]");
}

// Untrusted text spliced between tags reads back exactly, with the tags applied.
TEST(Markup, EscapedTextBetweenTagsReadsBack) {
  const char* texts[] = {
      "\\[",        "\\[1]",       "\\[s",      "[s",         "\\\\[s",
      "x\\",        "x\\\\",     "x\\\\\\", "\\\\\\", "[b]\\",
      "\\[b]x",     "\\\\[b]x",  "[a\\]",     "[a[b]",      "[a]]",
      "[/]",        "a\\b\\\\c", "[#f00",       "é\\[x]\\",  "",
  };
  for (const char* text : texts) {
    auto back = render("[b]" + escape(text) + "[/b]");
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(back->plain(), text);
    ASSERT_EQ(back->spans().size(), 1u) << text;
    EXPECT_EQ(back->spans()[0].end, std::string_view(text).size()) << text;
  }
}

TEST(Markup, PushPlainDropsControlCharacters) {
  std::string buffer = "x";
  push_plain(buffer, "a\x07" "b\x08" "c\x0b" "d\x0c" "e\r\tf\n");
  EXPECT_EQ(buffer, "xabcde\tf\n");
}

// The scanner must find exactly the tags that the tag pattern matches.
TEST(Markup, ScannerAgreesWithTagPattern) {
  auto compiled = Regex::compile(RE_TAGS);
  ASSERT_TRUE(compiled.ok());
  const Regex& re = compiled.value();
  const char* inputs[] = {
      "", "[", "]", "[]", "[a]", "[A]", "[a", "a]", "[a[b]", "[[a]]", "\\[a]", "\\\\\\[a] [b]",
      "x\\\\y[#f]z", "[/][@][#]", "[a\nb]", "[é]", "[aé]", "\\\\\\\\", "[a]]]", "[ab[cd[ef]",
      "\\[\\[a]", "[a=[b]", "[a=b]c[/a]", "é\\[a]\\", "[z][{]",
  };
  for (const char* input : inputs) {
    std::vector<detail::TagMatch> expected;
    MatchIter it(re, input);
    while (it.next()) {
      const ByteRange whole = *it.group(1);
      const ByteRange slashes = *it.group(2);
      expected.push_back({whole.start, whole.end, slashes.end - slashes.start});
    }
    std::vector<detail::TagMatch> found;
    const std::string_view markup(input);
    std::size_t at = 0;
    while (true) {
      const detail::TagMatch m = detail::find_tag(markup, at);
      if (m.start > markup.size()) break;
      found.push_back(m);
      at = m.end;
    }
    ASSERT_EQ(found.size(), expected.size()) << input;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].start, expected[i].start) << input;
      EXPECT_EQ(found[i].end, expected[i].end) << input;
      EXPECT_EQ(found[i].backslashes, expected[i].backslashes) << input;
    }
  }
}

TEST(Markup, LongInputsScanInLinearTime) {
  // Long backslash runs and unclosed brackets must not make the scan quadratic;
  // a quadratic scan of these would take minutes.
  const std::string backslashes = std::string(200000, '\\') + "]";
  auto a = render(backslashes);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->plain().size(), backslashes.size());

  std::string brackets;
  for (int i = 0; i < 100000; ++i) brackets += "[a";
  auto b = render(brackets);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->plain(), brackets);
}

}  // namespace
}  // namespace vorn::markup
