/*
 * Turns Python arguments into the engine's chart types and engine values back into Python objects.
 * The readers return either a value or an error carrying the Python exception to raise; pair() is
 * the exception, answering with an empty optional. Larger readers build on smaller ones: numbers()
 * and points() pass each member through number(), so None means NaN in all three. The two
 * conversions at the end let constructors declare a one-character string or a pair of numbers as a
 * parameter type.
 */
#include "pyvorn_native/chart/convert.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "pyvorn_native/diagram/diagram.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace pyvorn_native::chart {

namespace vc = vorn_ext::chart;

namespace {

// Serves both the check in value_format and its message, so the two cannot drift apart.
constexpr std::size_t MAX_DECIMALS = 17;

py::Error format_type_error() { return py::type_error("format must be \"compact\" or a number of decimals"); }

// If the repr of the object itself raises, that error is returned in place of the range message.
// For 18 the text is "format: 18 decimals is out of range; expected 0 to 17".
py::Error format_range_error(py::Borrowed obj) {
  py::Result<std::string> shown = py::repr_of(obj);
  if (!shown) return std::move(shown).error();
  return py::value_error(fmt::format("format: {} decimals is out of range; expected 0 to {}", *shown, MAX_DECIMALS));
}

py::Result<py::Ref> make_sequence_type() { return py::import_attr("collections.abc", "Sequence"); }

}  // namespace

py::Result<vc::Charset> charset(std::string_view text) {
  auto r = diagram::choice("charset", text, {"auto", "blocks", "braille", "ascii"});
  if (!r) return py::err(std::move(r).error());
  // Indexed by the position that choice() returns, so this order must match the list of names
  // above: "braille" is at 2 in both. A new name needs an entry at the same place here.
  static constexpr vc::Charset BY_INDEX[] = {vc::Charset::Auto, vc::Charset::Blocks, vc::Charset::Braille,
                                             vc::Charset::Ascii};
  return BY_INDEX[*r];
}

py::Result<vc::bar::Orientation> orientation(std::string_view text) {
  auto r = diagram::choice("orientation", text, {"horizontal", "vertical"});
  if (!r) return py::err(std::move(r).error());
  return *r == 0 ? vc::bar::Orientation::Horizontal : vc::bar::Orientation::Vertical;
}

// Accepts nothing, the word "compact" or a whole number from 0 to 17. Text holding a number, such
// as "2", is a ValueError, not two decimals.
py::Result<vc::ValueFormat> value_format(py::Borrowed obj) {
  if (!obj || obj.is_none()) return vc::ValueFormat::compact();
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(obj);
    if (!text) return py::err(std::move(text).error());
    if (vorn::utf8::equals_ascii_lower(*text, "compact")) return vc::ValueFormat::compact();
    py::Result<std::string> shown = repr_str(*text);
    if (!shown) return py::err(std::move(shown).error());
    return py::err(py::value_error(
        fmt::format("invalid format {}; expected \"compact\" or a number of decimals", *shown)));
  }
  // bool is a subclass of int, so without this test True would pass as one decimal.
  if (PyBool_Check(obj.get())) return py::err(format_type_error());
  // PyNumber_Index takes ints and objects with __index__ but not floats, so 2 is accepted and 2.0
  // is a TypeError.
  py::Ref index = py::Ref::steal(PyNumber_Index(obj.get()));
  if (!index) {
    py::Error e = py::Error::fetch();
    // Only a TypeError is reworded; anything else raised by an object's __index__ reaches the
    // caller unchanged.
    if (e.matches(PyExc_TypeError)) return py::err(format_type_error());
    return py::err(std::move(e));
  }
  int overflow = 0;
  // A number too large for long long sets `overflow` and raises nothing, while -1 may be a real
  // value or a failure; hence the PyErr_Occurred test. 10**30 overflows and so ends in the range
  // error, as does -1.
  long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (n == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
  if (overflow != 0 || n < 0 || n > static_cast<long long>(MAX_DECIMALS)) return py::err(format_range_error(obj));
  return vc::ValueFormat::with_decimals(static_cast<std::size_t>(n));
}

