/*
 * Reads Python numbers and strings into C++ values and builds a str from UTF-8 bytes. The readers
 * call the C API, turn its error indicator into an Error value at once and leave the indicator
 * clear. The integer readers work at the widest C++ width; the From templates for narrower types
 * then check the range themselves.
 */
#include "pyvorn_native/py/value.h"

#include <fmt/format.h>

namespace pyvorn_native::py {

Result<long long> index_as_long_long(Borrowed o) {
  Ref index = Ref::steal(PyNumber_Index(o.get()));
  if (!index) return err(Error::fetch());
  long long v = PyLong_AsLongLong(index.get());
  // -1 is both a valid value and the failure mark, so the error indicator decides.
  if (v == -1 && PyErr_Occurred()) return err(Error::fetch());
  return v;
}

Result<unsigned long long> index_as_unsigned_long_long(Borrowed o) {
  Ref index = Ref::steal(PyNumber_Index(o.get()));
  if (!index) return err(Error::fetch());
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // The overflow error is set aside first, because the comparison below must run with no error
    // set. An input of -5 compares below zero and is reported as "must be a non-negative int, got
    // -5"; 2**64 does not, and gets the set-aside error back.
    Error e = Error::fetch();
    Ref zero = Ref::steal(PyLong_FromLong(0));
    const int negative = zero ? PyObject_RichCompareBool(index.get(), zero.get(), Py_LT) : -1;
    if (negative < 0) return err(Error::fetch());
    if (negative == 0) return err(std::move(e));
    Ref text = Ref::steal(PyObject_Str(index.get()));
    if (!text) return err(Error::fetch());
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!utf8) return err(Error::fetch());
    return err(Error::about_value(negative_value_error_type,
                                  fmt::format("must be a non-negative int, got {}",
                                              std::string_view(utf8, static_cast<std::size_t>(size)))));
  }
  return v;
}

Error integer_out_of_range() { return overflow_error("out of range integral type conversion attempted"); }

Result<double> From<double>::convert(Borrowed o) {
  double v = PyFloat_AsDouble(o.get());
  if (v == -1.0 && PyErr_Occurred()) return err(Error::fetch());
  return v;
}

Result<std::string_view> From<std::string_view>::convert(Borrowed o) {
  if (!PyUnicode_Check(o.get())) return err(not_an_instance(o, "str"));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o.get(), &size);
  if (!data) return err(Error::fetch());
  // Points into the UTF-8 buffer cached inside the str, so it is valid while that object lives.
  return std::string_view(data, static_cast<size_t>(size));
}

PyObject* str_from_utf8(std::string_view s) {
  // Bytes that are not UTF-8 become lone surrogates instead of an error: 0xff turns into U+DCFF.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}

}  // namespace pyvorn_native::py
