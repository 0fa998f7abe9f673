#include "pyvorn_native/py/module.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pyvorn_native/py/class.h"

namespace pyvorn_native::py {

namespace {

// The names added with add_on_first_use, for every module object made from
// the extension (a re-import lists the same names); read and changed with the
// GIL held. The names live as long as the process (the classes keep them
// too), and the table is sized once for the module's few hundred.
std::unordered_map<std::string_view, TypeMaker>& first_use_names() {
  static auto* names = [] {
    auto* made = new std::unordered_map<std::string_view, TypeMaker>();
    made->reserve(1024);
    return made;
  }();
  return *names;
}

// The module's __all__, created on the first addition.
PyObject* all_list(PyObject* module) {
  static PyObject* key = PyUnicode_InternFromString("__all__");  // kept for the process
  if (!key) return nullptr;
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict) return nullptr;
  PyObject* all = PyDict_GetItemWithError(dict, key);  // borrowed
  if (all || PyErr_Occurred()) return all;
  Ref list = Ref::steal(PyList_New(0));
  if (!list || PyDict_SetItem(dict, key, list.get()) < 0) return nullptr;
  return list.get();  // the module's dictionary holds it
}

// The module objects that serve names on first use (strong references: the
// extension's modules live as long as the process).
std::vector<PyObject*>& serving_modules() {
  static auto* modules = new std::vector<PyObject*>();
  return *modules;
}

}  // namespace

void serve_first_use(PyObject* module) {
  if (serves_first_use(module)) return;
  try {
    serving_modules().push_back(Ref::borrow(module).release());
  } catch (...) {
    // Not served: its classes are then made at once.
  }
}

bool serves_first_use(PyObject* module) {
  for (PyObject* m : serving_modules()) {
    if (m == module) return true;
  }
  return false;
}

Result<Unit> declare(PyObject* module, const char* name) {
  PyObject* all = all_list(module);  // borrowed
  if (!all) return err(Error::fetch());
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return err(Error::fetch());
  return Unit{};
}

Result<Unit> add(PyObject* module, const char* name, Ref value) {
  if (!value) return err(Error::fetch());
  // One interned string is the attribute's key and its entry in __all__.
  PyObject* all = all_list(module);  // borrowed
  if (!all) return err(Error::fetch());
  Ref key = Ref::steal(PyUnicode_InternFromString(name));
  if (!key || PyList_Append(all, key.get()) < 0) return err(Error::fetch());
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict || PyDict_SetItem(dict, key.get(), value.get()) < 0) return err(Error::fetch());
  return Unit{};
}

Result<Unit> add_on_first_use(PyObject* module, const char* name, TypeMaker make) {
  if (Result<Unit> listed = declare(module, name); !listed) return listed;
  try {
    first_use_names()[name] = make;
  } catch (...) {
    return err(memory_error("out of memory"));
  }
  return Unit{};
}

std::optional<Result<Ref>> made_on_first_use(std::string_view name) {
  auto& names = first_use_names();
  auto found = names.find(name);
  if (found == names.end()) return std::nullopt;
  PyTypeObject* type = found->second();
  if (!type) {
    if (PyErr_Occurred()) return err(Error::fetch());
    return err(internal_failure(std::string("the class ") + std::string(name) + " could not be made"));
  }
  return Ref::borrow(reinterpret_cast<PyObject*>(type));
}

Result<Unit> add_in_place(PyObject* module, const char* name, Borrowed value) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict) return err(Error::fetch());
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key) return err(Error::fetch());
  // The names listed after `name`: the first of them present in the module
  // dictionary is where `name` goes.
  Ref later = Ref::steal(PySet_New(nullptr));
  if (!later) return err(Error::fetch());
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (all && PyList_Check(all)) {
    bool seen = false;
    for (Py_ssize_t i = 0; i < PyList_Size(all); ++i) {
      PyObject* item = PyList_GetItem(all, i);  // borrowed
      if (!item) return err(Error::fetch());
      if (seen) {
        if (PySet_Add(later.get(), item) < 0) return err(Error::fetch());
        continue;
      }
      int same = PyObject_RichCompareBool(item, key.get(), Py_EQ);
      if (same < 0) return err(Error::fetch());
      seen = same > 0;
    }
  }
  // The attributes from the first later name on are taken out and set again
  // after `name`, which keeps the dictionary object and the order of the rest.
  Ref keys = Ref::steal(PyDict_Keys(dict));
  if (!keys) return err(Error::fetch());
  Py_ssize_t count = PyList_Size(keys.get());
  Py_ssize_t from = count;
  for (Py_ssize_t i = 0; i < count; ++i) {
    int is_later = PySet_Contains(later.get(), PyList_GetItem(keys.get(), i));
    if (is_later < 0) return err(Error::fetch());
    if (is_later) {
      from = i;
      break;
    }
  }
  std::vector<std::pair<Ref, Ref>> moved;
  for (Py_ssize_t i = from; i < count; ++i) {
    PyObject* k = PyList_GetItem(keys.get(), i);  // borrowed
    PyObject* v = PyDict_GetItemWithError(dict, k);  // borrowed
    if (!v) {
      if (PyErr_Occurred()) return err(Error::fetch());
      continue;
    }
    moved.emplace_back(Ref::borrow(k), Ref::borrow(v));
  }
  for (const auto& [k, v] : moved) {
    if (PyDict_DelItem(dict, k.get()) < 0) return err(Error::fetch());
  }
  Result<Unit> result = Unit{};
  if (PyDict_SetItem(dict, key.get(), value.get()) < 0) result = err(Error::fetch());
  // The moved attributes go back even when setting `name` failed.
  for (const auto& [k, v] : moved) {
    if (PyDict_SetItem(dict, k.get(), v.get()) < 0 && result) result = err(Error::fetch());
  }
  return result;
}

Result<Unit> add_string(PyObject* module, const char* name, std::string_view value) {
  return add(module, name, Ref::steal(str_from_utf8(value)));
}

Functions::Functions(std::vector<Member> rows) : rows_(new std::vector<Member>(std::move(rows))) {
  // A module function can be called as soon as its object exists.
  for (Member& m : *rows_) detail::prepare(m);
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
