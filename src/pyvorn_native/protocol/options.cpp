/*
 * Keeps the render settings as a mutable Python object and translates them to and from the
 * engine's own options. Python code changes a field through a checked setter or asks for a changed
 * copy, and the update functions leave the source object as it was. Justify and overflow stay as
 * text, checked on entry and parsed again by to_core, which also applies the size limits before a
 * render. The console's size is held apart from the width and height limits for the renderable, so
 * changing one does not change the other. ConsoleDimensions is created lazily, through the
 * module's attribute hook or the first size read.
 */
#include "pyvorn_native/protocol/options.h"


#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::protocol {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Python's spelling of the values, for repr. The optional overload calls this one for a value that
// is set and adds None for one that is not.
const char* flag(bool b) { return b ? "True" : "False"; }
const char* flag(std::optional<bool> b) { return b ? flag(*b) : "None"; }

// Negative widths become 0 before the cast, which would otherwise wrap them to huge sizes: -5
// gives 0, and 80 stays 80.
std::size_t clamp_width(int64_t w) { return w < 0 ? 0 : static_cast<std::size_t>(w); }

// The parsed value is thrown away, as only the success or the error matters here; the field keeps
// the caller's text. An unset value passes, since None is allowed.
Result<py::Unit> check_justify(const std::optional<std::string>& j) {
  if (!j) return py::Unit{};
  Result<vorn::Justify> r = convert::justify(std::string_view(*j));
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

Result<py::Unit> check_overflow(const std::optional<std::string>& o) {
  if (!o) return py::Unit{};
  Result<vorn::Overflow> r = convert::overflow(*o);
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

// ---- attributes

std::optional<std::size_t> get_height(const ConsoleOptions& s) { return s.height; }
void set_height(ConsoleOptions& s, std::optional<std::size_t> v) { s.height = v; }
std::string get_encoding(const ConsoleOptions& s) { return s.encoding; }
void set_encoding(ConsoleOptions& s, std::string v) { s.encoding = std::move(v); }
std::optional<std::string> get_justify(const ConsoleOptions& s) { return s.justify; }
// The text is stored only after it passes the check, so a rejected assignment leaves the earlier
// value in place.
Result<py::Unit> set_justify(ConsoleOptions& s, std::optional<std::string> v) {
  Result<py::Unit> ok = check_justify(v);
  if (ok) s.justify = std::move(v);
  return ok;
}
std::optional<std::string> get_overflow(const ConsoleOptions& s) { return s.overflow; }
Result<py::Unit> set_overflow(ConsoleOptions& s, std::optional<std::string> v) {
  Result<py::Unit> ok = check_overflow(v);
  if (ok) s.overflow = std::move(v);
  return ok;
}
Result<Ref> get_size(const ConsoleOptions& s) { return console_dimensions(s.width, s.size_height); }

// Accepts a tuple of exactly two integers, width first, and tuple subclasses such as
// ConsoleDimensions as well. Assigning (80, 25) sets the console size only; min_width, max_width
// and max_height keep their values.
Result<py::Unit> set_size(ConsoleOptions& s, Borrowed v) {
  // Each failure below goes through this helper, so the error is tied to the size argument
  // whichever check raised it.
  auto fail = [](py::Error e) { return py::err(std::move(e.while_processing("size"))); };
  if (!PyTuple_Check(v.get())) return fail(py::not_an_instance(v, "tuple"));
  Py_ssize_t n = PyTuple_Size(v.get());
  if (n != 2) return fail(py::value_error(fmt::format("expected a tuple of 2 items, got {}", n)));
  // Both items are converted into a buffer before either field is written, so a bad second item
  // cannot leave a half-changed size.
  std::size_t out[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    Borrowed item = PyTuple_GetItem(v.get(), i);
    if (!PyLong_Check(item.get())) return fail(py::not_an_instance(item, "int"));
    Result<std::size_t> c = py::From<std::size_t>::convert(item);
    if (!c) return fail(std::move(c).error());
    out[i] = *c;
  }
  s.width = out[0];
  s.size_height = out[1];
  return py::Unit{};
}

std::size_t get_min_width(const ConsoleOptions& s) { return s.min_width; }
void set_min_width(ConsoleOptions& s, std::size_t v) { s.min_width = v; }
std::size_t get_max_width(const ConsoleOptions& s) { return s.max_width; }
void set_max_width(ConsoleOptions& s, std::size_t v) { s.max_width = v; }
std::size_t get_max_height(const ConsoleOptions& s) { return s.max_height; }
void set_max_height(ConsoleOptions& s, std::size_t v) { s.max_height = v; }
bool get_legacy_windows(const ConsoleOptions& s) { return s.legacy_windows; }
void set_legacy_windows(ConsoleOptions& s, bool v) { s.legacy_windows = v; }
bool get_is_terminal(const ConsoleOptions& s) { return s.is_terminal; }
void set_is_terminal(ConsoleOptions& s, bool v) { s.is_terminal = v; }
std::optional<bool> get_no_wrap(const ConsoleOptions& s) { return s.no_wrap; }
void set_no_wrap(ConsoleOptions& s, std::optional<bool> v) { s.no_wrap = v; }
std::optional<bool> get_highlight(const ConsoleOptions& s) { return s.highlight; }
void set_highlight(ConsoleOptions& s, std::optional<bool> v) { s.highlight = v; }
std::optional<bool> get_markup(const ConsoleOptions& s) { return s.markup; }
void set_markup(ConsoleOptions& s, std::optional<bool> v) { s.markup = v; }

// An encoding that starts with utf, such as utf-8, gives false, and one such as latin-1 gives
// true.
bool ascii_only(const ConsoleOptions& s) {
  return !(s.encoding.size() >= 3 && s.encoding.compare(0, 3, "utf") == 0);
}

// ---- methods

ConsoleOptions copy(const ConsoleOptions& s) { return s; }

template <typename T>
Result<T> read(Borrowed v) {
  return py::From<T>::convert(v);
}

// Changes are applied to a local copy that is returned only at the end, so an error in any
// argument discards them all and s stays as it was. A missing or None kwargs gives a plain copy.
Result<ConsoleOptions> update(const ConsoleOptions& s, Ref kwargs) {
  ConsoleOptions c = s;
  if (!kwargs || kwargs.is_none()) return c;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // The references from PyDict_Next are borrowed, and entries come in the order they were passed,
  // so a later argument overrides an earlier one. With width=80, max_width=40 the result is 80 and
  // 40; with the two reversed, both end up 80.
  while (PyDict_Next(kwargs.get(), &pos, &key, &value)) {
    Result<std::string_view> name = py::From<std::string_view>::convert(key);
    if (!name) return py::err(std::move(name).error());
    const std::string_view k = *name;
    if (k == "width") {
      Result<int64_t> w = read<int64_t>(value);
      if (!w) return py::err(std::move(w).error());
      // A width fixes both bounds at once, leaving the renderable no range to choose from; a
      // negative one becomes 0.
      c.min_width = c.max_width = clamp_width(*w);
    } else if (k == "min_width" || k == "max_width") {
      // Each bound is read as an unsigned size and set alone, without clamp_width and without
      // comparing it with the other bound.
      Result<std::size_t> w = read<std::size_t>(value);
      if (!w) return py::err(std::move(w).error());
      (k == "min_width" ? c.min_width : c.max_width) = *w;
    } else if (k == "height") {
      // None removes the fixed height but keeps max_height, as reset_height does. A number sets
      // both, so height=10 also lowers or raises max_height to 10.
      if (value == Py_None) {
        c.height.reset();
      } else {
        Result<int64_t> h = read<int64_t>(value);
        if (!h) return py::err(std::move(h).error());
        c.height = c.max_height = clamp_width(*h);
      }
    } else if (k == "justify" || k == "overflow") {
      Result<std::optional<std::string>> t = read<std::optional<std::string>>(value);
      if (!t) return py::err(std::move(t).error());
      // The text is checked before it is moved into the copy, by the same functions that the
      // attribute setters use.
      Result<py::Unit> ok = k == "justify" ? check_justify(*t) : check_overflow(*t);
      if (!ok) return py::err(std::move(ok).error());
      (k == "justify" ? c.justify : c.overflow) = std::move(*t);
    } else if (k == "no_wrap" || k == "highlight" || k == "markup") {
      Result<std::optional<bool>> b = read<std::optional<bool>>(value);
      if (!b) return py::err(std::move(b).error());
      (k == "no_wrap" ? c.no_wrap : k == "highlight" ? c.highlight : c.markup) = *b;
    } else {
      // Settings such as encoding, size and max_height can be assigned as attributes but are not
      // accepted here, so they end in this TypeError like a misspelled name.
      return py::err(py::type_error(fmt::format("update() got an unexpected keyword argument '{}'", k)));
    }
  }
  return c;
}

// The console size in width is left alone; only the two bounds for the renderable change, both to
// the same value.
ConsoleOptions update_width(const ConsoleOptions& s, int64_t width) {
  ConsoleOptions c = s;
  c.min_width = c.max_width = clamp_width(width);
  return c;
}

ConsoleOptions update_height(const ConsoleOptions& s, std::size_t height) {
  ConsoleOptions c = s;
  c.height = c.max_height = height;
  return c;
}

// max_height keeps its value, so a height limit set by an earlier update_height still applies
// there after the reset.
ConsoleOptions reset_height(const ConsoleOptions& s) {
  ConsoleOptions c = s;
  c.height.reset();
  return c;
}

// The width goes through update_width to get the same treatment of negatives: a width of -3 with
// height 10 gives both widths 0, and both height and max_height 10.
ConsoleOptions update_dimensions(const ConsoleOptions& s, int64_t width, std::size_t height) {
  ConsoleOptions c = update_width(s, width);
  c.height = c.max_height = height;
  return c;
}

// The size part shows the console's width and height, which may differ from max_width and
// max_height shown beside it. Texts are quoted but not escaped, so the output is meant for reading
// and need not be valid Python.
std::string repr(const ConsoleOptions& s) {
  return fmt::format(
      "ConsoleOptions(size=ConsoleDimensions(width={}, height={}), legacy_windows={}, min_width={}, max_width={}, "
      "is_terminal={}, encoding='{}', max_height={}, justify={}, overflow={}, no_wrap={}, highlight={}, markup={}, "
      "height={})",
      s.width, s.size_height, flag(s.legacy_windows), s.min_width, s.max_width, flag(s.is_terminal), s.encoding,
      s.max_height, py_str(s.justify), py_str(s.overflow), flag(s.no_wrap), flag(s.highlight), flag(s.markup),
      s.height ? fmt::format("{}", *s.height) : std::string("None"));
}

// The class is built once, on the first call. Most entries are property pairs, since these options
// are mutable, while ascii_only has no setter because it is worked out from encoding on each read.
const py::Class<ConsoleOptions>& options_class() {
  static const py::Class<ConsoleOptions> cls(
      "pyvorn.console.ConsoleOptions",
      "`pyvorn.console.ConsoleOptions`: the space and settings a renderable\nrenders into.",
      {
          py::property<&get_height, &set_height>("height", "", "height"),
          py::property<&get_encoding, &set_encoding>("encoding", "", "encoding"),
          py::property<&get_justify, &set_justify>("justify", ""),
          py::property<&get_overflow, &set_overflow>("overflow", ""),
          py::property<&get_size, &set_size>("size", "", "size"),
          py::property<&get_min_width, &set_min_width>("min_width", "", "min_width"),
          py::property<&get_max_width, &set_max_width>("max_width", "", "max_width"),
          py::property<&get_max_height, &set_max_height>("max_height", "", "max_height"),
          py::property<&get_legacy_windows, &set_legacy_windows>("legacy_windows", "", "legacy_windows"),
          py::property<&get_is_terminal, &set_is_terminal>("is_terminal", "", "is_terminal"),
          py::property<&get_no_wrap, &set_no_wrap>("no_wrap", "", "no_wrap"),
          py::property<&get_highlight, &set_highlight>("highlight", "", "highlight"),
          py::property<&get_markup, &set_markup>("markup", "", "markup"),
          py::getter<&ascii_only>("ascii_only",
                                  "Whether renderables should use ASCII only (the encoding is not UTF)."),
          py::method<&copy>("copy", "copy($self)", "A copy of the options, to change without touching these."),
          py::method<&update>("update", "update($self, **changes)",
                              "Update values, returning a copy. Arguments not given keep their\nvalue; `width` sets "
                              "both `min_width` and `max_width`."),
          py::method<&update_width>("update_width", "update_width($self, width)",
                                    "A copy with both widths set to `width`."),
          py::method<&update_height>("update_height", "update_height($self, height)",
                                     "A copy with `height` and `max_height` set."),
          py::method<&reset_height>("reset_height", "reset_height($self)", "A copy with `height` set to `None`."),
          py::method<&update_dimensions>("update_dimensions", "update_dimensions($self, width, height)",
                                         "A copy with the width and height set."),
          py::repr<&repr>(),
      });
  return cls;
}

// Calls collections.namedtuple with the type name and a tuple of the two field names, so width is
// item 0 and height item 1, the order that set_size reads.
Result<Ref> make_dimensions() {
  Result<Ref> namedtuple = py::import_attr("collections", "namedtuple");
  if (!namedtuple) return namedtuple;
  Result<Ref> t = py::checked(PyObject_CallFunction(namedtuple->get(), "s(ss)", "ConsoleDimensions", "width", "height"));
  if (!t) return t;
  Result<Ref> module = py::checked(PyUnicode_FromString("pyvorn.console"));
  if (!module) return module;
  // namedtuple derives __module__ from its calling frame, which does not name the public module
  // here. Pickle finds a class by its module and name, so the attribute has to point to where the
  // type can be looked up.
  if (PyObject_SetAttrString(t->get(), "__module__", module->get()) < 0) return py::err(py::Error::fetch());
  if (!PyType_Check(t->get())) return py::err(py::type_error("namedtuple did not make a type"));
  return t;
}

}  // namespace

// The static cell is shared by all callers, so sizes built by console_dimensions and the type
// served by lazy_attr agree.
Result<Borrowed> console_dimensions_type() {
  static py::OnceCell cell;
  return cell.get(&make_dimensions);
}

Result<Ref> console_dimensions(std::size_t width, std::size_t height) {
  Result<Borrowed> t = console_dimensions_type();
  if (!t) return py::err(std::move(t).error());
  // The n format reads a Py_ssize_t from the variable arguments, hence the casts to exactly that
  // type.
  return py::checked(PyObject_CallFunction(t->get(), "nn", static_cast<Py_ssize_t>(width),
                                           static_cast<Py_ssize_t>(height)));
}

std::string py_str(const std::optional<std::string>& text) {
  return text ? fmt::format("'{}'", *text) : std::string("None");
}

ConsoleOptions ConsoleOptions::from_core(const vorn::ConsoleOptions& o, const renderable::Ambient& a) {
  ConsoleOptions c;
  c.height = o.height;
  // With a height of 10 the limit is 10; with none set and an ambient limit of 25 it is 25.
  c.max_height = o.height ? *o.height : a.max_height;
  c.min_width = o.min_width;
  c.max_width = o.max_width;
  c.no_wrap = o.no_wrap;
  // The engine's Default has no text form here and stays None. to_core then leaves the engine
  // field untouched for None, so the setting survives the trip both ways.
  if (o.justify != vorn::Justify::Default) c.justify = convert::justify_name(o.justify);
  if (o.overflow) c.overflow = convert::overflow_name(*o.overflow);
  // The console size comes from the ambient settings, while the width bounds above come from the
  // options, so a renderable in a narrow column can have max_width 20 on a console 80 wide.
  c.width = a.size.width;
  c.size_height = a.size.height;
  c.encoding = a.encoding;
  c.is_terminal = a.is_terminal;
  c.legacy_windows = a.legacy_windows;
  c.highlight = a.highlight_override;
  c.markup = a.markup_override;
  return c;
}

// Sizes are checked before the texts are parsed, and the first failure ends the conversion, so the
// order of the table decides which error a caller sees when several values are bad.
Result<vorn::ConsoleOptions> ConsoleOptions::to_core() const {
  const std::pair<const char*, std::size_t> sizes[] = {
      {"min_width", min_width}, {"max_width", max_width},   {"width", width},
      {"height", height.value_or(0)}, {"max_height", max_height}, {"console height", size_height},
  };
  // An unset height enters the check as 0, but the optional itself is copied later, so the engine
  // still sees it as unset.
  for (const auto& [name, value] : sizes) {
    Result<py::Unit> ok = limits::check_size(name, value, limits::MAX_DIMENSION);
    if (!ok) return py::err(std::move(ok).error());
  }
  vorn::ConsoleOptions o;
  // Unset texts are skipped and leave the value that the engine's options start with.
  if (justify) {
    Result<vorn::Justify> j = convert::justify(std::string_view(*justify));
    if (!j) return py::err(std::move(j).error());
    o.justify = *j;
  }
  if (overflow) {
    Result<vorn::Overflow> v = convert::overflow(*overflow);
    if (!v) return py::err(std::move(v).error());
    o.overflow = *v;
  }
  o.height = height;
  o.encoding = encoding;
  o.min_width = min_width;
  o.max_width = max_width;
  o.max_height = max_height;
  o.size = {width, size_height};
  o.is_terminal = is_terminal;
  o.legacy_windows = legacy_windows;
  o.no_wrap = no_wrap;
  o.highlight = highlight;
  o.markup = markup;
  return o;
}

const ConsoleOptions* as_options(Borrowed obj) { return py::instance_value<ConsoleOptions>(obj); }

// Taking the options by value lets callers move or build them in place; the value is then moved
// into the new Python object, which shares no state with the caller's copy.
Result<Ref> to_python(ConsoleOptions options) {
  PyTypeObject* t = options_class().type();
  if (!t) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(t, std::move(options)));
}

Result<Ref> options_to_python(const vorn::ConsoleOptions& options, const renderable::Ambient& ambient) {
  return to_python(ConsoleOptions::from_core(options, ambient));
}

// Steps run in a fixed order and stop at the first error. The last one only declares the name
// ConsoleDimensions, without importing collections or creating the type.
Result<py::Unit> register_(PyObject* module) {
  Result<py::Unit> r = py::add_class_later<&options_class>(module, "ConsoleOptions");
  if (!r) return r;
  r = add_measurement_class(module);
  if (!r) return r;
  return py::declare(module, "ConsoleDimensions");
}

// The outer optional separates two outcomes: an empty one means the name is not handled here,
// while one that holds an error means the name is known but creating its type failed. Merging them
// would hide a failed import behind a missing attribute.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  if (name != "ConsoleDimensions") return std::nullopt;
  Result<Borrowed> dims = console_dimensions_type();
  if (!dims) return py::Result<py::Ref>(py::err(std::move(dims).error()));
  return py::Result<py::Ref>(Ref::borrow(*dims));
}

}  // namespace pyvorn_native::protocol
