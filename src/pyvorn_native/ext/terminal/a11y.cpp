// AccessibilityPolicy ("pyvorn.ext.a11y"), status_marker, semantic_text and the
// policy, symbol-set, status and theme converters.
#include <fmt/format.h>

#include <algorithm>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/terminal/classes.h"
#include "pyvorn_native/ext/terminal/policy.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/theme/theme.h"
#include "vorn/protocol.h"
#include "vorn/theme.h"
#include "vorn_ext/a11y/semantic.h"

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace policy = vorn_ext::a11y::policy;

// Works byte by byte on ASCII only, so the result does not depend on the locale and the bytes of
// non-ASCII UTF-8 characters pass through unchanged. "High-Contrast" becomes "high_contrast";
// spaces are neither trimmed nor replaced, so " ok" will not match "ok".
std::string normal_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

// Cannot report failure to its caller: each failing step falls back to "object". `obj` must not be
// null, because its type is read straight away.
std::string type_name(Borrowed obj) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj.get())));
  if (!name) {
    // PyType_GetName leaves an exception set when it fails. It has to be cleared here, or the
    // interpreter would later see an error pending behind a call that succeeded.
    PyErr_Clear();
    return "object";
  }
  py::Result<std::string> text = py::str_of(name);
  return text ? *text : std::string("object");
}

// Has three outcomes: an empty optional for a missing argument or None, a filled one for an
// AccessibilityPolicy, and an error for any other object. Callers must check the Result before the
// optional. The policy is copied out, so it stays valid after the Python object is gone.
py::Result<std::optional<policy::AccessibilityPolicy>> policy_arg(Borrowed obj) {
  using Opt = std::optional<policy::AccessibilityPolicy>;
  if (!obj || obj.is_none()) return Opt();
  const PyPolicy* p = py::instance_value<PyPolicy>(obj);
  if (!p) return py::err(py::not_an_instance(obj, "AccessibilityPolicy"));
  return Opt(p->core);
}

// Matching uses the normalised spelling, so "ASCII" and "Words" are accepted, while the error
// quotes the text as the caller wrote it. The names here must stay in step with symbols_text,
// which turns the enum back into text.
py::Result<policy::SymbolSet> symbol_set(std::string_view text) {
  std::string n = normal_name(text);
  if (n == "unicode") return policy::SymbolSet::Unicode;
  if (n == "ascii") return policy::SymbolSet::Ascii;
  if (n == "words") return policy::SymbolSet::Words;
  return py::err(
      py::value_error("invalid symbols " + vorn::protocol::quote_literal(text) + "; expected unicode, ascii, words"));
}

// Shared by the `status` method and the status_marker function, so both accept the same names and
// raise the same ValueError. A new status needs an entry in the table and a mention in the message
// below, which is written out by hand.
py::Result<policy::StatusKind> status(std::string_view text) {
  static constexpr std::pair<std::string_view, policy::StatusKind> NAMES[] = {
      {"ok", policy::StatusKind::Ok},           {"warning", policy::StatusKind::Warning},
      {"error", policy::StatusKind::Error},     {"info", policy::StatusKind::Info},
      {"pending", policy::StatusKind::Pending}, {"skipped", policy::StatusKind::Skipped},
  };
  std::string n = normal_name(text);
  for (const auto& [name, kind] : NAMES)
    if (n == name) return kind;
  return py::err(py::value_error("invalid status " + vorn::protocol::quote_literal(text) +
                                 "; expected ok, warning, error, info, pending, skipped"));
}

// A missing argument or None selects the shared default theme; any other object that is not a
// Theme gives an error rather than the default.
py::Result<vorn::Theme> engine_theme(Borrowed obj) {
  if (!obj || obj.is_none()) return vorn::Theme::default_shared();
  const theme::PyTheme* t = theme::as_theme(obj);
  if (!t) return py::err(py::not_an_instance(obj, "Theme"));
  return t->styles;
}

// Rebuilds an engine theme as a Python Theme by way of text: each style is written out as its
// definition string, collected in a dict and handed to the Python constructor. A failure at any
// step returns at once, and the references held so far are released by their Ref owners.
py::Result<Ref> py_theme(const vorn::Theme& engine) {
  std::vector<std::string> names = engine.names();
  // Dicts keep insertion order, so sorting gives the new theme's styles the same order whatever
  // order the engine lists them in.
  std::sort(names.begin(), names.end());
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  for (const std::string& name : names) {
    // The lookup is dereferenced without a check, which relies on `name` coming from this same
    // theme's own list of names.
    py::Result<Ref> definition = py::new_str(engine.get(name)->definition());
    if (!definition) return definition;
    py::Result<Ref> key = py::new_str(name);
    if (!key) return key;
    // PyDict_SetItem takes its own references to key and value, so the local ones can be dropped
    // at the end of each pass. On -1 the pending exception is moved into the returned error.
    if (PyDict_SetItem(dict->get(), key->get(), definition->get()) < 0) return py::err(py::Error::fetch());
  }
  py::Result<Ref> cls = py::import_attr("pyvorn.theme", "Theme");
  if (!cls) return cls;
  // The dict already holds each name the engine theme listed, so the constructor is called with
  // inherit=False.
  return py::call_kw(*cls, {*dict}, {{"inherit", Borrowed(Py_False)}});
}

