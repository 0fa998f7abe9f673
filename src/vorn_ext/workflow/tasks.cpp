#include "vorn_ext/workflow/tasks.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::workflow::tasks {

namespace {

bool unfinished(State s) { return s == State::Running || s == State::Pending; }

bool earlier(Duration a, Duration b) { return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos); }

// a - b, or zero when b lies after a.
Duration minus(Duration a, Duration b) {
  if (earlier(a, b)) return {};
  if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
  return {a.seconds - b.seconds - 1, a.nanos + 1'000'000'000 - b.nanos};
}

void take_min(std::optional<Duration>& into, const std::optional<Duration>& d) {
  if (d && (!into || earlier(*d, *into))) into = d;
}

void take_max(std::optional<Duration>& into, const std::optional<Duration>& d) {
  if (d && (!into || earlier(*into, *d))) into = d;
}

void append_styled(vorn::Text& text, std::string_view part, const vorn::Style& style) {
  if (style.is_null()) {
    text.append(part);
  } else {
    text.append(part, vorn::StyleType(style));
  }
}

}  // namespace

std::optional<Duration> elapsed_of(const Summary& s, Duration now) {
  if (!s.started) return std::nullopt;
  const Duration end = (unfinished(s.state) || !s.finished) ? now : *s.finished;
  return minus(end, *s.started);
}

State aggregate(State own, const std::vector<State>& children) {
  if (children.empty()) return own;
  std::size_t pending = 0, skipped = 0;
  bool running = false;
  for (State s : children) {
    running = running || s == State::Running;
    pending += s == State::Pending;
    skipped += s == State::Skipped;
  }
  if (running) return State::Running;
  if (pending > 0 && pending < children.size()) return State::Running;
  if (pending == children.size()) return own == State::Running ? State::Running : State::Pending;
  if (skipped == children.size()) return State::Skipped;
  State worst = State::Succeeded;
  for (State s : children) {
    if (s != State::Skipped && s < worst) worst = s;
  }
  if (own == State::Warning) worst = std::min(worst, State::Warning);
  return worst;
}

TaskTree::TaskTree(std::optional<std::string> title, std::shared_ptr<const Clock> clock)
    : title_(std::move(title)), clock_(std::move(clock)) {}

TaskId TaskTree::add(std::string label, std::optional<TaskId> parent) {
  const TaskId id = tasks_.size();
  Task task;
  task.label = std::move(label);
  task.parent = parent;
  task.token = parent ? tasks_[*parent].token.child() : root_token_.child();
  tasks_.push_back(std::move(task));
  if (parent) {
    tasks_[*parent].children.push_back(id);
  } else {
    roots_.push_back(id);
  }
  return id;
}

void TaskTree::start(TaskId id) {
  Task& t = tasks_[id];
  t.state = State::Running;
  t.started = clock_->now();
  t.finished.reset();
}

void TaskTree::succeed(TaskId id) { finish(id, State::Succeeded, std::nullopt); }
void TaskTree::warn(TaskId id, std::string message) { finish(id, State::Warning, std::move(message)); }
void TaskTree::fail(TaskId id, std::string message) { finish(id, State::Failed, std::move(message)); }
void TaskTree::skip(TaskId id, std::optional<std::string> reason) { finish(id, State::Skipped, std::move(reason)); }

void TaskTree::finish(TaskId id, State state, std::optional<std::string> note) {
  const Duration now = clock_->now();
  Task& t = tasks_[id];
  t.state = state;
  if (state == State::Skipped) {
    if (t.started) t.finished = now;
  } else {
    if (!t.started) t.started = now;
    t.finished = now;
  }
  if (note) t.note = std::move(note);
}

void TaskTree::note(TaskId id, std::string text) { tasks_[id].note = std::move(text); }

void TaskTree::progress(TaskId id, std::uint64_t completed, std::optional<std::uint64_t> total) {
  tasks_[id].progress = Progress{completed, total};
}

std::size_t TaskTree::cancel(TaskId id) {
  tasks_[id].token.cancel();
  return sync_cancelled();
}

std::size_t TaskTree::cancel_all() {
  root_token_.cancel();
  return sync_cancelled();
}

std::size_t TaskTree::sync_cancelled() {
  const Duration now = clock_->now();
  const std::vector<Summary> all = summary();
  // A task's token is a child of its parent's (of the root token at the
  // top), and a parent's id is smaller: one pass in id order tells every
  // token's state without walking each chain of ancestors.
  std::vector<bool> cancelled(tasks_.size());
  const bool root_cancelled = root_token_.is_cancelled();
  std::size_t marked = 0;
  for (TaskId id = 0; id < tasks_.size(); ++id) {
    Task& t = tasks_[id];
    cancelled[id] = t.token.is_cancelled_itself() || (t.parent ? cancelled[*t.parent] : root_cancelled);
    if (!unfinished(all[id].state) || !cancelled[id]) continue;
    t.state = State::Cancelled;
    if (t.started) t.finished = now;
    ++marked;
  }
  return marked;
}

