#include "pyvorn_native/ext/transform/group.h"

#include "pyvorn_native/ext/transform/classes.h"

namespace pyvorn_native::ext::transform {

py::Result<py::Unit> register_(PyObject* module) {
  if (py::Result<py::Unit> r = py::add_class(module, keep_lines_class()); !r) return r;
  if (py::Result<py::Unit> r = py::add_class(module, highlight_matches_class()); !r) return r;
  return py::add_class(module, pipeline_class());
}

}  // namespace pyvorn_native::ext::transform
