// The native values of the workflow group's Python classes (reported under
// "pyvorn.ext.workflow", CancelToken under "pyvorn.ext.cancel") and the
// argument readers they share. Other groups that take a `cancel=` or
// `clock=` argument read it with `cancel_arg` and `clock_arg`.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/py/py.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/workflow/cancel.h"
#include "vorn_ext/workflow/command.h"
#include "vorn_ext/workflow/summary.h"
#include "vorn_ext/workflow/tasks.h"
#include "vorn_ext/workflow/workflow.h"

namespace pyvorn_native::ext::workflow {

namespace wf = vorn_ext::workflow;
using vorn_ext::a11y::policy::AccessibilityPolicy;
using wf::State;
using wf::SymbolSet;

struct PyCancelToken {
  wf::cancel::CancelToken core;
};
struct PyManualClock {
  wf::ManualClock core;
};
struct PyCommandRecord {
  wf::command::CommandRecord core;
};
// What a CommandView prints: copies taken when the view was made.
struct PyCommandView {
  wf::command::CommandRecord record;
  std::optional<std::size_t> tail;
  std::vector<std::string> help;
  std::optional<AccessibilityPolicy> policy;
  bool full_on_failure = true;
  bool show_cwd = true;
  bool show_diagnostic = true;
  bool animate = true;
  SymbolSet symbols = SymbolSet::Unicode;
};

// The view options of a task tree print.
struct TreeOptions {
  std::optional<AccessibilityPolicy> policy;
  bool collapse_finished = false;
  bool show_durations = true;
  bool animate = true;
  SymbolSet symbols = SymbolSet::Unicode;
};
// A task tree with the default options of its prints and views.
struct PyTaskTree {
  wf::tasks::TaskTree tree;
  TreeOptions options;
};
// A frozen view: a copy of the tree (clock and tokens shared with it) and the
// view's options. Never changed once made, so prints read it without a lock.
struct PyTaskTreeView {
  wf::tasks::TaskTree tree;
  TreeOptions options;
};
struct PySummaryItem {
  wf::summary::SummaryItem core;
};
struct PyCompletionSummary {
  wf::summary::CompletionSummary core;
};

const py::Class<PyCancelToken>& cancel_token_class();
const py::Class<PyManualClock>& manual_clock_class();
const py::Class<PyCommandRecord>& command_record_class();
const py::Class<PyCommandView>& command_view_class();
const py::Class<PyTaskTree>& task_tree_class();
const py::Class<PyTaskTreeView>& task_tree_view_class();
const py::Class<PySummaryItem>& summary_item_class();
const py::Class<PyCompletionSummary>& completion_summary_class();

// state_marker and state_label, in that order.
const py::Functions& state_functions();
// run_command.
const py::Functions& run_functions();

// The renderables printed for the classes: copies of their engine values.
std::unique_ptr<vorn::Renderable> command_record_renderable(const PyCommandRecord& r);
std::unique_ptr<vorn::Renderable> command_view_renderable(const PyCommandView& v);
std::unique_ptr<vorn::Renderable> task_tree_renderable(const PyTaskTree& t);
std::unique_ptr<vorn::Renderable> task_tree_view_renderable(const PyTaskTreeView& v);
std::unique_ptr<vorn::Renderable> completion_summary_renderable(const PyCompletionSummary& s);

// ---- argument readers

// Names matched after ASCII lower-casing and reading "-" as "_"; an unknown
// name raises ValueError "invalid {word} {quoted}; expected {names}".
py::Result<State> state_arg(std::string_view name);
py::Result<wf::command::Stream> stream_arg(std::string_view name);
py::Result<SymbolSet> symbol_set(std::string_view name);
// None or absent: no policy; an AccessibilityPolicy of the terminal group:
// its values; anything else TypeError "'{}' object is not an instance of
// 'AccessibilityPolicy'".
py::Result<std::optional<AccessibilityPolicy>> policy_arg(py::Borrowed obj);
// None or absent: no token; a CancelToken: a clone sharing its flag; else
// TypeError naming CancelToken.
py::Result<std::optional<wf::cancel::CancelToken>> cancel_arg(py::Borrowed obj);
// None or absent: no clock; a ManualClock: a copy sharing its time; else
// TypeError naming ManualClock.
py::Result<std::optional<wf::ManualClock>> clock_arg(py::Borrowed obj);
// A command status: an exit code, "running", "cancelled", ("signal", n),
// ("failed_to_start", reason) or ("exited", n).
py::Result<wf::command::CommandStatus> command_status(py::Borrowed obj);

// ---- results

// A dict from state name to count, keys in the alphabetical order of the names.
py::Result<py::Ref> counts_dict(const std::map<State, std::size_t>& counts);
// Whole seconds plus nanoseconds over 10^9.
double seconds_of(wf::Duration d);
inline wf::Duration engine_duration(common::Duration d) { return {d.seconds, d.nanos}; }

// A snapshot of a record as a new Python CommandRecord.
py::Result<py::Ref> new_record(wf::command::CommandRecord record);

}  // namespace pyvorn_native::ext::workflow
