// The Python classes TaskTree and TaskTreeView.
#include <fmt/format.h>

#include "pyvorn_native/ext/workflow/classes.h"

namespace pyvorn_native::ext::workflow {

// A `clock=` argument, read (and its type checked) in its place among the
// constructor's arguments.
struct ClockParam {
  // Empty when no clock was given or None was passed; tree_new then falls back to the system
  // clock.
  std::optional<wf::ManualClock> clock;
};

}  // namespace pyvorn_native::ext::workflow

namespace pyvorn_native::py {

// The specialisation has to live in the py namespace and be declared before tree_new is bound
// below, because binding it needs the conversion for ClockParam. That is why the workflow
// namespace is closed here and opened again afterwards.
template <>
struct From<ext::workflow::ClockParam> {
  // Runs while the arguments are converted, before the body of tree_new. With both a wrong clock
  // and a bad symbols name, the clock's type error is therefore the one raised.
  static Result<ext::workflow::ClockParam> convert(Borrowed o) {
    Result<std::optional<vorn_ext::workflow::ManualClock>> c = ext::workflow::clock_arg(o);
    if (!c) return err(std::move(c).error());
    return ext::workflow::ClockParam{std::move(*c)};
  }
};

}  // namespace pyvorn_native::py

namespace pyvorn_native::ext::workflow {

using py::Borrowed;
using py::Ref;
using wf::tasks::TaskId;
using wf::tasks::TaskTree;

namespace {

// The engine renderable of one print: a copy of the tree and the options.
class TreeView final : public vorn::Renderable {
 public:
  // Both values are taken by copy and moved into place, so the view shares no tree structure with
  // the Python object and later add() calls do not show up in it.
  TreeView(TaskTree tree, TreeOptions options) : tree_(std::move(tree)), options_(std::move(options)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // Builds a fresh engine view for the call, exactly as measure() does, so the measured size and
    // the drawn output follow the same options.
    return view().vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return view().measure(console, options);
  }

 private:
  // A policy decides the symbols and the animation.
  wf::tasks::TaskTreeView view() const {
    // A short-lived view that starts from the engine's defaults. The options set below are the
    // ones the Python side can control.
    wf::tasks::TaskTreeView v(tree_);
    v.look = wf::Look{options_.symbols, options_.animate};
    if (const std::optional<AccessibilityPolicy>& p = options_.policy) {
      v.look.symbols = p->status_symbols;
      // One of the three flags is enough to stop the animation: with only reduced_motion set this
      // is !(false || false || true), which is false. The animate option is replaced, not
      // combined, so it counts only when there is no policy.
      v.look.animate = !(p->screen_reader || p->no_animation || p->reduced_motion);
    }
    // These two come from the options in every case; the policy has no say in them.
    v.collapse_finished = options_.collapse_finished;
    v.show_durations = options_.show_durations;
    return v;
  }

