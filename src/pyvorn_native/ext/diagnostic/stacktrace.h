// The Python classes TraceFrame and StackTrace (pyvorn.ext.stacktrace), the
// function parse_stacktrace and parsers written in Python.
#pragma once

#include "pyvorn_native/py/py.h"
#include "vorn_ext/diagnostic/stacktrace.h"

namespace pyvorn_native::ext::diagnostic {

struct PyTraceFrame {
  vorn_ext::diagnostic::Frame core;
};

struct PyStackTrace {
  vorn_ext::diagnostic::StackTrace core;  // with its whole cause chain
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

// "rust", "python", "java", "javascript" or the kept name.
std::string language_name(const vorn_ext::diagnostic::Language& language);

}  // namespace pyvorn_native::ext::diagnostic
