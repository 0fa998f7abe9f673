#include "pyvorn_native/py/module.h"

#include "pyvorn_native/py/class.h"

namespace pyvorn_native::py {

Result<Unit> declare(PyObject* module, const char* name) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict) return err(Error::fetch());
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (!all) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list || PyDict_SetItemString(dict, "__all__", list.get()) < 0) return err(Error::fetch());
    all = list.get();
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return err(Error::fetch());
  return Unit{};
}

Result<Unit> add(PyObject* module, const char* name, Ref value) {
  if (!value) return err(Error::fetch());
  if (Result<Unit> listed = declare(module, name); !listed) return listed;
  if (PyModule_AddObjectRef(module, name, value.get()) < 0) return err(Error::fetch());
  return Unit{};
}

Result<Unit> add_string(PyObject* module, const char* name, std::string_view value) {
  return add(module, name, Ref::steal(str_from_utf8(value)));
}

Functions::Functions(std::vector<Member> rows) : rows_(new std::vector<Member>(std::move(rows))) {
  defs_ = new PyMethodDef[rows_->size() + 1];
  size_t i = 0;
  for (const Member& m : *rows_) {
    defs_[i++] = {m.name.c_str(), reinterpret_cast<PyCFunction>(m.fn), m.flags, m.doc.c_str()};
  }
  defs_[i] = {nullptr, nullptr, 0, nullptr};
}

// The definitions are referenced by the function objects for as long as the
// process runs, so they are never freed.
Functions::~Functions() = default;

Result<Unit> add_functions(PyObject* module, const Functions& fns) {
  for (const Member& m : fns.rows()) {
    if (!m.error.empty()) return err(internal_failure("bad function table: " + m.error));
  }
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return err(Error::fetch());
  for (size_t i = 0; i < fns.rows().size(); ++i) {
    PyMethodDef* def = &fns.defs()[i];
    Result<Unit> r = add(module, def->ml_name, Ref::steal(PyCFunction_NewEx(def, module, module_name.get())));
    if (!r) return r;
  }
  return Unit{};
}

}  // namespace pyvorn_native::py
