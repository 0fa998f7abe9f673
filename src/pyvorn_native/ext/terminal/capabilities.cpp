// detect_capabilities, CapabilityReport ("pyvorn.ext.capabilities"), the
// environment that detection reads, and the two constants of the group.
#include <unistd.h>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/terminal/classes.h"
#include "vorn/protocol.h"
#include "vorn/utf8.h"

// Works out what a terminal supports and hands the result to Python as a report object. A call to
// `detect` first has `environment` choose what detection looks at: a caller's dict, an adjusted
// copy of the process variables, or the process itself. It then gathers the explicit overrides and
// passes both to the engine. The resulting report is held by value in PyCapabilityReport, where
// getters, `report_rows` and an owning renderable read it. Failures travel as `py::Result` errors,
// so each step is tested before its value is used.
extern char** environ;

namespace pyvorn_native::py {

// A `size` argument: a tuple of two non-negative ints (columns, rows).
template <>
struct From<vorn_ext::capabilities::TerminalSize> {
  // Tuple subclasses pass the check, so the result of Python's `os.get_terminal_size()` is
  // accepted, while a list of two ints is refused.
  static Result<vorn_ext::capabilities::TerminalSize> convert(Borrowed o) {
    if (!PyTuple_Check(o.get())) return err(not_an_instance(o, "tuple"));
    Py_ssize_t n = PyTuple_Size(o.get());
    // The length is settled before any item is read, which keeps both `PyTuple_GetItem` calls
    // within bounds; `(80,)` is reported as length 1.
    if (n != 2)
      return err(value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
    std::size_t parts[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
      Result<std::size_t> v = From<std::size_t>::convert(Borrowed(PyTuple_GetItem(o.get(), i)));
      if (!v) return err(std::move(v).error());
      parts[i] = *v;
    }
    // Position alone decides the meaning: `(120, 40)` becomes 120 columns and 40 rows.
    return vorn_ext::capabilities::TerminalSize{parts[0], parts[1]};
  }
};

}  // namespace pyvorn_native::py

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace caps = vorn_ext::capabilities;

namespace {

// The Report as a renderable that owns it.
class OwnedReport final : public vorn::Renderable {
 public:
  explicit OwnedReport(caps::Report report) : report_(std::move(report)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // The engine's view is a temporary built for each render. Its segments are returned by value,
    // and `report_` lives as long as this object, so nothing depends on the Python report still
    // existing.
    return caps::CapabilityReport(report_).vorn_render(console, options);
  }

 private:
  caps::Report report_;
};

}  // namespace

// Three sources are tried in order: a given `env`, then a copy of the process variables when
// `terminal`, `size` or `windows` asks for something different, then the live process. The caller
// owns the result.
py::Result<std::unique_ptr<caps::Environment>> environment(Borrowed env, std::optional<bool> terminal,
                                                            std::optional<caps::TerminalSize> size, bool windows) {
  using Env = std::unique_ptr<caps::Environment>;
  // An absent argument and Python's None are treated alike. An empty dict is neither, so it yields
  // a map without variables instead of falling back to the process.
  if (env && !env.is_none()) {
    auto items = common::pairs(env);
    if (!items) return py::err(std::move(items).error());
    auto map = std::make_unique<caps::MapEnvironment>();
    for (const auto& [name, value] : *items) {
      py::Result<std::string> text = py::str_of(value);
      if (!text) return py::err(std::move(text).error());
      map->var(name, *text);
    }
    // With a caller's dict the real terminal is not consulted: unless `terminal` is given, the
    // answer is false. This keeps the result independent of where the program runs.
    map->terminal = terminal.value_or(false);
    map->terminal_size = size;
    map->windows = windows;
    return Env(std::move(map));
  }
  // `terminal` is tested for presence, not for truth, so `terminal=False` enters this branch and
  // is stored as false below. `windows=False` is the default and does not enter it.
  if (terminal || windows || size) {
    auto map = std::make_unique<caps::MapEnvironment>();
    // Variables whose name or value is not UTF-8 cannot be told to detection
    // as text: they are left out, as the process environment's own reading
    // leaves them out.
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view item(*entry);
      // The split is at the first `=`, so `A=b=c` gives the name `A` and the value `b=c`. An entry
      // without `=` is skipped.
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos || !vorn::utf8::is_valid(item)) continue;
      map->var(item.substr(0, eq), item.substr(eq + 1));
    }
    // Here the real terminal is still asked when the caller left `terminal` out, for example when
    // only `size` was given, because the rest of the map also describes this process.
    map->terminal = terminal ? *terminal : caps::SystemEnvironment().is_terminal();
    map->terminal_size = size;
    map->windows = windows;
    return Env(std::move(map));
  }
  return Env(std::make_unique<caps::SystemEnvironment>());
}

