// Colour conversions, the native colour functions and the registration of the
// colour classes written in Python.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/color/emoji.h"
#include "pyvorn_native/color/source.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"

namespace pyvorn_native::color {

using py::checked;

namespace {

// The colour classes of the first registration in the process; written once,
// then only read.
struct Types {
  // Only the four classes that the C++ code here calls or tests against are held. ColorSystem and
  // Tag are placed in the module but have no field.
  py::Ref color_type, color_triplet, color, span;
};
// Null until make_classes has found all the classes. Once set it is not replaced, so a pointer
// handed out by types() stays valid.
Types* types_cell = nullptr;

// The module the classes belong to (a strong reference kept for the process),
// and the namespace their source ran in, made on first use: the classes cost
// the import of `enum` and `collections`, which a program that never touches
// a colour object should not pay for at start-up.
PyObject* home_module = nullptr;
// Declared ahead of its definition because types() passes its address to the once-cell.
py::Result<py::Ref> make_classes();

// Holds the namespace dict that make_classes returns. As a function-local static it is constructed
// on the first call, not while the library loads.
py::OnceCell& classes_cell() {
  static py::OnceCell cell;
  return cell;
}

// Each function here that builds or tests a Python colour object goes through this. The first call
// runs the class source, and later ones return the stored pointer. A failed build is handed back
// as the error, so callers must check the result before using it.
py::Result<const Types*> types() {
  if (classes_cell().peek()) return types_cell;
  // register_ sets home_module, so it has to run before any colour object is made.
  if (!home_module) return py::err(py::internal_failure("pyvorn._native registers the color types when it loads"));
  py::Result<py::Borrowed> made = classes_cell().get(&make_classes);
  if (!made) return py::err(std::move(made).error());
  return types_cell;
}

// Drives three loops: register_ declares these names, make_classes fetches them from the
// namespace, and lazy_attr recognises them. A name added here must also be defined by the class
// source, or make_classes fails with "was not defined" and none of the classes can be used from
// C++.
constexpr const char* CLASS_NAMES[] = {"ColorSystem", "Tag", "ColorType", "ColorTriplet", "Color", "Span"};

// parse_rgb_hex passes this function to its error, so PyExc_AssertionError is read when called and
// not while static data is set up.
PyObject* assertion_error_type() { return PyExc_AssertionError; }

}  // namespace

// ---- conversions

std::string python_repr(std::string_view text) {
  // The Python calls below need the interpreter lock, so it is taken here and not left to the
  // caller. If the repr cannot be made, the text is returned between plain quotes with nothing
  // escaped.
  py::Gil gil;
  py::Result<py::Ref> s = py::new_str(text);
  py::Result<std::string> r = s ? py::repr_of(*s) : py::Result<std::string>(py::err(std::move(s).error()));
  if (r) return std::move(r).value();
  return "'" + std::string(text) + "'";
}

// The core parser alone decides whether the text is a colour. Everything after the early return
// only works out which message describes the failure, so a change there cannot make a new spelling
// valid.
py::Result<vorn::Color> parse(std::string_view text) {
  vorn::VornResult<vorn::Color> c = vorn::Color::parse(text);
  if (c) return std::move(c).value();
  std::string given = python_repr(text);
  py::Result<py::Ref> s = py::new_str(text);
  if (!s) return py::err(std::move(s).error());
  // Python's own strip and lower are used so that white space and letter case follow the rules of
  // str for non-ASCII text too. The result serves to recognise the form, while most messages quote
  // the text as it was given.
  py::Result<py::Ref> stripped = checked(PyObject_CallMethod(s->get(), "strip", nullptr));
  if (!stripped) return py::err(std::move(stripped).error());
  py::Result<py::Ref> lowered = checked(PyObject_CallMethod(stripped->get(), "lower", nullptr));
  if (!lowered) return py::err(std::move(lowered).error());
  // Counted in characters, whereas norm.size() below counts UTF-8 bytes. The two differ as soon as
  // the text holds a non-ASCII character.
  Py_ssize_t chars = PyUnicode_GetLength(lowered->get());
  py::Result<std::string> norm_r = py::from_python<std::string>(*lowered);
  if (!norm_r) return py::err(std::move(norm_r).error());
  const std::string& norm = *norm_r;
  // Answers true for an empty string, so the test that uses it checks the number of digits
  // separately.
  auto all_digits = [](std::string_view s) {
    for (char ch : s)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  std::string message;
  // "color(" and ")" take 7 characters, so 8 to 10 leaves one to three digits. "color(256)" has
  // 10: the substring from 6 of length 3 is "256", and since the core parser refused it, the
  // number must be too large. The length is tested first, which keeps the substring's bounds
  // valid.
  if (chars >= 8 && chars <= 10 && norm.starts_with("color(") && norm.ends_with(")") &&
      all_digits(std::string_view(norm).substr(6, norm.size() - 7)) && norm.size() - 7 >= 1 &&
      norm.size() - 7 <= 3) {
    message = fmt::format("color number must be <= 255 in {}", python_repr(norm));
  } else if (norm.starts_with("rgb(") && chars >= 6 && norm.ends_with(")")) {
    // Drops the 4 bytes of "rgb(" and the closing parenthesis: "rgb(300,0,0)" has 12 bytes, so 7
    // remain, "300,0,0".
    std::string_view inner = std::string_view(norm).substr(4, norm.size() - 5);
    bool ok = true;
    // Accepts digits, commas and white space only. A minus sign or a decimal point ends the loop
    // and leads to the general "not a valid color" message.
    for (size_t i = 0; i < inner.size();) {
      char ch = inner[i];
      if ((ch >= '0' && ch <= '9') || ch == ',') {
        ++i;
        continue;
      }
      // Gives the length in bytes of the white space at i, or 0 for none, so a multi-byte space is
      // stepped over whole.
      size_t ws = vorn::detail::white_space_at(inner, i);
      if (ws == 0) {
        ok = false;
        break;
      }
      i += ws;
    }
    if (ok) {
      // One more than the number of commas. "rgb(1,2)" gives 2 and is told that three components
      // are expected, while "rgb(300,0,0)" gives 3, which leaves the size of a component as the
      // complaint.
      size_t pieces = 1;
      for (char ch : inner)
        if (ch == ',') ++pieces;
      message = pieces == 3 ? fmt::format("color components must be <= 255 in {}", given)
                            : fmt::format("expected three components in {}", given);
    } else {
      message = fmt::format("{} is not a valid color", given);
    }
  } else {
    message = fmt::format("{} is not a valid color", given);
  }
  return py::err(errors::ColorParseError::new_err(std::move(message)));
}

namespace {

// Reads a 0..255 integer (an exact int object).
bool read_u8(PyObject* o, uint8_t& out) {
  // PyLong_Check also accepts subclasses of int, such as bool and the members of an IntEnum.
  if (!PyLong_Check(o)) return false;
  long long v = PyLong_AsLongLong(o);
  // -1 is both a possible value and the error mark, so only a pending exception tells them apart.
  // It is cleared because the caller needs just a yes or no.
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  if (v < 0 || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

// Reads (name, type, number, triplet), the order in which py_color passes them. Subclasses of
// tuple are accepted. On false, c may be partly filled and a Python exception may be pending, so
// the caller must discard the one and clear the other. The kind is returned as a plain number
// whose range is not yet checked.
bool read_color_tuple(PyObject* o, vorn::Color& c, long long& kind) {
  if (!PyTuple_Check(o) || PyTuple_Size(o) != 4) return false;
  PyObject* name = PyTuple_GetItem(o, 0);
  PyObject* type = PyTuple_GetItem(o, 1);
  PyObject* number = PyTuple_GetItem(o, 2);
  PyObject* triplet = PyTuple_GetItem(o, 3);
  if (!name || !type || !number || !triplet) return false;
  if (!PyUnicode_Check(name)) return false;
  py::Result<std::string> n = py::from_python<std::string>(name);
  if (!n) return false;
  c.name = std::move(n).value();
  if (!PyLong_Check(type)) return false;
  kind = PyLong_AsLongLong(type);
  if (kind == -1 && PyErr_Occurred()) return false;
  // None leaves the optional empty, which is different from colour number 0.
  if (number != Py_None) {
    uint8_t v = 0;
    if (!read_u8(number, v)) return false;
    c.number = v;
  }
  if (triplet != Py_None) {
    if (!PyTuple_Check(triplet) || PyTuple_Size(triplet) != 3) return false;
    uint8_t rgb[3];
    for (int i = 0; i < 3; ++i)
      if (!read_u8(PyTuple_GetItem(triplet, i), rgb[i])) return false;
    c.triplet = vorn::ColorTriplet{rgb[0], rgb[1], rgb[2]};
  }
  return true;
}

}  // namespace

// The single way in for a colour argument from Python. A str is parsed and may give a
// ColorParseError, a tuple of the wrong shape gives a TypeError, and a well-shaped tuple with an
// unknown type number gives a ValueError.
py::Result<vorn::Color> core_color(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(obj);
    if (!text) return py::err(std::move(text).error());
    return parse(*text);
  }
  vorn::Color c;
  long long kind = 0;
  if (!read_color_tuple(obj.get(), c, kind)) {
    // An overflow while reading the type number can leave an exception set. It is dropped so that
    // the TypeError is the only error reported.
    if (PyErr_Occurred()) PyErr_Clear();
    return py::err(py::type_error("a color must be a str or a Color"));
  }
  // Must come before the cast, since the switches on kind elsewhere in this code handle just the
  // five named types. A type of 7 is answered with "7 is not a valid ColorType".
  if (kind < 0 || kind > 4) return py::err(py::value_error(fmt::format("{} is not a valid ColorType", kind)));
  c.kind = static_cast<vorn::ColorType>(kind);
  return c;
}

py::Result<py::Ref> py_triplet(vorn::ColorTriplet rgb) {
  py::Result<const Types*> t = types();
  if (!t) return py::err(std::move(t).error());
  // The uint8_t components are promoted to int when passed as variadic arguments, which is what
  // "i" reads.
  return checked(PyObject_CallFunction((*t)->color_triplet.get(), "iii", rgb.red, rgb.green, rgb.blue));
}

py::Result<py::Ref> py_color(const vorn::Color& color) {
  py::Result<const Types*> t = types();
  if (!t) return py::err(std::move(t).error());
  py::Result<py::Ref> kind =
      checked(PyObject_CallFunction((*t)->color_type.get(), "i", static_cast<int>(color.kind)));
  if (!kind) return kind;
  // An absent triplet or number has to be passed as None. PyObject_CallFunctionObjArgs stops at
  // the first null pointer, so a null here would silently shorten the argument list.
  py::Ref triplet = py::Ref::none();
  if (color.triplet) {
    py::Result<py::Ref> tr = py_triplet(*color.triplet);
    if (!tr) return tr;
    triplet = std::move(tr).value();
  }
  py::Ref number = py::Ref::none();
  if (color.number) {
    number = py::Ref::steal(PyLong_FromLong(*color.number));
    if (!number) return py::err(py::Error::fetch());
  }
  py::Result<py::Ref> name = py::new_str(color.name);
  if (!name) return name;
  return checked(PyObject_CallFunctionObjArgs((*t)->color.get(), name->get(), kind->get(), number.get(),
                                              triplet.get(), nullptr));
}

py::Result<py::Ref> py_span(int64_t start, int64_t end, py::Borrowed style) {
  py::Result<const Types*> t = types();
  if (!t) return py::err(std::move(t).error());
  // "L" reads a long long, and int64_t may be a different type of the same size, hence the casts.
  return checked(PyObject_CallFunction((*t)->span.get(), "LLO", static_cast<long long>(start),
                                       static_cast<long long>(end), style.get()));
}

// The accepted numbers run from 1 to 4. Unlike the colour types, there is no system 0.
py::Result<vorn::ColorSystem> core_system(int64_t number) {
  switch (number) {
    case 1: return vorn::ColorSystem::Standard;
    case 2: return vorn::ColorSystem::EightBit;
    case 3: return vorn::ColorSystem::Truecolor;
    case 4: return vorn::ColorSystem::Windows;
    default: return py::err(py::value_error(fmt::format("{} is not a valid ColorSystem", number)));
  }
}

py::Result<vorn::ColorSystem> core_system(py::Borrowed obj) {
  py::Result<int64_t> n = py::from_python<int64_t>(obj);
  if (!n) return py::err(std::move(n).error());
  return core_system(*n);
}

namespace {

// Finds the palette entry with the smallest weighted squared distance. The square root is left out
// because it would not change which entry is nearest. The comparison is strict, so of two equally
// near entries the lower index wins.
uint8_t nearest_windows(vorn::ColorTriplet c) {
  uint8_t best = 0;
  int64_t best_d = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < vorn::WINDOWS_PALETTE.size(); ++i) {
    const vorn::ColorTriplet& p = vorn::WINDOWS_PALETTE[i];
    // The mean red level shifts weight between red and blue, while green keeps a fixed weight of
    // 4. For (255, 0, 0) against (0, 0, 0), rm is 127 and the distance is 639 * 65025 / 256 =
    // 162308 in whole numbers.
    const int64_t rm = (int64_t{c.red} + p.red) / 2;
    const int64_t dr = int64_t{c.red} - p.red, dg = int64_t{c.green} - p.green, db = int64_t{c.blue} - p.blue;
    const int64_t d = (512 + rm) * dr * dr / 256 + 4 * dg * dg + (767 - rm) * db * db / 256;
    if (d < best_d) {
      best_d = d;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

}  // namespace

// Converts only towards a system with fewer colours, or between the two 16-colour ones. A colour
// that the target can already show is returned as it came, and color_downgrade relies on this to
// detect that nothing changed.
vorn::Color downgrade(const vorn::Color& color, vorn::ColorSystem system) {
  using K = vorn::ColorType;
  using S = vorn::ColorSystem;
  const K kind = color.kind;
  if (kind == K::Default) return color;
  // Past this point the kind differs from the target, so the cases below need not consider a
  // match.
  if ((system == S::Standard && kind == K::Standard) || (system == S::EightBit && kind == K::EightBit) ||
      (system == S::Truecolor && kind == K::Truecolor) || (system == S::Windows && kind == K::Windows))
    return color;
  switch (system) {
    case S::Truecolor: return color;
    case S::EightBit:
      if (kind == K::Truecolor) return color.downgrade(S::EightBit);
      // Standard and Windows colours arrive here and are kept as they are.
      return color;
    case S::Standard:
      if (kind == K::EightBit || kind == K::Truecolor) return color.downgrade(S::Standard);
      if (kind == K::Windows) {
        // The Windows number is treated as an eight-bit number so that the core's conversion to
        // the standard system applies. The intermediate colour is built from the number alone, so
        // the original name is copied back afterwards.
        vorn::Color eight = vorn::Color::from_ansi(color.number.value_or(0));
        eight.kind = K::EightBit;
        vorn::Color out = eight.downgrade(S::Standard);
        out.name = color.name;
        return out;
      }
      return color;
    case S::Windows: {
      const uint8_t n = color.number.value_or(0);
      vorn::Color out;
      out.name = color.name;
      out.kind = K::Windows;
      // The first 16 numbers carry over directly: eight-bit 9 becomes Windows 9. Eight-bit 196 is
      // instead looked up in the eight-bit palette and matched to the nearest Windows entry. A
      // truecolor value skips this test because its colour lies in the triplet, not the number.
      if (kind != K::Truecolor && n < 16) {
        out.number = n;
        return out;
      }
      vorn::ColorTriplet rgb{0, 0, 0};
      // A truecolor value without a triplet counts as black.
      if (kind == K::Truecolor) rgb = color.triplet.value_or(vorn::ColorTriplet{0, 0, 0});
      else rgb = vorn::EIGHT_BIT_PALETTE[n];
      out.number = nearest_windows(rgb);
      return out;
    }
  }
  return color;
}

// ---- module functions

namespace {

py::Result<py::Ref> color_parse(std::string_view color) {
  py::Result<vorn::Color> c = parse(color);
  if (!c) return py::err(std::move(c).error());
  return py_color(*c);
}

py::Result<py::Ref> color_ansi_codes(py::Borrowed color, bool foreground) {
  py::Result<vorn::Color> c = core_color(color);
  if (!c) return py::err(std::move(c).error());
  std::vector<std::string> codes = c->ansi_codes(foreground);
  py::Ref tuple = py::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(codes.size())));
  if (!tuple) return py::err(py::Error::fetch());
  for (size_t i = 0; i < codes.size(); ++i) {
    py::Result<py::Ref> s = py::new_str(codes[i]);
    if (!s) return s;
    // PyTuple_SetItem takes over the reference even when it fails, so the string is released to it
    // and must not be freed here.
    if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), s->release()) < 0)
      return py::err(py::Error::fetch());
  }
  return tuple;
}

// A (r, g, b) tuple of 0..255 integers from a theme.
py::Result<py::Ref> theme_triplet(py::Result<py::Ref> value) {
  // Takes a whole result so that callers can pass an attribute or item lookup straight in. A
  // failed lookup comes back unchanged.
  if (!value) return value;
  if (!PyTuple_Check(value->get())) return py::err(py::not_an_instance(*value, "tuple"));
  if (PyTuple_Size(value->get()) != 3)
    return py::err(py::value_error(fmt::format("expected tuple of length 3, got {}", PyTuple_Size(value->get()))));
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    py::Result<uint8_t> v = py::from_python<uint8_t>(PyTuple_GetItem(value->get(), i));
    if (!v) return py::err(std::move(v).error());
    rgb[i] = *v;
  }
  return py_triplet({rgb[0], rgb[1], rgb[2]});
}

