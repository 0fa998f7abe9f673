// The Python classes TraceFrame and StackTrace (pyvorn.ext.stacktrace), the
// function parse_stacktrace and parsers written in Python.
#pragma once

#include "pyvorn_native/py/py.h"
#include <optional>
#include <string>

#include "vorn_ext/diagnostic/hyperlink.h"
#include "vorn_ext/diagnostic/stacktrace.h"

namespace pyvorn_native::ext::diagnostic {

struct PyTraceFrame {
  vorn_ext::diagnostic::Frame core;
};

struct PyStackTrace {
  vorn_ext::diagnostic::StackTrace core;  // with its whole cause chain
  std::optional<vorn_ext::diagnostic::hyperlink::Hyperlinker> hyperlinker;  // used when printed
  bool show_library = false;
};

const py::Class<PyTraceFrame>& trace_frame_class();
const py::Class<PyStackTrace>& stack_trace_class();

// Adds, in this order, TraceFrame, StackTrace (printable) and parse_stacktrace.
py::Result<py::Unit> register_stacktrace(PyObject* module);
// Adds the constant MAX_TRACE_CAUSES.
py::Result<py::Unit> add_max_trace_causes(PyObject* module);

// A copy of the frame a TraceFrame holds, taken under a shared borrow.
py::Result<vorn_ext::diagnostic::Frame> frame_arg(py::Borrowed obj);
// A copy of the whole chain a StackTrace holds, taken under a shared borrow.
py::Result<vorn_ext::diagnostic::StackTrace> stack_trace_arg(py::Borrowed obj);
// A new StackTrace object over `trace` (no hyperlinker, library frames
// collapsed).
py::Result<py::Ref> new_stack_trace(vorn_ext::diagnostic::StackTrace trace);

// The trace of a Python exception and its __cause__/__context__ chain, from
// the text traceback.format_exception gives it, read by the built-in
// parsers; none when none of them recognises the text (an exception never
// raised has no frames to show). Errors of the formatting propagate.
py::Result<std::optional<vorn_ext::diagnostic::StackTrace>> exception_trace(py::Borrowed exception);

// "rust", "python", "java", "javascript" or the kept name.
std::string language_name(const vorn_ext::diagnostic::Language& language);

}  // namespace pyvorn_native::ext::diagnostic