namespace {

// The environment is built first, then `color` and `graphics` are checked in that order, so a call
// with both texts invalid reports the colour. Detection runs only once all of these have
// succeeded.
py::Result<PyCapabilityReport> detect(Borrowed env, std::optional<bool> terminal,
                                      std::optional<caps::TerminalSize> size, bool windows,
                                      std::optional<std::string_view> color, std::optional<bool> unicode,
                                      std::optional<bool> hyperlinks, std::optional<std::string_view> graphics,
                                      std::optional<bool> sixel, std::optional<bool> animation,
                                      std::optional<bool> interactive, std::optional<std::size_t> width,
                                      std::optional<std::size_t> height) {
  auto environment_ = environment(env, terminal, size, windows);
  if (!environment_) return py::err(std::move(environment_).error());
  caps::CapabilityOverrides overrides;
  if (color) {
    // The parser returns an empty optional for text it does not know. Without the test that
    // follows, such text would look the same as no override at all and be silently ignored.
    overrides.color = caps::parse_color_depth(*color);
    if (!overrides.color)
      return py::err(py::value_error("invalid color depth " + vorn::protocol::quote_literal(*color)));
  }
  if (graphics) {
    overrides.graphics = caps::parse_graphics(*graphics);
    if (!overrides.graphics)
      return py::err(py::value_error("invalid graphics " + vorn::protocol::quote_literal(*graphics)));
  }
  // The remaining overrides need no parsing; an argument left out stays an empty optional. `width`
  // and `height` travel here, whereas `size` has already gone into the environment.
  overrides.unicode = unicode;
  overrides.hyperlinks = hyperlinks;
  overrides.sixel = sixel;
  overrides.animation = animation;
  overrides.interactive = interactive;
  overrides.width = width;
  overrides.height = height;
  // The first `*` opens the Result and the second the `unique_ptr`. The environment stays owned by
  // this function until detection has returned.
  return PyCapabilityReport{caps::Capabilities::detect_with(**environment_, overrides)};
}

// The getters that read `.value` give the bare fact; its origin and reason are reached through
// `report_rows`.
std::string_view get_color(const PyCapabilityReport& r) { return caps::color_depth_text(r.core.color.value); }
// Translates the depth into the console's own names: Ansi16 is `standard` here, and a depth of
// None becomes Python's None instead of a text. TrueColor leaves the switch for the final return,
// so control cannot run off the end.
std::optional<std::string_view> get_color_system(const PyCapabilityReport& r) {
  switch (r.core.color.value) {
    case caps::ColorDepth::None: return std::nullopt;
    case caps::ColorDepth::Ansi16: return "standard";
    case caps::ColorDepth::Ansi256: return "256";
    case caps::ColorDepth::TrueColor: break;
  }
  return "truecolor";
}
bool get_unicode(const PyCapabilityReport& r) { return r.core.unicode.value; }
bool get_hyperlinks(const PyCapabilityReport& r) { return r.core.hyperlinks.value; }
std::string_view get_graphics(const PyCapabilityReport& r) { return caps::graphics_text(r.core.graphics.value); }
bool get_sixel(const PyCapabilityReport& r) { return r.core.sixel.value; }
std::size_t get_width(const PyCapabilityReport& r) { return r.core.width.value; }
std::size_t get_height(const PyCapabilityReport& r) { return r.core.height.value; }
bool get_interactive(const PyCapabilityReport& r) { return r.core.interactive.value; }
bool get_animation(const PyCapabilityReport& r) { return r.core.animation.value; }
std::optional<std::string> get_terminal(const PyCapabilityReport& r) { return r.core.terminal; }
std::optional<std::string> get_ci(const PyCapabilityReport& r) { return r.core.ci; }
py::Result<Ref> get_warnings(const PyCapabilityReport& r) { return py::new_str_list(r.core.warnings); }

// Builds a fresh list on each call, one 4-tuple per row in the order the report gives. Any failed
// conversion returns its error at once, and the partly filled list is dropped with its Ref.
py::Result<Ref> report_rows(const PyCapabilityReport& r) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const caps::ReportRow& row : r.core.rows()) {
    py::Result<Ref> name = py::new_str(row.name);
    if (!name) return name;
    py::Result<Ref> value = py::new_str(row.value);
    if (!value) return value;
    py::Result<Ref> origin = py::new_str(row.origin->display());
    if (!origin) return origin;
    py::Result<Ref> reason = py::new_str(row.reason);
    if (!reason) return reason;
    py::Result<Ref> item = py::tuple_of({*name, *value, *origin, *reason});
    if (!item) return item;
    // `PyList_Append` takes its own reference, so `item` may release its one at the end of the
    // turn. A negative result means that a Python exception is pending, which is fetched as the
    // error.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

// Copies the report into the renderable, which can therefore outlive `r`.
std::unique_ptr<vorn::Renderable> capability_report_renderable(const PyCapabilityReport& r) {
  return std::make_unique<OwnedReport>(r.core);
}

// The table is a function-local static: built on the first call, with later calls getting the same
// object.
const py::Class<PyCapabilityReport>& capability_report_class() {
  static const py::Class<PyCapabilityReport> cls(
      "pyvorn.ext.capabilities.CapabilityReport", "What a terminal supports, each fact with where it came from.",
      {
          py::getter<&get_color>("color", "`color` depth: `none`, `16`, `256` or `truecolor`."),
          py::getter<&get_color_system>("color_system", "The console `color_system` it implies."),
          py::getter<&get_unicode>("unicode", ""),
          py::getter<&get_hyperlinks>("hyperlinks", ""),
          py::getter<&get_graphics>("graphics", "`none`, `sixel`, `kitty` or `iterm`."),
          py::getter<&get_sixel>("sixel", ""),
          py::getter<&get_width>("width", ""),
          py::getter<&get_height>("height", ""),
          py::getter<&get_interactive>("interactive", ""),
          py::getter<&get_animation>("animation", ""),
          py::getter<&get_terminal>("terminal", "The terminal program, when known."),
          py::getter<&get_ci>("ci", "The CI system, when running in one."),
          py::getter<&get_warnings>("warnings", ""),
          py::method<&report_rows>("rows", "rows($self)",
                                   "`(name, value, origin, reason)` for each fact, in report order."),
      });
  return cls;
}

// The parameters of `detect` stand in the same order as in this signature text; keep the two in
// step. Everything after `env` is keyword-only because of the `*`.
const py::Functions& detect_function() {
  static const py::Functions fns{{
      py::function<&detect>(
          "detect_capabilities",
          "detect_capabilities(env=None, *, terminal=None, size=None, windows=False, color=None, unicode=None, "
          "hyperlinks=None, graphics=None, sixel=None, animation=None, interactive=None, width=None, height=None)",
          "`detect_capabilities(env=None, *, terminal=None, size=None,\nwindows=False, color=None, unicode=None, "
          "...)`: what the terminal\nsupports, from `env` (a dict; default: the process environment) and\nexplicit "
          "overrides."),
  }};
  return fns;
}

py::Result<Ref> override_vars() {
  static constexpr std::string_view NAMES[] = {"VORN_COLOR",     "VORN_UNICODE", "VORN_HYPERLINKS",
                                               "VORN_GRAPHICS",  "VORN_SIXEL",   "VORN_ANIMATION",
                                               "VORN_WIDTH",     "VORN_HEIGHT"};
  return py::new_str_list(std::span<const std::string_view>(NAMES));
}

py::Result<Ref> fidelity_levels() {
  // A span needs contiguous memory, which reverse iterators do not offer, so the views are first
  // copied into a vector. A table holding x, y, z comes out as z, y, x.
  std::vector<std::string_view> names(vorn_ext::fidelity::FIDELITY_LEVELS.rbegin(),
                                      vorn_ext::fidelity::FIDELITY_LEVELS.rend());
  return py::new_str_list(std::span<const std::string_view>(names));
}

}  // namespace pyvorn_native::ext::terminal
