/*
 * Converts Python arguments to C++ values (option names, durations, text, string lists and
 * key/value pairs) and translates between byte offsets and character indexes. The converters
 * return a py::Result, so a bad argument travels back as a Python error. Durations all end in
 * duration_from_seconds, which holds the range checks, while the text helpers try a Text first and
 * then fall back to str. The offset helpers build a CharIndex for the string they are given, so no
 * state is kept between calls.
 */
#include "pyvorn_native/ext/common.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/text/text.h"
#include "vorn/markup.h"

namespace pyvorn_native::ext::common {

// Finds an option name regardless of ASCII case and of hyphen or underscore: "Top-Left" is
// compared as "top_left". The entries in names have to be in that lower-case, underscored form
// already, or they can never match. The result is the position in names, so callers depend on its
// order.
py::Result<std::size_t> match_name(std::string_view given, std::span<const std::string_view> names,
                                   std::string_view word) {
  std::string normal(given);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == normal) return i;
  // Built only on failure. The message quotes the name as the caller wrote it, not the normalised
  // form, and lists the choices in table order.
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) expected += ", ";
    expected += names[i];
  }
  return py::err(py::value_error(
      fmt::format("invalid {} {}; expected {}", word, vorn::protocol::quote_literal(given), expected)));
}

py::Result<py::Unit> register_(PyObject* module) { return errors::add_family(module, errors::Family::Ext); }

// Builds an Ambient around a new Python Console whose output goes to an io.StringIO, so nothing
// printed to it reaches the real terminal.
py::Result<renderable::Ambient> scratch_ambient(std::size_t width, std::size_t height, bool is_terminal) {
  py::Ref kwargs = py::Ref::steal(PyDict_New());
  if (!kwargs) return py::err(py::Error::fetch());
  // The Console gets at least one column and one row, while size and max_height below keep the
  // numbers as passed, 0 included.
  py::Ref w = py::Ref::steal(PyLong_FromSize_t(width == 0 ? 1 : width));
  py::Ref h = py::Ref::steal(PyLong_FromSize_t(height == 0 ? 1 : height));
  // The null tests have to come first, since w and h are used in the calls after them.
  // PyDict_SetItemString adds its own reference, so the Refs still release theirs.
  if (!w || !h || PyDict_SetItemString(kwargs.get(), "width", w.get()) < 0 ||
      PyDict_SetItemString(kwargs.get(), "height", h.get()) < 0)
    return py::err(py::Error::fetch());
  auto io = py::import("io");
  if (!io) return py::err(std::move(io).error());
  auto string_io = py::checked(PyObject_CallMethod(io->get(), "StringIO", nullptr));
  if (!string_io) return py::err(std::move(string_io).error());
  if (PyDict_SetItemString(kwargs.get(), "file", string_io->get()) < 0) return py::err(py::Error::fetch());
  auto module = py::import("pyvorn.console");
  if (!module) return py::err(std::move(module).error());
  auto cls = py::getattr(*module, "Console");
  if (!cls) return py::err(std::move(cls).error());
  // PyObject_Call needs a real tuple even when there are no positional arguments.
  py::Ref args = py::Ref::steal(PyTuple_New(0));
  if (!args) return py::err(py::Error::fetch());
  auto console = py::checked(PyObject_Call(cls->get(), args.get(), kwargs.get()));
  if (!console) return py::err(std::move(console).error());
  renderable::Ambient a;
  a.encoding = "utf-8";
  a.size = {width, height};
  a.max_height = height;
  a.legacy_windows = false;
  a.is_terminal = is_terminal;
  a.console = std::move(*console);
  a.emoji = a.markup = a.highlight = true;
  return a;
}

namespace {

// The number as Python's repr would show it, without an exponent.
std::string plain_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of("eE") == std::string::npos) {
    if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
  }
  // Write out the digits without an exponent.
  std::string f = fmt::format("{:f}", v);
  // Cuts the padding zeros and then a bare point. -1e20 is first shown with an exponent, then
  // written out as -100000000000000000000.000000 and trimmed to -100000000000000000000.
  if (f.find('.') != std::string::npos) {
    while (f.back() == '0') f.pop_back();
    if (f.back() == '.') f.pop_back();
  }
  return f;
}

}  // namespace

