/*
 * Gives the two text transforms to add_class_later as accessor functions, not called here, while
 * pipeline_class() is called at once and its class passed to add_class.
 */
#include "pyvorn_native/ext/transform/group.h"

#include "pyvorn_native/ext/transform/classes.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::transform {

py::Result<py::Unit> register_(PyObject* module) {
  if (py::Result<py::Unit> r = py::add_class_later<&keep_lines_class>(module, "KeepLines"); !r) return r;
  if (py::Result<py::Unit> r = py::add_class_later<&highlight_matches_class>(module, "HighlightMatches"); !r) return r;
  return py::add_class(module, pipeline_class());
}

}  // namespace pyvorn_native::ext::transform
