// pyvorn_native::chart argument converters: how every chart class reads a
// character set, an orientation, a value format, numbers, points, items and
// lists of texts, with the errors users see. Each converter reads the whole
// argument before anything is built, so a failing one leaves nothing half
// made. Errors raised by Python code while iterating or converting (a
// generator that raises, a __float__ that raises) pass through unchanged.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/value.h"

namespace vorn_ext::chart {
enum class Charset;
struct ValueFormat;
namespace bar {
enum class Orientation;
}
}  // namespace vorn_ext::chart

namespace pyvorn_native::chart {

// "auto", "blocks", "braille" or "ascii", ASCII letters in any case and "-"
// read as "_"; otherwise ValueError "invalid charset \"{text}\"; expected
// auto, blocks, braille, ascii".
py::Result<vorn_ext::chart::Charset> charset(std::string_view text);
// "horizontal" or "vertical", read as `charset` reads; otherwise ValueError
// "invalid orientation \"{text}\"; expected horizontal, vertical".
py::Result<vorn_ext::chart::bar::Orientation> orientation(std::string_view text);
// Absent or None: compact; "compact" in any case: compact; an integer 0 to 17:
// that many decimals. Another text is a ValueError "invalid format {repr}; ...",
// an integer out of range a ValueError "format: {repr} decimals is out of
// range; expected 0 to 17", a bool or any other object a TypeError.
py::Result<vorn_ext::chart::ValueFormat> value_format(py::Borrowed obj);

// None: NaN (a missing value); a str: TypeError "expected a number, got the
// string {repr}"; anything else through Python's float conversion.
py::Result<double> number(py::Borrowed obj);
// Every element of an iterable through `number`; the first error wins.
py::Result<std::vector<double>> numbers(py::Borrowed iterable);
// Items 0 and 1 of a list, a tuple or another collections.abc.Sequence of
// length exactly 2 that is not a str; nothing otherwise (errors while testing
// count as nothing).
std::optional<std::pair<py::Ref, py::Ref>> pair(py::Borrowed obj);
// Every element a `pair` of numbers (TypeError "a point is an (x, y) pair"
// otherwise), each coordinate through `number`.
py::Result<std::vector<std::pair<double, double>>> points(py::Borrowed iterable);
// A dict's (key, value) items, or the elements of any other iterable.
py::Result<std::vector<py::Ref>> items(py::Borrowed obj);

namespace detail {
// The iterator `each` walks: null for an absent or None value; TypeError
// "{name} must be an iterable, not a string" for a str and "{name} must be an
// iterable" for an object that cannot be iterated.
py::Result<py::Ref> each_iterator(py::Borrowed value, std::string_view name);
}  // namespace detail

// The elements of `value` converted in order by `convert` (a
// py::Result<T>(py::Borrowed)); absent or None gives an empty list, and the
// first failing element stops with its error.
template <typename T, typename Convert>
py::Result<std::vector<T>> each(py::Borrowed value, std::string_view name, Convert&& convert) {
  std::vector<T> out;
  py::Result<py::Ref> it = detail::each_iterator(value, name);
  if (!it) return py::err(std::move(it).error());
  if (!*it) return out;
  while (PyObject* next = PyIter_Next(it->get())) {
    py::Ref item = py::Ref::steal(next);
    py::Result<T> converted = convert(py::Borrowed(item));
    if (!converted) return py::err(std::move(converted).error());
    out.push_back(std::move(converted).value());
  }
  if (PyErr_Occurred()) return py::err(py::Error::fetch());
  return out;
}

// `each` of str elements; another element is a TypeError "{name} must be
// strings".
py::Result<std::vector<std::string>> strings(py::Borrowed value, std::string_view name);

// New lists of Python floats and ints (the values, edges and counts the
// chart classes return).
py::Result<py::Ref> float_list(std::span<const double> values);
py::Result<py::Ref> count_list(std::span<const std::size_t> counts);

// A number as the reprs write it: the shortest text that reads back, no
// exponent, no ".0" for a whole number; "NaN", "inf" and "-inf".
std::string number_text(double value);

// Python's repr of a str, as text.
py::Result<std::string> repr_str(std::string_view text);

// A str of exactly one character.
struct OneChar {
  char32_t c = 0;
};

// A (low, high) argument: a tuple of two numbers.
struct NumberPair {
  double low = 0.0;
  double high = 0.0;
};

}  // namespace pyvorn_native::chart

namespace pyvorn_native::py {

// A tuple of exactly two numbers: another type is the shared TypeError, a
// tuple of another length ValueError "expected tuple of length 2, but got
// tuple of length {n}".
// A str of one character: another type is the shared TypeError, another
// length ValueError "expected a string of length 1".
template <>
struct From<chart::OneChar> {
  static Result<chart::OneChar> convert(Borrowed o);
};

template <>
struct From<chart::NumberPair> {
  static Result<chart::NumberPair> convert(Borrowed o);
};

}  // namespace pyvorn_native::py
