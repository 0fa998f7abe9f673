/*
 * Follows `__vorn__` from an object to the one that stands in for it, and answers whether an
 * object can be rendered or laid out as a structure. Python errors met on the way are returned as
 * values, apart from the yes or no answer. The container classes that is_expandable tests against
 * are imported on first use and kept in a once-cell.
 */
#include "pyvorn_native/renderable/cast.h"

#include <vector>

#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::renderable {

namespace {

// A name no real object has: an object that claims it answers everything.
constexpr const char* NONSENSE = "aihwerij235234ljsdnp34ksodfipwoe234234jlskjdf";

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
  // Must equal the number of names above: 5 + 5 + 1 + 1 + 1 = 13. A spare slot would stay null,
  // and one name too many makes PyTuple_SetItem fail.
  py::Result<py::Ref> tuple = py::checked(PyTuple_New(13));
  if (!tuple) return tuple;
  Py_ssize_t i = 0;
  for (const Source& s : sources) {
    py::Result<py::Ref> mod = py::import(s.module);
    if (!mod) return mod;
    for (const char* name : s.names) {
      py::Result<py::Ref> t = py::getattr(*mod, name);
      if (!t) return t;
      // PyTuple_SetItem takes over the reference even when it fails, hence release() and no
      // cleanup here.
      if (PyTuple_SetItem(tuple->get(), i++, t->release()) < 0) return py::err(py::Error::fetch());
    }
  }
  return tuple;
}

// The tuple of container classes, made once.
py::Result<py::Borrowed> containers() {
  static py::OnceCell cell;
  return cell.get(&build_containers);
}

bool is_class(py::Borrowed obj) { return PyType_Check(obj.get()); }

}  // namespace

py::Result<py::Ref> vorn_cast(py::Borrowed obj) {
  py::Ref current = py::Ref::borrow(obj);
  // On a class, `__vorn__` would be found as a plain function with no instance to bind to.
  if (is_class(current)) return current;
  std::vector<py::Ref> seen;  // the types, kept alive for the identity test
  for (;;) {
    py::Result<py::Ref> method = py::optional_attr_named<"__vorn__">(current);
    if (!method) return method;
    if (!*method) return current;
    // Asked before the call, since a mock would answer `__vorn__` with yet another mock.
    py::Result<bool> mock = py::has_attr(current, NONSENSE);
    if (!mock) return py::err(std::move(mock).error());
    if (*mock) return py::checked(PyObject_Repr(current.get()));
    py::Result<py::Ref> result = py::checked(PyObject_CallNoArgs(method->get()));
    if (!result) return result;
    PyTypeObject* t = Py_TYPE(result->get());
    bool repeated = false;
    // The starting type is not in `seen`. If an A gives a B and the B gives an A, `seen` holds B
    // and A; the next call gives a B again, and that B is returned although it still has
    // `__vorn__`.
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
  py::Result<bool> cast = py::has_attr_named<"__vorn__">(obj);
  if (!cast || *cast) return cast;
  return py::has_attr_named<"__vorn_console__">(obj);
}

py::Result<bool> is_expandable(py::Borrowed obj) {
  // A dataclass or attrs class carries the same marks as its instances, so classes are ruled out
  // first.
  if (is_class(obj)) return false;
  py::Result<py::Borrowed> types = containers();
  if (!types) return py::err(std::move(types).error());
  // Subclasses of the containers count too.
  int inst = PyObject_IsInstance(obj.get(), types->get());
  if (inst < 0) return py::err(py::Error::fetch());
  if (inst) return true;
  py::Result<py::Ref> check = py::import_attr("dataclasses", "is_dataclass");
  if (!check) return py::err(std::move(check).error());
  py::Result<py::Ref> answer = py::call(*check, obj);
  if (!answer) return py::err(std::move(answer).error());
  py::Result<bool> truth = py::truth(*answer);
  if (!truth || *truth) return truth;
  py::Result<bool> repr = py::has_attr_named<"__vorn_repr__">(obj);
  if (!repr || *repr) return repr;
  // Looked up on the type, so an attribute set on the instance alone does not count.
  return py::has_attr(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__attrs_attrs__");
}

}  // namespace pyvorn_native::renderable
