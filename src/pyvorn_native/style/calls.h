// Small helpers for calling into Python from the style, colour and theme
// classes. Private to those folders.
#pragma once

#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::calls {

// Takes over a new reference; the current Python error when it is null.
inline py::Result<py::Ref> checked(PyObject* p) {
  if (!p) return py::err(py::Error::fetch());
  return py::Ref::steal(p);
}

// module.attr
inline py::Result<py::Ref> import_attr(const char* module, const char* attr) {
  py::Ref m = py::Ref::steal(PyImport_ImportModule(module));
  if (!m) return py::err(py::Error::fetch());
  return checked(PyObject_GetAttrString(m.get(), attr));
}

// callable(arg)
inline py::Result<py::Ref> call1(py::Borrowed callable, py::Borrowed arg) {
  return checked(PyObject_CallFunctionObjArgs(callable.get(), arg.get(), nullptr));
}

// A Python object's text (repr or str) as UTF-8.
inline py::Result<std::string> text_of(PyObject* made) {
  py::Ref r = py::Ref::steal(made);
  if (!r) return py::err(py::Error::fetch());
  py::Result<std::string> s = py::from_python<std::string>(r);
  return s;
}
inline py::Result<std::string> repr_of(py::Borrowed o) { return text_of(PyObject_Repr(o.get())); }
inline py::Result<std::string> str_of(py::Borrowed o) { return text_of(PyObject_Str(o.get())); }

inline py::Result<py::Ref> new_str(std::string_view s) { return checked(py::str_from_utf8(s)); }

// bool(o), with the exception of __bool__ propagated.
inline py::Result<bool> truth(py::Borrowed o) {
  int t = PyObject_IsTrue(o.get());
  if (t < 0) return py::err(py::Error::fetch());
  return t == 1;
}

}  // namespace pyvorn_native::calls
