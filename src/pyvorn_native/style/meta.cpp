// Style metadata: the marshal form kept on the Python side and the engine form
// that travels with rendered segments.
#include <fmt/format.h>

#include "pyvorn_native/py/object.h"
#include "pyvorn_native/style/convert.h"

namespace pyvorn_native::style {

using py::checked;

// Converts metadata between Python objects, engine values and marshal bytes. The engine form is
// the narrower one: meta_value and core_meta accept a fixed set of types and str keys, while
// dump_meta takes whatever marshal can serialise, so a value may have bytes but no engine form.
// Lists recurse in both directions, and tuples come back as lists, since the engine has a single
// list kind. meta_dict decodes the bytes a style holds into a dictionary. Failures travel as error
// results, with a pending Python exception fetched into them.
py::Result<vorn::MetaValue> meta_value(py::Borrowed obj) {
  PyObject* o = obj.get();
  PyTypeObject* t = Py_TYPE(o);
  if (o == Py_None) return vorn::MetaValue::none();
  if (t == &PyBool_Type) return vorn::MetaValue::from_bool(o == Py_True);
  if (t == &PyLong_Type) {
    long long v = PyLong_AsLongLong(o);
    // -1 is also a valid integer, so only a pending exception marks a failure; 2**63 does not fit
    // and ends here with OverflowError.
    if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
    return vorn::MetaValue::from_int(v);
  }
  if (t == &PyFloat_Type) return vorn::MetaValue::from_float(PyFloat_AsDouble(o));
  if (t == &PyUnicode_Type) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return vorn::MetaValue::from_str(std::move(s).value());
  }
  if (t == &PyList_Type || t == &PyTuple_Type) {
    const bool list = t == &PyList_Type;
    vorn::MetaValue::List items;
    for (Py_ssize_t i = 0;; ++i) {
      // The size is read on each round: converting an item runs no Python code,
      // but a list is read through its current length all the same.
      Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
      if (i >= n) break;
      PyObject* item = list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);  // borrowed
      if (!item) return py::err(py::Error::fetch());
      // The list owns the item, so a reference of our own keeps it alive while the recursive call
      // reads it.
      py::Ref hold = py::Ref::borrow(item);
      py::Result<vorn::MetaValue> v = meta_value(hold);
      if (!v) return v;
      items.push_back(std::move(v).value());
    }
    return vorn::MetaValue::from_list(std::move(items));
  }
  py::Ref name = py::Ref::steal(PyType_GetName(t));
  std::string type_name = "?";
  if (name) {
    py::Result<std::string> s = py::from_python<std::string>(name);
    if (s) type_name = *s;
  } else {
    // A failed name lookup must not leave its exception pending beside the TypeError built below,
    // which then shows "?" as the type.
    PyErr_Clear();
  }
  return py::err(py::type_error(fmt::format(
      "pyvorn keeps meta values of type None, bool, int, float, str, list and tuple in rendered styles, not {}",
      type_name)));
}

py::Result<py::Ref> meta_value_to_py(const vorn::MetaValue& value) {
  using K = vorn::MetaValue::Kind;
  switch (value.kind()) {
    case K::None: return py::Ref::none();
    case K::Bool: return py::Ref::borrow(value.as_bool() ? Py_True : Py_False);
    case K::Int: return checked(PyLong_FromLongLong(value.as_int()));
    case K::Float: return checked(PyFloat_FromDouble(value.as_float()));
    case K::Str: return py::new_str(value.as_str());
    case K::List: {
      const auto& items = value.as_list();
      py::Ref list = py::Ref::steal(PyList_New(0));
      if (!list) return py::err(py::Error::fetch());
      for (const auto& item : items) {
        py::Result<py::Ref> v = meta_value_to_py(item);
        if (!v) return v;
        // PyList_Append takes its own reference, so the one in `v` can be released at the end of
        // the round.
        if (PyList_Append(list.get(), v->get()) < 0) return py::err(py::Error::fetch());
      }
      return list;
    }
  }
  return py::Ref::none();
}

py::Result<vorn::Meta> core_meta(py::Borrowed obj) {
  if (!PyDict_Check(obj.get())) return py::err(py::not_an_instance(obj, "dict"));
  // The items are copied first, so the walk does not depend on the dictionary
  // staying the same.
  py::Ref items = py::Ref::steal(PyDict_Items(obj.get()));
  if (!items) return py::err(py::Error::fetch());
  vorn::Meta meta;
  Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);  // borrowed
    PyObject* key = PyTuple_GetItem(pair, 0);
    PyObject* value = PyTuple_GetItem(pair, 1);
    if (!key || !value) return py::err(py::Error::fetch());
    // One bad key or value fails the whole conversion, so a caller never gets a partly filled
    // result.
    if (!PyUnicode_Check(key)) return py::err(py::type_error("pyvorn keeps meta data with str keys only"));
    py::Result<std::string> k = py::from_python<std::string>(key);
    if (!k) return py::err(std::move(k).error());
    py::Result<vorn::MetaValue> v = meta_value(value);
    if (!v) return py::err(std::move(v).error());
    meta.insert(std::move(k).value(), std::move(v).value());
  }
  return meta;
}

py::Result<std::string> dump_meta(py::Borrowed obj) {
  py::Result<py::Ref> dumps = py::import_attr("marshal", "dumps");
  if (!dumps) return py::err(std::move(dumps).error());
  py::Result<py::Ref> bytes = py::call(*dumps, obj);
  if (!bytes) return py::err(std::move(bytes).error());
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes->get(), &data, &size) < 0) return py::err(py::Error::fetch());
  // The length is passed explicitly because marshal output may contain zero bytes.
  return std::string(data, static_cast<size_t>(size));
}

py::Result<py::Ref> load_meta(const std::string& bytes) {
  py::Result<py::Ref> loads = py::import_attr("marshal", "loads");
  if (!loads) return loads;
  py::Result<py::Ref> b = checked(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!b) return b;
  return py::call(*loads, *b);
}

py::Result<py::Ref> meta_dict(const PyStyle& style) {
  if (!style.meta_bytes) return checked(PyDict_New());
  py::Result<py::Ref> v = load_meta(*style.meta_bytes);
  if (!v) return v;
  // dump_meta does not insist on a dictionary, so the decoded object is checked here.
  if (!PyDict_Check(v->get())) return py::err(py::not_an_instance(*v, "dict"));
  // Each call decodes the bytes afresh, so the caller owns the dictionary and may change it
  // without touching the style; PyStyle::add relies on this.
  return v;
}

}  // namespace pyvorn_native::style