// Accepts an object with a total_seconds method, such as a timedelta, or else anything Python can
// turn into a float. A timedelta of a minute and a half gives 90.0.
py::Result<Duration> seconds(py::Borrowed obj) {
  auto method = py::optional_attr(obj, "total_seconds");
  if (!method) return py::err(std::move(method).error());
  double v;
  if (*method) {
    auto r = py::call(*method);
    if (!r) return py::err(std::move(r).error());
    v = PyFloat_AsDouble(r->get());
  } else {
    v = PyFloat_AsDouble(obj.get());
  }
  // PyFloat_AsDouble reports failure as -1.0, which is also a possible input, so the pending
  // exception decides. A real -1.0 goes on and is refused as negative by duration_from_seconds.
  if (v == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
  return duration_from_seconds(v);
}

// Splits the seconds into a whole part and nanoseconds: 1.5 becomes 1 second and 500000000
// nanoseconds. NaN, infinities and negative values are refused first.
py::Result<Duration> duration_from_seconds(double v) {
  const auto message = [v] {
    return fmt::format("a duration must be a finite number of seconds, at least 0, got {}", plain_number(v));
  };
  if (!std::isfinite(v) || v < 0) return py::err(py::value_error(message()));
  const auto too_big = [&] { return py::err(py::value_error(message() + ", which is too big")); };
  // The limit is 2 to the 64th, one more than a uint64_t can hold. It has to be tested before the
  // cast below, because converting a double that is out of range is undefined.
  if (v >= 18446744073709551616.0) return too_big();
  double whole = std::floor(v);
  double frac = (v - whole) * 1e9;
  double nanos = std::nearbyint(frac);  // ties to even under the default rounding mode
  uint64_t secs = static_cast<uint64_t>(whole);
  // Rounding can reach a full second: 1.9999999999 leaves a fraction that rounds to 1000000000
  // nanoseconds, so it is carried and the result is 2 seconds and 0. This keeps the nanoseconds
  // below one second.
  if (nanos >= 1e9) {
    nanos -= 1e9;
    // Keeps the carry from wrapping the counter round to 0.
    if (secs == UINT64_MAX) return too_big();
    ++secs;
  }
  return Duration{secs, static_cast<uint32_t>(nanos)};
}

py::Result<std::optional<Duration>> opt_seconds(py::Borrowed obj) {
  if (!obj || obj.is_none()) return std::optional<Duration>();
  auto d = seconds(obj);
  if (!d) return py::err(std::move(d).error());
  return std::optional<Duration>(*d);
}

namespace {

// A readable Text's engine text; none for anything else, including a Text
// that is being changed.
std::optional<vorn::Text> readable_text(py::Borrowed obj) {
  auto t = text::as_text(obj);
  if (!t) return std::nullopt;
  return std::move(*t);
}

}  // namespace

// Takes a Text or a str and nothing else. The str goes straight to the Text constructor without
// markup::render, which is the difference from markup_or_text.
py::Result<vorn::Text> text_arg(py::Borrowed obj) {
  if (auto t = readable_text(obj)) return std::move(*t);
  if (PyUnicode_Check(obj.get())) {
    auto s = py::from_python<std::string_view>(obj);
    if (!s) return py::err(std::move(s).error());
    return vorn::Text(*s);
  }
  // Looks up the type's name for the message, so passing 5 reads "expected a str or Text, got
  // int".
  py::Ref type = py::Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())));
  auto name = py::getattr(type, "__name__");
  if (!name) return py::err(std::move(name).error());
  auto n = py::from_python<std::string>(*name);
  if (!n) return py::err(std::move(n).error());
  return py::err(py::type_error(fmt::format("expected a str or Text, got {}", *n)));
}

// A Text is used as it is; any other object is turned into a str first and then parsed as markup,
// so numbers are accepted too.
py::Result<vorn::Text> markup_or_text(py::Borrowed obj) {
  if (auto t = readable_text(obj)) return std::move(*t);
  auto s = py::checked(PyObject_Str(obj.get()));
  if (!s) return py::err(std::move(s).error());
  // The view borrows its characters, so s has to stay alive until render has finished.
  auto text = py::from_python<std::string_view>(*s);
  if (!text) return py::err(std::move(text).error());
  auto parsed = vorn::markup::render(*text);
  if (!parsed) {
    const vorn::VornError& e = parsed.error();
    return py::err(errors::MarkupError::new_err(e.kind() == vorn::VornError::Kind::Markup ? e.message()
                                                                                          : e.to_string()));
  }
  return std::move(*parsed);
}

