// Scaling of the workflow engine: a command printing 1,000, 10,000 and
// 100,000 lines run through CommandRunner with no callback, with a callback
// that only counts, and with one that copies the whole record on every call
// (as a snapshot for Python does); the command view drawing every line of
// such a record, ordinary and with escape sequences and controls in every
// line; a task tree view and a completion summary of as many tasks; a list of
// as many transfers and a stack of as many toasts, names and messages with
// controls in them. The
// growth per 10x is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build workflow_bench
//   build/workflow_bench
//
// Own main: the best of three runs (one for the runner) in process CPU time
// (this process only, not the child) beside wall time.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn/console.h"
#include "vorn_ext/notify.h"
#include "vorn_ext/transfer.h"
#include "vorn_ext/workflow/command.h"
#include "vorn_ext/workflow/summary.h"
#include "vorn_ext/workflow/tasks.h"

namespace {

namespace wf = vorn_ext::workflow;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

void row(const char* what, std::size_t n, const Timing& t, double& last_cpu) {
  std::printf("  %-28s %7zu  cpu %9.2f ms  wall %9.2f ms", what, n, t.cpu * 1e3, t.wall * 1e3);
  if (last_cpu > 0) std::printf("  growth x%.2f", t.cpu / last_cpu);
  std::printf("\n");
  last_cpu = t.cpu;
}

wf::command::CommandRecord make_record(std::size_t lines, bool hostile) {
  wf::command::CommandRecord r("make", {"-j8", "all"});
  r.status = wf::command::CommandStatus::exited(2);
  r.duration = {12, 0};
  const std::string c = hostile ? "\x1b]8;;x\x07\x1b[2J\x9b\xe2\x80\xae\x1b[31m" : "";
  for (std::size_t i = 0; i < lines; ++i) {
    r.lines.push_back({"src/module" + std::to_string(i) + ".c:12: warning: unused variable" + c,
                       i % 3 ? wf::command::Stream::Stdout : wf::command::Stream::Stderr});
  }
  return r;
}

}  // namespace

int main() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  b.is_terminal = false;
  const vorn::Console console = b.build();
  const vorn::ConsoleOptions options = console.options();

  std::printf("command runner (seq N; tick 100 ms):\n");
  for (int mode = 0; mode < 3; ++mode) {
    const char* names[] = {"no callback", "callback counting", "callback copying the record"};
    double last = 0;
    for (std::size_t n : {1000, 10000, 100000}) {
      std::size_t calls = 0, copied = 0;
      wf::command::CommandRunner runner;
      if (mode == 1) runner.on_update([&](const wf::command::CommandRecord&) { ++calls; });
      if (mode == 2) {
        runner.on_update([&](const wf::command::CommandRecord& r) {
          const wf::command::CommandRecord copy = r;
          copied += copy.lines.size();
          ++calls;
        });
      }
      wf::command::Command command{"seq", {std::to_string(n)}, std::nullopt, std::nullopt};
      std::size_t got = 0;
      const Timing t = best_of(1, [&] { got = runner.run(command).lines.size(); });
      if (got != n) std::printf("  (captured %zu of %zu lines)\n", got, n);
      row(names[mode], n, t, last);
    }
  }

  for (bool hostile : {false, true}) {
    std::printf("command view, every line shown (%s):\n", hostile ? "controls in every line" : "ordinary lines");
    double last = 0;
    for (std::size_t n : {1000, 10000, 100000}) {
      const wf::command::CommandRecord r = make_record(n, hostile);
      wf::command::CommandView view(r);
      const Timing t = best_of(3, [&] { (void)console.segments_to_string(view.vorn_render(console, options)); });
      row("lines", n, t, last);
    }
  }

  std::printf("task tree view and completion summary:\n");
  double last_tree = 0, last_summary = 0;
  for (std::size_t n : {1000, 10000, 100000}) {
    auto clock = std::make_shared<wf::ManualClock>();
    wf::tasks::TaskTree tree(std::string("Build"), clock);
    for (std::size_t i = 0; i < n; ++i) {
      const std::optional<wf::tasks::TaskId> parent =
          i == 0 ? std::nullopt : std::optional<wf::tasks::TaskId>((i - 1) / 4);
      const wf::tasks::TaskId id = tree.add("task " + std::to_string(i), parent);
      clock->advance({0, 1'000'000});
      if (i % 3 == 0) tree.start(id);
      if (i % 5 == 0) tree.fail(id, "broke");
      if (i % 7 == 0) tree.progress(id, i, n);
    }
    wf::tasks::TaskTreeView view(tree);
    const Timing t = best_of(3, [&] { (void)console.segments_to_string(view.vorn_render(console, options)); });
    row("tree tasks", n, t, last_tree);
    const Timing s = best_of(3, [&] {
      const wf::summary::CompletionSummary summary = wf::summary::CompletionSummary::from_tree(tree);
      (void)console.segments_to_string(summary.vorn_render(console, options));
    });
    row("summary of the tree", n, s, last_summary);
  }

  std::printf("transfer rows and toasts (controls in every name and message):\n");
  double last_transfers = 0, last_toasts = 0;
  const std::string c = "\x1b]8;;x\x07\x1b[2J\x9b\xe2\x80\xae";
  for (std::size_t n : {1000, 10000, 100000}) {
    vorn_ext::transfer::Transfers list;
    list.summary = true;
    vorn_ext::notify::Notifications stack;
    stack.max_visible(n);
    for (std::size_t i = 0; i < n; ++i) {
      vorn_ext::transfer::Transfer t("file" + std::to_string(i) + c + ".bin", 1'000'000 + i);
      t.advance(i * 10, {0, 0});
      t.advance(i * 1000, {1, 0});
      if (i % 4 == 1) t.fail("timeout" + c);
      list.push(std::move(t));
      vorn_ext::notify::Notification toast(vorn_ext::notify::Status::Ok, "saved " + std::to_string(i) + c);
      toast.title = "t" + c;
      if (i % 10 == 0) toast.toast = vorn_ext::notify::Toast::Panel;
      stack.push(std::move(toast), {0, 0});
    }
    const Timing t = best_of(3, [&] { (void)console.segments_to_string(list.vorn_render(console, options)); });
    row("transfers", n, t, last_transfers);
    const Timing s = best_of(3, [&] { (void)console.segments_to_string(stack.vorn_render(console, options)); });
    row("toasts", n, s, last_toasts);
  }
  return 0;
}
