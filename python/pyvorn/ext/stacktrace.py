"""Stack traces: Python, JVM, native-panic and JavaScript traces parsed into
one model with linked causes, traces of Python exceptions, parsers written in
Python, and printing with library frames collapsed."""
from .._native import MAX_TRACE_CAUSES, StackTrace, TraceFrame, parse_stacktrace

__all__ = ["TraceFrame", "StackTrace", "parse_stacktrace", "MAX_TRACE_CAUSES"]