py::Result<py::Ref> py_text(vorn::Text text) { return text::from_core(std::move(text)); }

// Accepts one str or an iterable of str. The str is tested first, as iterating over it would give
// single characters.
py::Result<std::vector<std::string>> strings(py::Borrowed obj) {
  std::vector<std::string> out;
  if (PyUnicode_Check(obj.get())) {
    auto s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return out;
  }
  auto read = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (!PyUnicode_Check(item.get())) return py::err(py::not_an_instance(item, "str"));
    auto s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// Reads a dict or an iterable of 2-tuples into one ordered list. Keys have to be str; values are
// kept as owned Python references for the caller to convert. Repeated keys in a sequence are all
// kept.
py::Result<std::vector<std::pair<std::string, py::Ref>>> pairs(py::Borrowed obj) {
  std::vector<std::pair<std::string, py::Ref>> out;
  auto key_of = [&](py::Borrowed key) -> py::Result<std::string> {
    if (!PyUnicode_Check(key.get())) return py::err(py::not_an_instance(key, "str"));
    return py::from_python<std::string>(key);
  };
  if (PyDict_Check(obj.get())) {
    // The items list is a separate object that holds the entries, so the borrowed keys and values
    // stay valid during the loop.
    auto items = py::checked(PyMapping_Items(obj.get()));
    if (!items) return py::err(std::move(items).error());
    Py_ssize_t n = PyList_Size(items->get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* kv = PyList_GetItem(items->get(), i);
      auto k = key_of(PyTuple_GetItem(kv, 0));
      if (!k) return py::err(std::move(k).error());
      out.emplace_back(std::move(*k), py::Ref::borrow(PyTuple_GetItem(kv, 1)));
    }
    return out;
  }
  auto read = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    Py_ssize_t len = PyTuple_Size(item.get());
    if (len != 2)
      return py::err(py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, len)));
    auto k = key_of(PyTuple_GetItem(item.get(), 0));
    if (!k) return py::err(std::move(k).error());
    out.emplace_back(std::move(*k), py::Ref::borrow(PyTuple_GetItem(item.get(), 1)));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

CharIndex::CharIndex(std::string_view text) : size_(text.size()) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // For pure ASCII the table stays empty, which char_of takes to mean that byte offsets and
  // character indexes are equal.
  if (ascii) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so any other byte starts one. "aéb" takes
    // four bytes and gives the starts 0, 1 and 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts_.push_back(i);
  }
}

std::size_t CharIndex::char_of(std::size_t byte_offset) const {
  if (starts_.empty()) return std::min(byte_offset, size_);
  // Counts the starts before the offset. In "aéb", offset 3 gives 2, and the end offset 4 gives 3,
  // the number of characters. An offset inside a character gives the index after it, so char_index
  // steps back first.
  return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), byte_offset) - starts_.begin());
}

std::size_t char_index(std::string_view text, std::size_t byte_offset) {
  // Offsets past the end are clamped. One inside a character is moved back to its first byte, so
  // offset 2 in "aéb" becomes 1 and gives index 1.
  std::size_t off = std::min(byte_offset, text.size());
  while (off < text.size() && off > 0 && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80) --off;
  return CharIndex(text).char_of(off);
}

// The reverse of char_index, with negative indexes counted from the end as in Python. In "aéb", -1
// becomes index 2 and gives byte 3; -5 gives 0 and 10 gives the full size of 4.
std::size_t byte_offset(std::string_view text, int64_t index) {
  std::size_t chars = CharIndex(text).char_of(text.size());
  if (index < 0) index += static_cast<int64_t>(chars);
  if (index < 0) return 0;
  if (static_cast<std::size_t>(index) >= chars) return text.size();
  std::size_t pos = 0;
  for (int64_t i = 0; i < index; ++i) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    // The lead byte tells how many bytes the character has, so pos moves from one lead byte to the
    // next. This relies on the text being valid UTF-8.
    pos += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return std::min(pos, text.size());
}

}  // namespace pyvorn_native::ext::common
