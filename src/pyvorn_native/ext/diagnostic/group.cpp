#include "pyvorn_native/ext/diagnostic/group.h"

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using renderable::add_renderable_class;

// The HTTP methods that structured-event messages lead with.
constexpr std::string_view EVENT_KEYWORD_NAMES[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"};
// The most causes a parsed stack trace links.
constexpr long MAX_TRACE_CAUSE_COUNT = 64;

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The stack-trace names (TraceFrame, StackTrace, parse_stacktrace) come
  // after Suggestion, and the dashboard, event and log-handler classes after
  // Diagnostic, as those classes join.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class(m, hyperlinker_class()); },
      [](PyObject* m) { return py::add_class(m, found_link_class()); },
      [](PyObject* m) { return py::add_class(m, number_highlighter_class()); },
      [](PyObject* m) { return py::add_class(m, location_class()); },
      [](PyObject* m) { return py::add_class(m, source_snippet_class()); },
      [](PyObject* m) { return py::add_class(m, suggestion_class()); },
      [](PyObject* m) { return add_renderable_class<&diagnostic_renderable>(m, diagnostic_class()); },
      [](PyObject* m) {
        py::Result<py::Ref> v = py::new_str_list(std::span<const std::string_view>(EVENT_KEYWORD_NAMES));
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "EVENT_KEYWORDS", std::move(*v));
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = py::checked(PyLong_FromLong(MAX_TRACE_CAUSE_COUNT));
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "MAX_TRACE_CAUSES", std::move(*v));
      },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::diagnostic
