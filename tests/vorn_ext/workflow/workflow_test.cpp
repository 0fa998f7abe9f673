// Workflow states, markers, looks, style resolution, render_texts and clocks.

#include "vorn_ext/workflow/workflow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/theme.h"

namespace vorn_ext::workflow {
namespace {

TEST(WorkflowState, NamesLabelsMarkersAndStyles) {
  struct Row {
    State state;
    const char* name;
    const char* unicode;
    const char* ascii;
    const char* words;
    const char* style;
  };
  // The rows stand in the same order as STATES, from worst to best, because the loop pairs the two
  // by index. A new state needs its row at the matching place.
  const Row rows[] = {
      {State::Failed, "failed", "\u2716 error", "[ERROR]", "error:", "workflow.status.error"},
      {State::Cancelled, "cancelled", "\u2298 cancelled", "[CANCEL]", "cancelled:", "workflow.status.cancelled"},
      {State::Warning, "warning", "\u26A0 warning", "[WARN]", "warning:", "workflow.status.warning"},
      {State::Running, "running", "\u25B6 running", "[RUN]", "running:", "workflow.status.running"},
      {State::Pending, "pending", "\u2026 pending", "[PENDING]", "pending:", "workflow.status.pending"},
      {State::Succeeded, "succeeded", "\u2714 ok", "[OK]", "ok:", "workflow.status.ok"},
      {State::Skipped, "skipped", "\u21B7 skipped", "[SKIP]", "skipped:", "workflow.status.skipped"},
  };
  // Stops the test if the lengths differ, since the loop runs to the size of STATES and would read
  // past the end of rows.
  ASSERT_EQ(std::size(rows), STATES.size());
  for (std::size_t i = 0; i < STATES.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(STATES[i], r.state);
    EXPECT_EQ(state_name(r.state), r.name);
    EXPECT_EQ(marker(r.state, SymbolSet::Unicode), r.unicode);
    EXPECT_EQ(marker(r.state, SymbolSet::Ascii), r.ascii);
    EXPECT_EQ(marker(r.state, SymbolSet::Words), r.words);
    EXPECT_EQ(status_style(r.state), r.style);
    if (i > 0) {
      EXPECT_LT(rows[i - 1].state, r.state);  // worse first
    }
  }
  // Only the warning label changes with the number, and zero takes the plural. The other labels
  // checked here are the same for one or many.
  EXPECT_EQ(count_label(State::Warning, 0), "0 warnings");
  EXPECT_EQ(count_label(State::Warning, 1), "1 warning");
  EXPECT_EQ(count_label(State::Warning, 3), "3 warnings");
  EXPECT_EQ(count_label(State::Failed, 2), "2 failed");
  EXPECT_EQ(count_label(State::Cancelled, 3), "3 cancelled");
  EXPECT_EQ(count_label(State::Succeeded, 1), "1 succeeded");
}

TEST(WorkflowLook, MarkerAnimatesOnlyARunningUnicodeLook) {
  const Duration start{0, 0};
  // The parentheses around Look are needed because the preprocessor would otherwise split the
  // macro's arguments at the comma inside the braces.
  EXPECT_EQ((Look{SymbolSet::Unicode, false}).marker(State::Running, start), "\u25B6 running");
  EXPECT_EQ((Look{SymbolSet::Ascii, true}).marker(State::Running, start), "[RUN]");
  EXPECT_EQ((Look{SymbolSet::Words, true}).marker(State::Running, start), "running:");
  EXPECT_EQ((Look{SymbolSet::Unicode, true}).marker(State::Failed, start), "\u2716 error");

  const Look animated{SymbolSet::Unicode, true};
  const std::string first = animated.marker(State::Running, start);
  // At 100 ms the 80 ms frame has passed, so the symbol differs from the first; at 10 ms the first
  // frame is still showing.
  const std::string later = animated.marker(State::Running, {0, 100'000'000});  // past one 80 ms frame
  EXPECT_EQ(first, animated.marker(State::Running, {0, 10'000'000}));
  EXPECT_NE(first, later);
  for (const std::string& m : {first, later}) {
    // Makes sure the subtraction below cannot wrap: " running" is 8 bytes and something must stand
    // before it.
    ASSERT_GT(m.size(), 8u);
    EXPECT_EQ(m.substr(m.size() - 8), " running");
    EXPECT_NE(m, "\u25B6 running");
  }
}

TEST(WorkflowStyle, ThemeThenDefaultsThenNull) {
  const vorn::Console plain_console = vorn::testing::detached_console(80);
  EXPECT_EQ(style(plain_console, "workflow.stderr"), vorn::Style::parse_or_null("yellow"));
  EXPECT_EQ(style(plain_console, "workflow.status.cancelled"), vorn::Style::parse_or_null("bold magenta"));
  EXPECT_TRUE(style(plain_console, "workflow.stdout").is_null());
  EXPECT_TRUE(style(plain_console, "workflow.nothing").is_null());
  EXPECT_TRUE(style(plain_console, "Workflow.stderr").is_null());  // case-sensitive
  EXPECT_TRUE(style(plain_console, "bold red").is_null());  // a name, never a definition

  vorn::Theme theme;
  // The first entry replaces a built-in default and the second gives a style to a name that has
  // none, so the theme is seen to be asked first in both cases.
  theme.insert("workflow.stderr", vorn::Style::parse_or_null("bold blue"));
  theme.insert("workflow.nothing", vorn::Style::parse_or_null("italic"));
  vorn::ConsoleBuilder b;
  b.theme(theme);
  const vorn::Console themed = vorn::testing::detached_console(std::move(b));
  EXPECT_EQ(style(themed, "workflow.stderr"), vorn::Style::parse_or_null("bold blue"));
  EXPECT_EQ(style(themed, "workflow.nothing"), vorn::Style::parse_or_null("italic"));
  // Pins the two ends of the default table, so adding an entry before the first or after the last
  // shows up here.
  EXPECT_EQ(WORKFLOW_STYLES.front().first, "workflow.prompt");
  EXPECT_EQ(WORKFLOW_STYLES.back().first, "workflow.summary.next");
}

TEST(WorkflowRenderTexts, BlockOfLinesWithinTheOptions) {
  const vorn::Console console = vorn::testing::detached_console(80);
  const std::vector<vorn::Text> texts = {vorn::Text("one"), vorn::Text("two"), vorn::Text("three")};
  vorn::ConsoleOptions options = vorn::testing::options_at(console, 20);
  // Clears the height so that the number of lines is not limited.
  options.height.reset();
  EXPECT_EQ(vorn::testing::plain(render_texts(console, options, texts)), "one\ntwo\nthree");

  options.height = 2;
  const auto two = render_texts(console, options, texts);
  EXPECT_EQ(vorn::testing::plain(two), "one\ntwo");
  // One newline stands between the two lines and none follows the last, so a caller that stacks
  // blocks must add its own break.
  EXPECT_EQ(std::count_if(two.begin(), two.end(), [](const vorn::Segment& s) { return s.text == "\n"; }), 1);

  options.height = 10;  // missing lines are not added
  EXPECT_EQ(vorn::testing::plain(render_texts(console, options, texts)), "one\ntwo\nthree");
  // No room in either direction gives no segments at all, not a blank line.
  options.height = 0;
  EXPECT_TRUE(render_texts(console, options, texts).empty());
  options.height.reset();
  options.max_width = 0;
  EXPECT_TRUE(render_texts(console, options, texts).empty());

  // A long text wraps at the width; its lines count towards the height.
  const std::vector<vorn::Text> wrapped = {vorn::Text("alpha beta gamma"), vorn::Text("tail")};
  vorn::ConsoleOptions narrow = vorn::testing::options_at(console, 10);
  narrow.height.reset();
  EXPECT_EQ(vorn::testing::plain(render_texts(console, narrow, wrapped)), "alpha beta\ngamma\ntail");
  narrow.height = 2;
  EXPECT_EQ(vorn::testing::plain(render_texts(console, narrow, wrapped)), "alpha beta\ngamma");
}

TEST(WorkflowClock, ManualClockSetAdvanceAndShare) {
  ManualClock clock;
  EXPECT_EQ(clock.now(), (Duration{0, 0}));
  clock.set({1, 500'000'000});
  EXPECT_EQ(clock.now(), (Duration{1, 500'000'000}));
  // A copy works on the same time as its source, so advancing the copy moves clock, and setting
  // clock moves the copy.
  const ManualClock copy = clock;
  EXPECT_TRUE(copy.shares_with(clock));
  // 1.5 s plus 0.75 s gives 1,250,000,000 nanoseconds in the lower part, which must carry into the
  // seconds to make 2.25 s.
  copy.advance({0, 750'000'000});
  EXPECT_EQ(clock.now(), (Duration{2, 250'000'000}));
  clock.set({0, 0});
  EXPECT_EQ(copy.now(), (Duration{0, 0}));
  EXPECT_FALSE(ManualClock().shares_with(clock));

  // Past the count's range both set and advance stop at the largest count.
  const Duration largest{18'446'744'073, 709'551'615};
  clock.set({UINT64_MAX, 0});
  EXPECT_EQ(clock.now(), largest);
  clock.set({18'446'744'073, 0});
  clock.advance({1, 0});
  EXPECT_EQ(clock.now(), largest);
  clock.advance({0, 1});
  EXPECT_EQ(clock.now(), largest);

  // Concurrent advances are all counted.
  clock.set({0, 0});
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // Each thread holds its own copy of the clock, yet all of them add to the same time. Four
    // threads with 1000 steps of 1 ns make 4000; an update lost between threads would leave less.
    workers.emplace_back([copy] {
      for (int i = 0; i < 1000; ++i) copy.advance({0, 1});
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(clock.now(), (Duration{0, 4000}));
}

TEST(WorkflowClock, SystemClockStartsAtZeroAndMoves) {
  const SystemClock clock;
  const Duration first = clock.now();
  EXPECT_LT(first.seconds, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const Duration second = clock.now();
  // Both readings are turned into plain nanoseconds so that the check also holds across a change
  // of second. There is no upper limit, because a sleep may last longer than asked.
  EXPECT_GE(second.seconds * 1'000'000'000ull + second.nanos, first.seconds * 1'000'000'000ull + first.nanos + 2'000'000);
}

}  // namespace
}  // namespace vorn_ext::workflow
