// The tables group: the typed tables, their transforms, the streaming table
// and TABLE_STYLES.
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::ext::tables {

namespace {

// [(name, definition), ...] of the four table styles.
py::Result<py::Ref> table_styles() {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, definition] : model::TABLE_STYLES) {
    py::Result<py::Ref> n = py::new_str(name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(definition);
    if (!d) return d;
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class(m, data_column_class()); },
      [](PyObject* m) { return py::add_class(m, sort_key_class()); },
      [](PyObject* m) { return py::add_class(m, aggregate_class()); },
      [](PyObject* m) { return py::add_class(m, group_by_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&table_data_renderable>(m, table_data_class()); },
      [](PyObject* m) { return py::add_class(m, table_sort_class()); },
      [](PyObject* m) { return py::add_class(m, table_group_class()); },
      [](PyObject* m) {
        return renderable::add_renderable_class<&streaming_table_renderable>(m, streaming_table_class());
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = table_styles();
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "TABLE_STYLES", std::move(*v));
      },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::tables
