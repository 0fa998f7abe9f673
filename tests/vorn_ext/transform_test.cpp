/*
 * Checks text transforms alone and chained in a pipeline, where each stage receives the text that
 * the one before it returned and the first failure ends the run. KeepLines and HighlightMatches
 * are built by make, which reports a bad pattern, and then applied to styled text. Besides the
 * plain text, the tests follow the spans, whose offsets must move along when lines are removed.
 * Failures while matching are told apart from patterns that do not compile.
 */
#include "vorn_ext/transform.h"

#include <gtest/gtest.h>

namespace vorn_ext::transform {
namespace {

// Appends a letter; the stage named "fail" fails instead.
struct Append final : Transform<vorn::Text> {
  std::string letter;
  // Points to a counter that all stages of a test share. It goes up before the failure check, so a
  // failing stage is counted as well.
  int* runs;
  Append(std::string l, int* r) : letter(std::move(l)), runs(r) {}
  vorn::Result<vorn::Text, TransformError> apply(vorn::Text text) const override {
    ++*runs;
    // The letter "!" selects the failure, whatever name the stage is pushed under.
    if (letter == "!") return vorn::err(TransformError{"broken"});
    text.append(letter);
    return text;
  }
};

TEST(Pipeline, RunsInOrderAndStopsAtTheFirstFailure) {
  int runs = 0;
  TextPipeline empty;
  EXPECT_EQ(empty.apply(vorn::Text("x"))->plain(), "x");

  TextPipeline ok;
  ok.push("a", std::make_unique<Append>("a", &runs));
  ok.push("b", std::make_unique<Append>("b", &runs));
  EXPECT_EQ(ok.apply(vorn::Text("x"))->plain(), "xab");
  EXPECT_EQ(ok.names(), (std::vector<std::string>{"a", "b"}));

  // The pipeline above has already counted two runs; without the reset the final count would be 4.
  runs = 0;
  TextPipeline failing;
  failing.push("first", std::make_unique<Append>("a", &runs));
  failing.push("second", std::make_unique<Append>("!", &runs));
  failing.push("third", std::make_unique<Append>("c", &runs));
  auto r = failing.apply(vorn::Text("x"));
  ASSERT_FALSE(r.ok());
  // The pipeline puts the name given at push time before the stage's own message.
  EXPECT_EQ(r.error().message(), "second: broken");
  // The first stage and the failing second one ran; the third did not.
  EXPECT_EQ(runs, 2);
}

TEST(KeepLines, Table) {
  struct Case {
    std::string text, pattern;
    bool invert;
    std::string kept;
  };
  // The result ends with a line break when the input did and a line was kept: "a\nb" gives "a",
  // but "a\nb\n" gives "a\n". A carriage return belongs to its line, so "\r$" can match it.
  const Case cases[] = {
      {"a\nb", "b", false, "b"},
      {"a\nb", "a", false, "a"},
      {"a\nb", "a", true, "b"},
      {"a\nb\n", "a", false, "a\n"},
      {"", "a", false, ""},
      {"x\r\ny\n", "\\r$", false, "x\r\n"},
      {"one\ntwo\nthree", "o", false, "one\ntwo"},
      {"one\ntwo\nthree", "zzz", false, ""},
  };
  for (const Case& c : cases) {
    auto k = KeepLines::make(c.pattern);
    ASSERT_TRUE(k.ok());
    k->invert = c.invert;
    vorn::Text text;
    text.set_plain(c.text);  // keeps a carriage return, which the constructor strips
    auto r = k->transform(std::move(text));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->plain(), c.kept) << c.text << " / " << c.pattern;
  }
}

TEST(KeepLines, KeepsSpansOfKeptLines) {
  vorn::Text t("ab\ncd\nef");
  // Added out of text order on purpose of the check: the later span comes first. Removing "ab\n"
  // moves "cd" from 3..5 to 0..2, and the red span goes with its line.
  t.stylize("bold", 3, 5);   // "cd"
  t.stylize("red", 0, 2);    // "ab"
  auto k = KeepLines::make("c|e");
  auto r = k->transform(std::move(t));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->plain(), "cd\nef");
  ASSERT_EQ(r->spans().size(), 1u);
  EXPECT_EQ(r->spans()[0].start, 0u);
  EXPECT_EQ(r->spans()[0].end, 2u);
}

