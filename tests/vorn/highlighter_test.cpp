/*
 * Checks the highlighters, which add styled spans to a text without changing its characters.
 * Everything rests on highlight_with_regex: it scans the text with one compiled pattern, adds a
 * span for the whole match if a style is given and one for each named group that matched, and
 * returns the number of matches. The repr and ISO 8601 highlighters run fixed lists of shared
 * patterns through such scans, and the word and pattern helpers compile theirs from the caller's
 * input. Spans are compared in the order they were added, which is part of what is tested.
 */
#include "vorn/highlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/repr_patterns.h"

namespace vorn {
namespace {

using Named = std::vector<std::pair<std::string, std::string>>;  // (style, covered text)

Named named_spans(const Text& text) {
  Named out;
  for (const Span& span : text.spans()) {
    // A span may hold a style itself in place of a name; it is then listed under a fixed
    // placeholder.
    const std::string* name = span.style.as_name();
    out.emplace_back(name ? *name : "<style>", text.plain().substr(span.start, span.end - span.start));
  }
  return out;
}

Regex compiled(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  // An EXPECT is used because the fatal ASSERT forms need a function that returns void.
  EXPECT_TRUE(r.ok()) << pattern;
  return std::move(r).value();
}

TEST(Highlighter, BuiltInPatternsCompile) {
  // The lengths pin the pattern texts, so an accidental edit to one shows up here before it shows
  // as a changed highlight.
  EXPECT_EQ(repr_patterns::REPR_PATTERNS[0].size(), 78u);
  EXPECT_EQ(repr_patterns::REPR_PATTERNS[1].size(), 58u);
  EXPECT_EQ(repr_patterns::REPR_PATTERNS[2].size(), 21u);
  EXPECT_EQ(repr_patterns::REPR_PATTERNS[3].size(), 960u);
  EXPECT_EQ(highlighter::repr_patterns().size(), 4u);
  EXPECT_EQ(highlighter::iso8601_sources().size(), 14u);
  EXPECT_EQ(highlighter::iso8601_patterns().size(), 14u);
  // Shared, not rebuilt.
  EXPECT_EQ(highlighter::repr_patterns().data(), highlighter::repr_patterns().data());
}

TEST(Highlighter, ReprPatterns) {
  struct Case {
    const char* text;
    Named spans;
  };
  // The spans come pattern by pattern, not by position: each pattern goes over the whole text
  // before the next one starts. In the first case both braces therefore come before foo, although
  // foo stands at offset 0, and True, None and 1.5 follow in text order because one pattern finds
  // them all. This order matters where spans overlap, as with a quoted attribute value.
  const Case cases[] = {
      {"foo(True, None, 1.5)",
       {{"repr.brace", "("}, {"repr.brace", ")"}, {"repr.call", "foo"}, {"repr.bool_true", "True"},
        {"repr.none", "None"}, {"repr.number", "1.5"}}},
      {"/usr/lib/python3.so", {{"repr.path", "/usr/lib/"}, {"repr.filename", "python3.so"}}},
      {"192.168.0.1", {{"repr.ipv4", "192.168.0.1"}}},
      {"<div class='x'>",
       {{"repr.tag_start", "<"}, {"repr.tag_name", "div"}, {"repr.tag_contents", " class='x'"},
        {"repr.tag_end", ">"}, {"repr.attrib_name", "class"}, {"repr.str", "'x'"}}},
      // A quoted attribute value is both a value and a string; the string comes later.
      {"x=\"1\" y=2",
       {{"repr.attrib_name", "x"}, {"repr.attrib_value", "\"1\""}, {"repr.attrib_name", "y"},
        {"repr.attrib_value", "2"}, {"repr.str", "\"1\""}, {"repr.number", "2"}}},
      {"[1, 2.5e3, -3j, 0xff, ...]",
       {{"repr.brace", "["}, {"repr.brace", "]"}, {"repr.number", "1"}, {"repr.number", "2.5e3"},
        {"repr.number_complex", "-3j"}, {"repr.number", "0xff"}, {"repr.ellipsis", "..."}}},
      // Escaped quotes stay inside the string.
      {"{'a': b'\\'q'}",
       {{"repr.brace", "{"}, {"repr.brace", "}"}, {"repr.str", "'a'"}, {"repr.str", "b'\\'q'"}}},
      {"\"a\\\"b\" \"\"\"t\"\"\"", {{"repr.str", "\"a\\\"b\""}, {"repr.str", "\"\"\"t\"\"\""}}},
      {"https://example.com/a?b=1 ws://h",
       {{"repr.attrib_name", "b"}, {"repr.attrib_value", "1"},
        {"repr.url", "https://example.com/a?b=1"}, {"repr.url", "ws://h"}}},
      {"uuid 123e4567-e89b-12d3-a456-426614174000",
       {{"repr.uuid", "123e4567-e89b-12d3-a456-426614174000"}}},
      // The earlier alternative wins at the same position.
      {"mac 00:1B:44:11:3A:B7 fe80::1",
       {{"repr.ipv6", "00:1B:44:11:3A:B7"}, {"repr.ipv6", "fe80::1"}}},
      // Unicode identifiers; no number inside or right before a word.
      {"café(1) x1 1x", {{"repr.brace", "("}, {"repr.brace", ")"}, {"repr.call", "café"},
                         {"repr.number", "1"}}},
      {"False None True_", {{"repr.bool_false", "False"}, {"repr.none", "None"}}},
      {"", {}},
  };
  const ReprHighlighter repr;
  const Highlighter& highlighter = repr;  // used through the interface
  for (const Case& c : cases) {
    Text text(c.text);
    highlighter.highlight(text);
    EXPECT_EQ(named_spans(text), c.spans) << c.text;
  }

  // The pattern list yields 6 matches in all on the first case.
  Text text("foo(True, None, 1.5)");
  std::size_t matches = 0;
  for (const Regex& re : highlighter::repr_patterns()) {
    // Without a style the whole match adds no span, only its named groups do. The count is of
    // matches: two braces, the call, True, None and 1.5.
    matches += highlighter::highlight_with_regex(text, re, std::nullopt, "repr.");
  }
  EXPECT_EQ(matches, 6u);
}

TEST(Highlighter, SharedPatternsServeManyThreads) {
  Text reference("foo(True, None, 1.5) '2' /a/b");
  ReprHighlighter().highlight(reference);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The number t is copied because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below. Each thread writes its own
    // element of mismatches and only reads reference, so no lock is needed, and the counts are
    // read after the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Text text("foo(True, None, 1.5) '2' /a/b");
        ReprHighlighter().highlight(text);
        if (text.spans() != reference.spans()) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Highlighter, ISO8601Patterns) {
  using Ranges = std::vector<std::tuple<std::string, std::size_t, std::size_t>>;
  struct Case {
    const char* text;
    Ranges spans;
  };
  // A pattern must cover the whole text, so a date after other words gives no spans. Offsets
  // follow the actual length: the signed five-digit year takes 0 to 6 and moves the rest along,
  // ending the date at 12 instead of 10. Month 13 is refused, and so is a date with hyphens
  // followed by a time without colons, while both parts in the short form are accepted.
  const Case cases[] = {
      {"2024-01-15T10:20:30Z",
       {{"date", 0, 10}, {"year", 0, 4}, {"month", 5, 7}, {"day", 8, 10}, {"time", 11, 19},
        {"hour", 11, 13}, {"minute", 14, 16}, {"second", 17, 19}, {"timezone", 19, 20}}},
      {"12:00:00.5+01:00",
       {{"time", 0, 10}, {"hour", 0, 2}, {"minute", 3, 5}, {"second", 6, 8}, {"frac", 8, 10},
        {"timezone", 10, 16}}},
      {"on 2024-01-15", {}},
      {"2024-01", {{"year", 0, 4}, {"month", 5, 7}}},
      {"2024-W05-3", {{"date", 0, 10}, {"year", 0, 4}, {"week", 6, 8}, {"day", 9, 10}}},
      {"20240115", {{"date", 0, 8}, {"year", 0, 4}, {"month", 4, 6}, {"day", 6, 8}}},
      {"+0130", {{"timezone", 0, 5}}},
      {"-12024-01-15T10:20:30.123+05:30",
       {{"date", 0, 12}, {"year", 0, 6}, {"month", 7, 9}, {"day", 10, 12}, {"time", 13, 25},
        {"hour", 13, 15}, {"minute", 16, 18}, {"second", 19, 21}, {"ms", 21, 25},
        {"timezone", 25, 31}}},
      {"2024-13-01", {}},
      {"2024-01-15 10:20:30",
       {{"date", 0, 10}, {"year", 0, 4}, {"hyphen", 4, 5}, {"month", 5, 7}, {"day", 8, 10},
        {"time", 11, 19}, {"hour", 11, 13}, {"minute", 14, 16}, {"second", 17, 19}}},
      {"20240115 102030",
       {{"date", 0, 8}, {"year", 0, 4}, {"month", 4, 6}, {"day", 6, 8}, {"time", 9, 15},
        {"hour", 9, 11}, {"minute", 11, 13}, {"second", 13, 15}}},
      {"2024-01-15 102030", {}},
  };
  for (const Case& c : cases) {
    Text text(c.text);
    ISO8601Highlighter().highlight(text);
    Ranges got;
    for (const Span& span : text.spans()) {
      got.emplace_back(*span.style.as_name(), span.start, span.end);
    }
    Ranges expected;
    for (const auto& [name, start, end] : c.spans) expected.emplace_back("iso8601." + name, start, end);
    EXPECT_EQ(got, expected) << c.text;
  }
}

TEST(Highlighter, HighlightWithRegex) {
  // The whole match with the given style, then the named groups in group order.
  Text text("k=v, x=y");
  text.stylize(StyleType("base"), 0, 1);
  // The value group has no name and the last group never takes part in a match here, so neither
  // adds a span. Two matches give four new spans, placed after the base span that was there
  // before.
  const Regex re = compiled(R"((?P<key>\w)=(\w)(?P<unused>!)?)");
  EXPECT_EQ(highlighter::highlight_with_regex(text, re, StyleType("pair"), "p."), 2u);
  EXPECT_EQ(named_spans(text), (Named{{"base", "k"},
                                      {"pair", "k=v"},
                                      {"p.key", "k"},
                                      {"pair", "x=y"},
                                      {"p.key", "x"}}));

  // Empty matches count but add no span, not even with a style.
  Text empty("ab");
  // The pattern matches the empty string before a, before b and at the end, which makes 3.
  EXPECT_EQ(highlighter::highlight_with_regex(empty, compiled("x*"), StyleType("s"), ""), 3u);
  EXPECT_TRUE(empty.spans().empty());

  // The style is used as given, even the null style.
  Text null_style("a");
  EXPECT_EQ(highlighter::highlight_with_regex(null_style, compiled("a"), StyleType(Style()), ""), 1u);
  ASSERT_EQ(null_style.spans().size(), 1u);
  EXPECT_TRUE(null_style.spans()[0].style.is_null_style());

  // Offsets are bytes.
  Text bytes("é1");
  // The accented letter takes two bytes in UTF-8, so the digit covers bytes 2 to 3, not 1 to 2.
  highlighter::highlight_with_regex(bytes, compiled(R"((?P<d>\d))"), std::nullopt, "");
  ASSERT_EQ(bytes.spans().size(), 1u);
  EXPECT_EQ(bytes.spans()[0].start, 2u);
  EXPECT_EQ(bytes.spans()[0].end, 3u);
}

TEST(Highlighter, MatcherFailureKeepsSpansSoFar) {
  Text text("ab " + std::string(40, 'a') + "cb ab");
  // A run of 40 letters can be split into ones and twos in a huge number of ways, and since c
  // follows the run instead of b, each of them fails. The matcher gives up, and the call returns
  // what it had found by then, without an error.
  const Regex re = compiled(R"((?P<w>ab|(a|aa)+b))");
  // "ab" matches; the long run then exhausts the backtracking budget, which
  // ends the scan before the last "ab".
  EXPECT_EQ(highlighter::highlight_with_regex(text, re, std::nullopt, ""), 1u);
  EXPECT_EQ(named_spans(text), (Named{{"w", "ab"}}));
}

TEST(Highlighter, HighlightRegexAndWords) {
  Text text("x");
  auto bad = highlighter::highlight_regex(text, "(", std::nullopt, "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), VornError::Kind::Regex);
  // A search from the end limited to position 0 tests whether the message starts with this prefix.
  EXPECT_EQ(bad.error().message().rfind("invalid pattern: ", 0), 0u) << bad.error().message();
  EXPECT_TRUE(text.spans().empty());

  const std::vector<std::string> words = {"a.b", "c", "a.b.c"};
  Text sensitive("a.b axb A.B c a.b.c");
  // The dot in a.b is literal, so axb is no match, and A.B fails on case. The four are a.b, c, and
  // the two found inside a.b.c.
  EXPECT_EQ(highlighter::highlight_words(sensitive, words, "hl", true).value(), 4u);
  // The leftmost match wins, then the earlier word: "a.b.c" gives "a.b" and "c".
  EXPECT_EQ(named_spans(sensitive), (Named{{"hl", "a.b"}, {"hl", "c"}, {"hl", "a.b"}, {"hl", "c"}}));

  Text insensitive("a.b axb A.B");
  EXPECT_EQ(highlighter::highlight_words(insensitive, words, "hl", false).value(), 2u);
  EXPECT_EQ(named_spans(insensitive), (Named{{"hl", "a.b"}, {"hl", "A.B"}}));

  // Characters with a meaning in patterns are matched literally.
  const std::vector<std::string> special = {"(x)", "[y]", "a|b", "\\", "$^"};
  Text literal("(x) [y] a|b \\ $^ x y a b");
  // Each special word is found exactly once; the single letters at the end would be matched too if
  // brackets or the bar kept their pattern meaning.
  EXPECT_EQ(highlighter::highlight_words(literal, special, "hl", true).value(), 5u);

  Text untouched("abc");
  EXPECT_EQ(highlighter::highlight_words(untouched, std::vector<std::string>{}, "hl", true).value(), 0u);
  // An empty word must not count as a match at every position, so a list with nothing else behaves
  // like an empty list.
  EXPECT_EQ(highlighter::highlight_words(untouched, std::vector<std::string>{""}, "hl", true).value(), 0u);
  EXPECT_TRUE(untouched.spans().empty());
}

}  // namespace
}  // namespace vorn
