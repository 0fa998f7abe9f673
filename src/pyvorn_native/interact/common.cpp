/*
 * Turns Python arguments into C++ values and forwards widget runs to Python callables. The list
 * readers share one template that stops at the first bad element. The run helpers look up their
 * target in pyvorn._native on each call and pass the widget as the first argument. Failures travel
 * back as py::Result errors, except in type_name, which falls back to a placeholder.
 */
#include "pyvorn_native/interact/common.h"

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/py/object.h"

namespace pyvorn_native::interact {

std::string quoted(std::string_view text) { return convert::quoted(text); }

py::Error iterable_not_str(std::string_view name) {
  return py::type_error(fmt::format("{} must be an iterable, not a str", name));
}

namespace {

template <typename T>
py::Result<std::vector<T>> list_of(py::Borrowed obj, std::string_view name) {
  // A str is itself iterable, so without this check "abc" would pass as the three texts "a", "b"
  // and "c".
  if (PyUnicode_Check(obj.get())) return py::err(iterable_not_str(name));
  std::vector<T> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<T> v = py::from_python<T>(item);
    if (!v) return py::err(std::move(v).error());
    out.push_back(std::move(*v));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

}  // namespace

py::Result<std::vector<std::string>> texts(py::Borrowed obj, std::string_view name) {
  return list_of<std::string>(obj, name);
}

py::Result<std::vector<std::size_t>> indices(py::Borrowed obj, std::string_view name) {
  return list_of<std::size_t>(obj, name);
}

std::string type_name(py::Borrowed obj) {
  py::Ref name = py::Ref::steal(PyType_GetName(Py_TYPE(obj.get())));
  std::string out = "?";
  if (name) {
    Py_ssize_t size = 0;
    if (const char* s = PyUnicode_AsUTF8AndSize(name.get(), &size)) out.assign(s, static_cast<std::size_t>(size));
  }
  // The caller only sees "?", so an exception from a failed read must not stay set for its next
  // Python call.
  if (PyErr_Occurred()) PyErr_Clear();
  return out;
}

py::Result<py::Ref> widget_ask(py::Borrowed self, py::Borrowed options) {
  py::Result<py::Ref> fn = py::import_attr("pyvorn._native", "interact_ask");
  if (!fn) return fn;
  py::Result<py::Ref> args = py::tuple_of({self});
  if (!args) return args;
  return py::call_tuple(*fn, *args, options);
}

py::Result<py::Ref> widget_headless(py::Borrowed self, py::Borrowed script, std::uint16_t width,
                                    std::uint16_t height) {
  py::Result<py::Ref> fn = py::import_attr("pyvorn._native", "interact_headless");
  if (!fn) return fn;
  py::Ref w = py::Ref::steal(PyLong_FromLong(width));
  py::Ref h = py::Ref::steal(PyLong_FromLong(height));
  if (!w || !h) return py::err(py::Error::fetch());
  // A call cannot carry a null argument, so an absent script goes in as None.
  return py::call_kw(*fn, {self, script ? script : py::Borrowed(Py_None)}, {{"width", w}, {"height", h}});
}

py::Result<std::size_t> height_arg(long long height, std::string_view message) {
  // Checked while still signed: -1 cast to std::size_t would be a huge row count.
  if (height < 1) return py::err(py::value_error(std::string(message)));
  return static_cast<std::size_t>(height);
}

}  // namespace pyvorn_native::interact
