/*
 * Fills a Python module with the diagnostics classes, functions and constants by running a fixed
 * table of small steps in order. Each step takes the module and reports success or an error, and
 * the first error ends the run. Classes that a console can draw are registered together with the
 * function that turns their value into a renderable; the others are added as plain classes.
 */
#include "pyvorn_native/ext/diagnostic/group.h"

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/events.h"
#include "pyvorn_native/ext/diagnostic/stacktrace.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using renderable::add_renderable_class;

// The HTTP methods that structured-event messages lead with.
constexpr std::string_view EVENT_KEYWORD_NAMES[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"};

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Lambdas without captures convert to plain function pointers, which lets them share a constexpr
  // table with named functions such as register_stacktrace. A new name needs one more entry here.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class_later<&hyperlinker_class>(m, "Hyperlinker"); },
      [](PyObject* m) { return py::add_class_later<&found_link_class>(m, "FoundLink"); },
      [](PyObject* m) { return py::add_class_later<&number_highlighter_class>(m, "NumberHighlighter"); },
      [](PyObject* m) { return py::add_class_later<&location_class>(m, "Location"); },
      [](PyObject* m) { return py::add_class_later<&source_snippet_class>(m, "SourceSnippet"); },
      [](PyObject* m) { return py::add_class_later<&suggestion_class>(m, "Suggestion"); },
      register_stacktrace,  // TraceFrame, StackTrace, parse_stacktrace
      [](PyObject* m) { return renderable::add_renderable_class_later<&diagnostic_renderable, &diagnostic_class>(m, "Diagnostic"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&dashboard_renderable, &dashboard_class>(m, "DiagnosticsDashboard"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&structured_event_renderable, &structured_event_class>(m, "StructuredEvent"); },
      [](PyObject* m) { return py::add_class_later<&event_handler_class>(m, "EventHandler"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&handled_event_renderable, &handled_event_class>(m, "HandledEvent"); },
      [](PyObject* m) {
        py::Result<py::Ref> v = py::new_str_list(std::span<const std::string_view>(EVENT_KEYWORD_NAMES));
        // The result type is spelled out because the lambda's return type is deduced: both returns
        // must have the same type, and py::err alone has another one.
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "EVENT_KEYWORDS", std::move(*v));
      },
      add_max_trace_causes,
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    // Names added by earlier steps stay in the module; nothing is taken back here.
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::diagnostic
