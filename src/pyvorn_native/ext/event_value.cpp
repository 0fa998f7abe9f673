// Event values across the Python boundary (ext/common.h).
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/utf8.h"

namespace pyvorn_native::ext::common {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_ext::event::Value;

// UTF-8 of a str with lone surrogates as U+FFFD.
py::Result<std::string> lossy_utf8(Borrowed s) {
  // The fast path asks CPython for the UTF-8 form and copies it by length, so a NUL inside the str
  // is kept. The encoding fails when the str holds a lone surrogate, and then the loop below
  // builds the text one code point at a time.
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n)) return std::string(p, static_cast<std::size_t>(n));
  // The failed encoding leaves an exception set; it is dropped here so that the calls below start
  // clean and PyErr_Occurred() speaks only of them.
  PyErr_Clear();
  const Py_ssize_t len = PyUnicode_GetLength(s.get());
  if (len < 0) return py::err(py::Error::fetch());
  std::string out;
  for (Py_ssize_t i = 0; i < len; ++i) {
    Py_UCS4 c = PyUnicode_ReadChar(s.get(), i);
    if (c == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return py::err(py::Error::fetch());
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    vorn::utf8::append(out, static_cast<char32_t>(c));
  }
  return out;
}

py::Result<std::string> str_text(Borrowed obj) { return lossy_str(obj); }

// The 64-bit halves of an int: (x >> 64, x & (2**64 - 1)), as Python ints.
py::Result<std::pair<Ref, Ref>> halves(Borrowed x) {
  // Python shifts round down and its & treats a negative int as endless two's complement, so x ==
  // hi * 2**64 + lo holds for negative x too, with lo in 0..2**64-1. For x = -1 this gives hi = -1
  // and lo = 2**64-1.
  Ref shift = Ref::steal(PyLong_FromLong(64));
  Ref mask = Ref::steal(PyLong_FromUnsignedLongLong(~0ULL));
  if (!shift || !mask) return py::err(py::Error::fetch());
  py::Result<Ref> hi = py::checked(PyNumber_Rshift(x.get(), shift.get()));
  if (!hi) return py::err(std::move(hi).error());
  py::Result<Ref> lo = py::checked(PyNumber_And(x.get(), mask.get()));
  if (!lo) return py::err(std::move(lo).error());
  return std::make_pair(std::move(*hi), std::move(*lo));
}

// Tries int64, uint64, signed 128-bit and unsigned 128-bit in that order and takes the first that
// holds the number. An int outside all of them is kept as its str() text, so it comes back to
// Python as a str.
py::Result<Value> int_value(Borrowed obj) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(obj.get(), &overflow);
  // -1 is a valid value and also what an overflow returns, so only a set exception marks a real
  // failure; overflow is reported through the flag alone.
  if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
  if (overflow == 0) return Value(static_cast<std::int64_t>(v));
  // Above the int64 range, 2**63 to 2**64-1 still fits uint64. A larger int raises OverflowError,
  // which is cleared before the 128-bit attempt.
  if (overflow > 0) {
    unsigned long long u = PyLong_AsUnsignedLongLong(obj.get());
    if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Value(static_cast<std::uint64_t>(u));
    PyErr_Clear();
  }
  auto h = halves(obj);
  if (!h) return py::err(std::move(h).error());
  const unsigned long long lo = PyLong_AsUnsignedLongLong(h->second.get());
  if (lo == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::err(py::Error::fetch());
  long long hi = PyLong_AsLongLongAndOverflow(h->first.get(), &overflow);
  if (hi == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
  if (overflow == 0) {
    // The product also carries the sign: -2**64 - 1 splits into hi = -2 and lo = 2**64-1, and -2 *
    // 2**64 + lo is the number again. With hi in the int64 range the sum cannot leave the signed
    // 128-bit range.
    const __int128 whole = (static_cast<__int128>(hi) * (static_cast<__int128>(1) << 64)) + static_cast<__int128>(lo);
    return Value(whole);
  }
  // A positive hi of 2**63 or more can still fit unsigned 128 bits, up to 2**128-1. A hi that
  // overflows downwards has no wider type and goes straight to the text.
  if (overflow > 0) {
    unsigned long long uhi = PyLong_AsUnsignedLongLong(h->first.get());
    if (!(uhi == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
      return Value((static_cast<unsigned __int128>(uhi) << 64) | lo);
    PyErr_Clear();
  }
  py::Result<std::string> text = str_text(obj);
  if (!text) return py::err(std::move(text).error());
  return Value(std::move(*text));
}

// The inverse of halves(). With negative_hi the upper bits are read as a signed number, which may
// still turn out positive; without it they are read as unsigned.
py::Result<Ref> int_from_halves(unsigned long long hi_bits, unsigned long long lo, bool negative_hi) {
  Ref hi = Ref::steal(negative_hi ? PyLong_FromLongLong(static_cast<long long>(hi_bits))
                                  : PyLong_FromUnsignedLongLong(hi_bits));
  Ref low = Ref::steal(PyLong_FromUnsignedLongLong(lo));
  Ref shift = Ref::steal(PyLong_FromLong(64));
  if (!hi || !low || !shift) return py::err(py::Error::fetch());
  py::Result<Ref> shifted = py::checked(PyNumber_Lshift(hi.get(), shift.get()));
  if (!shifted) return shifted;
  // The shift leaves the low 64 bits zero, so the OR acts as an addition, for negative numbers
  // too: (-1 << 64) | (2**64-1) is -1.
  return py::checked(PyNumber_Or(shifted->get(), low.get()));
}

}  // namespace

// PyObject_Str can run the object's own __str__, so this may execute Python code and return
// whatever exception that raises.
py::Result<std::string> lossy_str(Borrowed obj) {
  py::Result<Ref> s = py::checked(PyObject_Str(obj.get()));
  if (!s) return py::err(std::move(s).error());
  return lossy_utf8(*s);
}

py::Result<Value> event_value(Borrowed obj) {
  // Entered again by each recursive call below. Its error is the only thing here that ends the
  // descent into a list that contains itself.
  py::Result<renderable::Nesting> level = renderable::Nesting::enter();
  if (!level) return py::err(std::move(level).error());
  PyObject* o = obj.get();
  if (o == Py_None) return Value();
  // Must come before the int test: bool is a subclass of int, and True would otherwise become the
  // integer 1.
  if (PyBool_Check(o)) return Value(o == Py_True);
  if (PyLong_Check(o)) return int_value(obj);
  if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
    return Value(d);
  }
  if (PyUnicode_Check(o)) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return Value(std::move(*s));
  }
  if (PyDict_Check(o)) {
    // dict.items(o): the dictionary's own order and its own change checks.
    py::Result<Ref> items_fn = py::checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyDict_Type), "items"));
    if (!items_fn) return py::err(std::move(items_fn).error());
    // The method is taken from the dict type itself, so an items() overridden in a subclass is not
    // called.
    py::Result<Ref> items = py::checked(PyObject_CallFunctionObjArgs(items_fn->get(), o, nullptr));
    if (!items) return py::err(std::move(items).error());
    py::Result<Ref> it = py::checked(PyObject_GetIter(items->get()));
    if (!it) return py::err(std::move(it).error());
    Value::Map map;
    while (true) {
      Ref pair = Ref::steal(PyIter_Next(it->get()));
      // A null result means either the end or an error, such as the dict changing size while a
      // key's or value's __str__ ran.
      if (!pair) {
        if (PyErr_Occurred()) return py::err(py::Error::fetch());
        break;
      }
      // Keys become text, so 1 and "1" both turn into "1" and both entries stay in the map. The
      // two GetItem results are borrowed and live as long as pair does.
      py::Result<std::string> key = str_text(PyTuple_GetItem(pair.get(), 0));
      if (!key) return py::err(std::move(key).error());
      py::Result<Value> v = event_value(PyTuple_GetItem(pair.get(), 1));
      if (!v) return py::err(std::move(v).error());
      map.emplace_back(std::move(*key), std::move(*v));
    }
    return Value(std::move(map));
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    Value::List list;
    const bool is_list = PyList_Check(o);
    // The size is read again on each round, since converting an item can run Python code that
    // shortens or extends the list.
    for (Py_ssize_t i = 0; i < (is_list ? PyList_Size(o) : PyTuple_Size(o)); ++i) {
      // Holds its own reference, so the item survives even if that code removes it from the list.
      Ref item = Ref::borrow(is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i));
      py::Result<Value> v = event_value(item);
      if (!v) return py::err(std::move(v).error());
      list.push_back(std::move(*v));
    }
    return Value(std::move(list));
  }
  // Any other type, such as bytes or a set, is reduced to its str().
  py::Result<std::string> text = str_text(obj);
  if (!text) return py::err(std::move(text).error());
  return Value(std::move(*text));
}

