/*
 * Fills the Python data module by running a fixed table of registration steps, one after another,
 * on the module object. Each step adds one class, one function table or one list of strings. A
 * class that can be drawn goes through the renderable registry together with the function that
 * builds its engine view; the others use the plain class helpers. The steps share nothing but the
 * module, and the first error ends the run and goes back to the caller.
 */
#include "pyvorn_native/ext/data/group.h"

#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/data/redact.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::data {

namespace {

// The module gets a freshly built Python list, handed over by move. If building the list fails,
// the name is not added at all.
py::Result<py::Unit> add_list(PyObject* module, const char* name, const std::vector<std::string>& items) {
  py::Result<py::Ref> list = py::new_str_list(items);
  if (!list) return py::err(std::move(list).error());
  return py::add(module, name, std::move(*list));
}

}  // namespace

// Nothing is rolled back on failure: names added by earlier steps stay in the module, so a caller
// that gets an error holds a partly filled module.
py::Result<py::Unit> register_(PyObject* module) {
  using renderable::add_renderable_class;
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The lambdas capture nothing, so each converts to a plain function pointer and the table can be
  // constexpr. The order of the entries is the order in which the names are added. Select is the
  // one class whose getter is called inside its step; the other classes pass the getter's address
  // as a template argument.
  static constexpr Step steps[] = {
      [](PyObject* m) { return renderable::add_renderable_class_later<&data_node_renderable, &data_node_class>(m, "DataNode"); },
      [](PyObject* m) { return py::add_functions(m, parse_data_function()); },
      [](PyObject* m) { return py::add_functions(m, detect_format_function()); },
      [](PyObject* m) { return py::add_functions(m, format_for_function()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&explorer_renderable, &explorer_class>(m, "Explorer"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&table_view_renderable, &table_view_class>(m, "TableView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&flat_view_renderable, &flat_view_class>(m, "FlatView"); },
      [](PyObject* m) { return py::add_functions(m, flatten_function()); },
      [](PyObject* m) { return py::add_functions(m, unflatten_function()); },
      [](PyObject* m) { return py::add_class_later<&search_query_class>(m, "SearchQuery"); },
      [](PyObject* m) { return py::add_class_later<&search_match_class>(m, "SearchMatch"); },
      [](PyObject* m) { return py::add_functions(m, search_function()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&search_results_renderable, &search_results_class>(m, "SearchResults"); },
      [](PyObject* m) { return py::add_functions(m, select_function()); },
      [](PyObject* m) { return py::add_functions(m, selector_backends_function()); },
      [](PyObject* m) { return py::add_class_later<&data_change_class>(m, "DataChange"); },
      [](PyObject* m) { return py::add_functions(m, diff_data_function()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&data_diff_view_renderable, &data_diff_view_class>(m, "DataDiffView"); },
      [](PyObject* m) { return py::add_class_later<&redaction_class>(m, "Redaction"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&config_file_view_renderable, &config_file_view_class>(m, "ConfigFileView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&data_json_renderable, &data_json_class>(m, "DataJson"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&document_renderable, &document_class>(m, "Document"); },
      [](PyObject* m) { return py::add_class(m, select_class()); },
      [](PyObject* m) { return py::add_class_later<&filter_class>(m, "Filter"); },
      [](PyObject* m) { return py::add_class_later<&highlight_class>(m, "Highlight"); },
      [](PyObject* m) { return py::add_class_later<&redact_class>(m, "Redact"); },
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
