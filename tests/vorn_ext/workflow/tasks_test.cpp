// The task tree model (derived states, times, cancellation, walks) and its
// outline view.

#include "vorn_ext/workflow/tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"

namespace vorn_ext::workflow::tasks {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// Whole seconds with zero nanoseconds, so the times in these tests can be compared exactly.
constexpr Duration at(std::uint64_t s) { return {s, 0}; }

struct Fixture {
  // Declared before tree because members are built in declaration order, and the tree's
  // constructor call below takes this pointer. The test and the tree then hold the same clock, so
  // clock->set moves the tree's idea of now.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TaskTree tree{std::nullopt, clock};
  explicit Fixture(std::optional<std::string> title = std::nullopt) : tree(std::move(title), clock) {}
};

// Checks the rule by itself, without a tree: a parent's shown state is worked out from its own
// stored state and the states of its children.
TEST(TaskAggregate, ParentStateFromChildren) {
  using S = State;
  struct Row {
    S own;
    std::vector<S> children;
    S expected;
  };
  // With no children the own state stands. {Succeeded, Pending} gives Running, since part of the
  // work is done and part is left, and a running child outranks a failed one. Once all children
  // have ended, the worst result wins: {Cancelled, Failed} gives Failed. An own Running does not
  // outlast finished children, while an own Warning stays unless a child did worse.
  const Row rows[] = {
      {S::Pending, {}, S::Pending},
      {S::Warning, {}, S::Warning},
      {S::Running, {S::Pending, S::Pending}, S::Running},
      {S::Pending, {S::Pending, S::Pending}, S::Pending},
      {S::Pending, {S::Succeeded, S::Pending}, S::Running},
      {S::Succeeded, {S::Running, S::Failed}, S::Running},
      {S::Pending, {S::Succeeded, S::Skipped}, S::Succeeded},
      {S::Pending, {S::Skipped, S::Skipped}, S::Skipped},
      {S::Pending, {S::Cancelled, S::Failed}, S::Failed},
      {S::Warning, {S::Succeeded, S::Succeeded}, S::Warning},
      {S::Warning, {S::Succeeded, S::Failed}, S::Failed},
      {S::Running, {S::Succeeded, S::Succeeded}, S::Succeeded},
      {S::Succeeded, {S::Skipped, S::Warning}, S::Warning},
  };
  for (const Row& r : rows) EXPECT_EQ(aggregate(r.own, r.children), r.expected);
}

TEST(TaskTree, EmptyTree) {
  Fixture f;
  // With nothing in it the tree counts as pending, not as finished, so a loop that waits for
  // is_finished would not end on an empty tree.
  EXPECT_EQ(f.tree.overall(), State::Pending);
  EXPECT_FALSE(f.tree.is_finished());
  // No task has started, so there is no elapsed time at all, which is different from an elapsed
  // time of zero.
  EXPECT_EQ(f.tree.total_elapsed(), std::nullopt);
  EXPECT_TRUE(f.tree.counts().empty());
  EXPECT_TRUE(f.tree.iter().empty());
  EXPECT_TRUE(f.tree.leaves().empty());
  EXPECT_EQ(f.tree.cancel_all(), 0u);
}

TEST(TaskTree, DerivedStatesOfParents) {
  Fixture f;
  const TaskId parent = f.tree.add("parent");
  const TaskId a = f.tree.add("a", parent);
  const TaskId b = f.tree.add("b", parent);
  EXPECT_EQ(f.tree.state(parent), State::Pending);
  // The parent's own start is enough to show Running while both children still wait.
  f.tree.start(parent);
  EXPECT_EQ(f.tree.state(parent), State::Running);
  // One child is done and b is still pending, so the parent stays Running.
  f.tree.succeed(a);
  EXPECT_EQ(f.tree.state(parent), State::Running);
  // b goes straight from pending to failed without a start. Now both children have ended and the
  // worse result moves up to the parent, and from there to the whole tree.
  f.tree.fail(b, "broke");
  EXPECT_EQ(f.tree.state(parent), State::Failed);
  EXPECT_EQ(f.tree.overall(), State::Failed);
  EXPECT_TRUE(f.tree.is_finished());
  // A parent's own failure or cancellation wins over its children.
  Fixture g;
  const TaskId p = g.tree.add("p");
  // The child succeeds, so the Failed expected below can come only from the parent's own state.
  g.tree.succeed(g.tree.add("c", p));
  g.tree.fail(p, "own");
  EXPECT_EQ(g.tree.state(p), State::Failed);
  // Replaces the parent's own failure with a success, so that the next Failed must come from the
  // new child. The empty note leaves "own" in place, which the last check relies on.
  g.tree.finish(p, State::Succeeded, std::nullopt);
  const TaskId bad = g.tree.add("bad", p);
  g.tree.fail(bad, "x");
  EXPECT_EQ(g.tree.state(p), State::Failed);
  EXPECT_EQ(g.tree.task(p).note, "own");  // succeed keeps the earlier note
}

TEST(TaskTree, TimesUnderAManualClock) {
  Fixture f;
  // The root is not started or finished by itself in this test; its times come from a and b.
  const TaskId root = f.tree.add("root");
  const TaskId a = f.tree.add("a", root);
  const TaskId b = f.tree.add("b", root);
  f.clock->set(at(1));
  f.tree.start(a);
  f.clock->set(at(2));
  f.tree.start(b);
  f.clock->set(at(4));
  f.tree.succeed(a);
  f.clock->set(at(7));
  // a ran from 1 to 4, which is 3 seconds. The root counts from the earliest child start, 1, to
  // now, 7, because b is still running, which gives 6.
  EXPECT_EQ(f.tree.elapsed(a), at(3));
  EXPECT_EQ(f.tree.elapsed(root), at(6));
  EXPECT_EQ(f.tree.total_elapsed(), at(6));
  // The last child ends at 7, which fixes the root's span at 7 - 1 = 6. Moving the clock on to 9
  // must not lengthen it.
  f.tree.succeed(b);
  f.clock->set(at(9));
  EXPECT_EQ(f.tree.elapsed(root), at(6));
  EXPECT_EQ(f.tree.total_elapsed(), at(6));

  const TaskId never = f.tree.add("never");
  // A skipped task did no work, so it gets neither a start nor a finish time, and its elapsed time
  // is empty rather than zero.
  f.tree.skip(never, "not needed");
  EXPECT_EQ(f.tree.task(never).started, std::nullopt);
  EXPECT_EQ(f.tree.task(never).finished, std::nullopt);
  EXPECT_EQ(f.tree.elapsed(never), std::nullopt);
  const TaskId failed = f.tree.add("failed");
  // Failing a task that was not started sets its start to the current time, 9. The elapsed time is
  // then zero instead of missing, unlike the skipped task above.
  f.tree.fail(failed, "no start");
  EXPECT_EQ(f.tree.task(failed).started, at(9));
  EXPECT_EQ(f.tree.elapsed(failed), at(0));
  // Started again: running, new start, no finish, note kept.
  f.clock->set(at(10));
  f.tree.start(failed);
  EXPECT_EQ(f.tree.task(failed).state, State::Running);
  EXPECT_EQ(f.tree.task(failed).started, at(10));
  EXPECT_EQ(f.tree.task(failed).finished, std::nullopt);
  EXPECT_EQ(f.tree.task(failed).note, "no start");
  // A clock set back gives zero, not a wrap.
  f.clock->set(at(5));
  EXPECT_EQ(f.tree.elapsed(failed), at(0));
}

TEST(TaskTree, CancellationReachesUnfinishedTasksBelow) {
  Fixture f;
  const TaskId parent = f.tree.add("parent");
  const TaskId done = f.tree.add("done", parent);
  const TaskId waiting = f.tree.add("waiting", parent);
  f.tree.succeed(done);
  f.clock->set(at(3));
  // The result counts the tasks this call changed: the parent and waiting make 2. The finished
  // child is not counted and keeps its success.
  EXPECT_EQ(f.tree.cancel(parent), 2u);
  EXPECT_EQ(f.tree.task(parent).state, State::Cancelled);
  EXPECT_EQ(f.tree.task(waiting).state, State::Cancelled);
  // Cancelling a task that had not begun does not invent a start time for it.
  EXPECT_EQ(f.tree.task(waiting).started, std::nullopt);
  EXPECT_EQ(f.tree.task(done).state, State::Succeeded);

  Fixture all_done;
  all_done.tree.succeed(all_done.tree.add("x"));
  EXPECT_EQ(all_done.tree.cancel_all(), 0u);

  Fixture three;
  const TaskId root = three.tree.add("root");
  three.tree.start(three.tree.add("a", root));
  three.tree.add("b", root);
  three.tree.add("c", root);
  // One running and two pending children plus their root make 4, so parents count as well as
  // leaves.
  EXPECT_EQ(three.tree.cancel_all(), 4u);
  EXPECT_EQ(three.tree.overall(), State::Cancelled);

  // A token cancelled from outside changes nothing until the next sync.
  Fixture outside;
  const TaskId t = outside.tree.add("t");
  outside.clock->set(at(1));
  outside.tree.start(t);
  // The token is copied out of the task but still acts on the same flag, as the sync below shows.
  const cancel::CancelToken handed_out = outside.tree.task(t).token;
  handed_out.cancel();
  EXPECT_EQ(outside.tree.task(t).state, State::Running);
  outside.clock->set(at(2));
  // The sync finds one cancelled token and updates that task. The finish time is 2, when the sync
  // ran, not 1, when the token was cancelled.
  EXPECT_EQ(outside.tree.sync_cancelled(), 1u);
  EXPECT_EQ(outside.tree.task(t).state, State::Cancelled);
  EXPECT_EQ(outside.tree.task(t).finished, at(2));
  // A copy shares the tokens.
  TaskTree copy = outside.tree;
  // The new task is added to the copy alone, yet cancelling the copy also cancels the first tree's
  // root token. Code that copies a tree to keep a snapshot must allow for this.
  const TaskId u = copy.add("u");
  copy.cancel_all();
  EXPECT_TRUE(outside.tree.root_token().is_cancelled());
  EXPECT_EQ(copy.task(u).state, State::Cancelled);
}

TEST(TaskTree, WalksAndCounts) {
  Fixture f;
  const TaskId a = f.tree.add("A");
  const TaskId b = f.tree.add("B");
  const TaskId a1 = f.tree.add("A1", a);
  const TaskId a2 = f.tree.add("A2", a);
  // The walk goes depth first, with a parent before its children and siblings in the order they
  // were added. A1 and A2 therefore come before B, although B was added earlier.
  EXPECT_EQ(f.tree.iter(), (std::vector<TaskId>{a, a1, a2, b}));
  EXPECT_EQ(f.tree.leaves(), (std::vector<TaskId>{a1, a2, b}));
  // Counts cover leaves, so the four tasks give 3; counting A too would count its children's work
  // twice. States that no leaf has get no entry, not a zero.
  EXPECT_EQ(f.tree.counts(), (std::map<State, std::size_t>{{State::Pending, 3}}));
  f.tree.fail(a1, "x");
  f.tree.warn(b, "w");
  EXPECT_EQ(f.tree.counts(),
            (std::map<State, std::size_t>{{State::Failed, 1}, {State::Warning, 1}, {State::Pending, 1}}));
  // Labels are joined from the top task down, and a top-level task is just its own label.
  EXPECT_EQ(f.tree.path(a2), "A / A2");
  EXPECT_EQ(f.tree.path(b), "B");
}

TEST(TaskTree, DeepChainsNeedNoRecursion) {
  Fixture f;
  std::optional<TaskId> parent;
  // Each new task becomes the parent of the next one, which makes a single chain 100,000 levels
  // deep. A walk that called itself once per level could exhaust the stack here.
  for (int i = 0; i < 100'000; ++i) parent = f.tree.add("t", parent);
  f.tree.start(*parent);
  // Starting the deepest task must show at the far end of the chain, through all the levels
  // between.
  EXPECT_EQ(f.tree.state(0), State::Running);
  EXPECT_EQ(f.tree.iter().size(), 100'000u);
  TaskTreeView view(f.tree);
  const vorn::Console console = make_console(20, 25);
  vorn::ConsoleOptions options = options_at(console, 20);
  // Three lines are enough to test the view on the deep chain. The third needs 8 columns of guides
  // and 11 for the marker and label, so at width 20 the last column goes to the ellipsis and the
  // duration is cut off.
  options.height = 3;
  EXPECT_EQ(plain(view.vorn_render(console, options)),
            "\u25B6 running t  0\u00B5s\n\u2514\u2500\u2500 \u25B6 running t  0\u00B5s\n"
            "    \u2514\u2500\u2500 \u25B6 running t\u2026");
  EXPECT_EQ(f.tree.cancel_all(), 100'000u);
  EXPECT_EQ(f.tree.overall(), State::Cancelled);
}

// ---- View ----

std::string draw(const TaskTreeView& view, std::size_t width = 60) {
  const vorn::Console console = make_console(width);
  return plain(view.vorn_render(console, options_at(console, width)));
}

// Makes one finished parent with a finished child, and one pending task next to it. That is the
// smallest tree that shows a branch guide, a last-branch guide and a foldable subtree.
TaskTree build_tree(std::optional<std::string> title, std::shared_ptr<ManualClock> clock) {
  TaskTree tree(std::move(title), clock);
  const TaskId compile = tree.add("compile");
  tree.succeed(tree.add("link", compile));
  tree.succeed(compile);
  tree.add("test");
  return tree;
}

TEST(TaskTreeView, OutlinesInEachSymbolSet) {
  auto clock = std::make_shared<ManualClock>();
  struct Row {
    std::optional<std::string> title;
    SymbolSet symbols;
    bool collapse;
    const char* expected;
  };
  // Without a title the top tasks stand at the left edge with no guide; with one they hang below
  // it. The symbol set changes the markers, and for Ascii and Words the guides too. With collapse
  // on, the finished compile hides link and reports it as "(+1 task)".
  const Row rows[] = {
      {"Build", SymbolSet::Unicode, false,
       "Build\n\u251C\u2500\u2500 \u2714 ok compile\n\u2502   \u2514\u2500\u2500 \u2714 ok link\n"
       "\u2514\u2500\u2500 \u2026 pending test"},
      {std::nullopt, SymbolSet::Unicode, false,
       "\u2714 ok compile\n\u2514\u2500\u2500 \u2714 ok link\n\u2026 pending test"},
      {"Build", SymbolSet::Ascii, false, "Build\n+-- [OK] compile\n|   `-- [OK] link\n`-- [PENDING] test"},
      {"Build", SymbolSet::Words, false, "Build\n+-- ok: compile\n|   `-- ok: link\n`-- pending: test"},
      {"Build", SymbolSet::Unicode, true,
       "Build\n\u251C\u2500\u2500 \u2714 ok compile (+1 task)\n\u2514\u2500\u2500 \u2026 pending test"},
  };
  for (const Row& r : rows) {
    const TaskTree tree = build_tree(r.title, clock);
    TaskTreeView view(tree);
    view.look = Look{r.symbols, false};
    // The finished tasks would otherwise end in a zero duration, which would clutter the expected
    // outlines.
    view.show_durations = false;
    view.collapse_finished = r.collapse;
    EXPECT_EQ(draw(view), r.expected);
  }
}

TEST(TaskTreeView, ProgressHiddenCountsDurationsAndNotes) {
  auto clock = std::make_shared<ManualClock>();
  TaskTree tree(std::nullopt, clock);
  const TaskId running = tree.add("fetch");
  clock->set(at(1));
  tree.start(running);
  // 3 of 8 is 37.5%, shown as 38%, while 1 of 8 below is 12.5%, shown as 12%. Exact halves go to
  // the even number.
  tree.progress(running, 3, 8);
  const TaskId one = tree.add("one");
  tree.progress(one, 1, 8);
  const TaskId plain_count = tree.add("count");
  // Without a total there is nothing to take a percentage of, so the bare count is shown.
  tree.progress(plain_count, 7, std::nullopt);
  const TaskId zero = tree.add("zero");
  // A total of zero is drawn as if there were no total, which avoids a division by zero.
  tree.progress(zero, 4, 0);
  const TaskId done = tree.add("done");
  // Progress is dropped from the line once the task has succeeded, so 8/8 does not appear below.
  tree.progress(done, 8, 8);
  tree.succeed(done);
  const TaskId big = tree.add("big");
  // inner is not finished by itself; its state comes from x and y. big folds all three tasks below
  // it, so the count is 3 and not just its one direct child.
  const TaskId inner = tree.add("inner", big);
  tree.succeed(tree.add("x", inner));
  tree.skip(tree.add("y", inner));
  tree.succeed(big);
  const TaskId broken = tree.add("broken");
  // The carriage return is removed when the note is drawn, which leaves "badthing".
  tree.fail(broken, "bad\rthing");
  // Both children have ended, but one has a warning, so this subtree stays open even with
  // collapse_finished set.
  const TaskId mixed = tree.add("mixed");
  tree.succeed(tree.add("ok", mixed));
  tree.warn(tree.add("meh", mixed), "careful");
  // Only fetch is still running, so its time grows to 3 - 1 = 2 seconds. The tasks that ended at 1
  // stay at zero.
  clock->set(at(3));
  TaskTreeView view(tree);
  view.look = Look{SymbolSet::Unicode, false};
  view.collapse_finished = true;
  EXPECT_EQ(draw(view, 80),
            "\u25B6 running fetch  3/8 (38%)  2.0s\n"
            "\u2026 pending one  1/8 (12%)\n"
            "\u2026 pending count  7\n"
            "\u2026 pending zero  4\n"
            "\u2714 ok done  0\u00B5s\n"
            "\u2714 ok big (+3 tasks)  0\u00B5s\n"
            "\u2716 error broken  0\u00B5s  badthing\n"
            "\u26A0 warning mixed  0\u00B5s\n"
            "\u251C\u2500\u2500 \u2714 ok ok  0\u00B5s\n"
            "\u2514\u2500\u2500 \u26A0 warning meh  0\u00B5s  careful");
  view.show_durations = false;
  EXPECT_EQ(draw(view, 80).find("2.0s"), std::string::npos);
}

TEST(TaskTreeView, DurationsMoveBetweenRendersAndRunningParentsAreBold) {
  auto clock = std::make_shared<ManualClock>();
  TaskTree tree(std::nullopt, clock);
  const TaskId parent = tree.add("parent");
  const TaskId child = tree.add("child", parent);
  clock->set(at(1));
  tree.start(child);
  // The same view is drawn twice with the clock moved in between, so durations must be worked out
  // at each render and not when the view is built.
  TaskTreeView view(tree);
  view.look = Look{SymbolSet::Unicode, false};
  EXPECT_EQ(draw(view), "\u25B6 running parent  0\u00B5s\n\u2514\u2500\u2500 \u25B6 running child  0\u00B5s");
  clock->set(at(3));
  EXPECT_EQ(draw(view), "\u25B6 running parent  2.0s\n\u2514\u2500\u2500 \u25B6 running child  2.0s");
  const vorn::Console console = make_console(60);
  bool bold_parent = false;
  // Looks for the segment that holds exactly the parent's label. The style is tested before use
  // because a segment may have none. The parent was not started itself, so the bold follows its
  // derived state.
  for (const auto& s : view.vorn_render(console, options_at(console, 60))) {
    if (s.text == "parent") bold_parent = s.style && s.style->is_on(vorn::Attr::Bold);
  }
  EXPECT_TRUE(bold_parent);
}

TEST(TaskTreeView, IndentStopsAtTheWidthAndLinesAreCut) {
  auto clock = std::make_shared<ManualClock>();
  TaskTree tree(std::nullopt, clock);
  std::optional<TaskId> parent;
  // Each label hangs below the one before it, giving five levels with one task each.
  for (const char* label : {"R", "A", "B", "C", "D"}) parent = tree.add(label, parent);
  TaskTreeView view(tree);
  view.look = Look{SymbolSet::Ascii, false};
  EXPECT_EQ(draw(view, 40),
            "[PENDING] R\n`-- [PENDING] A\n    `-- [PENDING] B\n        `-- [PENDING] C\n"
            "            `-- [PENDING] D");
  // At width 6 the prefix stops growing once longer than the width.
  const vorn::Console console = make_console(6);
  vorn::ConsoleOptions wide = options_at(console, 6);
  wide.max_width = 6;
  const std::string narrow = plain(view.vorn_render(console, wide));
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Splits at each newline. The last line has no newline after it, so it is added after the loop.
  for (std::size_t nl; (nl = narrow.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(narrow.substr(from, nl - from));
  }
  lines.push_back(narrow.substr(from));
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& l : lines) EXPECT_LE(vorn::utf8::char_count(l), 6u) << l;
  // A cut line keeps five characters and gives the sixth to the ellipsis, so it still fits the
  // width of 6.
  EXPECT_EQ(lines[0], "[PEND\u2026");
  EXPECT_EQ(lines[1], "`-- [\u2026");

  TaskTree empty(std::nullopt, clock);
  // With neither title nor tasks nothing is drawn, not even an empty line. A title alone is drawn
  // without its control character.
  EXPECT_EQ(draw(TaskTreeView(empty)), "");
  TaskTree titled(std::string("Only\x07 title"), clock);
  EXPECT_EQ(draw(TaskTreeView(titled)), "Only title");
}

TEST(TaskTreeView, HostileLabelsAreInert) {
  auto clock = std::make_shared<ManualClock>();
  // Title, label and note each carry an escape sequence, so all three ways text enters the outline
  // are covered. The label adds a newline and a right-to-left override, which could break or
  // reorder the line.
  TaskTree tree(std::string("t\x1b[2J"), clock);
  const TaskId t = tree.add("a\x1b]0;x\x07\nb\xE2\x80\xAE");
  tree.fail(t, "n\x1b[31m");
  TaskTreeView view(tree);
  const vorn::Console console = make_console(80);
  for (const auto& s : view.vorn_render(console, options_at(console, 80))) {
    EXPECT_EQ(s.text.find('\x1b'), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("\xE2\x80\xAE"), std::string::npos) << s.text;
  }
  EXPECT_EQ(draw(view, 80).find("\nb"), std::string::npos);  // the label stays one line
}

TEST(TaskTreeView, Golden) {
  auto clock = std::make_shared<ManualClock>();
  TaskTree tree(std::string("Release"), clock);
  const TaskId build = tree.add("build");
  clock->set(at(1));
  tree.start(build);
  const TaskId compile = tree.add("compile", build);
  tree.start(compile);
  // compile ran from 1 to 2.5 seconds, so its time is fixed at 1.5. link starts at 2.5 and is
  // still running when the tree is drawn.
  clock->set({2, 500'000'000});
  tree.succeed(compile);
  const TaskId link = tree.add("link", build);
  tree.start(link);
  tree.progress(link, 5, 12);
  const TaskId test = tree.add("test");
  tree.add("unit", test);
  tree.skip(tree.add("slow", test), "no time");
  const TaskId publish = tree.add("publish");
  tree.fail(publish, "no credentials");
  // The final time fixes the running durations: 65 - 1 = 64 seconds for build and 65 - 2.5 = 62.5
  // for link.
  clock->set({65, 0});
  TaskTreeView view(tree);
  view.look = Look{SymbolSet::Unicode, false};
  vorn_ext::testing::expect_golden("workflow/task_tree", draw(view, 60));
}

}  // namespace
}  // namespace vorn_ext::workflow::tasks