// The tests run from the most restrictive level to the least and the first match wins, so their
// order matters. A policy with both `screen_reader` and `no_animation` gives Plain, not Vorn; one
// with `monochrome` and `reduced_motion` gives Styled. `compact`, `high_contrast` and the symbol
// set play no part.
vorn_ext::fidelity::Fidelity fidelity_ceiling(const policy::AccessibilityPolicy& p) {
  using vorn_ext::fidelity::Fidelity;
  if (p.screen_reader) return Fidelity::Plain;
  if (p.monochrome) return Fidelity::Styled;
  if (p.no_animation || p.reduced_motion) return Fidelity::Vorn;
  return Fidelity::Animated;
}

namespace {

std::string_view symbols_text(policy::SymbolSet s) {
  switch (s) {
    case policy::SymbolSet::Ascii: return "ascii";
    case policy::SymbolSet::Words: return "words";
    // Unicode leaves the switch and shares the final return, so the function has a value on every
    // path. With no default case, compilers can warn when an enumerator is added but not handled.
    case policy::SymbolSet::Unicode: break;
  }
  return "unicode";
}

py::Result<PyPolicy> policy_new(bool compact, bool screen_reader, bool no_animation, bool reduced_motion,
                                bool high_contrast, bool monochrome, std::string_view status_symbols) {
  // The symbol name is the only argument that can be rejected, so it is checked before a policy is
  // built.
  py::Result<policy::SymbolSet> set = symbol_set(status_symbols);
  if (!set) return py::err(std::move(set).error());
  PyPolicy p;
  p.core.compact = compact;
  p.core.screen_reader = screen_reader;
  p.core.no_animation = no_animation;
  p.core.reduced_motion = reduced_motion;
  p.core.high_contrast = high_contrast;
  p.core.monochrome = monochrome;
  p.core.status_symbols = *set;
  return p;
}

PyPolicy for_screen_reader() {
  PyPolicy p;
  // `screen_reader` alone already lowers the ceiling to Plain; the animation flags are set too so
  // that code reading them directly sees the same answer.
  p.core.compact = p.core.screen_reader = p.core.no_animation = p.core.reduced_motion = true;
  p.core.status_symbols = policy::SymbolSet::Words;
  return p;
}
PyPolicy for_reduced_motion() {
  PyPolicy p;
  // Both flags are set although fidelity_ceiling needs only one of them, so the two getters agree.
  p.core.no_animation = p.core.reduced_motion = true;
  return p;
}
PyPolicy for_high_contrast() {
  PyPolicy p;
  p.core.high_contrast = true;
  return p;
}
PyPolicy for_monochrome() {
  PyPolicy p;
  p.core.monochrome = true;
  // Switches the markers to the ASCII set as well, which the `monochrome` flag does not do by
  // itself when passed to the constructor.
  p.core.status_symbols = policy::SymbolSet::Ascii;
  return p;
}

py::Result<PyPolicy> from_env(Borrowed env) {
  auto environment_ = environment(env, std::nullopt, std::nullopt, false);
  if (!environment_) return py::err(std::move(environment_).error());
  // The first dereference unwraps the checked Result, the second the environment it holds.
  return PyPolicy{policy::AccessibilityPolicy::from_env(**environment_)};
}

bool get_compact(const PyPolicy& p) { return p.core.compact; }
bool get_screen_reader(const PyPolicy& p) { return p.core.screen_reader; }
bool get_no_animation(const PyPolicy& p) { return p.core.no_animation; }
bool get_reduced_motion(const PyPolicy& p) { return p.core.reduced_motion; }
bool get_high_contrast(const PyPolicy& p) { return p.core.high_contrast; }
bool get_monochrome(const PyPolicy& p) { return p.core.monochrome; }
// Returns one of the lower-case names that symbol_set accepts, so the value can be passed back to
// the constructor.
std::string_view get_status_symbols(const PyPolicy& p) { return symbols_text(p.core.status_symbols); }
py::Result<Ref> get_warnings(const PyPolicy& p) { return py::new_str_list(p.core.warnings); }

std::string_view policy_ceiling(const PyPolicy& p) { return vorn_ext::fidelity::fidelity_name(fidelity_ceiling(p.core)); }

py::Result<std::string> policy_status(const PyPolicy& p, std::string_view name) {
  py::Result<policy::StatusKind> kind = status(name);
  if (!kind) return py::err(std::move(kind).error());
  return std::string(p.core.status(*kind));
}

// Runs in three stages: the argument becomes an engine theme, the policy adapts it, and the
// outcome is converted into a new Python Theme. None starts from the default theme.
py::Result<Ref> policy_theme(const PyPolicy& p, Borrowed theme) {
  py::Result<vorn::Theme> base = engine_theme(theme);
  if (!base) return py::err(std::move(base).error());
  return py_theme(p.core.theme(*base));
}

std::string policy_repr(const PyPolicy& p) { return p.core.debug_string(); }

// The status is checked before the symbol set, so when both are wrong the error names the status.
py::Result<std::string> status_marker(std::string_view status_name, std::string_view symbols) {
  py::Result<policy::StatusKind> kind = status(status_name);
  if (!kind) return py::err(std::move(kind).error());
  py::Result<policy::SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  // A temporary policy with only its symbol set chosen lets this function use the same marker
  // lookup as the `status` method.
  policy::AccessibilityPolicy p;
  p.status_symbols = *set;
  return std::string(p.status(*kind));
}

py::Result<std::string> semantic_text(Borrowed obj, std::size_t width) {
  // A width of 0 is raised to 1, and the same `cells` value goes to both the scope and the text
  // conversion so that they agree.
  std::size_t cells = width == 0 ? 1 : width;
  return common::scoped(cells, 10000, false, [&]() -> py::Result<std::string> {
    // The conversion runs inside the scope, and the renderable lives until the text has been
    // produced; only the finished string leaves the lambda.
    auto r = renderable::to_renderable(obj);
    if (!r) return py::err(std::move(r).error());
    return vorn_ext::a11y::semantic::semantic_text(**r, cells);
  });
}

}  // namespace

