// The completion summary: overall state, counts, listed items, next steps,
// and summaries made from task trees and command records.

#include "vorn_ext/workflow/summary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/workflow/command.h"
#include "vorn_ext/workflow/tasks.h"

namespace vorn_ext::workflow::summary {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// Builds completion summaries by hand, from a task tree and from command records, and checks their
// overall state, counts and drawn text. A summary has two sources for its numbers: the pushed
// items and counts given explicitly, and the given counts win, while a status set directly wins
// over both. Items are still listed when counts are given. A manual clock drives the task tree, so
// its durations are exact.
std::string draw(const CompletionSummary& s, std::size_t width = 60) {
  const vorn::Console console = make_console(width);
  return plain(s.vorn_render(console, options_at(console, width)));
}

// The arguments follow the needs of the tests, not the field order of SummaryItem. No duration and
// a zero duration differ: the first draws nothing, the second "0µs".
SummaryItem item(State state, std::string label, std::optional<Duration> duration = std::nullopt,
                 std::optional<std::string> detail = std::nullopt) {
  return SummaryItem{std::move(label), std::move(detail), duration, state};
}

TEST(CompletionSummary, OverallState) {
  using S = State;
  struct Row {
    std::vector<S> items;
    std::vector<std::pair<S, std::size_t>> counts;
    std::optional<S> status;
    S expected;
  };
  // Nothing at all counts as success. Skipped is the result just when every item is skipped; next
  // to it, even Pending wins, and Cancelled outranks Warning. With counts given, the failed item
  // is ignored, and a count of 0 does not make its state present.
  const Row rows[] = {
      {{}, {}, std::nullopt, S::Succeeded},
      {{S::Skipped, S::Skipped}, {}, std::nullopt, S::Skipped},
      {{S::Skipped, S::Succeeded}, {}, std::nullopt, S::Succeeded},
      {{S::Skipped, S::Pending}, {}, std::nullopt, S::Pending},
      {{S::Succeeded, S::Warning, S::Cancelled}, {}, std::nullopt, S::Cancelled},
      {{S::Failed}, {{S::Succeeded, 5}}, std::nullopt, S::Succeeded},
      {{}, {{S::Failed, 0}, {S::Succeeded, 2}}, std::nullopt, S::Succeeded},
      {{S::Failed}, {}, S::Warning, S::Warning},
  };
  for (const Row& r : rows) {
    CompletionSummary s("t");
    for (S state : r.items) s.push(item(state, "x"));
    for (auto [state, n] : r.counts) s.count(state, n);
    s.status = r.status;
    EXPECT_EQ(s.overall(), r.expected);
  }
  CompletionSummary zero("t");
  zero.count(State::Failed, 0).count(State::Succeeded, 2);
  // A zero count is kept in the map although it has no influence on the overall state.
  EXPECT_EQ(zero.counts(), (std::map<State, std::size_t>{{State::Failed, 0}, {State::Succeeded, 2}}));
}

TEST(CompletionSummary, Rendering) {
  struct Row {
    const char* name;
    CompletionSummary summary;
    const char* expected;
  };
  CompletionSummary empty("Deploy");
  empty.next_steps = {"check the logs"};
  CompletionSummary three_ok("Build");
  three_ok.duration = Duration{65, 0};
  // Successful items are counted but not listed unless show_all_items is set, as in the copy
  // below. The 65 s are drawn as "1m 05s".
  for (int i = 0; i < 3; ++i) three_ok.push(item(State::Succeeded, "step"));
  CompletionSummary all_shown = three_ok;
  all_shown.show_all_items = true;
  CompletionSummary mixed("CI");
  // The counts line goes by state, with cancelled before warnings, while the list keeps the order
  // of pushing, with the warnings first. The duration of 500 ns is less than a microsecond and
  // shows as 0. "unit" succeeded, so it appears in the counts alone.
  mixed.push(item(State::Failed, "lint", Duration{0, 500}, std::string("2 errors")))
      .push(item(State::Warning, "docs", std::nullopt, std::string("stale")))
      .push(item(State::Warning, "types"))
      .push(item(State::Cancelled, "e2e"))
      .push(item(State::Cancelled, "perf"))
      .push(item(State::Succeeded, "unit"));
  mixed.next_steps = {"fix lint", "rerun"};
  CompletionSummary ascii = mixed;
  ascii.look.symbols = SymbolSet::Ascii;
  CompletionSummary given("Given");
  // The explicit count sets the headline and the counts line to success, yet the failed item stays
  // in the list.
  given.push(item(State::Failed, "broken"));
  given.count(State::Succeeded, 5);
  CompletionSummary one_warning("W");
  one_warning.push(item(State::Warning, "w"));
  const Row rows[] = {
      {"empty", empty, "\u2714 ok Deploy\nNext steps:\n  \u2192 check the logs"},
      {"three ok", three_ok, "\u2714 ok Build  1m 05s\n  3 succeeded"},
      {"all shown", all_shown,
       "\u2714 ok Build  1m 05s\n  3 succeeded\n  \u2714 ok step\n  \u2714 ok step\n  \u2714 ok step"},
      {"mixed", mixed,
       "\u2716 error CI\n  1 failed, 2 cancelled, 2 warnings, 1 succeeded\n"
       "  \u2716 error lint  0\u00B5s  2 errors\n  \u26A0 warning docs  stale\n  \u26A0 warning types\n"
       "  \u2298 cancelled e2e\n  \u2298 cancelled perf\nNext steps:\n  \u2192 fix lint\n  \u2192 rerun"},
      {"ascii", ascii,
       "[ERROR] CI\n  1 failed, 2 cancelled, 2 warnings, 1 succeeded\n"
       "  [ERROR] lint  0us  2 errors\n  [WARN] docs  stale\n  [WARN] types\n"
       "  [CANCEL] e2e\n  [CANCEL] perf\nNext steps:\n  - fix lint\n  - rerun"},
      {"given", given, "\u2714 ok Given\n  5 succeeded\n  \u2716 error broken"},
      {"one warning", one_warning, "\u26A0 warning W\n  1 warning\n  \u26A0 warning w"},
  };
  for (const Row& r : rows) EXPECT_EQ(draw(r.summary), r.expected) << r.name;
}

TEST(CompletionSummary, FromTreeAndRecords) {
  auto clock = std::make_shared<ManualClock>();
  tasks::TaskTree tree(std::nullopt, clock);
  const auto root = tree.add("root");
  const auto a = tree.add("a", root);
  const auto b = tree.add("b", root);
  // Task a runs from second 1 to second 3, which gives the 2 s of both its item and the whole
  // tree. Task b fails without having been started, so its duration is zero rather than absent.
  clock->set({1, 0});
  tree.start(a);
  clock->set({3, 0});
  tree.succeed(a);
  tree.fail(b, "bad");
  const CompletionSummary s = CompletionSummary::from_tree(tree);
  EXPECT_EQ(s.title, "Tasks");
  EXPECT_EQ(s.status, State::Failed);
  EXPECT_EQ(s.duration, (Duration{2, 0}));
  // The tree has three tasks but two items: root merely groups the others and appears as the first
  // part of their labels, as in "root / a".
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0], (SummaryItem{"root / a", std::nullopt, Duration{2, 0}, State::Succeeded}));
  EXPECT_EQ(s.items[1], (SummaryItem{"root / b", std::string("bad"), Duration{0, 0}, State::Failed}));
  EXPECT_EQ(draw(s), "\u2716 error Tasks  2.0s\n  1 failed, 1 succeeded\n  \u2716 error root / b  0\u00B5s  bad");
  tasks::TaskTree titled(std::string("Release"), clock);
  EXPECT_EQ(CompletionSummary::from_tree(titled).title, "Release");

  command::CommandRecord ok("make", {"all"});
  ok.status = command::CommandStatus::exited(0);
  ok.duration = {0, 12'000'000};
  EXPECT_EQ(SummaryItem::from_record(ok), (SummaryItem{"make all", std::nullopt, Duration{0, 12'000'000},
                                                       State::Succeeded}));
  command::CommandRecord bad("make", {"two words"});
  bad.status = command::CommandStatus::exited(1);
  // The label is the quoted command line and the detail is the short status text. An empty status
  // text, as for success and cancelled, becomes no detail at all. The record's untouched duration
  // arrives as zero, not as absent.
  EXPECT_EQ(SummaryItem::from_record(bad),
            (SummaryItem{"make 'two words'", std::string("exit 1"), Duration{}, State::Failed}));
  bad.status = command::CommandStatus::cancelled();
  EXPECT_EQ(SummaryItem::from_record(bad).state, State::Cancelled);
  EXPECT_EQ(SummaryItem::from_record(bad).detail, std::nullopt);
}

TEST(CompletionSummary, HostileTextIsInert) {
  // Title, label, detail and next step each carry an escape sequence or a bidirectional control
  // character, so a field drawn without cleaning would be caught.
  CompletionSummary s("t\x1b[2J");
  s.push(item(State::Failed, "l\x1b]0;x\x07", std::nullopt, std::string("d\xE2\x80\xAE")));
  s.next_steps = {"run \x1b[31mthis\n"};
  const vorn::Console console = make_console(60);
  for (const auto& seg : s.vorn_render(console, options_at(console, 60))) {
    EXPECT_EQ(seg.text.find('\x1b'), std::string::npos) << seg.text;
    EXPECT_EQ(seg.text.find("\xE2\x80\xAE"), std::string::npos) << seg.text;
  }
}

}  // namespace
}  // namespace vorn_ext::workflow::summary