// The colour's kind decides where the value comes from: default and standard colours depend on the
// theme, eight-bit and Windows colours use fixed palettes, and a truecolor value is its own
// triplet. The foreground flag matters only for the default colour.
py::Result<py::Ref> color_truecolor(py::Borrowed color, py::Borrowed theme, bool foreground) {
  py::Result<vorn::Color> c = core_color(color);
  if (!c) return py::err(std::move(c).error());
  py::Ref th;
  // Null and None both mean the default theme. It is looked up before the kind is examined, so a
  // failing import is reported even for a colour that would not use the theme.
  if (!theme || theme.is_none()) {
    py::Result<py::Ref> d = py::import_attr("pyvorn.terminal_theme", "DEFAULT_TERMINAL_THEME");
    if (!d) return d;
    th = std::move(d).value();
  } else {
    th = py::Ref::borrow(theme);
  }
  const uint8_t n = c->number.value_or(0);
  switch (c->kind) {
    case vorn::ColorType::Default:
      return theme_triplet(
          py::getattr(th, foreground ? "foreground_color" : "background_color"));
    case vorn::ColorType::Standard: {
      py::Result<py::Ref> colors = py::getattr(th, "ansi_colors");
      if (!colors) return colors;
      // Any sequence will do for ansi_colors. One that is too short for n raises its own index
      // error, which theme_triplet passes on.
      return theme_triplet(checked(PySequence_GetItem(colors->get(), n)));
    }
    case vorn::ColorType::EightBit: return py_triplet(vorn::EIGHT_BIT_PALETTE[n]);
    case vorn::ColorType::Truecolor:
      if (!c->triplet) return py::Ref::none();
      return py_triplet(*c->triplet);
    // Numbers above 15 are held to the last of the 16 colours, so 200 gives the same result as 15.
    case vorn::ColorType::Windows: return py_triplet(vorn::WINDOWS_PALETTE[n > 15 ? 15 : n]);
  }
  return py::Ref::none();
}

