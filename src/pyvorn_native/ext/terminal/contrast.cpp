// Contrast and colour-vision functions, check_theme, ContrastFinding and
// ContrastReport ("pyvorn.ext.a11y").
#include <fmt/format.h>

#include "pyvorn_native/ext/terminal/classes.h"
#include "pyvorn_native/ext/terminal/policy.h"
#include "pyvorn_native/terminal_theme/terminal_theme.h"
#include "vorn/color.h"
#include "vorn/protocol.h"
#include "vorn/theme.h"

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace contrast = vorn_ext::a11y::contrast;
using vorn::ColorTriplet;

namespace {

// Gives Python the colour measurements and the theme check, turning Python arguments into engine
// values and engine results back into Python objects. Colour arguments pass through `rgb_arg`,
// which calls `rgb` and, on failure, uses `noted` to attach the argument's name to the error.
// `check_theme` gathers its options, runs the engine and wraps each finding as a
// PyContrastFinding. Such findings can be given to `report_new`, whose report is later drawn by a
// renderable holding its own copy. The tables at the end bind these functions to their Python
// names, signatures and default values.
py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// A tuple of three ints from 0 to 255, or a colour text with an RGB value.
py::Result<ColorTriplet> rgb(Borrowed obj) {
  // A tuple that fails here, by its length, an item's type or its range, is not reported on the
  // spot. It falls through to the str check below, which it also fails, so all these cases share
  // one TypeError that states the accepted forms.
  if (PyTuple_Check(obj.get()) && PyTuple_Size(obj.get()) == 3) {
    int channels[3];
    bool fits = true;
    for (Py_ssize_t i = 0; i < 3 && fits; ++i) {
      PyObject* item = PyTuple_GetItem(obj.get(), i);
      // `bool` is a subclass of `int` in Python, so True passes this test and counts as 1. A float
      // such as 255.0 does not pass.
      if (!PyLong_Check(item)) {
        fits = false;
        break;
      }
      int overflow = 0;
      // A result of -1 is ambiguous: it may be the number itself, an overflow or a raised
      // exception. A huge value such as `2**100` sets `overflow` without raising, and a plain -1
      // has no pending exception; both are then refused by the range test. Only a real exception
      // is returned as it stands.
      long v = PyLong_AsLongAndOverflow(item, &overflow);
      if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
      if (overflow || v < 0 || v > 255) fits = false;
      else channels[i] = int(v);
    }
    // `channels` starts uninitialised and is read only while `fits` holds, which means the loop
    // has stored all three values. Each is from 0 to 255, so narrowing to `uint8_t` loses nothing.
    if (fits) return ColorTriplet{uint8_t(channels[0]), uint8_t(channels[1]), uint8_t(channels[2])};
  }
  if (!PyUnicode_Check(obj.get()))
    return py::err(py::type_error(fmt::format(
        "a colour must be a str or a tuple of three ints from 0 to 255, got {}", type_name(obj))));
  auto text = py::from_python<std::string_view>(obj);
  if (!text) return py::err(std::move(text).error());
  // A text the engine cannot parse ends here with the parser's own message as a ValueError. The
  // error after the switch is for a colour that parsed but has no RGB value to offer.
  vorn::VornResult<vorn::Color> color = vorn::Color::parse(*text);
  if (!color) return py::err(py::value_error(color.error().message()));
  const vorn::Color& c = *color;
  // Each kind has its own source of RGB: the colour's own triplet, or a palette indexed by its
  // number. The tests before each read guard against an empty optional, and for the two 16-entry
  // cases against a number past 15. A case that cannot answer breaks out to the shared error.
  switch (c.kind) {
    case vorn::ColorType::Truecolor:
      if (c.triplet) return *c.triplet;
      break;
    case vorn::ColorType::Standard:
      if (c.number && *c.number < 16) return vorn::STANDARD_PALETTE[*c.number];
      break;
    case vorn::ColorType::EightBit:
      if (c.number) return vorn::EIGHT_BIT_PALETTE[*c.number];
      break;
    case vorn::ColorType::Windows:
      if (c.number && *c.number < 16) return vorn::WINDOWS_PALETTE[*c.number];
      break;
    case vorn::ColorType::Default: break;
  }
  // Reached by the Default kind, which has no fixed RGB, and by a colour whose triplet or number
  // is absent or out of range.
  return py::err(py::value_error(vorn::protocol::quote_literal(*text) + " has no RGB value"));
}

// Keeps the error from `rgb` but adds which argument it concerns. Without the name, a caller of a
// two-colour function could not tell whether `a` or `b` was refused.
py::Result<ColorTriplet> rgb_arg(Borrowed obj, const char* name) {
  auto r = rgb(obj);
  if (!r) return py::err(noted(std::move(r).error(), name));
  return r;
}

py::Result<Ref> triplet_tuple(ColorTriplet c) {
  // `Py_BuildValue` returns a new tuple, or null with an exception set; `py::checked` turns the
  // null into an error result.
  return py::checked(Py_BuildValue("(iii)", int(c.red), int(c.green), int(c.blue)));
}

// `a` is converted before `b`, so if both are invalid the error names `a`. `delta_e` follows the
// same order.
py::Result<double> contrast_ratio(Borrowed a, Borrowed b) {
  auto x = rgb_arg(a, "a");
  if (!x) return py::err(std::move(x).error());
  auto y = rgb_arg(b, "b");
  if (!y) return py::err(std::move(y).error());
  return contrast::contrast_ratio(*x, *y);
}

py::Result<double> relative_luminance(Borrowed color) {
  auto c = rgb_arg(color, "color");
  if (!c) return py::err(std::move(c).error());
  return vorn::relative_luminance(*c);
}

py::Result<double> delta_e(Borrowed a, Borrowed b) {
  auto x = rgb_arg(a, "a");
  if (!x) return py::err(std::move(x).error());
  auto y = rgb_arg(b, "b");
  if (!y) return py::err(std::move(y).error());
  return contrast::delta_e(*x, *y);
}

py::Result<Ref> to_lab(Borrowed color) {
  auto c = rgb_arg(color, "color");
  if (!c) return py::err(std::move(c).error());
  contrast::Lab lab = contrast::to_lab(*c);
  // The square brackets in the format make this a Python list of three floats, unlike the tuple
  // that `triplet_tuple` returns.
  return py::checked(Py_BuildValue("[ddd]", lab.l, lab.a, lab.b));
}

// The colour is checked before the deficiency. The name is compared after `normal_name`, so
// `PROTAN` is accepted, but the long form `protanopia` is not.
py::Result<Ref> simulate_deficiency(Borrowed color, std::string_view deficiency) {
  auto c = rgb_arg(color, "color");
  if (!c) return py::err(std::move(c).error());
  std::string n = normal_name(deficiency);
  contrast::Deficiency d;
  if (n == "protan") d = contrast::Deficiency::Protanopia;
  else if (n == "deutan") d = contrast::Deficiency::Deuteranopia;
  else if (n == "tritan") d = contrast::Deficiency::Tritanopia;
  else
    return py::err(py::value_error("invalid deficiency " + vorn::protocol::quote_literal(deficiency) +
                                   "; expected protan, deutan, tritan"));
  // `d` has no initial value; every branch above either sets it or returns, so a new branch must
  // do the same.
  return triplet_tuple(contrast::simulate(*c, d));
}

py::Result<Ref> suggest_color(Borrowed fg, Borrowed bg, double min_ratio) {
  auto f = rgb_arg(fg, "fg");
  if (!f) return py::err(std::move(f).error());
  auto b = rgb_arg(bg, "bg");
  if (!b) return py::err(std::move(b).error());
  std::optional<ColorTriplet> found = contrast::suggest_color(*f, *b, min_ratio);
  // Finding no suitable colour is an ordinary outcome, not an error, and reaches Python as None.
  if (!found) return Ref::none();
  return triplet_tuple(*found);
}

py::Result<std::vector<std::string>> group_arg(Borrowed item) {
  // A str is itself iterable, so it must be caught first: the loop below would split `info` into
  // four one-letter names. Here it becomes a group with one name.
  if (PyUnicode_Check(item.get())) {
    auto s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    return std::vector<std::string>{std::move(*s)};
  }
  std::vector<std::string> names;
  py::Result<py::Unit> done = py::for_each(item, [&](Borrowed name) -> py::Result<py::Unit> {
    auto s = py::from_python<std::string>(name);
    if (!s) return py::err(std::move(s).error());
    names.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!done) return py::err(std::move(done).error());
  return names;
}

// Arguments are converted in the order theme, backgrounds, groups, and the engine runs only after
// all have succeeded. Errors from each are marked with the argument's name.
py::Result<Ref> check_theme(Borrowed theme, Borrowed backgrounds, double min_ratio, double error_ratio,
                            double cvd_threshold, Borrowed groups) {
  auto t = engine_theme(theme);
  if (!t) return py::err(noted(std::move(t).error(), "theme"));
  contrast::CheckOptions options;
  options.min_ratio = min_ratio;
  options.error_ratio = error_ratio;
  options.cvd_threshold = cvd_threshold;
  // Absent or None leaves `options.backgrounds` as CheckOptions set it. An empty iterable does
  // not: it replaces that value with an empty list.
  if (backgrounds && !backgrounds.is_none()) {
    std::vector<vorn::TerminalTheme> list;
    py::Result<py::Unit> done = py::for_each(backgrounds, [&](Borrowed item) -> py::Result<py::Unit> {
      const vorn::TerminalTheme* palette = terminal_theme::as_terminal_theme(item);
      if (!palette) return py::err(py::not_an_instance(item, "TerminalTheme"));
      // The palette is copied, since the pointer refers to a value inside a Python object that the
      // iteration need not keep alive.
      list.push_back(*palette);
      return py::Unit{};
    });
    if (!done) return py::err(noted(std::move(done).error(), "backgrounds"));
    options.backgrounds = std::move(list);
  }
  // Each item may be a single name or an iterable of names: `["a", ["b", "c"]]` becomes two
  // groups, one holding a and the other b and c. None again keeps the option's initial value.
  if (groups && !groups.is_none()) {
    std::vector<std::vector<std::string>> list;
    py::Result<py::Unit> done = py::for_each(groups, [&](Borrowed item) -> py::Result<py::Unit> {
      auto g = group_arg(item);
      if (!g) return py::err(std::move(g).error());
      list.push_back(std::move(*g));
      return py::Unit{};
    });
    if (!done) return py::err(noted(std::move(done).error(), "groups"));
    options.groups = std::move(list);
  }
  std::vector<contrast::Finding> findings = contrast::check_theme(*t, options);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (contrast::Finding& f : findings) {
    // The finding is moved out of `findings`, which is not used again after the loop. The Ref owns
    // the new object and releases it after the append, when the list holds its own reference. A
    // null object and a failed append both leave an exception to fetch.
    Ref item = Ref::steal(py::to_python(PyContrastFinding{std::move(f)}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::string get_style_name(const PyContrastFinding& f) { return f.core.style_name; }
std::string_view get_kind(const PyContrastFinding& f) { return f.core.kind.name(); }
std::string_view get_severity(const PyContrastFinding& f) { return contrast::severity_name(f.core.severity); }
std::string get_suggestion(const PyContrastFinding& f) { return f.core.suggestion; }
// Only the LowContrast alternative carries a ratio. For any other kind `std::get_if` returns null,
// and Python sees None.
std::optional<double> get_ratio(const PyContrastFinding& f) {
  if (const auto* low = std::get_if<contrast::LowContrast>(&f.core.kind.value)) return low->ratio;
  return std::nullopt;
}
std::string finding_describe(const PyContrastFinding& f) { return f.core.describe(); }
std::string finding_repr(const PyContrastFinding& f) {
  return fmt::format("<ContrastFinding {}: {}>", f.core.style_name, f.core.describe());
}

// Accepts any iterable of ContrastFinding and copies each engine value, so the report does not
// depend on the Python objects or the list it was built from. The first item of another type ends
// the construction with an error.
py::Result<PyContrastReport> report_new(Borrowed findings) {
  PyContrastReport r;
  py::Result<py::Unit> done = py::for_each(findings, [&](Borrowed item) -> py::Result<py::Unit> {
    const PyContrastFinding* f = py::instance_value<PyContrastFinding>(item);
    if (!f) return py::err(py::not_an_instance(item, "ContrastFinding"));
    r.findings.push_back(f->core);
    return py::Unit{};
  });
  if (!done) return py::err(noted(std::move(done).error(), "findings"));
  return r;
}

// A ContrastReport's findings as a renderable that owns them.
class OwnedContrast final : public vorn::Renderable {
 public:
  explicit OwnedContrast(std::vector<contrast::Finding> findings) : findings_(std::move(findings)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    std::vector<vorn::Segment> out = contrast::ContrastReport(findings_).vorn_render(console, options);
    // The summary's own line break: the print road ends the last line, as it
    // does for every other renderable, so the report is not followed by a
    // blank line.
    if (!out.empty() && !out.back().control && out.back().text == "\n") out.pop_back();
    // At most one segment has been removed. A last segment such as `done\n` keeps its line break,
    // because the comparison is with the whole text, and a control segment is left in place.
    return out;
  }

 private:
  std::vector<contrast::Finding> findings_;
};

}  // namespace

// Hands a copy of the findings to the renderable, leaving the report unchanged and able to be
// drawn again.
std::unique_ptr<vorn::Renderable> contrast_report_renderable(const PyContrastReport& r) {
  return std::make_unique<OwnedContrast>(r.findings);
}

// The default of 4.5 for `suggest_color` exists only in the signature text; the C++ function has
// none.
const py::Functions& colour_functions() {
  static const py::Functions fns{{
      py::function<&contrast_ratio>("contrast_ratio", "contrast_ratio(a, b)",
                                    "`contrast_ratio(a, b)`: the WCAG contrast ratio of two colours, from 1.0\nto "
                                    "21.0; a colour is an `(r, g, b)` tuple or a colour text."),
      py::function<&relative_luminance>("relative_luminance", "relative_luminance(color)",
                                        "`relative_luminance(color)`: WCAG relative luminance."),
      py::function<&delta_e>("delta_e", "delta_e(a, b)", "`delta_e(a, b)`: CIEDE2000 colour difference."),
      py::function<&to_lab>("to_lab", "to_lab(color)", "`to_lab(color)`: CIE L*a*b*."),
      py::function<&simulate_deficiency>(
          "simulate_deficiency", "simulate_deficiency(color, deficiency)",
          "`simulate_deficiency(color, deficiency)`: the colour as seen with a\n`protan`, `deutan` or `tritan` "
          "colour-vision deficiency, as `(r, g, b)`."),
      py::function<&suggest_color>("suggest_color", "suggest_color(fg, bg, min_ratio=4.5)",
                                   "`suggest_color(fg, bg, min_ratio=4.5)`: the nearest foreground reaching\n"
                                   "`min_ratio` against `bg`, as `(r, g, b)`, or None."),
  }};
  return fns;
}

// There is no `py::init` entry here, unlike in ContrastReport below; `check_theme` is what creates
// these objects.
const py::Class<PyContrastFinding>& contrast_finding_class() {
  static const py::Class<PyContrastFinding> cls(
      "pyvorn.ext.a11y.ContrastFinding", "One problem `check_theme` found in a theme.",
      {
          py::getter<&get_style_name>("style_name", "The style the finding is about."),
          py::getter<&get_kind>("kind", "`low_contrast`, `color_only_distinction` or `color_blind_confusable`."),
          py::getter<&get_severity>("severity", "`error`, `warning` or `info`."),
          py::getter<&get_suggestion>("suggestion", "What to change, in words."),
          py::getter<&get_ratio>("ratio", "The contrast ratio of a `low_contrast` finding, else None."),
          py::method<&finding_describe>("describe", "describe($self)", "A one-line description."),
          py::repr<&finding_repr>(),
      });
  return cls;
}

// The three thresholds always arrive as plain doubles, so the defaults written in this signature,
// not those of CheckOptions, apply when a caller leaves them out.
const py::Functions& check_theme_function() {
  static const py::Functions fns{{
      py::function<&check_theme>(
          "check_theme",
          "check_theme(theme=None, *, backgrounds=None, min_ratio=4.5, error_ratio=3.0, cvd_threshold=10.0, "
          "groups=None)",
          "`check_theme(theme=None, *, backgrounds=None, min_ratio=4.5,\nerror_ratio=3.0, cvd_threshold=10.0, "
          "groups=None)`: low contrast,\ncolour-only distinctions and colour-blind confusions in a theme, "
          "against\nterminal backgrounds, as a list of `ContrastFinding`."),
  }};
  return fns;
}

// Only the constructor is registered; drawing goes through `contrast_report_renderable` and not
// through a method in this table.
const py::Class<PyContrastReport>& contrast_report_class() {
  static const py::Class<PyContrastReport> cls(
      "pyvorn.ext.a11y.ContrastReport", "`ContrastReport(findings)`: a table of findings, then a summary line.",
      {
          py::init<&report_new>("ContrastReport(findings)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::terminal