py::Result<Ref> event_value_to_py(const Value& value) {
  struct Visit {
    py::Result<Ref> operator()(std::monostate) const { return Ref::none(); }
    py::Result<Ref> operator()(bool b) const { return Ref::borrow(b ? Py_True : Py_False); }
    py::Result<Ref> operator()(std::int64_t v) const { return py::checked(PyLong_FromLongLong(v)); }
    py::Result<Ref> operator()(std::uint64_t v) const { return py::checked(PyLong_FromUnsignedLongLong(v)); }
    py::Result<Ref> operator()(__int128 v) const {
      // The cast keeps the two's complement bits; int_from_halves then reads the upper half as
      // signed, which restores the sign.
      const auto bits = static_cast<unsigned __int128>(v);
      return int_from_halves(static_cast<unsigned long long>(bits >> 64), static_cast<unsigned long long>(bits), true);
    }
    py::Result<Ref> operator()(unsigned __int128 v) const {
      return int_from_halves(static_cast<unsigned long long>(v >> 64), static_cast<unsigned long long>(v), false);
    }
    py::Result<Ref> operator()(double d) const { return py::checked(PyFloat_FromDouble(d)); }
    py::Result<Ref> operator()(const std::string& s) const {
      // With "replace", bytes that are not valid UTF-8 become U+FFFD instead of raising.
      return py::checked(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
    }
    py::Result<Ref> operator()(const Value::List& list) const {
      // Lists and tuples share one native form, so a tuple comes back as a list.
      py::Result<Ref> out = py::checked(PyList_New(0));
      if (!out) return out;
      for (const Value& v : list) {
        py::Result<Ref> item = event_value_to_py(v);
        if (!item) return item;
        if (PyList_Append(out->get(), item->get()) < 0) return py::err(py::Error::fetch());
      }
      return out;
    }
    py::Result<Ref> operator()(const Value::Map& map) const {
      py::Result<Ref> out = py::checked(PyDict_New());
      if (!out) return out;
      for (const auto& [key, v] : map) {
        py::Result<Ref> k = (*this)(key);
        if (!k) return k;
        py::Result<Ref> item = event_value_to_py(v);
        if (!item) return item;
        // Equal keys in the map meet here and the last one wins, at the position of the first.
        if (PyDict_SetItem(out->get(), k->get(), item->get()) < 0) return py::err(py::Error::fetch());
      }
      return out;
    }
  };
  return std::visit(Visit{}, value.value);
}

}  // namespace pyvorn_native::ext::common
