// Helpers shared by the classes of the interactive step: the quoted form of
// user text in messages and reprs, the list arguments, type names and adding
// a class under its prefixed module name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/later.h"
#include "pyvorn_native/py/module.h"

namespace pyvorn_native::interact {

// The docstring of every widget's `headless` method.
inline constexpr char WIDGET_HEADLESS_DOC[] =
    "Run the widget off-screen, for tests: `script` gives the keys typed, `width`\n"
    "and `height` the screen size; returns the record of the run.\n"
    "\n"
    "Arguments:\n"
    "  script=None  a Script of key presses, or None.\n"
    "  width=80     the width of the virtual screen.\n"
    "  height=24    the height of the virtual screen.";

// The docstring of `headless` where it stands for `pyvorn.interact.headless`.
inline constexpr char WIDGET_HEADLESS_CALL_DOC[] =
    "`headless(script=None, *, width=80, height=24)`:\n`pyvorn.interact.headless(self, ...)`.\n"
    "\n"
    "Arguments:\n"
    "  script=None  a Script of key presses, or None.\n"
    "  width=80     the width of the virtual screen.\n"
    "  height=24    the height of the virtual screen.";

// User text inside a message or repr: in double quotes, with \" \\ \t \r \n
// \0 escapes and \u{hex} for other control characters.
std::string quoted(std::string_view text);

// TypeError "{name} must be an iterable, not a str".
// The run methods of every component class: interact_ask and
// interact_headless with the object.
py::Result<py::Ref> widget_ask(py::Borrowed self, py::Borrowed options);
py::Result<py::Ref> widget_headless(py::Borrowed self, py::Borrowed script, std::uint16_t width,
                                    std::uint16_t height);

py::Error iterable_not_str(std::string_view name);
// A list argument of str elements; a str itself is refused.
py::Result<std::vector<std::string>> texts(py::Borrowed obj, std::string_view name);
// A list argument of unsigned indices; a str itself is refused.
py::Result<std::vector<std::size_t>> indices(py::Borrowed obj, std::string_view name);

// A height argument as a row count: ValueError `message` when below 1 (a
// negative int included, so the error names the argument).
py::Result<std::size_t> height_arg(long long height, std::string_view message);

// The `__name__` of the object's type ("?" when it cannot be read).
std::string type_name(py::Borrowed obj);
// Whether `obj` is an instance of T's class (or of a subclass).
template <typename T>
bool is_instance(py::Borrowed obj) {
  PyTypeObject* type = py::class_type<T>();
  if (!type) {
    PyErr_Clear();
    return false;
  }
  return obj && PyObject_TypeCheck(obj.get(), type);
}

// Adds the class to the module under `name` (its Python __name__ stays the
// class's own short name), made on first use like py::add_class.
template <typename T>
py::Result<py::Unit> add_as(PyObject* module, const char* name, const py::Class<T>& cls) {
  py::ClassInfo<T>::name = cls.short_name();
  if (PyTypeObject* t = py::ClassInfo<T>::type)
    return py::add(module, name, py::Ref::borrow(reinterpret_cast<PyObject*>(t)));
  if (!py::serves_first_use(module)) {
    PyTypeObject* t = cls.type();
    if (!t) return py::err(py::Error::fetch());
    return py::add(module, name, py::Ref::borrow(reinterpret_cast<PyObject*>(t)));
  }
  py::detail::PendingClass<T>::cls = &cls;
  py::ClassInfo<T>::make = &py::detail::PendingClass<T>::make;
  return py::add_on_first_use(module, name, &py::detail::PendingClass<T>::make);
}

// `add_as` for a class whose description is built on first use (py/later.h):
// the getter is not called at registration.
template <auto Get>
py::Result<py::Unit> add_as_later(PyObject* module, const char* name) {
  using T = py::detail::LaterValue<Get>;
  if (PyTypeObject* t = py::ClassInfo<T>::type)
    return py::add(module, name, py::Ref::borrow(reinterpret_cast<PyObject*>(t)));
  if (!py::serves_first_use(module)) return add_as(module, name, Get());
  // The module name differs from the class's own, so there is none to check.
  py::ClassInfo<T>::make = &py::detail::LaterClass<Get>::make;
  return py::add_on_first_use(module, name, &py::detail::LaterClass<Get>::make);
}

}  // namespace pyvorn_native::interact