py::Result<py::Ref> color_downgrade(py::Borrowed color, py::Borrowed system) {
  py::Result<vorn::Color> c = core_color(color);
  if (!c) return py::err(std::move(c).error());
  py::Result<vorn::ColorSystem> s = core_system(system);
  if (!s) return py::err(std::move(s).error());
  vorn::Color out = downgrade(*c, *s);
  if (out == *c) {
    // The argument itself when nothing changes, as long as it is a Color; any
    // other colour-shaped tuple is answered with a new Color.
    py::Result<const Types*> t = types();
    if (!t) return py::err(std::move(t).error());
    // A str is not an instance either, so a colour name that needs no change is answered with a
    // new Color and not with the str itself.
    int is_color = PyObject_IsInstance(color.get(), (*t)->color.get());
    if (is_color < 0) return py::err(py::Error::fetch());
    if (is_color) return py::Ref::borrow(color);
  }
  return py_color(out);
}

py::Result<py::Ref> parse_rgb_hex(std::string_view hex_color) {
  // The size is in UTF-8 bytes, which equals the number of characters for ASCII digits.
  if (hex_color.size() != 6) return py::err(py::Error(assertion_error_type, "must be 6 characters"));
  // Worded like the error of Python's int(), but quoting all six characters and not just the
  // failing pair.
  auto bad = [&] {
    return py::err(py::value_error(
        fmt::format("invalid literal for int() with base 16: {}", python_repr(hex_color))));
  };
  py::Ref parts[3];
  for (int i = 0; i < 3; ++i) {
    std::string pair(hex_color.substr(static_cast<size_t>(i) * 2, 2));
    // A zero byte would end the C string early, so that one digit passed for a pair. A byte from
    // 0x80 up may be part of a character split between two pairs.
    for (unsigned char ch : pair)
      if (ch >= 0x80 || ch == 0) return bad();
    char* end = nullptr;
    // Each pair is one component: "ff8000" gives 255, 128 and 0.
    parts[i] = py::Ref::steal(PyLong_FromString(pair.c_str(), &end, 16));
    if (!parts[i]) {
      PyErr_Clear();
      return bad();
    }
  }
  py::Result<const Types*> t = types();
  if (!t) return py::err(std::move(t).error());
  return checked(PyObject_CallFunctionObjArgs((*t)->color_triplet.get(), parts[0].get(), parts[1].get(),
                                              parts[2].get(), nullptr));
}

