// The diagnostics group of the extension layer: Hyperlinker, FoundLink,
// NumberHighlighter, Location, SourceSnippet, Suggestion, TraceFrame,
// StackTrace, parse_stacktrace, Diagnostic, DiagnosticsDashboard,
// StructuredEvent, EventHandler and HandledEvent (reported under
// "pyvorn.ext.hyperlink", ".highlighter", ".diagnostic", ".stacktrace",
// ".dashboard", ".event" and ".log_handler"), and the constants
// EVENT_KEYWORDS and MAX_TRACE_CAUSES.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::diagnostic {

// Adds the group's names in their fixed order, stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::diagnostic
