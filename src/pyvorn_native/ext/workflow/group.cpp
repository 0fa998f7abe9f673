/*
 * Builds the workflow group's part of the native module by running a fixed table of registration
 * steps against one module object. Each step is a small function that adds either a table of
 * functions, one class or one constant, and hands back a result instead of throwing. The constants
 * are made on the spot from the engine's own tables, so Python receives fresh objects. The loop in
 * register_ passes the first error straight to its caller.
 */
#include "pyvorn_native/ext/workflow/group.h"

#include "pyvorn_native/ext/workflow/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::workflow {

namespace {

// The seven state names, worst first.
py::Result<py::Ref> workflow_states() {
  std::vector<std::string_view> names;
  for (State s : wf::STATES) names.push_back(wf::state_name(s));
  return py::new_str_list(names);
}

// The 23 (style name, definition) pairs.
py::Result<py::Ref> workflow_styles() {
  // Starts empty and grows by one pair per style. An early return drops the Ref and with it the
  // half-built list.
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, definition] : wf::WORKFLOW_STYLES) {
    py::Result<py::Ref> n = py::new_str(name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(definition);
    if (!d) return d;
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    // PyList_Append takes its own reference, so pair still releases its own at the end of the
    // pass.
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// F is a template argument, so the value is built when the step runs, not when the table is made.
template <py::Result<py::Ref> (*F)()>
py::Result<py::Unit> add_constant(PyObject* module, const char* name) {
  py::Result<py::Ref> v = F();
  if (!v) return py::err(std::move(v).error());
  return py::add(module, name, std::move(*v));
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using renderable::add_renderable_class;
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_functions(m, state_functions()); },
      [](PyObject* m) { return py::add_class_later<&cancel_token_class>(m, "CancelToken"); },
      [](PyObject* m) { return py::add_class_later<&manual_clock_class>(m, "ManualClock"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&task_tree_renderable, &task_tree_class>(m, "TaskTree"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&task_tree_view_renderable, &task_tree_view_class>(m, "TaskTreeView"); },
      [](PyObject* m) { return py::add_class_later<&summary_item_class>(m, "SummaryItem"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&completion_summary_renderable, &completion_summary_class>(m, "CompletionSummary"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&command_record_renderable, &command_record_class>(m, "CommandRecord"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&command_view_renderable, &command_view_class>(m, "CommandView"); },
      [](PyObject* m) { return py::add_functions(m, run_functions()); },
      [](PyObject* m) { return add_constant<&workflow_states>(m, "WORKFLOW_STATES"); },
      [](PyObject* m) { return add_constant<&workflow_styles>(m, "WORKFLOW_STYLES"); },
  };
  // Nothing is rolled back: if the third step fails, the names from the first two stay on the
  // module.
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::workflow
