// The tables group: the typed tables, their transforms, the streaming table
// and TABLE_STYLES.
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::tables {

namespace {

// [(name, definition), ...] of the four table styles.
py::Result<py::Ref> table_styles() {
  // Each pair is built completely before it is appended, and an error at any point drops the
  // unfinished list.
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, definition] : model::TABLE_STYLES) {
    py::Result<py::Ref> n = py::new_str(name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(definition);
    if (!d) return d;
    // The tuple and then the list keep what they need alive, so the local references may end with
    // each round.
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The steps capture nothing, so they convert to plain function pointers and can sit in a
  // constant array. The two table types that can be printed are registered together with the
  // function that makes their renderable; the others are plain classes.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class_later<&data_column_class>(m, "DataColumn"); },
      [](PyObject* m) { return py::add_class_later<&sort_key_class>(m, "SortKey"); },
      [](PyObject* m) { return py::add_class_later<&aggregate_class>(m, "Aggregate"); },
      [](PyObject* m) { return py::add_class_later<&group_by_class>(m, "GroupBy"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&table_data_renderable, &table_data_class>(m, "TableData"); },
      [](PyObject* m) { return py::add_class_later<&table_sort_class>(m, "TableSort"); },
      [](PyObject* m) { return py::add_class_later<&table_group_class>(m, "TableGroup"); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&streaming_table_renderable, &streaming_table_class>(m, "StreamingTable");
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = table_styles();
        // The result type is spelled out because both returns of the lambda must have the same
        // type for it to be deduced.
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "TABLE_STYLES", std::move(*v));
      },
  };
  // Steps run in the order listed and stop at the first failure, so names added before it stay in
  // the module.
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::tables