const py::Class<PyPolicy>& policy_class() {
  // Built on the first call and shared by all later ones. policy_new has no C++ default arguments:
  // the defaults and the keyword-only marker appear only in the signature text, so a change to its
  // parameters must be made there too, in the same order.
  static const py::Class<PyPolicy> cls(
      "pyvorn.ext.a11y.AccessibilityPolicy",
      "`AccessibilityPolicy(*, compact=False, screen_reader=False, no_animation=False,\nreduced_motion=False, "
      "high_contrast=False, monochrome=False, status_symbols=\"unicode\")`:\nhow output adapts for screen readers, "
      "reduced motion, high contrast and\nmonochrome terminals, and which status symbols it uses.",
      {
          py::init<&policy_new>("AccessibilityPolicy(*, compact=False, screen_reader=False, no_animation=False, "
                                "reduced_motion=False, high_contrast=False, monochrome=False, "
                                "status_symbols=\"unicode\")"),
          py::staticmethod<&for_screen_reader>("for_screen_reader", "for_screen_reader()",
                                               "Compact, words for symbols, no animation."),
          py::staticmethod<&for_reduced_motion>("for_reduced_motion", "for_reduced_motion()", "The policy for a user who asked for reduced motion: no animation."),
          py::staticmethod<&for_high_contrast>("for_high_contrast", "for_high_contrast()", "The policy for a user who asked for high contrast."),
          py::staticmethod<&for_monochrome>("for_monochrome", "for_monochrome()", "The policy for a user who asked for no colour: monochrome, with status\n" "symbols."),
          py::staticmethod<&from_env>(
              "from_env", "from_env(env=None)",
              "The policy from `NO_COLOR` and `VORN_A11Y`\n(`screen-reader,reduced-motion,...`); `env` is a dict, "
              "else the\nprocess environment."),
          py::getter<&get_compact>("compact", ""),
          py::getter<&get_screen_reader>("screen_reader", ""),
          py::getter<&get_no_animation>("no_animation", ""),
          py::getter<&get_reduced_motion>("reduced_motion", ""),
          py::getter<&get_high_contrast>("high_contrast", ""),
          py::getter<&get_monochrome>("monochrome", ""),
          py::getter<&get_status_symbols>("status_symbols", ""),
          py::getter<&get_warnings>("warnings", ""),
          py::method<&policy_ceiling>("fidelity_ceiling", "fidelity_ceiling($self)",
                                      "The fullest fidelity level this policy allows."),
          py::method<&policy_status>("status", "status($self, status)",
                                     "The marker of `status` in this policy's symbol set."),
          py::method<&policy_theme>("theme", "theme($self, theme=None)",
                                    "A new `Theme` adapted to this policy (default: the default theme)."),
          py::repr<&policy_repr>(),
      });
  return cls;
}

const py::Functions& status_marker_function() {
  // Initialised once, on first use, and returned by reference, so callers share one table that
  // lasts for the life of the process.
  static const py::Functions fns{{
      py::function<&status_marker>("status_marker", "status_marker(status, symbols=\"unicode\")",
                                   "`status_marker(status, symbols=\"unicode\")`: the marker of a status\n(`ok`, "
                                   "`warning`, `error`, `info`, `pending`, `skipped`) in a symbol set\n(`unicode`, "
                                   "`ascii`, `words`)."),
  }};
  return fns;
}

const py::Functions& semantic_text_function() {
  static const py::Functions fns{{
      py::function<&semantic_text>("semantic_text", "semantic_text(renderable, width=80)",
                                   "`semantic_text(renderable, width=80)`: any renderable as plain, linear\ntext "
                                   "for a screen reader, decoration dropped."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::terminal
