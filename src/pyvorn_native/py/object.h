// Reaching Python objects from native code: imports, attributes and calls.
//
//   py::Result<py::Ref> loads = py::import_attr("json", "loads");
//   py::Result<py::Ref> value = py::call(*loads, text);
//   py::Result<py::Ref> hook = py::optional_attr(obj, "__vorn_console__");
//   if (!hook) return err(...);            // a real error (not AttributeError)
//   if (!*hook) ...                         // absent
//
// Every function returns the new reference or the Python error, and leaves no
// error set. A null `Borrowed` argument of a call is passed as None (an
// omitted optional argument).
#pragma once

#include <atomic>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

// `import module`; the module.
Result<Ref> import(const char* module);
// `module.name`.
Result<Ref> import_attr(const char* module, const char* name);
// import_attr for a module imported once and kept for the process (the
// attribute is still read each call): for the few standard and own modules a
// render reaches for on every call.
Result<Ref> kept_module_attr(const char* module, const char* name);
// The module, imported once and kept for the process.
Result<Ref> kept_module(const char* module);

// The interned str of an attribute name, kept for the process (borrowed);
// null when no more names are kept or interning failed, and then the caller
// makes the str itself. No error is left set.
PyObject* interned_name(const char* name);

// A name written in the source, given as a template argument: name<"text">().
template <std::size_t N>
struct NameText {
  char text[N];
  consteval NameText(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};
// interned_name of a name written in the source, asked for once and then
// held where it is used (null as interned_name gives it).
template <NameText Name>
PyObject* name() {
  static PyObject* const kept = interned_name(Name.text);
  return kept;
}

// `obj.name`.
Result<Ref> getattr(Borrowed obj, const char* name);
// `obj.name`, or a null Ref when `obj` has no such attribute. Only
// AttributeError (and its subclasses) counts as absence: any other error,
// KeyboardInterrupt included, is returned. Where the interpreter offers it,
// a missing attribute is found without building an AttributeError at all.
Result<Ref> optional_attr(Borrowed obj, const char* name);
// Whether `obj.name` exists, with optional_attr's rules.
Result<bool> has_attr(Borrowed obj, const char* name);

namespace detail {
// optional_attr with the name's str at hand (`key`, or null to make it).
Result<Ref> optional_attr_keyed(Borrowed obj, PyObject* key, const char* name);
}  // namespace detail

// The same reads for a name written in the source, given as a template
// argument (getattr_named<"text">(obj)): the name's str is held where it is used.
template <NameText Name>
Result<Ref> getattr_named(Borrowed obj) {
  PyObject* key = name<Name>();
  if (!key) return getattr(obj, Name.text);
  return checked(PyObject_GetAttr(obj.get(), key));
}
template <NameText Name>
Result<Ref> optional_attr_named(Borrowed obj) {
  return detail::optional_attr_keyed(obj, name<Name>(), Name.text);
}
template <NameText Name>
Result<bool> has_attr_named(Borrowed obj) {
  Result<Ref> a = optional_attr_named<Name>(obj);
  if (!a) return err(std::move(a).error());
  return static_cast<bool>(*a);
}

// kept_module for a module named in the source (held_module<"math">()): the
// module is asked of kept_module once, then held where it is used.
template <NameText Module>
Result<Ref> held_module() {
  static std::atomic<PyObject*> held{nullptr};  // a strong reference, kept for the process
  if (PyObject* m = held.load(std::memory_order_acquire)) return Ref::borrow(m);
  Result<Ref> kept = kept_module(Module.text);
  if (!kept) return kept;
  PyObject* expected = nullptr;
  PyObject* mine = Py_NewRef(kept->get());
  if (!held.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
    Py_DECREF(mine);
    return Ref::borrow(expected);
  }
  return Ref::borrow(mine);
}
// kept_module_attr for names written in the source: the attribute is read
// on every call.
template <NameText Module, NameText Name>
Result<Ref> held_module_attr() {
  Result<Ref> m = held_module<Module>();
  if (!m) return m;
  return getattr_named<Name>(*m);
}

namespace detail {
inline PyObject* arg_or_none(Borrowed b) { return b ? b.get() : Py_None; }
}  // namespace detail

// `f(args...)` for arguments convertible to Borrowed.
template <typename... A>
Result<Ref> call(Borrowed f, const A&... args) {
  if constexpr (sizeof...(A) == 0)
    return checked(PyObject_CallNoArgs(f.get()));
  else
    return checked(PyObject_CallFunctionObjArgs(f.get(), detail::arg_or_none(Borrowed(args))..., nullptr));
}

// `obj.name()`.
Result<Ref> call_method_no_args(Borrowed obj, const char* name);

// `obj.name(args...)`.
template <typename... A>
Result<Ref> call_method(Borrowed obj, const char* name, const A&... args) {
  Result<Ref> method = getattr(obj, name);
  if (!method) return method;
  return call(*method, args...);
}

// `obj.name(args...)` for a name written in the source. The interpreter
// looks the method up as for a call written in Python: a function of the
// class that the instance does not shadow is called with `obj` in front,
// without making a bound method.
template <NameText Name, typename... A>
Result<Ref> call_method(Borrowed obj, const A&... args) {
  PyObject* key = name<Name>();
  if (!key) return call_method(obj, Name.text, args...);
  return checked(PyObject_CallMethodObjArgs(obj.get(), key, detail::arg_or_none(Borrowed(args))..., nullptr));
}

// A keyword argument of call_kw.
struct Kw {
  const char* name;
  Borrowed value;  // null: the argument is left out
};

// `f(*args, **kwargs)` with the keyword arguments built from `kwargs`; a
// keyword whose value is null is left out.
Result<Ref> call_kw(Borrowed f, std::initializer_list<Borrowed> args, std::initializer_list<Kw> kwargs);
// `f(*args, **kwargs)` with a ready tuple (and dict, which may be null or None).
Result<Ref> call_tuple(Borrowed f, Borrowed args, Borrowed kwargs);

// Calls `f(item)` for each item of `iterable` in turn; `f` returns a
// Result<Unit>, and its first error ends the iteration and is returned, as is
// an error of the iteration itself.
//   py::Result<py::Unit> r = py::for_each(lines, [&](py::Borrowed line) -> py::Result<py::Unit> { ... });
template <typename F>
Result<Unit> for_each(Borrowed iterable, F&& f) {
  Result<Ref> it = checked(PyObject_GetIter(iterable.get()));
  if (!it) return err(std::move(it).error());
  for (;;) {
    Ref item = Ref::steal(PyIter_Next(it->get()));
    if (!item) {
      if (PyErr_Occurred()) return err(Error::fetch());
      return Unit{};
    }
    Result<Unit> r = f(Borrowed(item));
    if (!r) return r;
  }
}

// `bool(obj)`.
Result<bool> truth(Borrowed obj);
// `str(obj)` and `repr(obj)` as UTF-8.
Result<std::string> str_of(Borrowed obj);
Result<std::string> repr_of(Borrowed obj);
// The UTF-8 of a str, a lone surrogate (a file name decoded with
// surrogateescape, say) written as its backslash escape ("\udce9"), which
// has no UTF-8 form of its own.
Result<std::string> utf8_escaping_surrogates(Borrowed str);
// A new str from UTF-8 (undecodable bytes kept as surrogate escapes).
Result<Ref> new_str(std::string_view text);
// A new list of str, one for each item.
Result<Ref> new_str_list(const std::vector<std::string>& items);
Result<Ref> new_str_list(std::span<const std::string_view> items);
// A new tuple of the objects (null items become None).
Result<Ref> tuple_of(std::initializer_list<Borrowed> items);
// What `__reduce__` gives pickle (any protocol) and copy to make `obj` again
// through its class: `copyreg.__newobj_ex__` with (the class, the values of
// the attributes `positional` in order, {each attribute of `keywords` whose
// value is not None}).
Result<Ref> reduce_from_attributes(Borrowed obj, std::initializer_list<const char*> positional,
                                   std::initializer_list<const char*> keywords);

}  // namespace pyvorn_native::py
