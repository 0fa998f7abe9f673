/*
 * Fills a Python module with the widget classes, functions and constants by running a fixed table
 * of steps. Each step takes the module and returns either success or the Python error that stopped
 * it. Classes that can be printed are registered together with the function that turns their
 * objects into engine renderables. The first failure ends the run, and names added by earlier
 * steps are not taken back.
 */
#include "pyvorn_native/ext/widgets/group.h"

#include "pyvorn_native/ext/widgets/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::widgets {

namespace {

// A template, so that style tables of different types can share it. Python receives a new list,
// and changes to that list do not reach the engine's table.
template <typename Pairs>
py::Result<py::Unit> add_pairs(PyObject* module, const char* name, const Pairs& pairs) {
  py::Result<py::Ref> list = style_pairs(pairs);
  if (!list) return py::err(std::move(list).error());
  return py::add(module, name, std::move(*list));
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The entries are plain function pointers, so a lambda added here must not capture anything.
  static constexpr Step steps[] = {
      [](PyObject* m) { return renderable::add_renderable_class_later<&badge_renderable, &badge_class>(m, "Badge"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&badges_renderable, &badges_class>(m, "Badges"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&size_bar_renderable, &size_bar_class>(m, "SizeBar"); },
      // format_size, format_rate, format_duration, format_clock,
      // format_relative, format_timestamp, format_percent, format_number and
      // format_compact, in that order.
      [](PyObject* m) { return py::add_functions(m, format_functions()); },
      [](PyObject* m) { return py::add_class_later<&redactor_class>(m, "Redactor"); },
      [](PyObject* m) { return py::add_class_later<&redact_match_class>(m, "RedactMatch"); },
      [](PyObject* m) {
        py::Result<py::Unit> r = py::add_class_later<&redacted_class>(m, "Redacted");
        // Entered only once the class has been added. This converter takes the whole Python
        // object, since it must convert the wrapped object as well and can fail.
        if (r) renderable::enter(&py::ClassInfo<PyRedacted>::type, &redacted_renderable);
        return r;
      },
      [](PyObject* m) { return py::add_functions(m, secret_key_functions()); },
      [](PyObject* m) {
        py::Result<py::Ref> names = redact_detectors();
        // The result type is spelled out because both returns of the lambda must have the same
        // type for it to be deduced.
        if (!names) return py::Result<py::Unit>(py::err(std::move(names).error()));
        return py::add(m, "REDACT_DETECTORS", std::move(*names));
      },
      [](PyObject* m) { return add_pairs(m, "BADGE_STYLES", vorn_ext::badge::BADGE_STYLES); },
      [](PyObject* m) { return add_pairs(m, "SIZE_BAR_STYLES", vorn_ext::size_bar::SIZE_BAR_STYLES); },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::widgets
