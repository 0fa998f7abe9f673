#include "pyvorn_native/plugins/shim.h"

namespace pyvorn_native::py {

Result<Ref> import(const char* module) { return checked(PyImport_ImportModule(module)); }

Result<Ref> getattr(Borrowed obj, const char* name) { return checked(PyObject_GetAttrString(obj.get(), name)); }

Result<Ref> optional_attr(Borrowed obj, const char* name) {
  PyObject* v = PyObject_GetAttrString(obj.get(), name);
  if (v) return Ref::steal(v);
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return Ref();
  }
  return err(Error::fetch());
}

Result<bool> truth(Borrowed obj) {
  int t = PyObject_IsTrue(obj.get());
  if (t < 0) return err(Error::fetch());
  return t != 0;
}

namespace {
Result<std::string> utf8_of(Result<Ref> s) {
  if (!s) return err(std::move(s).error());
  return from_python<std::string>(*s);
}
}  // namespace

Result<std::string> str_of(Borrowed obj) { return utf8_of(checked(PyObject_Str(obj.get()))); }
Result<std::string> repr_of(Borrowed obj) { return utf8_of(checked(PyObject_Repr(obj.get()))); }

Result<Ref> new_str(std::string_view text) {
  return checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}

}  // namespace pyvorn_native::py
