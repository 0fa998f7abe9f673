/*
 * Pins down the stack trace model that the parsers fill: a singly owned chain running from the
 * head through each trace's cause. The tests build chains by hand, then check the length cap, deep
 * copying, comparison and release, the splitting of header lines and numbers, and the choice of
 * the origin frame. A stub parser with call counters shows the order in which a parser set asks
 * its members.
 */
#include "vorn_ext/diagnostic/stacktrace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn_ext::diagnostic {
namespace {

StackTrace named(std::string kind, std::uint64_t omitted = 0) {
  StackTrace t;
  t.kind = std::move(kind);
  t.omitted_causes = omitted;
  return t;
}

std::vector<std::string> kinds(const StackTrace& head) {
  std::vector<std::string> out;
  for (const StackTrace* t = &head; t; t = t->cause.get()) out.push_back(t->kind.value_or("?"));
  return out;
}

TEST(LinkCauses, KeepsAtMostSixtyFiveTracesAndCountsTheRest) {
  struct Case {
    std::size_t count;
    std::uint64_t last_omitted;  // omitted_causes of the 65th trace beforehand
    std::size_t length;
    std::uint64_t omitted_after;
  };
  // The cap is the head plus 64 causes. Dropped traces are added to what the last kept one already
  // reported: 70 traces with 2 omitted beforehand drop 5 and end at 7.
  const Case cases[] = {
      {1, 0, 1, 0}, {2, 0, 2, 0}, {65, 0, 65, 0}, {65, 3, 65, 3}, {66, 0, 65, 1}, {70, 0, 65, 5}, {70, 2, 65, 7},
  };
  for (const Case& c : cases) {
    std::vector<StackTrace> traces;
    for (std::size_t i = 0; i < c.count; ++i) traces.push_back(named(std::to_string(i), i == 64 ? c.last_omitted : 0));
    std::optional<StackTrace> head = link_causes(std::move(traces));
    ASSERT_TRUE(head);
    const std::vector<std::string> k = kinds(*head);
    ASSERT_EQ(k.size(), c.length) << c.count;
    for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], std::to_string(i));
    const StackTrace* last = &*head;
    while (last->cause) last = last->cause.get();
    EXPECT_EQ(last->omitted_causes, c.omitted_after) << c.count;
  }
  EXPECT_FALSE(link_causes({}));
}

TEST(LinkCauses, ReplacesACauseTheLastTraceHeldAndKeepsCauseKinds) {
  StackTrace a = named("a");
  a.cause_kind = CauseKind::DuringHandling;
  StackTrace b = named("b");
  // The list alone decides the chain, so a cause already hanging on its last trace must go.
  b.cause = std::make_unique<StackTrace>(named("stale"));
  std::vector<StackTrace> list;
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  std::optional<StackTrace> head = link_causes(std::move(list));
  ASSERT_TRUE(head);
  EXPECT_EQ(kinds(*head), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(head->cause_kind, CauseKind::DuringHandling);
}

TEST(StackTraceChain, CopiesComparesAndReleasesLongChainsWithoutRecursion) {
  // Deep enough that one stack frame per trace would overflow the stack.
  StackTrace head = named("0");
  // Appending through a tail pointer keeps the build linear. The nodes live on the heap, so the
  // pointer stays good after head is copied.
  StackTrace* tail = &head;
  for (int i = 1; i < 300'000; ++i) {
    tail->cause = std::make_unique<StackTrace>(named("x"));
    tail = tail->cause.get();
  }
  StackTrace copy = head;
  EXPECT_EQ(copy.chain_length(), 300'000u);
  EXPECT_TRUE(copy == head);
  // Changing the deepest trace proves that the copy shares no nodes and that comparison reaches
  // the end.
  tail->kind = "changed";
  EXPECT_FALSE(copy == head);
  // Assignment replaces a chain of 300,000 traces, so the old one is released here too, before the
  // scope ends.
  copy = head;
  EXPECT_TRUE(copy == head);
  StackTrace alone = head.without_cause();
  EXPECT_EQ(alone.chain_length(), 1u);
}

TEST(KindAndMessage, SplitsHeaderLines) {
  struct Case {
    std::string text;
    std::optional<std::string> kind, message;
  };
  // The text is trimmed, then split at the first colon followed by a space, unless, as in the log
  // sentence, the part before it holds blanks. The case "Error: " loses its last space first, so
  // no separator is left and the colon stays in the kind. A leading separator gives an empty kind,
  // not an absent one.
  const Case cases[] = {
      {"   pkg.mod.Error: went wrong\n", "pkg.mod.Error", "went wrong"},
      {"java.lang.NullPointerException", "java.lang.NullPointerException", std::nullopt},
      {"Something bad happened: see log", std::nullopt, "Something bad happened: see log"},
      {"Error: ", "Error:", std::nullopt},
      {": lone", "", "lone"},
      {" \t\n ", std::nullopt, std::nullopt},
      {"Error: a: b", "Error", "a: b"},
      {"\u3000Err: m\u3000", "Err", "m"},
  };
  for (const Case& c : cases) {
    const KindAndMessage km = kind_and_message(c.text);
    EXPECT_EQ(km.kind, c.kind) << c.text;
    EXPECT_EQ(km.message, c.message) << c.text;
  }
}

TEST(Number, ReadsUnsignedDecimalsOnly) {
  struct Case {
    std::optional<std::string_view> capture;
    std::optional<std::uint64_t> value;
  };
  // One leading plus is accepted. The value one above the 64-bit maximum gives no number, not a
  // wrapped one.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"+12", 12},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-3", std::nullopt},
      {"++1", std::nullopt},
      {"1a", std::nullopt},
      {"\u0661\u0662", std::nullopt},  // Arabic-Indic digits
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.capture), c.value) << c.capture.value_or("<absent>");
}

