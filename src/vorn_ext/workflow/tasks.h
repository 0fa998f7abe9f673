#pragma once
// vorn_ext::workflow::tasks: a tree of nested tasks with labels, states,
// start and finish times, notes, progress counts and cancel tokens, the
// states of parents derived from their children's, and the view that draws
// the tree as an outline.
//
// Ids are handed out densely from 0 in the order of adding and never reused
// (a child's id is larger than its parent's). Every id given to a tree must be
// one it handed out. No operation fails; nothing derived is cached. Walks use
// explicit stacks, so any depth is safe. The tree has no lock: its owner
// serialises calls; its clock and tokens are safe to touch from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/workflow/cancel.h"
#include "vorn_ext/workflow/workflow.h"

namespace vorn_ext::workflow::tasks {

using cancel::CancelToken;
using TaskId = std::size_t;

struct Progress {
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const Progress&) const = default;
};

struct Task {
  std::string label;
  std::optional<TaskId> parent;
  std::vector<TaskId> children;
  State state = State::Pending;
  // Clock readings.
  std::optional<Duration> started;
  std::optional<Duration> finished;
  std::optional<std::string> note;
  std::optional<Progress> progress;
  CancelToken token;
};

// A task and everything under it.
struct Summary {
  // The earliest start and the latest finish in the subtree.
  std::optional<Duration> started;
  std::optional<Duration> finished;
  State state = State::Pending;
  bool operator==(const Summary&) const = default;
};

// The state of a parent from its own state and its children's (in order):
// its own without children; running when a child runs or some but not all
// are pending; all pending: running when it runs itself, else pending; all
// skipped: skipped; else the worst child state other than skipped, made
// warning at best when the own state is warning.
State aggregate(State own, const std::vector<State>& children);

// The elapsed time of a summary: none without a start; from the start to
// `now` while its state is unfinished or it has no finish, else to the
// finish; zero when the end lies before the start.
std::optional<Duration> elapsed_of(const Summary& summary, Duration now);

class TaskTree {
 public:
  // An empty tree on a fresh root token.
  TaskTree(std::optional<std::string> title, std::shared_ptr<const Clock> clock);

  // A pending task under `parent` (top-level without); its token is a child
  // of the parent's token (of the root token at the top).
  TaskId add(std::string label, std::optional<TaskId> parent = std::nullopt);
  // Running, started now, finish cleared, in any state.
  void start(TaskId id);
  void succeed(TaskId id);
  void warn(TaskId id, std::string message);
  void fail(TaskId id, std::string message);
  void skip(TaskId id, std::optional<std::string> reason = std::nullopt);
  // The given state; skipped gets a finish only when started, any other a
  // start when it has none and a finish now. A given note replaces the old.
  void finish(TaskId id, State state, std::optional<std::string> note);
  void note(TaskId id, std::string text);
  void progress(TaskId id, std::uint64_t completed, std::optional<std::uint64_t> total);
  // Cancels the task's token, then sync_cancelled.
  std::size_t cancel(TaskId id);
  // Cancels the root token, then sync_cancelled.
  std::size_t cancel_all();
  // Marks cancelled every task whose derived state is unfinished and whose
  // token reports cancelled (finish now when it had started); the number
  // marked.
  std::size_t sync_cancelled();

  State state(TaskId id) const { return subtree_summary(id).state; }
  Summary subtree_summary(TaskId id) const;
  // One summary per task, in id order.
  std::vector<Summary> summary() const;
  // Pending without top-level tasks, else the aggregate of the top-level
  // states with pending as the own state.
  State overall() const;
  bool is_finished() const;
  // From the subtree's earliest start to its latest finish (to now while it
  // is unfinished or has no finish); none without a start; never negative.
  std::optional<Duration> elapsed(TaskId id) const;
  std::optional<Duration> total_elapsed() const;
  // Leaf tasks per state, only states that occur.
  std::map<State, std::size_t> counts() const;
  // Every id depth first, parents before children, in the order of adding.
  std::vector<TaskId> iter() const;
  std::vector<TaskId> leaves() const;

  const std::vector<Task>& tasks() const { return tasks_; }
  const Task& task(TaskId id) const { return tasks_[id]; }
  const std::vector<TaskId>& roots() const { return roots_; }
  const std::optional<std::string>& title() const { return title_; }
  void set_title(std::optional<std::string> title) { title_ = std::move(title); }
  const Clock& clock() const { return *clock_; }
  const std::shared_ptr<const Clock>& shared_clock() const { return clock_; }
  const CancelToken& root_token() const { return root_token_; }
  // The label of `id` and its ancestors, outermost first, joined by " / ".
  std::string path(TaskId id) const;

 private:
  // The task's summary from its children's, which `done` gives.
  Summary summarise(TaskId id, const std::function<const Summary&(TaskId)>& done) const;

  std::vector<Task> tasks_;
  std::vector<TaskId> roots_;
  std::optional<std::string> title_;
  std::shared_ptr<const Clock> clock_;
  CancelToken root_token_;
};

// Draws a tree: an optional title, then one line per task with guides,
// marker, label, progress, hidden count, elapsed time and note. Each task
// line is one line, cut with an ellipsis at the width.
struct TaskTreeView final : public vorn::Renderable {
  explicit TaskTreeView(const TaskTree& tree) : tree(&tree) {}

  const TaskTree* tree;
  Look look;
  // Hide what is under a task whose whole subtree succeeded or was skipped.
  bool collapse_finished = false;
  bool show_durations = true;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// The progress text: the completed count without a total (or with 0), else
// "{completed}/{total} ({percent}%)", the percentage rounded half to even.
std::string progress_text(const Progress& progress);

}  // namespace vorn_ext::workflow::tasks