Summary TaskTree::summarise(TaskId id, const std::function<const Summary&(TaskId)>& done) const {
  const Task& t = tasks_[id];
  Summary s{t.started, t.finished, t.state};
  if (t.children.empty()) return s;
  std::vector<State> states;
  states.reserve(t.children.size());
  for (TaskId c : t.children) {
    const Summary& child = done(c);
    take_min(s.started, child.started);
    take_max(s.finished, child.finished);
    states.push_back(child.state);
  }
  if (t.state != State::Failed && t.state != State::Cancelled) s.state = aggregate(t.state, states);
  return s;
}

Summary TaskTree::subtree_summary(TaskId id) const {
  if (tasks_[id].children.empty()) return summarise(id, {});
  // The subtree in preorder, then summarised from its end so that children
  // come before their parents; only the subtree is touched.
  std::vector<TaskId> order;
  std::vector<TaskId> stack{id};
  while (!stack.empty()) {
    const TaskId at = stack.back();
    stack.pop_back();
    order.push_back(at);
    const auto& children = tasks_[at].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  std::unordered_map<TaskId, Summary> done;
  done.reserve(order.size());
  const std::function<const Summary&(TaskId)> lookup = [&](TaskId c) -> const Summary& { return done.at(c); };
  for (auto it = order.rbegin(); it != order.rend(); ++it) done.emplace(*it, summarise(*it, lookup));
  return done.at(id);
}

std::vector<Summary> TaskTree::summary() const {
  std::vector<Summary> done(tasks_.size());
  const std::function<const Summary&(TaskId)> lookup = [&](TaskId c) -> const Summary& { return done[c]; };
  for (TaskId id = tasks_.size(); id-- > 0;) done[id] = summarise(id, lookup);
  return done;
}

State TaskTree::overall() const {
  if (roots_.empty()) return State::Pending;
  const std::vector<Summary> all = summary();
  std::vector<State> states;
  for (TaskId r : roots_) states.push_back(all[r].state);
  return aggregate(State::Pending, states);
}

bool TaskTree::is_finished() const { return !unfinished(overall()); }

std::optional<Duration> TaskTree::elapsed(TaskId id) const {
  const Summary s = subtree_summary(id);
  if (!s.started) return std::nullopt;
  return elapsed_of(s, clock_->now());
}

std::optional<Duration> TaskTree::total_elapsed() const {
  const std::vector<Summary> all = summary();
  std::optional<Duration> start, end;
  for (TaskId r : roots_) {
    take_min(start, all[r].started);
    take_max(end, all[r].finished);
  }
  if (!start) return std::nullopt;
  if (unfinished(overall()) || !end) end = clock_->now();
  return minus(*end, *start);
}

std::map<State, std::size_t> TaskTree::counts() const {
  std::map<State, std::size_t> out;
  for (TaskId id : iter()) {
    if (tasks_[id].children.empty()) ++out[tasks_[id].state];
  }
  return out;
}

std::vector<TaskId> TaskTree::iter() const {
  std::vector<TaskId> out;
  out.reserve(tasks_.size());
  std::vector<TaskId> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    const TaskId at = stack.back();
    stack.pop_back();
    out.push_back(at);
    const auto& children = tasks_[at].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

std::vector<TaskId> TaskTree::leaves() const {
  std::vector<TaskId> out;
  for (TaskId id : iter()) {
    if (tasks_[id].children.empty()) out.push_back(id);
  }
  return out;
}

std::string TaskTree::path(TaskId id) const {
  std::vector<const std::string*> labels;
  for (std::optional<TaskId> at = id; at; at = tasks_[*at].parent) labels.push_back(&tasks_[*at].label);
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (!out.empty() || it != labels.rbegin()) out += " / ";
    out += **it;
  }
  return out;
}

std::string progress_text(const Progress& progress) {
  if (!progress.total || *progress.total == 0) return fmt::format("{}", progress.completed);
  const double ratio = static_cast<double>(progress.completed) / static_cast<double>(*progress.total);
  return fmt::format("{}/{} ({})", progress.completed, *progress.total, format::percent(0, ratio));
}

std::vector<vorn::Segment> TaskTreeView::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  const Look drawn = drawn_look(look, options);
  const bool unicode = drawn.symbols == SymbolSet::Unicode;
  const std::string_view branch = unicode ? "\u251C\u2500\u2500 " : "+-- ";
  const std::string_view last = unicode ? "\u2514\u2500\u2500 " : "`-- ";
  const std::string_view vertical = unicode ? "\u2502   " : "|   ";
  const std::string_view blank = "    ";

  const std::vector<Task>& all = tree->tasks();
  const std::vector<Summary> summaries = tree->summary();
  std::vector<bool> settled(all.size());
  std::vector<std::size_t> sizes(all.size());
  for (TaskId id = all.size(); id-- > 0;) {
    const State s = summaries[id].state;
    bool ok = s == State::Succeeded || s == State::Skipped;
    std::size_t size = 1;
    for (TaskId c : all[id].children) {
      ok = ok && settled[c];
      size += sizes[c];
    }
    settled[id] = ok;
    sizes[id] = size;
  }

  const vorn::Style guide = style(console, "workflow.guide");
  const vorn::Style label_style = style(console, "workflow.task.label");
  const vorn::Style running_style = style(console, "workflow.task.running");
  const vorn::Style progress_style = style(console, "workflow.task.progress");
  const vorn::Style hidden_style = style(console, "workflow.hidden");
  const vorn::Style duration_style = style(console, "workflow.duration");
  const vorn::Style note_style = style(console, "workflow.task.note");
  std::array<vorn::Style, STATES.size()> status_styles;
  for (State state : STATES) status_styles[static_cast<std::size_t>(state)] = style(console, status_style(state));
  const Duration now = tree->clock().now();
  // Task lines never wrap, so lines past the options' height are never shown.
  const std::size_t most = options.height.value_or(SIZE_MAX);
  const std::size_t max_width = options.max_width;

  std::vector<vorn::Text> lines;
  struct Entry {
    std::string prefix;
    TaskId task;
    std::string connector;
  };
  const auto walk = [&](Entry first) {
    std::vector<Entry> stack;
    stack.push_back(std::move(first));
    while (!stack.empty() && lines.size() < most) {
      Entry e = std::move(stack.back());
      stack.pop_back();
      const Task& t = all[e.task];
      const Summary& s = summaries[e.task];
      const std::optional<Duration> elapsed = elapsed_of(s, now);
      vorn::Text line;
      if (!e.connector.empty()) append_styled(line, e.connector, guide);
      append_styled(line, drawn.marker(s.state, elapsed.value_or(Duration{})),
                    status_styles[static_cast<std::size_t>(s.state)]);
      line.append(" ");
      append_styled(line, inert_line(t.label),
                    s.state == State::Running ? running_style : label_style);
      if (t.progress && s.state != State::Succeeded && s.state != State::Skipped) {
        line.append("  ");
        append_styled(line, progress_text(*t.progress), progress_style);
      }
      const bool collapsed = collapse_finished && !t.children.empty() && settled[e.task];
      if (collapsed) {
        const std::size_t under = sizes[e.task] - 1;
        append_styled(line, fmt::format(" (+{} {})", under, under == 1 ? "task" : "tasks"), hidden_style);
      }
      if (show_durations && elapsed) {
        line.append("  ");
        append_styled(line, format::duration_with(*elapsed, !unicode), duration_style);
      }
      if (t.note) {
        line.append("  ");
        append_styled(line, inert_line(*t.note), note_style);
      }
      line.set_no_wrap(true);
      line.set_overflow(vorn::Overflow::Ellipsis);
      lines.push_back(std::move(line));
      if (collapsed) continue;
      const bool stop_indent = vorn::utf8::char_count(e.prefix) > max_width;
      const std::size_t n = t.children.size();
      for (std::size_t k = n; k-- > 0;) {
        const bool is_last = k + 1 == n;
        Entry child;
        child.task = t.children[k];
        if (stop_indent) {
          child.prefix = e.prefix;
          child.connector = e.prefix;
        } else {
          child.connector = e.prefix + std::string(is_last ? last : branch);
          child.prefix = e.prefix + std::string(is_last ? blank : vertical);
        }
        stack.push_back(std::move(child));
      }
    }
  };

  const std::vector<TaskId>& roots = tree->roots();
  if (tree->title()) {
    // The title may run over several lines; each is made inert.
    vorn::Text title(sanitize::sanitize_terminal_and_bidi_controls(vorn::text::strip_control_codes(*tree->title())));
    const vorn::Style title_style = style(console, "workflow.summary.title");
    if (!title_style.is_null()) title.set_base_style(vorn::StyleType(title_style));
    lines.push_back(std::move(title));
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const bool is_last = i + 1 == roots.size();
      walk({std::string(is_last ? blank : vertical), roots[i], std::string(is_last ? last : branch)});
    }
  } else {
    for (TaskId r : roots) walk({std::string(), r, std::string()});
  }
  return render_texts(console, options, lines);
}

}  // namespace vorn_ext::workflow::tasks