  // Tree and options are fixed once constructed, as vorn_render and measure are const, so one
  // renderable can be measured and drawn repeatedly.
  TaskTree tree_;
  TreeOptions options_;
};

// Gatekeeper for ids that come from Python. Ids are positions in the task list, so a tree of three
// tasks accepts 0, 1 and 2, and 3 raises an IndexError. The methods that take an id call this
// before they touch the engine tree, which is then never asked for a task that does not exist.
py::Result<TaskId> task_id(const PyTaskTree& t, std::size_t id) {
  if (id >= t.tree.tasks().size()) return py::err(py::index_error(fmt::format("no task {} in this tree", id)));
  return id;
}

py::Result<PyTaskTree> tree_new(std::optional<std::string> title, ClockParam clock, bool collapse_finished,
                                bool show_durations, std::string_view symbols, bool animate, Borrowed policy) {
  // Checked even when a policy will later override the symbols, so a misspelled name is always
  // reported.
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  py::Result<std::optional<AccessibilityPolicy>> p = policy_arg(policy);
  if (!p) return py::err(std::move(p).error());
  // Held through the base class so that the tree need not know which kind of clock it has. The
  // shared pointer lets copies of the tree, such as those made for views, keep using the same
  // clock.
  std::shared_ptr<const wf::Clock> source;
  if (clock.clock) {
    // Wraps a copy that shares its time with the Python ManualClock, so clock.advance(5) moves the
    // tree's running durations by five seconds.
    source = std::make_shared<wf::ManualClock>(*clock.clock);
  } else {
    source = std::make_shared<wf::SystemClock>();
  }
  return PyTaskTree{TaskTree(std::move(title), std::move(source)),
                    TreeOptions{std::move(*p), collapse_finished, show_durations, animate, *set}};
}

py::Result<std::size_t> tree_add(PyTaskTree& t, std::string label, std::optional<std::size_t> parent) {
  // An unset parent means a top-level task and needs no check. A given one is checked before the
  // label is moved into the tree, so a bad parent adds nothing.
  if (parent) {
    py::Result<TaskId> p = task_id(t, *parent);
    if (!p) return py::err(std::move(p).error());
  }
  return t.tree.add(std::move(label), parent);
}

// The methods that take only a task id.
template <void (TaskTree::*F)(TaskId)>
py::Result<py::Unit> tree_step(PyTaskTree& t, std::size_t task) {
  // The engine method is a template argument, so the methods of this shape share one id check and
  // differ only in the member they call.
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  (t.tree.*F)(*id);
  return py::Unit{};
}

// The methods that take a task id and a text.
template <void (TaskTree::*F)(TaskId, std::string)>
py::Result<py::Unit> tree_step_text(PyTaskTree& t, std::size_t task, std::string text) {
  // The id is checked before the text is moved, so a bad id changes nothing in the tree.
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  (t.tree.*F)(*id, std::move(text));
  return py::Unit{};
}

// Has its own wrapper because the reason is optional, which does not fit the plain string that
// tree_step_text passes on. A missing reason reaches the engine as an empty optional, distinct
// from an empty text.
py::Result<py::Unit> tree_skip(PyTaskTree& t, std::size_t task, std::optional<std::string> reason) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  t.tree.skip(*id, std::move(reason));
  return py::Unit{};
}

py::Result<py::Unit> tree_progress(PyTaskTree& t, std::size_t task, std::uint64_t completed,
                                   std::optional<std::uint64_t> total) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  // An absent total is passed on as an empty optional, not as zero, and the engine decides what
  // that means. The numbers are not compared here, so completed may be larger than total.
  t.tree.progress(*id, completed, total);
  return py::Unit{};
}

py::Result<py::Unit> tree_cancel(PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  t.tree.cancel(*id);
  return py::Unit{};
}

void tree_cancel_all(PyTaskTree& t) { t.tree.cancel_all(); }
std::size_t tree_sync_cancelled(PyTaskTree& t) { return t.tree.sync_cancelled(); }

py::Result<PyCancelToken> tree_token(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  // The token is a copy that shares its flag with the one held by the task, so calling cancel() on
  // it from Python is visible to the tree.
  return PyCancelToken{t.tree.task(*id).token};
}

PyCancelToken tree_root_token(const PyTaskTree& t) { return PyCancelToken{t.tree.root_token()}; }

py::Result<std::string> tree_label(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  // Returned as a string of its own, so the result does not depend on the tree staying unchanged.
  return t.tree.task(*id).label;
}

py::Result<std::optional<std::string>> tree_get_note(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  return t.tree.task(*id).note;
}

py::Result<Ref> tree_get_progress(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  const std::optional<wf::tasks::Progress>& p = t.tree.task(*id).progress;
  // None here means that no progress is recorded for the task. Progress with an unknown total is
  // different and comes out as a tuple: 3 of 10 gives (3, 10), while 3 with no total gives (3,
  // None).
  if (!p) return Ref::none();
  Ref completed = Ref::steal(PyLong_FromUnsignedLongLong(p->completed));
  Ref total = p->total ? Ref::steal(PyLong_FromUnsignedLongLong(*p->total)) : Ref::none();
  // One check covers both conversions: whichever failed left a null Ref and a pending exception,
  // and the other Ref frees its object on return.
  if (!completed || !total) return py::err(py::Error::fetch());
  return py::tuple_of({completed, total});
}

