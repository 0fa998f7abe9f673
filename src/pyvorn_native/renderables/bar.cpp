// Bar: a one-line bar of block characters, drawn by the engine bar.
#include <memory>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/bar.h"
#include "vorn/color.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Holds the Python side of a bar and turns it into an engine bar when one is to be drawn. The
// constructor checks the size, limits begin and end to the range and parses both colours into one
// style, keeping the three numbers as the Python objects it was given. The property setters store
// new objects as they come, so the conversion to floats in to_renderable is where a later value is
// read. The engine bar gets copies and shares no state with the Python object.
struct PyBar {
  std::optional<uint64_t> width;
  vorn::Style style;
  Ref size;
  Ref begin;
  Ref end;

  // Python's cycle collector finds the held objects through this, so a Ref added to the struct
  // belongs both here and in clear.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, size, begin, end); }
  void clear() {
    size.reset();
    begin.reset();
    end.reset();
  }
};

// Null and None become the text "default". A str is parsed as it is; another object gives its
// `name` attribute if it has one, else its str().
Result<vorn::Color> color_arg(Borrowed value) {
  std::string text = "default";
  if (value && !value.is_none()) {
    if (PyUnicode_Check(value.get())) {
      Result<std::string> s = py::From<std::string>::convert(value);
      if (!s) return py::err(std::move(s).error());
      text = std::move(*s);
    } else {
      Result<Ref> name = py::optional_attr(value, "name");
      if (!name) return py::err(std::move(name).error());
      Result<std::string> s = *name ? py::From<std::string>::convert(*name) : py::str_of(value);
      if (!s) return py::err(std::move(s).error());
      text = std::move(*s);
    }
  }
  // Text the engine can't parse is raised as StyleSyntaxError with the engine's own message.
  vorn::VornResult<vorn::Color> c = vorn::Color::parse(text);
  if (!c) return py::err(errors::StyleSyntaxError::new_err(c.error().to_string()));
  return *c;
}

Result<double> as_float(const Ref& v) { return py::From<double>::convert(v ? Borrowed(v) : Borrowed(Py_None)); }

// Compares by Python's `<`, so the operands keep their own types. The call gives -1 when the
// comparison raised, and that exception is passed on.
Result<bool> less(Borrowed a, Borrowed b) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), Py_LT);
  if (r < 0) return py::err(py::Error::fetch());
  return r == 1;
}

// Limits begin below and end above: size 100, begin -5, end 120 are stored as 100, 0, 100. The
// first argument that fails ends the construction with its error.
Result<PyBar> make(Borrowed size, Borrowed begin, Borrowed end, std::optional<uint64_t> width, Borrowed color,
                   Borrowed bgcolor) {
  PyBar b;
  b.width = width;
  // The float is only a check, and its error is marked with "size". The object itself is stored,
  // so an int reads back as an int.
  if (auto f = py::From<double>::convert(size); !f) return py::err(std::move(std::move(f).error().while_processing("size")));
  b.size = Ref::borrow(size);
  Result<Ref> zero = py::checked(PyLong_FromLong(0));
  if (!zero) return py::err(std::move(zero).error());
  Result<bool> negative = less(begin, *zero);
  if (!negative) return py::err(std::move(negative).error());
  b.begin = *negative ? std::move(zero).value() : Ref::borrow(begin);
  Result<bool> beyond = less(size, end);
  if (!beyond) return py::err(std::move(beyond).error());
  b.end = *beyond ? Ref::borrow(size) : Ref::borrow(end);
  Result<vorn::Color> fg = color_arg(color);
  if (!fg) return py::err(std::move(fg).error());
  Result<vorn::Color> bg = color_arg(bgcolor);
  if (!bg) return py::err(std::move(bg).error());
  // Both colours are set even when no argument was given; they then hold what "default" parses to.
  b.style.set_color(*fg);
  b.style.set_bgcolor(*bg);
  return b;
}

// An empty Ref, as clear leaves it, reads as None.
Ref get_size(const PyBar& b) { return b.size ? b.size : Ref::none(); }
// Stored without the constructor's check or limits.
void set_size(PyBar& b, Borrowed v) { b.size = Ref::borrow(v); }
Ref get_begin(const PyBar& b) { return b.begin ? b.begin : Ref::none(); }
void set_begin(PyBar& b, Borrowed v) { b.begin = Ref::borrow(v); }
Ref get_end(const PyBar& b) { return b.end ? b.end : Ref::none(); }
void set_end(PyBar& b, Borrowed v) { b.end = Ref::borrow(v); }
std::optional<uint64_t> get_width(const PyBar& b) { return b.width; }
void set_width(PyBar& b, std::optional<uint64_t> v) { b.width = v; }
Result<Ref> get_style(const PyBar& b) { return style::to_python(b.style); }

// Shows the stored values, after the limits: Bar(100, -5, 120) reads "Bar(100, 0, 100)".
Result<std::string> repr(const PyBar& b) {
  Result<std::string> s = py::str_of(get_size(b));
  if (!s) return s;
  Result<std::string> a = py::str_of(get_begin(b));
  if (!a) return a;
  Result<std::string> e = py::str_of(get_end(b));
  if (!e) return e;
  return fmt::format("Bar({}, {}, {})", *s, *a, *e);
}

// Reads the fields anew on each call, so values set since construction count.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyBar& b) {
  Result<double> size = as_float(b.size);
  if (!size) return py::err(std::move(size).error());
  Result<double> begin = as_float(b.begin);
  if (!begin) return py::err(std::move(begin).error());
  Result<double> end = as_float(b.end);
  if (!end) return py::err(std::move(end).error());
  auto bar = std::make_unique<vorn::Bar>(*size, *begin, *end);
  bar->width = b.width;
  bar->style = b.style;
  return std::unique_ptr<vorn::Renderable>(std::move(bar));
}

const py::Class<PyBar>& bar_class() {
  // Built on the first call; later calls return the same object.
  static const py::Class<PyBar> cls(
      "pyvorn.bar.Bar", "`pyvorn.bar.Bar`: a solid block bar spanning `begin` to `end` of `size`."
      "\n"
      "\n"
      "Arguments:\n"
      "  size          the total of the range.\n"
      "  begin         where the bar starts.\n"
      "  end           where the bar ends.\n"
      "  width=None    the bar's width; None for the available width.\n"
      "  color=None    the bar's colour, or None.\n"
      "  bgcolor=None  the colour behind the bar, or None.",
      {
          py::init<&make>("Bar(size, begin, end, *, width=None, color=None, bgcolor=None)"),
          py::property<&get_size, &set_size>("size", "The total of the range."),
          py::property<&get_begin, &set_begin>("begin", "Where the bar starts."),
          py::property<&get_end, &set_end>("end", "Where the bar ends."),
          py::property<&get_width, &set_width>("width", "The bar's width; None for the available width."),
          py::getter<&get_style>("style", "The bar's colours."),
          py::repr<&repr>(),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> register_bar(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &bar_class>(module, "Bar");
}

}  // namespace pyvorn_native::renderables
