// Conversions between Python objects and C++ values.
//
// `From<T>::convert(Borrowed)` reads an argument into a `T`, failing with the
// interpreter's own error for numbers and the shared "'{}' object is not an
// instance of '{}'" TypeError for other wrong types. `To<T>::convert(T)` makes a
// new reference (or null with an error set). A class file adds its own types by
// specialising `From`/`To`; instances of classes made with the class layer are
// converted by it (see class.h).
//
// Argument values:
//   bool                      a bool (no other object)
//   integers                  any object with __index__, range-checked
//   double                    a float, an int, or anything with __float__
//   std::string, string_view  a str (the view lives as long as the argument)
//   Borrowed, Ref             the object itself
//   std::optional<T>          None (or an omitted argument) gives nullopt
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

template <typename T, typename = void>
struct From;

template <typename T, typename = void>
struct To;

// A C++ type held by a class of the class layer (defined in class.h).
template <typename T>
PyObject* wrap_new_instance(T&& value);

template <>
struct From<Borrowed> {
  static Result<Borrowed> convert(Borrowed o) { return o; }
};

template <>
struct From<Ref> {
  static Result<Ref> convert(Borrowed o) { return Ref::borrow(o); }
};

template <>
struct From<bool> {
  static Result<bool> convert(Borrowed o) {
    if (!PyBool_Check(o.get())) return err(not_an_instance(o, "bool"));
    return o.get() == Py_True;
  }
};

Result<long long> index_as_long_long(Borrowed o);
Result<unsigned long long> index_as_unsigned_long_long(Borrowed o);
Error integer_out_of_range();

template <typename T>
struct From<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Result<T> convert(Borrowed o) {
    if constexpr (std::is_signed_v<T>) {
      Result<long long> v = index_as_long_long(o);
      if (!v) return err(std::move(v).error());
      if constexpr (sizeof(T) < sizeof(long long)) {
        if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
          return err(integer_out_of_range());
      }
      return static_cast<T>(*v);
    } else {
      Result<unsigned long long> v = index_as_unsigned_long_long(o);
      if (!v) return err(std::move(v).error());
      if constexpr (sizeof(T) < sizeof(unsigned long long)) {
        if (*v > std::numeric_limits<T>::max()) return err(integer_out_of_range());
      }
      return static_cast<T>(*v);
    }
  }
};

template <>
struct From<double> {
  static Result<double> convert(Borrowed o);
};

template <>
struct From<std::string_view> {
  static Result<std::string_view> convert(Borrowed o);
};

template <>
struct From<std::string> {
  static Result<std::string> convert(Borrowed o) {
    Result<std::string_view> v = From<std::string_view>::convert(o);
    if (!v) return err(std::move(v).error());
    return std::string(*v);
  }
};

template <typename T>
struct From<std::optional<T>> {
  static Result<std::optional<T>> convert(Borrowed o) {
    if (!o || o.is_none()) return std::optional<T>();
    Result<T> v = From<T>::convert(o);
    if (!v) return err(std::move(v).error());
    return std::optional<T>(std::move(v).value());
  }
};

// ---- results

template <typename T>
struct IsResultType : std::false_type {};
template <typename T>
struct IsResultType<Result<T>> : std::true_type {
  using type = T;
};

template <>
struct To<Ref> {
  static PyObject* convert(Ref r) { return r.release(); }
};

template <>
struct To<Borrowed> {
  static PyObject* convert(Borrowed b) { return Ref::borrow(b).release(); }
};

template <>
struct To<bool> {
  static PyObject* convert(bool b) { return PyBool_FromLong(b); }
};

template <typename T>
struct To<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static PyObject* convert(T v) {
    if constexpr (std::is_signed_v<T>)
      return PyLong_FromLongLong(v);
    else
      return PyLong_FromUnsignedLongLong(v);
  }
};

template <>
struct To<double> {
  static PyObject* convert(double v) { return PyFloat_FromDouble(v); }
};

PyObject* str_from_utf8(std::string_view s);

template <>
struct To<std::string_view> {
  static PyObject* convert(std::string_view s) { return str_from_utf8(s); }
};
template <>
struct To<std::string> {
  static PyObject* convert(const std::string& s) { return str_from_utf8(s); }
};
template <>
struct To<const char*> {
  static PyObject* convert(const char* s) { return str_from_utf8(s); }
};

template <typename T>
struct To<std::optional<T>> {
  static PyObject* convert(std::optional<T> v) {
    if (!v) return Ref::none().release();
    return To<T>::convert(std::move(*v));
  }
};

template <typename T>
struct To<Result<T>> {
  static PyObject* convert(Result<T> r) {
    if (!r) return raise(std::move(r).error());
    return To<T>::convert(std::move(r).value());
  }
};

template <>
struct To<Result<Unit>> {
  static PyObject* convert(Result<Unit> r) {
    if (!r) return raise(std::move(r).error());
    return Ref::none().release();
  }
};

// Anything else is an instance of a class made with the class layer.
template <typename T, typename>
struct To {
  static PyObject* convert(T v) { return ::pyvorn_native::py::wrap_new_instance<T>(std::move(v)); }
};

// A new reference for any convertible value.
template <typename T>
PyObject* to_python(T&& v) {
  return To<std::decay_t<T>>::convert(std::forward<T>(v));
}

// Reads `o` as a T (an argument or attribute value).
template <typename T>
Result<T> from_python(Borrowed o) {
  return From<T>::convert(o);
}

}  // namespace pyvorn_native::py
