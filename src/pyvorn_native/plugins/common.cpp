/*
 * Reads a class's `__name__` for messages and reprs, clearing any error when it falls back, and
 * wraps Python's two booleans for the comparison methods.
 */
#include "pyvorn_native/plugins/common.h"

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::plugins {

std::string type_name(py::Borrowed obj) {
  py::Result<py::Ref> name = py::getattr(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__name__");
  if (name) {
    py::Result<std::string> s = py::from_python<std::string>(*name);
    if (s) return std::move(s).value();
  }
  PyErr_Clear();
  return "object";
}

py::Ref boolean(bool b) { return py::Ref::borrow(b ? Py_True : Py_False); }

}  // namespace pyvorn_native::plugins