// Spans in order (each starting and ending no earlier than the one before)
// are cut at the kept lines' edges as splitting the text into lines cuts
// them: a span over a line break goes on in each kept line, an empty one is
// dropped, and one over the last kept line break ends where the text now
// ends.
TEST(KeepLines, CutsSpansInOrderAtTheKeptLines) {
  struct Case {
    std::string text, pattern;
    std::vector<vorn::Span> spans;
    std::string kept;
    std::vector<vorn::Span> kept_spans;
  };
  const vorn::StyleType red("red"), bold("bold");
  // In the first case red 0..4 covers just the "c" of the kept text and becomes 0..1. Bold 4..8 is
  // split into "d" with its line break, 1..3, and "ef", 3..5. In the second case bold would reach
  // 3, but the text now ends at 2.
  const Case cases[] = {
      {"ab\ncd\nef", "c|e", {{0, 4, red}, {4, 4, red}, {4, 8, bold}}, "cd\nef",
       {{0, 1, red}, {1, 3, bold}, {3, 5, bold}}},
      {"cd\nab", "c", {{0, 1, red}, {1, 4, bold}}, "cd", {{0, 1, red}, {1, 2, bold}}},
      {"a\nb\na\n", "a", {{0, 6, red}}, "a\na\n", {{0, 2, red}, {2, 4, red}}},
      {"x\ny", "z", {{0, 3, red}}, "", {}},
  };
  for (const Case& c : cases) {
    auto k = KeepLines::make(c.pattern);
    ASSERT_TRUE(k.ok());
    vorn::Text text(c.text);
    text.set_spans(c.spans);
    auto r = k->transform(std::move(text));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->plain(), c.kept) << c.text;
    EXPECT_EQ(r->spans(), c.kept_spans) << c.text;
  }
}

TEST(Patterns, InvalidPatternMessage) {
  auto k = KeepLines::make("(");
  ASSERT_FALSE(k.ok());
  // rfind from position 0 tests for a prefix. The regex engine's own wording follows it and is
  // left open.
  EXPECT_EQ(k.error().rfind("invalid pattern \"(\": ", 0), 0u) << k.error();
  auto h = HighlightMatches::make("a\"(", vorn::Style());
  ASSERT_FALSE(h.ok());
  // A quote inside the pattern is escaped, so the quoted pattern in the message stays readable.
  EXPECT_EQ(h.error().rfind("invalid pattern \"a\\\"(\": ", 0), 0u) << h.error();
}

TEST(HighlightMatches, StylesEveryNonEmptyMatch) {
  auto bold = vorn::Style::parse("bold").value();
  // This pattern also matches the empty string, for instance before "a". Such matches add no span,
  // and the search must still move on to find 1..3 and 4..5.
  auto h = HighlightMatches::make("\\d*", bold);
  auto r = h->transform(vorn::Text("a12b3"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->plain(), "a12b3");
  ASSERT_EQ(r->spans().size(), 2u);
  EXPECT_EQ(r->spans()[0].start, 1u);
  EXPECT_EQ(r->spans()[0].end, 3u);
  EXPECT_EQ(r->spans()[1].start, 4u);
  EXPECT_EQ(r->spans()[1].end, 5u);
}

TEST(Transforms, MatchingFailureIsReported) {
  // Catastrophic backtracking runs into the engine's limit.
  auto k = KeepLines::make("(a+)+$");
  auto h = HighlightMatches::make("(a+)+$", vorn::Style());
  // The final "!" keeps "$" from matching, so the engine tries the many ways to split the run of
  // letters until it gives up.
  const std::string text = std::string(5000, 'a') + "!";
  auto r = k->transform(vorn::Text(text));
  // Running out must be an error. Treated as "no match", it would silently drop the line.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("filter failed: ", 0), 0u) << r.error().message();
  auto s = h->apply(vorn::Text(text));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message.rfind("highlight failed: ", 0), 0u) << s.error().message;
}

}  // namespace
}  // namespace vorn_ext::transform