// Components are read as doubles, so fractions are allowed. Each error carries the argument's
// name, since both colours of blend_rgb are read by this function.
py::Result<std::array<double, 3>> three_numbers(py::Borrowed o, const char* name) {
  if (!PyTuple_Check(o.get())) return py::err(py::not_an_instance(o, "tuple").while_processing(name));
  if (PyTuple_Size(o.get()) != 3)
    return py::err(py::value_error(fmt::format("expected tuple of length 3, got {}", PyTuple_Size(o.get())))
                       .while_processing(name));
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    py::Result<double> v = py::from_python<double>(PyTuple_GetItem(o.get(), i));
    if (!v) return py::err(std::move(v).error().while_processing(name));
    out[static_cast<size_t>(i)] = *v;
  }
  return out;
}

// Converting a double that long long cannot hold is undefined in C++, so such values are held to
// the nearest limit and NaN becomes 0. Other values lose their fraction towards zero.
long long truncate_saturating(double v) {
  if (std::isnan(v)) return 0;
  // This literal rounds to 2 to the power 63 as a double, one more than the largest long long, so
  // equality must be caught here as well.
  if (v >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

py::Result<py::Ref> blend_rgb(py::Borrowed color1, py::Borrowed color2, double cross_fade) {
  py::Result<std::array<double, 3>> a = three_numbers(color1, "color1");
  if (!a) return py::err(std::move(a).error());
  py::Result<std::array<double, 3>> b = three_numbers(color2, "color2");
  if (!b) return py::err(std::move(b).error());
  long long c[3];
  // A fade of 0.5 between 0 and 255 gives 127.5, cut to 127. The fade is not limited to 0 to 1:
  // from 10 to 20, a fade of 2 gives 30. Results may therefore leave the 0 to 255 range, which is
  // why they are passed on as long long.
  for (size_t i = 0; i < 3; ++i) c[i] = truncate_saturating((*a)[i] + ((*b)[i] - (*a)[i]) * cross_fade);
  py::Result<const Types*> t = types();
  if (!t) return py::err(std::move(t).error());
  return checked(PyObject_CallFunction((*t)->color_triplet.get(), "LLL", c[0], c[1], c[2]));
}

// Runs the Python source of the classes in a fresh namespace, puts each class into the module, and
// keeps those that C++ needs. It reads home_module without a check, as types() has already made
// one.
py::Result<py::Ref> make_classes() {
  PyObject* module = home_module;
  py::Result<py::Ref> ns = checked(PyDict_New());
  if (!ns) return py::err(std::move(ns).error());
  py::Result<py::Ref> name = py::new_str("pyvorn.color");
  if (!name) return py::err(std::move(name).error());
  // Class statements take their __module__ from __name__, so the classes report "pyvorn.color".
  // The dict takes its own references to the values, so name can be freed on return.
  if (PyDict_SetItemString(ns->get(), "__name__", name->get()) < 0 ||
      PyDict_SetItemString(ns->get(), "_native", module) < 0 ||
      PyDict_SetItemString(ns->get(), "__builtins__", PyEval_GetBuiltins()) < 0)
    return py::err(py::Error::fetch());
  py::Result<py::Ref> code = checked(Py_CompileString(COLOR_SOURCE, "<pyvorn.color>", Py_file_input));
  if (!code) return py::err(std::move(code).error());
  // The same dict serves as globals and locals, as for a module body, so that functions defined by
  // the source can find its top-level names.
  py::Result<py::Ref> run = checked(PyEval_EvalCode(code->get(), ns->get(), ns->get()));
  if (!run) return py::err(std::move(run).error());

  // Filled locally first, so that a missing class or one that is not a type leaves types_cell
  // null.
  Types made;
  for (const char* cls : CLASS_NAMES) {
    PyObject* obj = PyDict_GetItemString(ns->get(), cls);  // borrowed
    if (!obj) return py::err(py::value_error(fmt::format("{} was not defined", cls)));
    py::Ref ref = py::Ref::borrow(obj);
    // Into the module as well, so that later lookups find them directly (at
    // their registration places).
    if (py::Result<py::Unit> added = py::add_in_place(module, cls, obj); !added) return py::err(std::move(added).error());
    if (!PyType_Check(obj)) return py::err(py::not_an_instance(obj, "type"));
    std::string_view n(cls);
    if (n == "ColorType") made.color_type = ref;
    else if (n == "ColorTriplet") made.color_triplet = ref;
    else if (n == "Color") made.color = ref;
    else if (n == "Span") made.span = ref;
  }
  if (!types_cell) types_cell = new Types(std::move(made));  // kept for the life of the process
  // This dict becomes the content of classes_cell. types() takes a filled cell to mean that
  // types_cell is set, so the assignment above has to come before this return.
  return std::move(ns).value();
}

}  // namespace

// An empty optional means the name is not a colour class and the caller may look elsewhere.
// Otherwise the result holds the class or the error from making it.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  bool ours = false;
  for (const char* n : CLASS_NAMES) ours = ours || name == n;
  if (!ours) return std::nullopt;
  // Called for its effect: it makes the classes if needed, so the cell read below is filled.
  py::Result<const Types*> t = types();
  if (!t) return py::Result<py::Ref>(py::err(std::move(t).error()));
  py::Borrowed ns = classes_cell().peek();
  // A string_view need not end in a zero byte, so it is copied into a std::string for the C call.
  PyObject* cls = PyDict_GetItemString(ns.get(), std::string(name).c_str());  // borrowed
  if (!cls) return py::Result<py::Ref>(py::err(py::internal_failure("the colour classes lack a class")));
  return py::Result<py::Ref>(py::Ref::borrow(cls));
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = errors::add_family(module, errors::Family::Color);
  if (!r) return r;
  // Static, so that the function table outlives this call.
  static const py::Functions fns{{
      py::function<&color_parse>("_color_parse", "_color_parse(color)", ""),
      py::function<&color_ansi_codes>("_color_ansi_codes", "_color_ansi_codes(color, foreground=True)", ""),
      py::function<&color_truecolor>("_color_truecolor", "_color_truecolor(color, theme=None, foreground=True)",
                                     ""),
      py::function<&color_downgrade>("_color_downgrade", "_color_downgrade(color, system)", ""),
      py::function<&parse_rgb_hex>("parse_rgb_hex", "parse_rgb_hex(hex_color)",
                                   "The ColorTriplet of six hexadecimal digits."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  hex_color  six hexadecimal digits, without \"#\"."),
      py::function<&blend_rgb>("blend_rgb", "blend_rgb(color1, color2, cross_fade=0.5)",
                               "A ColorTriplet between two colours."
                               "\n"
                               "\n"
                               "Arguments:\n"
                               "  color1          the ColorTriplet at 0.\n"
                               "  color2          the ColorTriplet at 1.\n"
                               "  cross_fade=0.5  how far from color1 to color2, from 0 to 1."),
  }};
  r = py::add_functions(module, fns);
  if (!r) return r;
  // The released reference is the one kept for the process. A later registration leaves the first
  // module in place, and the classes go into that one.
  if (!home_module) home_module = py::Ref::borrow(module).release();
  // Only the names are declared here. The class source does not run until types() is first called.
  for (const char* name : CLASS_NAMES) {
    if (r = py::declare(module, name); !r) return r;
  }
  return emoji::register_(module);
}

}  // namespace pyvorn_native::color