TEST(StackTraceOrigin, IsTheMostRecentApplicationFrame) {
  auto frame = [](std::string name, bool library) {
    Frame f;
    f.function = std::move(name);
    f.library = library;
    return f;
  };
  const Frame app = frame("app", false), lib = frame("lib", true), app2 = frame("app2", false);
  StackTrace t;
  EXPECT_EQ(t.origin(), nullptr);
  t.frames = {lib, lib};
  EXPECT_EQ(t.origin(), nullptr);
  // Frames run from the outermost call to the most recent, so the search goes from the back past
  // library frames.
  t.frames = {app, lib};
  ASSERT_NE(t.origin(), nullptr);
  EXPECT_EQ(t.origin()->function, "app");
  t.frames = {app, app2, lib};
  EXPECT_EQ(t.origin()->function, "app2");
}

// A parser that detects everything and answers with a fixed result.
class FixedParser final : public TraceParser {
 public:
  explicit FixedParser(std::optional<StackTrace> result, int* calls = nullptr)
      : result_(std::move(result)), calls_(calls) {}
  bool detect(std::string_view) const override { return true; }
  std::optional<StackTrace> parse(std::string_view) const override {
    // The method is const but the counter is reached through a pointer, so it can still be raised;
    // the counted variable must outlive the parser.
    if (calls_) ++*calls_;
    return result_;
  }

 private:
  std::optional<StackTrace> result_;
  int* calls_;
};

constexpr std::string_view PYTHON_AND_JAVA =
    "Traceback (most recent call last):\n"
    "  File \"a.py\", line 1, in <module>\n"
    "    at com.example.Main.main(Main.java:3)\n"
    "ValueError: x\n";

TEST(Parsers, FirstDetectingParserWinsEvenWithNoResult) {
  std::optional<StackTrace> builtin = parse(PYTHON_AND_JAVA);
  ASSERT_TRUE(builtin);
  EXPECT_EQ(builtin->language.name(), "python");

  int first = 0, second = 0;
  // The parser added last is asked first. It detects the text and returns nothing, and that ends
  // the search: the other one is not called.
  Parsers declining = Parsers()
                          .with_parser(std::make_shared<FixedParser>(named("second"), &second))
                          .with_parser(std::make_shared<FixedParser>(std::nullopt, &first));
  EXPECT_FALSE(declining.parse(PYTHON_AND_JAVA));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);

  Parsers answering = Parsers().with_parser(std::make_shared<FixedParser>(named("mine")));
  std::optional<StackTrace> mine = answering.parse("anything");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->kind, "mine");
  EXPECT_FALSE(parse("no trace here\n"));
}

TEST(Language, NamesItsRuntime) {
  EXPECT_EQ(Language(Language::Kind::Rust).name(), "rust");
  EXPECT_EQ(Language(Language::Kind::JavaScript).name(), "javascript");
  EXPECT_EQ(Language::other("Go").name(), "Go");
  // Equality looks at more than the name, which would be java for both.
  EXPECT_FALSE(Language::other("java") == Language(Language::Kind::Java));
  EXPECT_EQ(cause_kind_name(CauseKind::DuringHandling), "during_handling");
}

}  // namespace
}  // namespace vorn_ext::diagnostic
