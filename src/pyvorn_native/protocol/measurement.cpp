/*
 * Holds a pair of 64-bit widths as a Python value that acts like a two-item tuple, and converts it
 * from Python objects and from the engine's measurement. Indexing, iteration, hashing and equality
 * give what the tuple (minimum, maximum) would give, and the last three can build that tuple to do
 * so. The width operations return new values and no setter is exposed, so copying may hand back
 * the same object. Values returned from Python enter through extract_any, and engine values leave
 * through measurement_to_python.
 */
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/py/later.h"

#include <algorithm>

#include <fmt/format.h>

namespace pyvorn_native::protocol {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

Measurement make(int64_t minimum, int64_t maximum) { return Measurement{minimum, maximum}; }

int64_t get_minimum(const Measurement& m) { return m.minimum; }
int64_t get_maximum(const Measurement& m) { return m.maximum; }
int64_t span(const Measurement& m) { return m.maximum - m.minimum; }

// The item order, minimum first, is shared by getitem, iter, hash and richcompare, so a change
// here has to be made in getitem too. The format LL takes two long long values and yields a new
// tuple.
Result<Ref> as_tuple(const Measurement& m) { return py::checked(Py_BuildValue("(LL)", m.minimum, m.maximum)); }

std::size_t length(const Measurement&) { return 2; }

// Only the indices -2 to 1 exist, with negative ones counting from the end as in a tuple: -1 gives
// the maximum and -2 the minimum. Slices are refused by the index check, since they have no
// __index__.
Result<Ref> getitem(const Measurement& m, Borrowed key) {
  if (!PyIndex_Check(key.get())) return py::err(std::move(py::not_an_instance(key, "int").while_processing("index")));
  Result<int64_t> i = py::From<int64_t>::convert(key);
  if (!i) return py::err(std::move(std::move(i).error().while_processing("index")));
  if (*i == 0 || *i == -2) return py::checked(PyLong_FromLongLong(m.minimum));
  if (*i == 1 || *i == -1) return py::checked(PyLong_FromLongLong(m.maximum));
  return py::err(py::index_error("tuple index out of range"));
}

// The iterator keeps its own reference to the temporary tuple, so it stays usable after t is
// released on return.
Result<Ref> iter(const Measurement& m) {
  Result<Ref> t = as_tuple(m);
  if (!t) return t;
  return py::checked(PyObject_GetIter(t->get()));
}

// A measurement compares equal to a plain tuple with the same bounds, so it must hash like that
// tuple; otherwise the two would count as different dict keys or set members.
Result<int64_t> hash(const Measurement& m) {
  Result<Ref> t = as_tuple(m);
  if (!t) return py::err(std::move(t).error());
  Py_hash_t h = PyObject_Hash(t->get());
  // Python reserves -1 as the error result of a hash, and the pending exception confirms the
  // failure.
  if (h == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
  return static_cast<int64_t>(h);
}

// Equality is decided for every kind of operand: another measurement by its fields, anything else
// by comparing it with the tuple form, so Measurement(2, 5) == (2, 5) is True. Ordering operators
// are left to Python as not implemented.
Result<Ref> richcompare(const Measurement& m, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  bool equal;
  if (const Measurement* o = py::instance_value<Measurement>(other)) {
    equal = o->minimum == m.minimum && o->maximum == m.maximum;
  } else {
    Result<Ref> t = as_tuple(m);
    if (!t) return t;
    // The result is 1 for equal, 0 for unequal and -1 when the comparison raised, so the error has
    // to be taken out before r is read as a truth value.
    int r = PyObject_RichCompareBool(t->get(), other.get(), Py_EQ);
    if (r < 0) return py::err(py::Error::fetch());
    equal = r == 1;
  }
  // One test serves both operators: for equal operands, == gives true == true, hence True, while
  // != gives true == false, hence False.
  return Ref::borrow((equal == (op == Py_EQ)) ? Py_True : Py_False);
}

std::string repr(const Measurement& m) {
  return fmt::format("Measurement(minimum={}, maximum={})", m.minimum, m.maximum);
}

// The bounds are not swapped when reversed: the lower bound drops to the smaller of the two, and
// the upper one is then raised to it if needed. So (8, 5) becomes (5, 5), (-4, 7) becomes (0, 7)
// and (-4, -2) becomes (0, 0).
Measurement normalize(const Measurement& m) {
  int64_t lo = std::max<int64_t>(0, std::min(m.minimum, m.maximum));
  return Measurement{lo, std::max(m.maximum, lo)};
}

// Each bound is capped on its own, so (3, 9) with width 6 becomes (3, 6), and with width 2 becomes
// (2, 2).
Measurement with_maximum(const Measurement& m, int64_t width) {
  return Measurement{std::min(m.minimum, width), std::min(m.maximum, width)};
}

// A negative width counts as 0, so the result never has a negative bound. For example, (3, 9) with
// width 5 becomes (5, 9).
Measurement with_minimum(const Measurement& m, int64_t width) {
  int64_t w = std::max<int64_t>(width, 0);
  return Measurement{std::max(m.minimum, w), std::max(m.maximum, w)};
}

// The minimum is applied before the maximum, so the maximum wins when the two conflict: (3, 7)
// with min_width 10 and max_width 5 goes through (10, 10) to (5, 5). Swapping the steps would give
// (10, 10).
Measurement clamp(const Measurement& m, std::optional<int64_t> min_width, std::optional<int64_t> max_width) {
  Measurement out = m;
  if (min_width) out = with_minimum(out, *min_width);
  if (max_width) out = with_maximum(out, *max_width);
  return out;
}

// The work is left to the console's own measure method, with the renderable passed by position and
// the options by keyword. Its result is handed back unchanged, and the class argument plays no
// part.
Result<Ref> get(py::TypeArg, Borrowed console, Borrowed options, Borrowed renderable) {
  Result<Ref> method = py::getattr(console, "measure");
  if (!method) return method;
  return py::call_kw(*method, {renderable}, {{"options", options}});
}

// The names are listed in the order in which make takes its arguments, and each has a getter of
// the same name.
Result<Ref> reduce_value(Borrowed self) { return py::reduce_from_attributes(self, {"minimum", "maximum"}, {}); }

const py::Class<Measurement>& measurement_class() {
  // A function-local static is built on the first call and shared by later ones, so registration
  // and measurement_to_python use the same class object.
  static const py::Class<Measurement> cls(
      "pyvorn.measure.Measurement",
      "`pyvorn.measure.Measurement(minimum, maximum)`: the cells a renderable\nneeds at least and at most; it "
      "behaves like a named tuple.",
      {
          py::init<&make>("Measurement(minimum, maximum)"),
          py::getter<&get_minimum>("minimum", ""),
          py::getter<&get_maximum>("maximum", ""),
          py::getter<&span>("span", "`maximum - minimum`."),
          py::len<&length>(),
          py::getitem<&getitem>(),
          py::iter<&iter>(),
          py::hash<&hash>(),
          py::richcompare<&richcompare>(),
          py::repr<&repr>(),
          py::method<&py::same_instance>("__copy__", "__copy__($self)", "This measurement: it never changes."),
          py::method<&py::same_instance_for_memo>("__deepcopy__", "__deepcopy__($self, memo, /)",
                                                   "This measurement: it never changes."),
          py::method<&reduce_value>("__reduce__", "__reduce__($self)",
                               "The arguments that make this measurement again, for pickle."),
          py::method<&normalize>("normalize", "normalize($self)", "Both bounds non-negative, with `minimum <= maximum`."),
          py::method<&with_maximum>("with_maximum", "with_maximum($self, width)", "The measurement with both widths at most `width`."),
          py::method<&with_minimum>("with_minimum", "with_minimum($self, width)", "The measurement with both widths at least `width`."),
          py::method<&clamp>("clamp", "clamp($self, min_width=None, max_width=None)", "The measurement held between `min_width` and `max_width` (each None:\n" "no bound)."
          "\n"
          "\n"
          "Arguments:\n"
          "  min_width=None  the least width, or None.\n"
          "  max_width=None  the most width, or None."),
          py::classmethod<&get>("get", "get($cls, console, options, renderable)",
                                "The measurement of `renderable` for `console` and `options`: its\n"
                                "smallest and largest widths, within the options' maximum width."),
      });
  return cls;
}

}  // namespace

// The forms are tried in a fixed order: a real Measurement, then the two attributes, then a tuple
// of two. A tuple subclass that has both attributes is therefore read through them and not by
// position.
Result<Measurement> Measurement::extract_any(Borrowed value) {
  if (const Measurement* m = py::instance_value<Measurement>(value)) return *m;
  // An object with both bounds as attributes; only a missing attribute
  // (AttributeError) sends it on to the other forms.
  Result<Ref> lo = py::optional_attr(value, "minimum");
  if (!lo) return py::err(std::move(lo).error());
  // Without a minimum the second lookup is skipped, and an empty reference stands for the absent
  // maximum.
  Result<Ref> hi = *lo ? py::optional_attr(value, "maximum") : Result<Ref>(Ref());
  if (!hi) return py::err(std::move(hi).error());
  // Once both attributes exist the object is committed to this form, so a failed conversion is
  // reported as it is. A tuple item that fails to convert instead falls through to the general
  // TypeError below.
  if (*lo && *hi) {
    Result<int64_t> a = py::From<int64_t>::convert(*lo);
    if (!a) return py::err(std::move(a).error());
    Result<int64_t> b = py::From<int64_t>::convert(*hi);
    if (!b) return py::err(std::move(b).error());
    return Measurement{*a, *b};
  }
  if (PyTuple_Check(value.get()) && PyTuple_Size(value.get()) == 2) {
    Result<int64_t> a = py::From<int64_t>::convert(PyTuple_GetItem(value.get(), 0));
    // The 0 is only a filler for when the first item failed; the test of both results keeps it
    // from being used.
    Result<int64_t> b = a ? py::From<int64_t>::convert(PyTuple_GetItem(value.get(), 1)) : Result<int64_t>(0);
    if (a && b) return Measurement{*a, *b};
  }
  Result<Ref> name = py::checked(PyType_GetName(Py_TYPE(value.get())));
  if (!name) return py::err(std::move(name).error());
  Result<std::string> n = py::From<std::string>::convert(*name);
  if (!n) return py::err(std::move(n).error());
  return py::err(py::type_error(fmt::format("__vorn_measure__ must return a Measurement, not {}", *n)));
}

// The engine's widths are unsigned, so values above INT64_MAX are capped before the cast, which
// would otherwise turn them negative. On a 64-bit platform the largest size_t becomes
// 9223372036854775807.
Result<Ref> measurement_to_python(const vorn::Measurement& m) {
  PyTypeObject* t = measurement_class().type();
  if (!t) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(
      t, Measurement{static_cast<int64_t>(std::min<std::size_t>(m.minimum, INT64_MAX)),
                     static_cast<int64_t>(std::min<std::size_t>(m.maximum, INT64_MAX))}));
}

Result<py::Unit> add_measurement_class(PyObject* module) { return py::add_class_later<&measurement_class>(module, "Measurement"); }

}  // namespace pyvorn_native::protocol
