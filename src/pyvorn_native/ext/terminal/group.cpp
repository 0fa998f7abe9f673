/*
 * Fills a Python module with the names of the terminal group. register_ walks a constant table of
 * steps, and each step adds one class, one set of functions or one constant to the module it is
 * given. Classes that can be drawn are added together with the function that turns their value
 * into an engine renderable. The definitions come from accessor functions such as
 * explain_function, so a new name needs an accessor and a step here.
 */
#include "pyvorn_native/ext/terminal/group.h"

#include "pyvorn_native/ext/terminal/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::terminal {

namespace {

// The maker is a template argument, so each constant gets its own instance. It runs during
// registration, and its error is returned before anything is added under that name.
template <py::Result<py::Ref> (*Make)()>
py::Result<py::Unit> add_constant(PyObject* module, const char* name) {
  py::Result<py::Ref> v = Make();
  if (!v) return py::err(std::move(v).error());
  return py::add(module, name, std::move(*v));
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Lambdas without captures convert to plain function pointers, which is what lets the table be
  // constexpr. A step can therefore use only the module passed to it.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class_later<&policy_class>(m, "AccessibilityPolicy"); },
      [](PyObject* m) { return py::add_functions(m, status_marker_function()); },
      [](PyObject* m) { return py::add_functions(m, colour_functions()); },
      [](PyObject* m) { return py::add_class_later<&contrast_finding_class>(m, "ContrastFinding"); },
      [](PyObject* m) { return py::add_functions(m, check_theme_function()); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&contrast_report_renderable, &contrast_report_class>(m, "ContrastReport");
      },
      [](PyObject* m) { return py::add_functions(m, semantic_text_function()); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&capability_report_renderable, &capability_report_class>(m, "CapabilityReport");
      },
      [](PyObject* m) { return py::add_functions(m, detect_function()); },
      [](PyObject* m) { return add_constant<&override_vars>(m, "CAPABILITY_OVERRIDE_VARS"); },
      [](PyObject* m) { return py::add_functions(m, select_fidelity_function()); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&degrade_renderable, &degrade_class>(m, "Degrade"); },
      [](PyObject* m) { return py::add_functions(m, degrade_segments_function()); },
      [](PyObject* m) { return py::add_functions(m, ascii_text_function()); },
      [](PyObject* m) { return add_constant<&fidelity_levels>(m, "FIDELITY_LEVELS"); },
      [](PyObject* m) { return py::add_class_later<&ansi_token_class>(m, "AnsiToken"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&explanation_renderable, &explanation_class>(m, "Explanation"); },
      [](PyObject* m) { return py::add_functions(m, explain_function()); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&explanation_view_renderable, &explanation_view_class>(m, "ExplanationView");
      },
      [](PyObject* m) { return py::add_functions(m, text_functions()); },
      [](PyObject* m) { return py::add_class_later<&render_target_class>(m, "RenderTarget"); },
      [](PyObject* m) { return py::add_functions(m, resolve_function()); },
  };
  for (Step step : steps) {
    // Steps run from top to bottom, and a failed one returns at once, so later names are not
    // added.
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::terminal
