/*
 * Fills a module with the QA functions and the QaReport class by walking a constant table of
 * steps, each a captureless lambda that adds one function table or the class and returns a result.
 */
#include "pyvorn_native/ext/qa/group.h"

#include "pyvorn_native/ext/qa/functions.h"
#include "pyvorn_native/ext/qa/shared.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::qa {

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_functions(m, accessible_text_function()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&report_view, &qa_report_class>(m, "QaReport"); },
      [](PyObject* m) { return py::add_functions(m, comparison_functions()); },
      [](PyObject* m) { return py::add_functions(m, check_functions()); },
  };
  for (Step step : steps) {
    // What earlier steps added stays in the module on failure; nothing is rolled back here.
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::qa