py::Result<std::optional<std::size_t>> tree_parent(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  // An empty optional becomes None, which tells a top-level task apart from a child of task 0.
  return t.tree.task(*id).parent;
}

py::Result<Ref> id_list(const std::vector<TaskId>& ids) {
  // Creates the list at full length with empty slots, so each slot must be filled before the list
  // is handed out. On an early return the list is freed, which copes with slots that are still
  // empty.
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PyObject* n = PyLong_FromSize_t(ids[i]);
    if (!n) return py::err(py::Error::fetch());
    // PyList_SetItem takes over the reference to n, so n is kept as a bare pointer. Holding it in
    // a Ref as well would release it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), n);
  }
  return list;
}

py::Result<Ref> tree_children(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  return id_list(t.tree.task(*id).children);
}

py::Result<Ref> tree_roots(const PyTaskTree& t) { return id_list(t.tree.roots()); }
// The order follows the nesting and not the order of creation, so the ids in the list need not be
// ascending.
py::Result<Ref> tree_tasks(const PyTaskTree& t) { return id_list(t.tree.iter()); }
py::Result<Ref> tree_leaves(const PyTaskTree& t) { return id_list(t.tree.leaves()); }

py::Result<std::string_view> tree_state(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  // Asks the tree instead of reading a field of the task, because a parent's state is worked out
  // from its children.
  return wf::state_name(t.tree.state(*id));
}

std::string_view tree_overall(const PyTaskTree& t) { return wf::state_name(t.tree.overall()); }

std::optional<double> opt_seconds_of(const std::optional<wf::Duration>& d) {
  // Keeps "not started" (None) apart from "started just now" (0.0).
  if (!d) return std::nullopt;
  return seconds_of(*d);
}

py::Result<std::optional<double>> tree_elapsed(const PyTaskTree& t, std::size_t task) {
  py::Result<TaskId> id = task_id(t, task);
  if (!id) return py::err(std::move(id).error());
  return opt_seconds_of(t.tree.elapsed(*id));
}

std::optional<double> tree_total_elapsed(const PyTaskTree& t) { return opt_seconds_of(t.tree.total_elapsed()); }
py::Result<Ref> tree_counts(const PyTaskTree& t) { return counts_dict(t.tree.counts()); }

// Starts from the engine's summary of the tree and then lays the arguments over it. The tree's own
// view options, its policy among them, are not handed over, so symbols or a policy must be passed
// here if the summary should use them.
py::Result<PyCompletionSummary> tree_summary(const PyTaskTree& t, Borrowed next_steps, bool show_all_items,
                                             std::optional<std::string_view> symbols, Borrowed policy) {
  PyCompletionSummary s{wf::summary::CompletionSummary::from_tree(t.tree)};
  if (next_steps && !next_steps.is_none()) {
    py::Result<std::vector<std::string>> steps = common::strings(next_steps);
    if (!steps) return py::err(std::move(steps).error());
    // Appends to the steps the summary already holds, while the CompletionSummary constructor
    // assigns its list outright.
    for (std::string& step : *steps) s.core.next_steps.push_back(std::move(step));
  }
  s.core.show_all_items = show_all_items;
  // Without a symbols argument the look from from_tree stays as it is.
  if (symbols) {
    py::Result<SymbolSet> set = symbol_set(*symbols);
    if (!set) return py::err(std::move(set).error());
    s.core.look.symbols = *set;
  }
  py::Result<std::optional<AccessibilityPolicy>> p = policy_arg(policy);
  if (!p) return py::err(std::move(p).error());
  // Applied last, so a policy beats the symbols argument. Only its symbol set is used; the flags
  // about motion and contrast are not read.
  if (*p) s.core.look.symbols = (*p)->status_symbols;
  return s;
}

