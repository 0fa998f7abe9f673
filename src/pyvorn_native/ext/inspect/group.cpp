// The inspect group: source views, hex dumps, Unicode views, environment and
// PATH views and records, in their fixed order.
#include "pyvorn_native/ext/inspect/inspect.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::ext::inspect {

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return renderable::add_renderable_class<&source_view_renderable>(m, source_view_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&hex_view_renderable>(m, hex_view_class()); },
      [](PyObject* m) { return py::add_functions(m, hex_functions()); },
      [](PyObject* m) {
        py::Result<py::Ref> n = py::checked(PyLong_FromLong(4096));
        if (!n) return py::Result<py::Unit>(py::err(std::move(n).error()));
        return py::add(m, "MAX_BYTES_PER_LINE", std::move(*n));
      },
      [](PyObject* m) { return py::add_class(m, grapheme_cluster_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&unicode_view_renderable>(m, unicode_view_class()); },
      [](PyObject* m) { return py::add_functions(m, unicode_functions()); },
      [](PyObject* m) { return renderable::add_renderable_class<&env_view_renderable>(m, env_view_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&path_view_renderable>(m, path_view_class()); },
      [](PyObject* m) { return py::add_functions(m, env_functions()); },
      [](PyObject* m) {
        py::Result<py::Ref> s = py::new_str(":");
        if (!s) return py::Result<py::Unit>(py::err(std::move(s).error()));
        return py::add(m, "OS_PATH_SEPARATOR", std::move(*s));
      },
      [](PyObject* m) { return py::add_class(m, record_field_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&record_renderable>(m, record_class()); },
      [](PyObject* m) {
        return renderable::add_renderable_class<&records_table_renderable>(m, records_table_class());
      },
      [](PyObject* m) { return py::add_functions(m, record_functions()); },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::inspect
