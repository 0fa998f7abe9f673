#include "pyvorn_native/py/object.h"

#include <dlfcn.h>

#include "pyvorn_native/py/value.h"

namespace pyvorn_native::py {

Result<Ref> import(const char* module) { return checked(PyImport_ImportModule(module)); }

Result<Ref> import_attr(const char* module, const char* name) {
  Result<Ref> m = import(module);
  if (!m) return m;
  return getattr(*m, name);
}

Result<Ref> getattr(Borrowed obj, const char* name) { return checked(PyObject_GetAttrString(obj.get(), name)); }

namespace {

// PyObject_GetOptionalAttr belongs to the stable ABI from 3.13 on, after the
// 3.11 headers this module is built with: on such an interpreter it is found
// at run time, and a missing attribute then costs no AttributeError.
using GetOptionalAttr = int (*)(PyObject*, PyObject*, PyObject**);

GetOptionalAttr optional_attr_function() {
  static const GetOptionalAttr fn = []() -> GetOptionalAttr {
    if (Py_Version < 0x030D0000) return nullptr;
    return reinterpret_cast<GetOptionalAttr>(dlsym(RTLD_DEFAULT, "PyObject_GetOptionalAttr"));
  }();
  return fn;
}

}  // namespace

Result<Ref> optional_attr(Borrowed obj, const char* name) {
  if (GetOptionalAttr fn = optional_attr_function()) {
    Ref key = Ref::steal(PyUnicode_FromString(name));
    if (!key) return err(Error::fetch());
    PyObject* value = nullptr;
    int found = fn(obj.get(), key.get(), &value);
    if (found < 0) return err(Error::fetch());
    return Ref::steal(value);  // null when absent
  }
  PyObject* value = PyObject_GetAttrString(obj.get(), name);
  if (value) return Ref::steal(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return err(Error::fetch());
  PyErr_Clear();
  return Ref();
}

Result<bool> has_attr(Borrowed obj, const char* name) {
  Result<Ref> a = optional_attr(obj, name);
  if (!a) return err(std::move(a).error());
  return static_cast<bool>(*a);
}

Result<Ref> call_kw(Borrowed f, std::initializer_list<Borrowed> args, std::initializer_list<Kw> kwargs) {
  Result<Ref> tuple = tuple_of(args);
  if (!tuple) return tuple;
  Ref dict;
  if (kwargs.size()) {
    dict = Ref::steal(PyDict_New());
    if (!dict) return err(Error::fetch());
    for (const Kw& kw : kwargs) {
      if (kw.value && PyDict_SetItemString(dict.get(), kw.name, kw.value.get()) < 0) return err(Error::fetch());
    }
  }
  return call_tuple(f, *tuple, dict);
}

Result<Ref> call_tuple(Borrowed f, Borrowed args, Borrowed kwargs) {
  PyObject* kw = kwargs && !kwargs.is_none() ? kwargs.get() : nullptr;
  return checked(PyObject_Call(f.get(), args.get(), kw));
}

Result<bool> truth(Borrowed obj) {
  int t = PyObject_IsTrue(obj.get());
  if (t < 0) return err(Error::fetch());
  return t == 1;
}

namespace {

Result<std::string> utf8_of(PyObject* made) {
  Result<Ref> r = checked(made);
  if (!r) return err(std::move(r).error());
  return from_python<std::string>(*r);
}

}  // namespace

Result<std::string> str_of(Borrowed obj) { return utf8_of(PyObject_Str(obj.get())); }
Result<std::string> repr_of(Borrowed obj) { return utf8_of(PyObject_Repr(obj.get())); }

Result<Ref> new_str(std::string_view text) { return checked(str_from_utf8(text)); }

Result<Ref> tuple_of(std::initializer_list<Borrowed> items) {
  Result<Ref> tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) return tuple;
  Py_ssize_t i = 0;
  for (Borrowed item : items) {
    // PyTuple_SetItem takes over the new reference, also when it fails.
    if (PyTuple_SetItem(tuple->get(), i++, Ref::borrow(detail::arg_or_none(item)).release()) < 0)
      return err(Error::fetch());
  }
  return tuple;
}

}  // namespace pyvorn_native::py