py::Result<PyTaskTreeView> tree_view(const PyTaskTree& t, std::optional<bool> collapse_finished,
                                     std::optional<bool> show_durations, std::optional<std::string_view> symbols,
                                     std::optional<bool> animate, Borrowed policy) {
  // Works on a copy, so the overrides hold for this view alone and the tree keeps its settings. An
  // argument left as None keeps the tree's value, which is why False and None differ:
  // animate=False turns the option off, None leaves it alone.
  TreeOptions o = t.options;
  if (collapse_finished) o.collapse_finished = *collapse_finished;
  if (show_durations) o.show_durations = *show_durations;
  if (animate) o.animate = *animate;
  if (symbols) {
    // The name is checked here, but a policy still decides when the view is drawn. On a tree that
    // has a policy, passing symbols alone does not change the markers.
    py::Result<SymbolSet> set = symbol_set(*symbols);
    if (!set) return py::err(std::move(set).error());
    o.symbols = *set;
  }
  // None keeps the tree's policy instead of removing it. A given policy replaces the old one as a
  // whole; the two are not merged.
  if (policy && !policy.is_none()) {
    py::Result<std::optional<AccessibilityPolicy>> p = policy_arg(policy);
    if (!p) return py::err(std::move(p).error());
    o.policy = std::move(*p);
  }
  // Copies the tree, so tasks added or finished later do not appear in this view. The clock is
  // shared with the copy, so the duration of a task that is still running keeps moving.
  return PyTaskTreeView{t.tree, std::move(o)};
}

std::optional<std::string> tree_title(const PyTaskTree& t) { return t.tree.title(); }
bool tree_is_finished(const PyTaskTree& t) { return t.tree.is_finished(); }
// Counts nested tasks as well as top-level ones. The valid ids are therefore 0 up to len(tree) -
// 1.
std::size_t tree_len(const PyTaskTree& t) { return t.tree.tasks().size(); }

std::string tree_repr(const PyTaskTree& t) {
  return fmt::format("<TaskTree {} tasks {}>", t.tree.tasks().size(), wf::state_name(t.tree.overall()));
}

}  // namespace

std::unique_ptr<vorn::Renderable> task_tree_renderable(const PyTaskTree& t) {
  // Takes a snapshot of the tree and its options for one print. To show later changes, a new
  // renderable has to be made.
  return std::make_unique<TreeView>(t.tree, t.options);
}

std::unique_ptr<vorn::Renderable> task_tree_view_renderable(const PyTaskTreeView& v) {
  // Uses the options that tree_view already merged, so a stored view and a direct print of the
  // tree go through the same drawing code.
  return std::make_unique<TreeView>(v.tree, v.options);
}

