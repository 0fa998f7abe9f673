// The native values of the terminal group's Python classes and the class and
// function tables each file defines; group.cpp adds them in their fixed order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/segment.h"
#include "vorn_ext/a11y/contrast.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/ansi_explain.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/fidelity.h"
#include "vorn_ext/target.h"

namespace pyvorn_native::ext::terminal {

// ---- a11y (AccessibilityPolicy, status_marker, semantic_text)

struct PyPolicy {
  vorn_ext::a11y::policy::AccessibilityPolicy core;
};
const py::Class<PyPolicy>& policy_class();
const py::Functions& status_marker_function();
const py::Functions& semantic_text_function();

// ---- contrast

struct PyContrastFinding {
  vorn_ext::a11y::contrast::Finding core;
};
struct PyContrastReport {
  std::vector<vorn_ext::a11y::contrast::Finding> findings;
};
// contrast_ratio, relative_luminance, delta_e, to_lab, simulate_deficiency,
// suggest_color, in that order.
const py::Functions& colour_functions();
const py::Class<PyContrastFinding>& contrast_finding_class();
const py::Functions& check_theme_function();
const py::Class<PyContrastReport>& contrast_report_class();
std::unique_ptr<vorn::Renderable> contrast_report_renderable(const PyContrastReport& r);

// ---- capabilities

struct PyCapabilityReport {
  vorn_ext::capabilities::Report core;
};
const py::Class<PyCapabilityReport>& capability_report_class();
std::unique_ptr<vorn::Renderable> capability_report_renderable(const PyCapabilityReport& r);
const py::Functions& detect_function();
py::Result<py::Ref> override_vars();
py::Result<py::Ref> fidelity_levels();

// ---- fidelity

struct PyDegrade {
  py::Ref wrapped;
  std::optional<vorn_ext::fidelity::Fidelity> level;
  vorn_ext::fidelity::FidelityLimits limits;

  int traverse(visitproc visit, void* arg) const { return wrapped.visit(visit, arg); }
  void clear() { wrapped.reset(); }
};
const py::Functions& select_fidelity_function();
const py::Class<PyDegrade>& degrade_class();
py::Result<std::unique_ptr<vorn::Renderable>> degrade_renderable(const PyDegrade& d);
const py::Functions& degrade_segments_function();
// A segments argument: any iterable of Segment, each copied; TypeError for
// an item of another type.
py::Result<std::vector<vorn::Segment>> segments_arg(py::Borrowed obj);

// ---- explanation and text safety

struct PyAnsiToken {
  std::string_view kind;
  std::string raw;
  std::string meaning;
  std::vector<vorn_ext::ansi_explain::Effect> effects;
  std::size_t offset = 0;
  std::size_t length = 0;
};
// The tokens are kept as the engine's compact token list (each token lexed
// again when it is read), so that a large or hostile input costs a few bytes
// per token instead of a whole token value.
struct PyExplanation {
  std::shared_ptr<const vorn_ext::ansi_explain::TokenList> tokens;
  std::string text;  // the analysed text, for character offsets
};
struct PyExplanationView {
  std::shared_ptr<const vorn_ext::ansi_explain::TokenList> tokens;  // with the visible text
  vorn_ext::ansi_explain::ExplanationView::Mode mode = vorn_ext::ansi_explain::ExplanationView::Mode::Table;
  bool escapes_only = false;
  bool show_visible = true;
  std::size_t raw_width = 40;
};
const py::Functions& ascii_text_function();
const py::Class<PyAnsiToken>& ansi_token_class();
const py::Class<PyExplanation>& explanation_class();
std::unique_ptr<vorn::Renderable> explanation_renderable(const PyExplanation& e);
const py::Functions& explain_function();
const py::Class<PyExplanationView>& explanation_view_class();
std::unique_ptr<vorn::Renderable> explanation_view_renderable(const PyExplanationView& v);
// sgr_effects, csi_meaning, osc_meaning, control_name, escape_visible, the
// three sanitisers, is_bidi_control, decode_text, has_utf16_bom.
const py::Functions& text_functions();

// ---- targets

struct PyRenderTarget {
  vorn_ext::target::RenderTarget core;
};
const py::Class<PyRenderTarget>& render_target_class();
const py::Functions& resolve_function();

// ---- shared

// The environment that detection runs against (see detect_capabilities): the
// given variables, a copy of the process's, or the process itself.
py::Result<std::unique_ptr<vorn_ext::capabilities::Environment>> environment(
    py::Borrowed env, std::optional<bool> terminal, std::optional<vorn_ext::capabilities::TerminalSize> size,
    bool windows);
// The fullest level a policy allows.
vorn_ext::fidelity::Fidelity fidelity_ceiling(const vorn_ext::a11y::policy::AccessibilityPolicy& policy);

// ASCII capitals lowered and every "-" read as "_".
std::string normal_name(std::string_view text);
// The name of the object's type, for messages.
std::string type_name(py::Borrowed obj);

}  // namespace pyvorn_native::ext::terminal
