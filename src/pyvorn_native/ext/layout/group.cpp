// The layout group's registration.
#include "pyvorn_native/ext/layout/classes.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::ext::layout {

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class(m, constraint_class()); },
      [](PyObject* m) { return py::add_functions(m, allocate_function()); },
      [](PyObject* m) { return renderable::add_renderable_class<&layout_node_renderable>(m, layout_node_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&overflowing_renderable>(m, overflowing_class()); },
      [](PyObject* m) { return py::add_functions(m, fit_segments_function()); },
      [](PyObject* m) { return py::add_class(m, region_id_class()); },
      [](PyObject* m) { return py::add_class(m, live_coordinator_class()); },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::layout
