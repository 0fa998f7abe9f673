#include "pyvorn_native/ext/diagnostic/group.h"

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/events.h"
#include "pyvorn_native/ext/diagnostic/stacktrace.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using renderable::add_renderable_class;

// The HTTP methods that structured-event messages lead with.
constexpr std::string_view EVENT_KEYWORD_NAMES[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"};

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class(m, hyperlinker_class()); },
      [](PyObject* m) { return py::add_class(m, found_link_class()); },
      [](PyObject* m) { return py::add_class(m, number_highlighter_class()); },
      [](PyObject* m) { return py::add_class(m, location_class()); },
      [](PyObject* m) { return py::add_class(m, source_snippet_class()); },
      [](PyObject* m) { return py::add_class(m, suggestion_class()); },
      register_stacktrace,  // TraceFrame, StackTrace, parse_stacktrace
      [](PyObject* m) { return add_renderable_class<&diagnostic_renderable>(m, diagnostic_class()); },
      [](PyObject* m) { return add_renderable_class<&dashboard_renderable>(m, dashboard_class()); },
      [](PyObject* m) { return add_renderable_class<&structured_event_renderable>(m, structured_event_class()); },
      [](PyObject* m) { return py::add_class(m, event_handler_class()); },
      [](PyObject* m) { return add_renderable_class<&handled_event_renderable>(m, handled_event_class()); },
      [](PyObject* m) {
        py::Result<py::Ref> v = py::new_str_list(std::span<const std::string_view>(EVENT_KEYWORD_NAMES));
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "EVENT_KEYWORDS", std::move(*v));
      },
      add_max_trace_causes,
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::diagnostic
