// The inspect group: source views, hex dumps, Unicode views, environment and
// PATH views and records, in their fixed order.
#include "pyvorn_native/ext/inspect/inspect.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::inspect {

// Runs the steps in table order and stops at the first failure. Names added by earlier steps are
// not removed again, so the caller has to treat the module as incomplete after an error.
py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Lambdas without captures convert to plain function pointers, which is what lets the table be
  // constexpr. A step therefore gets the module as its parameter and cannot capture it.
  static constexpr Step steps[] = {
      [](PyObject* m) { return renderable::add_renderable_class_later<&source_view_renderable, &source_view_class>(m, "SourceView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&hex_view_renderable, &hex_view_class>(m, "HexView"); },
      [](PyObject* m) { return py::add_functions(m, hex_functions()); },
      [](PyObject* m) {
        py::Result<py::Ref> n = py::checked(PyLong_FromLong(4096));
        // The lambda has no declared return type, so its returns must deduce to the same one.
        // Wrapping the error in Result<Unit> makes it match what py::add gives.
        if (!n) return py::Result<py::Unit>(py::err(std::move(n).error()));
        return py::add(m, "MAX_BYTES_PER_LINE", std::move(*n));
      },
      [](PyObject* m) { return py::add_class_later<&grapheme_cluster_class>(m, "GraphemeCluster"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&unicode_view_renderable, &unicode_view_class>(m, "UnicodeView"); },
      [](PyObject* m) { return py::add_functions(m, unicode_functions()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&env_view_renderable, &env_view_class>(m, "EnvView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&path_view_renderable, &path_view_class>(m, "PathView"); },
      [](PyObject* m) { return py::add_functions(m, env_functions()); },
      [](PyObject* m) {
        // The same character as OS_SEPARATOR in env.cpp, so passing this constant as `separator`
        // equals leaving it out.
        py::Result<py::Ref> s = py::new_str(":");
        if (!s) return py::Result<py::Unit>(py::err(std::move(s).error()));
        return py::add(m, "OS_PATH_SEPARATOR", std::move(*s));
      },
      [](PyObject* m) { return py::add_class_later<&record_field_class>(m, "RecordField"); },
      [](PyObject* m) { return renderable::add_renderable_class<&record_renderable>(m, record_class()); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&records_table_renderable, &records_table_class>(m, "RecordsTable");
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
