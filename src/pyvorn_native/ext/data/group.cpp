#include "pyvorn_native/ext/data/group.h"

#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/data/redact.h"

namespace pyvorn_native::ext::data {

namespace {

py::Result<py::Unit> add_list(PyObject* module, const char* name, const std::vector<std::string>& items) {
  py::Result<py::Ref> list = py::new_str_list(items);
  if (!list) return py::err(std::move(list).error());
  return py::add(module, name, std::move(*list));
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using renderable::add_renderable_class;
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return add_renderable_class<&data_node_renderable>(m, data_node_class()); },
      [](PyObject* m) { return py::add_functions(m, parse_data_function()); },
      [](PyObject* m) { return py::add_functions(m, detect_format_function()); },
      [](PyObject* m) { return py::add_functions(m, format_for_function()); },
      [](PyObject* m) { return add_renderable_class<&explorer_renderable>(m, explorer_class()); },
      [](PyObject* m) { return add_renderable_class<&table_view_renderable>(m, table_view_class()); },
      [](PyObject* m) { return add_renderable_class<&flat_view_renderable>(m, flat_view_class()); },
      [](PyObject* m) { return py::add_functions(m, flatten_function()); },
      [](PyObject* m) { return py::add_functions(m, unflatten_function()); },
      [](PyObject* m) { return py::add_class(m, search_query_class()); },
      [](PyObject* m) { return py::add_class(m, search_match_class()); },
      [](PyObject* m) { return py::add_functions(m, search_function()); },
      [](PyObject* m) { return add_renderable_class<&search_results_renderable>(m, search_results_class()); },
      [](PyObject* m) { return py::add_functions(m, select_function()); },
      [](PyObject* m) { return py::add_functions(m, selector_backends_function()); },
      [](PyObject* m) { return py::add_class(m, data_change_class()); },
      [](PyObject* m) { return py::add_functions(m, diff_data_function()); },
      [](PyObject* m) { return add_renderable_class<&data_diff_view_renderable>(m, data_diff_view_class()); },
      [](PyObject* m) { return py::add_class(m, redaction_class()); },
      [](PyObject* m) { return add_renderable_class<&config_file_view_renderable>(m, config_file_view_class()); },
      [](PyObject* m) { return add_renderable_class<&data_json_renderable>(m, data_json_class()); },
      [](PyObject* m) { return add_renderable_class<&document_renderable>(m, document_class()); },
      [](PyObject* m) { return py::add_class(m, select_class()); },
      [](PyObject* m) { return py::add_class(m, filter_class()); },
      [](PyObject* m) { return py::add_class(m, highlight_class()); },
      [](PyObject* m) { return py::add_class(m, redact_class()); },
      [](PyObject* m) {
        return add_list(m, "DATA_FORMATS", {"json", "yaml", "toml", "xml", "ini", "dotenv"});
      },
      [](PyObject* m) { return add_list(m, "SECRET_KEYS", vorn_ext::data::redact::Redaction::secret_patterns()); },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::data