// `obj` must not be null, as its type is read at once. Floats take the short way; other objects go
// through Python's float conversion, so ints and objects with __float__ work too.
py::Result<double> number(py::Borrowed obj) {
  if (PyFloat_Check(obj.get())) return PyFloat_AsDouble(obj.get());
  if (obj.is_none()) return std::numeric_limits<double>::quiet_NaN();
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> shown = py::repr_of(obj);
    if (!shown) return py::err(std::move(shown).error());
    return py::err(py::type_error(fmt::format("expected a number, got the string {}", *shown)));
  }
  double v = PyFloat_AsDouble(obj.get());
  // -1.0 is also a legal number, so it counts as a failure only when an exception is pending.
  if (v == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
  return v;
}

py::Result<std::vector<double>> numbers(py::Borrowed iterable) {
  std::vector<double> out;
  // Only a list is asked for its size in advance. This is just a hint: push_back copes if the
  // iteration yields more or fewer items.
  if (PyList_Check(iterable.get())) out.reserve(static_cast<std::size_t>(PyList_Size(iterable.get())));
  py::Result<py::Unit> read = py::for_each(iterable, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<double> v = number(item);
    if (!v) return py::err(std::move(v).error());
    out.push_back(*v);
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// A question more than a conversion: whatever is not a pair gives an empty optional, and the
// caller words the error. No exception is left pending on any of these paths. Strings are refused
// first, since "ab" is also a sequence of length 2.
std::optional<std::pair<py::Ref, py::Ref>> pair(py::Borrowed obj) {
  if (!obj || PyUnicode_Check(obj.get())) return std::nullopt;
  // Lists and tuples skip the slower test against collections.abc.Sequence, whose type is looked
  // up through a static cell. Sets and generators fail that test, as they have no positions to
  // read.
  if (!PyList_Check(obj.get()) && !PyTuple_Check(obj.get())) {
    static py::OnceCell sequence_type;
    py::Result<py::Borrowed> sequence = sequence_type.get(&make_sequence_type);
    if (!sequence) {
      // The return type has no room for an error, so the failure is put back as the current
      // exception and reported through Python's unraisable hook, which also clears it.
      std::move(sequence).error().restore();
      PyErr_WriteUnraisable(obj.get());
      return std::nullopt;
    }
    int is_sequence = PyObject_IsInstance(obj.get(), sequence->get());
    if (is_sequence < 0) {
      PyErr_WriteUnraisable(obj.get());
      return std::nullopt;
    }
    if (is_sequence == 0) return std::nullopt;
  }
  Py_ssize_t size = PyObject_Size(obj.get());
  if (size != 2) {
    // A failing __len__ leaves an exception set; it is cleared so that it does not surface in a
    // later, unrelated call.
    if (size < 0) PyErr_Clear();
    return std::nullopt;
  }
  py::Ref first = py::Ref::steal(PySequence_GetItem(obj.get(), 0));
  if (!first) {
    PyErr_Clear();
    return std::nullopt;
  }
  py::Ref second = py::Ref::steal(PySequence_GetItem(obj.get(), 1));
  if (!second) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::pair{std::move(first), std::move(second)};
}

py::Result<std::vector<std::pair<double, double>>> points(py::Borrowed iterable) {
  std::vector<std::pair<double, double>> out;
  py::Result<py::Unit> read = py::for_each(iterable, [&](py::Borrowed item) -> py::Result<py::Unit> {
    // Any sequence of two will do, so [1, 2] is a point as well as (1, 2). Each coordinate may be
    // None: (1, None) becomes (1.0, NaN).
    std::optional<std::pair<py::Ref, py::Ref>> xy = pair(item);
    if (!xy) return py::err(py::type_error("a point is an (x, y) pair"));
    py::Result<double> x = number(xy->first);
    if (!x) return py::err(std::move(x).error());
    py::Result<double> y = number(xy->second);
    if (!y) return py::err(std::move(y).error());
    out.emplace_back(*x, *y);
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

py::Result<std::vector<py::Ref>> items(py::Borrowed obj) {
  std::vector<py::Ref> out;
  py::Ref source = py::Ref::borrow(obj);
  // Iterating a dict yields its keys alone, so its items are listed first. That list is also a
  // snapshot, apart from the dict during the loop.
  if (PyDict_Check(obj.get())) {
    py::Result<py::Ref> listed = py::checked(PyDict_Items(obj.get()));
    if (!listed) return py::err(std::move(listed).error());
    source = std::move(listed).value();
  }
  py::Result<py::Unit> read = py::for_each(source, [&](py::Borrowed item) -> py::Result<py::Unit> {
    out.push_back(py::Ref::borrow(item));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

namespace detail {

// An empty Ref in a successful result means that there was no value to iterate; callers must test
// for it before use. A string is refused though Python could iterate it, as "abc" would otherwise
// be read as three items.
py::Result<py::Ref> each_iterator(py::Borrowed value, std::string_view name) {
  if (!value || value.is_none()) return py::Ref();
  if (PyUnicode_Check(value.get())) return py::err(py::type_error(fmt::format("{} must be an iterable, not a string", name)));
  PyObject* it = PyObject_GetIter(value.get());
  if (!it) {
    py::Error e = py::Error::fetch();
    // Only a TypeError is replaced by a message naming the argument; other exceptions from
    // __iter__ are passed on.
    if (!e.matches(PyExc_TypeError)) return py::err(std::move(e));
    return py::err(py::type_error(fmt::format("{} must be an iterable", name)));
  }
  return py::Ref::steal(it);
}

}  // namespace detail

// The type is checked by hand so that the message names the argument: ["a", 3] for "labels" gives
// "labels must be strings".
py::Result<std::vector<std::string>> strings(py::Borrowed value, std::string_view name) {
  return each<std::string>(value, name, [&](py::Borrowed item) -> py::Result<std::string> {
    if (!PyUnicode_Check(item.get())) return py::err(py::type_error(fmt::format("{} must be strings", name)));
    return py::from_python<std::string>(item);
  });
}

namespace {

// `make` must return a new reference, or null with an exception set. The list takes over each
// reference, and an error drops the list with the items placed so far.
template <typename T, typename Make>
py::Result<py::Ref> list_of(std::span<const T> values, Make make) {
  py::Result<py::Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    py::Result<py::Ref> item = py::checked(make(values[i]));
    if (!item) return item;
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(item).value().release());
  }
  return list;
}

}  // namespace

py::Result<py::Ref> float_list(std::span<const double> values) { return list_of(values, &PyFloat_FromDouble); }
py::Result<py::Ref> count_list(std::span<const std::size_t> counts) { return list_of(counts, &PyLong_FromSize_t); }

// The special values come first, so shortest_plain gets finite numbers; value_text of the bar
// chart follows the same rule.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return vc::shortest_plain(v);
}

// Goes through a real Python string so that quoting and escapes are those Python itself would
// show.
py::Result<std::string> repr_str(std::string_view text) {
  py::Result<py::Ref> s = py::new_str(text);
  if (!s) return py::err(std::move(s).error());
  return py::repr_of(*s);
}

}  // namespace pyvorn_native::chart

namespace pyvorn_native::py {

Result<chart::OneChar> From<chart::OneChar>::convert(Borrowed o) {
  if (!PyUnicode_Check(o.get())) return err(not_an_instance(o, "str"));
  // Length counts code points, not bytes: an emoji of one code point passes, while a letter
  // followed by a separate combining accent has length 2 and is refused.
  Py_ssize_t len = PyUnicode_GetLength(o.get());
  if (len < 0) return err(Error::fetch());
  if (len != 1) return err(value_error("expected a string of length 1"));
  Py_UCS4 c = PyUnicode_ReadChar(o.get(), 0);
  // The error value is -1 cast to the unsigned character type, so it is compared in that type.
  if (c == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return err(Error::fetch());
  return chart::OneChar{static_cast<char32_t>(c)};
}

// Takes a tuple alone, so the list [0, 10] is refused here although pair() would accept it. The
// members use the general double conversion and not number(), so the rule that None means NaN does
// not come from here.
Result<chart::NumberPair> From<chart::NumberPair>::convert(Borrowed o) {
  if (!PyTuple_Check(o.get())) return err(not_an_instance(o, "tuple"));
  Py_ssize_t len = PyTuple_Size(o.get());
  if (len != 2)
    return err(value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, len)));
  Result<double> low = From<double>::convert(PyTuple_GetItem(o.get(), 0));
  if (!low) return err(std::move(low).error());
  Result<double> high = From<double>::convert(PyTuple_GetItem(o.get(), 1));
  if (!high) return err(std::move(high).error());
  return chart::NumberPair{*low, *high};
}

}  // namespace pyvorn_native::py
