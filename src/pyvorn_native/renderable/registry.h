// The registry of native renderable classes.
//
// Every printable class of the module is entered once, at start-up and in the
// fixed registration order, with a converter that turns an instance into an
// owned engine renderable. The bridge, the print road and other callers ask
// `lookup` and call the converter it returns.
//
// A class author registers with one line, giving the conversion of the
// class's native value:
//
//   std::unique_ptr<vorn::Renderable> to_renderable(const Table& t);   // or
//   py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(const Table& t);
//
//   return renderable::add_renderable_class<&to_renderable>(module, table_class());
//   renderable::register_renderable<&to_renderable>(placeholder_class());  // not in the module
//
// The generated converter checks the object's type (TypeError "'{}' object is
// not an instance of '{}'"), takes a shared borrow of the value (RuntimeError
// "Already mutably borrowed" while a method changes it), keeps the object
// alive for the call and returns the conversion's result unchanged. A class
// whose converter needs the Python object itself uses `enter` with a
// `Converter` of its own.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/later.h"
#include "vorn/protocol.h"

namespace pyvorn_native::renderable {

using RenderableResult = py::Result<std::unique_ptr<vorn::Renderable>>;
// A converter: a borrowed object to an owned engine renderable or an error.
using Converter = RenderableResult (*)(py::Borrowed obj);

// Enters `type` with `convert` (a new strong reference to the type is kept for
// the process). A type already present keeps its first converter; no error.
// Takes the registry's write lock; runs no Python code under it.
void enter(PyTypeObject* type, Converter convert);
// Enters the type that `*slot` holds once it is made (`&py::ClassInfo<T>::type`
// of a class made on first use): until then no object can be an instance of
// it, and lookups pass over the entry; its place in the order is kept.
void enter(PyTypeObject* const* slot, Converter convert);

// The converter for `obj`: its exact type first, then isinstance against
// every entry in registration order (errors of the test are dropped; the
// registry's lock is not held while isinstance runs). Null when none. Never
// raises; leaves no Python error set.
Converter lookup(py::Borrowed obj);

// The number of entries (for tests and diagnostics).
std::size_t registered_count();
// Whether someone holds the registry's lock at this moment (for tests).
bool registry_busy();

namespace detail {

template <typename F>
struct ConvTraits;
template <typename R, typename T>
struct ConvTraits<R (*)(const T&)> {
  using Value = T;
};
template <typename R, typename T>
struct ConvTraits<R (*)(const T&) noexcept> {
  using Value = T;
};

template <auto F>
RenderableResult convert(py::Borrowed obj) {
  using T = typename ConvTraits<decltype(F)>::Value;
  PyTypeObject* type = py::ClassInfo<T>::type;
  if (!type || !obj || !PyObject_TypeCheck(obj.get(), type))
    return py::err(py::not_an_instance(obj, py::ClassInfo<T>::name));
  py::Ref keep = py::Ref::borrow(obj);
  T* value = py::instance_value<T>(obj);
  if (!value) return py::err(py::not_initialised());
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  auto r = F(*value);
  if constexpr (py::IsResultType<decltype(r)>::value) {
    if (!r) return py::err(std::move(r).error());
    return std::unique_ptr<vorn::Renderable>(std::move(r).value());
  } else {
    return std::unique_ptr<vorn::Renderable>(std::move(r));
  }
}

}  // namespace detail

// The converter generated for a conversion F(const T&).
template <auto F>
constexpr Converter converter_of() {
  return &detail::convert<F>;
}

// Adds the class to the module under its Python name, then enters it with
// the converter of F. On an error of the addition nothing is entered.
template <auto F, typename T>
py::Result<py::Unit> add_renderable_class(PyObject* module, const py::Class<T>& cls) {
  py::Result<py::Unit> r = py::add_class(module, cls);
  if (!r) return r;
  enter(&py::ClassInfo<T>::type, converter_of<F>());
  return r;
}

// `add_renderable_class` for a class whose description is built on first use
// (py/later.h): the getter is not called at registration.
template <auto F, auto Get>
py::Result<py::Unit> add_renderable_class_later(PyObject* module, const char* name) {
  py::Result<py::Unit> r = py::add_class_later<Get>(module, name);
  if (!r) return r;
  enter(&py::ClassInfo<py::detail::LaterValue<Get>>::type, converter_of<F>());
  return r;
}

// Enters the class without adding it to any module (classes whose instances
// only the module itself makes). Fails with the internal error "failed to
// create type object for `{}`" when the type cannot be made.
template <auto F, typename T>
py::Result<py::Unit> register_renderable(const py::Class<T>& cls) {
  PyTypeObject* t = cls.type();
  if (!t) {
    PyErr_Clear();
    const std::string& q = cls.qualified_name();
    std::string name = q.substr(q.rfind('.') == std::string::npos ? 0 : q.rfind('.') + 1);
    return py::err(py::internal_failure(fmt::format("failed to create type object for `{}`", name)));
  }
  enter(t, converter_of<F>());
  return py::Unit{};
}

// Registration steps for classes whose files register them in the module
// themselves: Text (after the text step) and Emoji (after the colour step).
py::Result<py::Unit> register_text(PyObject* module);
py::Result<py::Unit> register_emoji(PyObject* module);

}  // namespace pyvorn_native::renderable