const py::Class<PyTaskTree>& task_tree_class() {
  // Built once on the first call. The entries for start and succeed reuse tree_step, and those for
  // warn, fail and note reuse tree_step_text, so another engine method with either signature needs
  // just a new entry here. With a length but no truth function of its own, an empty tree is falsy
  // in Python, so test `tree is None` and not `not tree`.
  static const py::Class<PyTaskTree> cls(
      "pyvorn.ext.workflow.TaskTree",
      "`TaskTree(title=None, *, clock=None)`: nested tasks with timing,\naggregate status and cancellation. "
      "`add(label, parent=None)` returns a\ntask id (`int`).",
      {
          py::init<&tree_new>("TaskTree(title=None, *, clock=None, collapse_finished=False, show_durations=True, "
                              "symbols=\"unicode\", animate=True, policy=None)"),
          py::method<&tree_add>("add", "add($self, label, parent=None)",
                                "Add a pending task under `parent` (a task id) or at the top level."),
          py::method<&tree_step<&TaskTree::start>>("start", "start($self, task)", "Mark a task running, started now."),
          py::method<&tree_step<&TaskTree::succeed>>("succeed", "succeed($self, task)", "Mark a task succeeded."),
          py::method<&tree_step_text<&TaskTree::warn>>("warn", "warn($self, task, message)",
                                                       "Finish a task with a warning."),
          py::method<&tree_step_text<&TaskTree::fail>>("fail", "fail($self, task, message)",
                                                       "Mark a task failed with a message."),
          py::method<&tree_skip>("skip", "skip($self, task, reason=None)", "Mark a task skipped."),
          py::method<&tree_step_text<&TaskTree::note>>("note", "note($self, task, note)", "Replace a task's note."),
          py::method<&tree_progress>("progress", "progress($self, task, completed, total=None)",
                                     "Report a task's progress."),
          py::method<&tree_cancel>("cancel", "cancel($self, task)", "Cancel a task (and the tasks under it)."),
          py::method<&tree_cancel_all>("cancel_all", "cancel_all($self)", "Cancel every unfinished task."),
          py::method<&tree_sync_cancelled>("sync_cancelled", "sync_cancelled($self)",
                                           "Mark tasks whose tokens were cancelled; returns how many changed."),
          py::method<&tree_token>("token", "token($self, task)",
                                  "The task's cancel token (cancelled with its parent's)."),
          py::method<&tree_root_token>("root_token", "root_token($self)", "The tree's root cancel token."),
          py::method<&tree_label>("label", "label($self, task)", "A task's label."),
          py::method<&tree_get_note>("get_note", "get_note($self, task)", "A task's note, or None."),
          py::method<&tree_get_progress>("get_progress", "get_progress($self, task)",
                                         "`(completed, total)` of a task, or None before any progress."),
          py::method<&tree_parent>("parent", "parent($self, task)", "The parent's id, or None at the top level."),
          py::method<&tree_children>("children", "children($self, task)", "The ids of a task's children."),
          py::method<&tree_roots>("roots", "roots($self)", "The ids of the top-level tasks."),
          py::method<&tree_tasks>("tasks", "tasks($self)", "Every task, depth first."),
          py::method<&tree_leaves>("leaves", "leaves($self)", "The tasks without children, depth first."),
          py::method<&tree_state>("state", "state($self, task)",
                                  "A task's state (a parent's aggregates its children's)."),
          py::method<&tree_overall>("overall", "overall($self)", "The state of the whole tree."),
          py::method<&tree_elapsed>("elapsed", "elapsed($self, task)",
                                    "Seconds from start to finish (or now), if started."),
          py::method<&tree_total_elapsed>("total_elapsed", "total_elapsed($self)",
                                          "Seconds from the first start to the last finish (or now), if started."),
          py::method<&tree_counts>("counts", "counts($self)", "Leaf tasks per state."),
          py::method<&tree_summary>(
              "summary", "summary($self, *, next_steps=None, show_all_items=False, symbols=None, policy=None)",
              "A `CompletionSummary` of the tree (its title, leaf counts, the\ntasks that did not succeed), with "
              "optional next steps."),
          py::method<&tree_view>(
              "view",
              "view($self, *, collapse_finished=None, show_durations=None, symbols=None, animate=None, policy=None)",
              "The tree as it is now, with view options (defaults: the tree's)."),
          py::getter<&tree_title>("title", "The title, or None."),
          py::getter<&tree_is_finished>("is_finished", "Whether the tree's overall state is finished."),
          py::len<&tree_len>(),
          py::repr<&tree_repr>(),
      });
  return cls;
}

const py::Class<PyTaskTreeView>& task_tree_view_class() {
  // The member list is empty: there is no init entry and nothing to read. Such objects come from
  // tree_view and serve to be printed.
  static const py::Class<PyTaskTreeView> cls(
      "pyvorn.ext.workflow.TaskTreeView",
      "A task tree as it was when `TaskTree.view` took it, with its view\noptions; durations of running tasks "
      "follow the tree's clock.",
      {});
  return cls;
}

}  // namespace pyvorn_native::ext::workflow
