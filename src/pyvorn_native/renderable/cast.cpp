#include "pyvorn_native/renderable/cast.h"

#include <mutex>
#include <vector>

#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::renderable {

namespace {

// A name no real object has: an object that claims it answers everything.
constexpr const char* NONSENSE = "aihwerij235234ljsdnp34ksodfipwoe234234jlskjdf";

py::Result<bool> has_attr(py::Borrowed obj, const char* name) {
  PyObject* value = nullptr;
  // PyObject_GetOptionalAttr is 3.13+; read the attribute and treat
  // AttributeError as absence.
  value = PyObject_GetAttrString(obj.get(), name);
  if (value) {
    Py_DECREF(value);
    return true;
  }
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return false;
  }
  return py::err(py::Error::fetch());
}

// The attribute, or a null Ref when it is absent.
py::Result<py::Ref> get_attr(py::Borrowed obj, const char* name) {
  PyObject* value = PyObject_GetAttrString(obj.get(), name);
  if (value) return py::Ref::steal(value);
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return py::Ref();
  }
  return py::err(py::Error::fetch());
}

struct ContainersCell {
  std::mutex mutex;
  PyObject* tuple = nullptr;  // kept for the process
};

ContainersCell& containers_cell() {
  static ContainersCell* c = new ContainersCell();
  return *c;
}

py::Result<py::Ref> build_containers() {
  struct Source {
    const char* module;
    std::vector<const char*> names;
  };
  const Source sources[] = {
      {"builtins", {"dict", "frozenset", "list", "set", "tuple"}},
      {"collections", {"defaultdict", "Counter", "deque", "UserDict", "UserList"}},
      {"os", {"_Environ"}},
      {"array", {"array"}},
      {"types", {"MappingProxyType"}},
  };
  py::Result<py::Ref> tuple = py::checked(PyTuple_New(13));
  if (!tuple) return tuple;
  Py_ssize_t i = 0;
  for (const Source& s : sources) {
    py::Result<py::Ref> mod = py::checked(PyImport_ImportModule(s.module));
    if (!mod) return mod;
    for (const char* name : s.names) {
      py::Result<py::Ref> t = py::checked(PyObject_GetAttrString(mod->get(), name));
      if (!t) return t;
      if (PyTuple_SetItem(tuple->get(), i++, t->release()) < 0) return py::err(py::Error::fetch());
    }
  }
  return tuple;
}

py::Result<py::Ref> containers() {
  ContainersCell& cell = containers_cell();
  if (cell.tuple) return py::Ref::borrow(cell.tuple);
  std::unique_lock<std::mutex> lock(cell.mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::AllowThreads nogil;
    lock.lock();
  }
  if (cell.tuple) return py::Ref::borrow(cell.tuple);
  py::Result<py::Ref> made = build_containers();
  if (!made) return made;
  cell.tuple = py::Ref(*made).release();
  return made;
}

bool is_class(py::Borrowed obj) { return PyType_Check(obj.get()); }

}  // namespace

py::Result<py::Ref> vorn_cast(py::Borrowed obj) {
  py::Ref current = py::Ref::borrow(obj);
  if (is_class(current)) return current;
  std::vector<py::Ref> seen;  // the types, kept alive for the identity test
  for (;;) {
    py::Result<py::Ref> method = get_attr(current, "__vorn__");
    if (!method) return method;
    if (!*method) return current;
    py::Result<bool> mock = has_attr(current, NONSENSE);
    if (!mock) return py::err(std::move(mock).error());
    if (*mock) return py::checked(PyObject_Repr(current.get()));
    py::Result<py::Ref> result = py::checked(PyObject_CallNoArgs(method->get()));
    if (!result) return result;
    PyTypeObject* t = Py_TYPE(result->get());
    bool repeated = false;
    for (const py::Ref& s : seen) repeated = repeated || s.get() == reinterpret_cast<PyObject*>(t);
    if (repeated) return result;
    seen.push_back(py::Ref::borrow(reinterpret_cast<PyObject*>(t)));
    if (is_class(*result)) return result;
    current = std::move(result).value();
  }
}

py::Result<bool> is_renderable(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) return true;
  if (lookup(obj)) return true;
  py::Result<bool> cast = has_attr(obj, "__vorn__");
  if (!cast || *cast) return cast;
  return has_attr(obj, "__vorn_console__");
}

py::Result<bool> is_expandable(py::Borrowed obj) {
  if (is_class(obj)) return false;
  py::Result<py::Ref> types = containers();
  if (!types) return py::err(std::move(types).error());
  int inst = PyObject_IsInstance(obj.get(), types->get());
  if (inst < 0) return py::err(py::Error::fetch());
  if (inst) return true;
  py::Result<py::Ref> dc = py::checked(PyImport_ImportModule("dataclasses"));
  if (!dc) return py::err(std::move(dc).error());
  py::Result<py::Ref> check = py::checked(PyObject_GetAttrString(dc->get(), "is_dataclass"));
  if (!check) return py::err(std::move(check).error());
  py::Result<py::Ref> answer = py::checked(PyObject_CallFunctionObjArgs(check->get(), obj.get(), nullptr));
  if (!answer) return py::err(std::move(answer).error());
  int truth = PyObject_IsTrue(answer->get());
  if (truth < 0) return py::err(py::Error::fetch());
  if (truth) return true;
  py::Result<bool> repr = has_attr(obj, "__vorn_repr__");
  if (!repr || *repr) return repr;
  return has_attr(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__attrs_attrs__");
}

}  // namespace pyvorn_native::renderable
