// The layout group's registration.
#include "pyvorn_native/ext/layout/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::layout {

// Registers the group's classes and functions on a Python module by running a fixed table of steps
// in order. The first step that fails ends the registration and its error is returned; what
// earlier steps added is not taken back.
py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The lambdas capture nothing, so each converts to a plain Step pointer; one with a capture
  // would not fit the table.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class_later<&constraint_class>(m, "Constraint"); },
      [](PyObject* m) { return py::add_functions(m, allocate_function()); },
      [](PyObject* m) { return renderable::add_renderable_class<&layout_node_renderable>(m, layout_node_class()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&overflowing_renderable, &overflowing_class>(m, "Overflowing"); },
      [](PyObject* m) { return py::add_functions(m, fit_segments_function()); },
      [](PyObject* m) { return py::add_class_later<&region_id_class>(m, "RegionId"); },
      [](PyObject* m) { return py::add_class_later<&live_coordinator_class>(m, "LiveCoordinator"); },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::layout
