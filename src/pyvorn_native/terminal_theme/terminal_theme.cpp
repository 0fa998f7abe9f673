// The Python class TerminalTheme and its five constants.
#include "pyvorn_native/terminal_theme/terminal_theme.h"

#include <array>
#include <vector>

#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::terminal_theme {

namespace {

using Rgb = std::array<uint8_t, 3>;

// Converts Python colours into an engine theme, wraps that theme as a Python class and hands the
// colours back as tuples. The constructor goes through make, which reads every argument with
// read_rgb or read_colors before it fills the theme; the getters turn the stored triplets back
// into new Python objects. All code reaches the class through theme_class, which builds it once,
// and register_ adds the class before it creates the constants as instances of it. Failures travel
// as error results, so each step tests the result before it uses the value.
const py::Class<PyTerminalTheme>& theme_class();

// The length is tested before any item is read, and each item must then convert to uint8_t. So
// (255, 0, 16) passes, while a list of three numbers is refused because only a tuple is accepted.
py::Result<Rgb> read_rgb(py::Borrowed o) {
  if (!PyTuple_Check(o.get())) return py::err(py::not_an_instance(o, "tuple"));
  if (PyTuple_Size(o.get()) != 3)
    return py::err(py::value_error("expected tuple of length 3, got " + std::to_string(PyTuple_Size(o.get()))));
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    py::Result<uint8_t> v = py::from_python<uint8_t>(PyTuple_GetItem(o.get(), i));
    if (!v) return py::err(std::move(v).error());
    out[static_cast<size_t>(i)] = *v;
  }
  return out;
}

py::Result<std::vector<Rgb>> read_colors(py::Borrowed o) {
  // A str is itself a sequence in Python, so it has to be refused by name before the general test.
  if (PyUnicode_Check(o.get()) || !PySequence_Check(o.get())) return py::err(py::not_an_instance(o, "Sequence"));
  Py_ssize_t n = PySequence_Size(o.get());
  if (n < 0) return py::err(py::Error::fetch());
  std::vector<Rgb> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::Ref item = py::Ref::steal(PySequence_GetItem(o.get(), i));
    // The size was read once before the loop. If the sequence fails to give an item, for instance
    // because it shrank meanwhile, its own exception is passed on.
    if (!item) return py::err(py::Error::fetch());
    py::Result<Rgb> c = read_rgb(item);
    if (!c) return py::err(std::move(c).error());
    out.push_back(*c);
  }
  return out;
}

vorn::ColorTriplet triplet(const Rgb& c) { return {c[0], c[1], c[2]}; }

py::Result<PyTerminalTheme> make(py::Borrowed background, py::Borrowed foreground, py::Borrowed normal,
                                 py::Borrowed bright) {
  py::Result<Rgb> bg = read_rgb(background);
  if (!bg) return py::err(std::move(bg).error().while_processing("background"));
  py::Result<Rgb> fg = read_rgb(foreground);
  if (!fg) return py::err(std::move(fg).error().while_processing("foreground"));
  py::Result<std::vector<Rgb>> n = read_colors(normal);
  if (!n) return py::err(std::move(n).error().while_processing("normal"));
  std::vector<Rgb> b;
  // An omitted argument and an explicit None both take the else branch, which copies the normal
  // colours.
  if (bright && !bright.is_none()) {
    py::Result<std::vector<Rgb>> br = read_colors(bright);
    if (!br) return py::err(std::move(br).error().while_processing("bright"));
    b = std::move(br).value();
  } else {
    b = *n;
  }
  // The counts are compared only after all four arguments have converted, so a malformed colour is
  // reported ahead of a wrong count. The loop below relies on both lists holding exactly 8.
  if (n->size() != 8 || b.size() != 8)
    return py::err(py::value_error("normal and bright must each hold 8 (r, g, b) colours"));
  PyTerminalTheme t;
  t.theme.background_color = triplet(*bg);
  t.theme.foreground_color = triplet(*fg);
  for (size_t i = 0; i < 8; ++i) {
    t.theme.ansi_colors[i] = triplet((*n)[i]);
    // Bright colours fill the upper half: index 3 of bright lands in slot 11, and index 3 of
    // normal in slot 3.
    t.theme.ansi_colors[i + 8] = triplet(b[i]);
  }
  return t;
}

py::Result<py::Ref> rgb_tuple(vorn::ColorTriplet c) {
  return py::checked(Py_BuildValue("(iii)", c.red, c.green, c.blue));
}

py::Result<py::Ref> background_color(const PyTerminalTheme& t) { return rgb_tuple(t.theme.background_color); }
py::Result<py::Ref> foreground_color(const PyTerminalTheme& t) { return rgb_tuple(t.theme.foreground_color); }
// Builds a new list on each call, so a caller who changes the list does not change the theme.
py::Result<py::Ref> ansi_colors(const PyTerminalTheme& t) {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn::ColorTriplet& c : t.theme.ansi_colors) {
    py::Result<py::Ref> item = rgb_tuple(c);
    if (!item) return item;
    // PyList_Append takes its own reference, so item may release its own at the end of the pass.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

const py::Class<PyTerminalTheme>& theme_class() {
  static const py::Class<PyTerminalTheme> cls(
      "pyvorn.terminal_theme.TerminalTheme",
      "The colours of a terminal, each an (r, g, b) tuple: background, foreground,\n"
      "8 normal and 8 bright ANSI colours (`bright` defaults to `normal`)."
      "\n"
      "\n"
      "Arguments:\n"
      "  background   the background colour as (r, g, b).\n"
      "  foreground   the foreground colour as (r, g, b).\n"
      "  normal       the eight standard colours as (r, g, b) triplets.\n"
      "  bright=None  the eight bright colours, or None to use `normal`.",
      {
          py::init<&make>("TerminalTheme(background, foreground, normal, bright=None)"),
          py::getter<&background_color>("background_color", "The background colour as (r, g, b)."),
          py::getter<&foreground_color>("foreground_color", "The foreground colour as (r, g, b)."),
          py::getter<&ansi_colors>("ansi_colors", "The 16 ANSI colours: 8 normal, then 8 bright."),
      });
  return cls;
}

}  // namespace

// The result points into the value held for obj and is no copy, so it must not be used after that
// object is gone.
const vorn::TerminalTheme* as_terminal_theme(py::Borrowed obj) {
  const PyTerminalTheme* t = py::instance_value<PyTerminalTheme>(obj);
  return t ? &t->theme : nullptr;
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&theme_class>(module, "TerminalTheme");
  if (!r) return r;
  namespace tt = vorn::terminal_theme;
  const std::pair<const char*, const vorn::TerminalTheme*> constants[] = {
      {"DEFAULT_TERMINAL_THEME", &tt::DEFAULT_TERMINAL_THEME},
      {"SVG_EXPORT_THEME", &tt::SVG_EXPORT_THEME},
      {"MONOKAI", &tt::MONOKAI},
      {"DIMMED_MONOKAI", &tt::DIMMED_MONOKAI},
      {"NIGHT_OWLISH", &tt::NIGHT_OWLISH},
  };
  PyTypeObject* type = theme_class().type();
  for (const auto& [name, theme] : constants) {
    // The engine constant is copied into the new instance, which therefore shares no storage with
    // it.
    py::Result<py::Ref> obj = py::checked(py::new_instance(type, PyTerminalTheme{*theme}));
    if (!obj) return py::err(std::move(obj).error());
    r = py::add(module, name, std::move(obj).value());
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::terminal_theme
