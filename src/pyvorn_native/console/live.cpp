// Hand-over to the live area: Console.pager, screen and status forward to
// the live area's classes, looked up by name.
#include <fmt/format.h>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/py/object.h"

namespace pyvorn_native::console {

namespace handover {

namespace {
// The lookup runs on each call, and a failed one comes back as the Python error, which the callers
// below return unchanged.
py::Result<py::Ref> live_class(const char* name) { return py::import_attr("pyvorn._native", name); }
}  // namespace

// Puts the console in front of the caller's positional arguments: with two of them the class
// receives three, the console at index 0 and the others at 1 and 2.
py::Result<py::Ref> pager(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  auto cls = live_class("PagerContext");
  if (!cls) return cls;
  Py_ssize_t n = PyTuple_Size(args.get());
  py::Ref full = py::Ref::steal(PyTuple_New(n + 1));
  if (!full) return py::err(py::Error::fetch());
  // PyTuple_SetItem takes over a reference, so each borrowed object is first turned into an owned
  // one and then released into the tuple.
  PyTuple_SetItem(full.get(), 0, py::Ref::borrow(self).release());
  for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SetItem(full.get(), i + 1, py::Ref::borrow(PyTuple_GetItem(args.get(), i)).release());
  return py::call_tuple(*cls, full, kwargs);
}

py::Result<py::Ref> screen(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  Py_ssize_t n = PyTuple_Size(args.get());
  if (n > 2) return py::err(py::type_error(fmt::format("screen() takes at most 2 arguments ({} given)", n)));
  py::Ref hide = n > 0 ? py::Ref::borrow(PyTuple_GetItem(args.get(), 0)) : py::Ref();
  py::Ref style = n > 1 ? py::Ref::borrow(PyTuple_GetItem(args.get(), 1)) : py::Ref();
  if (kwargs && !kwargs.is_none()) {
    if (PyObject* h = PyDict_GetItemString(kwargs.get(), "hide_cursor")) hide = py::Ref::borrow(h);
    if (PyObject* st = PyDict_GetItemString(kwargs.get(), "style")) style = py::Ref::borrow(st);
  }
  bool hide_cursor = true;
  if (hide) {
    // Any object is accepted and judged by its truth value. A `__bool__` that raises gives -1, and
    // the call stops before the class is looked up.
    int t = PyObject_IsTrue(hide.get());
    if (t < 0) return py::err(py::Error::fetch());
    hide_cursor = t != 0;
  }
  auto cls = live_class("ScreenContext");
  if (!cls) return cls;
  return py::call(*cls, self, py::Borrowed(hide_cursor ? Py_True : Py_False), style);
}

py::Result<py::Ref> status(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  // A copy, because adding "console" to the caller's own dict would change it. A "console" entry
  // passed by the caller is replaced by this console.
  py::Ref kw = py::Ref::steal(kwargs && !kwargs.is_none() ? PyDict_Copy(kwargs.get()) : PyDict_New());
  if (!kw || PyDict_SetItemString(kw.get(), "console", self.get()) < 0) return py::err(py::Error::fetch());
  auto cls = live_class("Status");
  if (!cls) return cls;
  return py::call_tuple(*cls, args, kw);
}

}  // namespace handover

}  // namespace pyvorn_native::console
