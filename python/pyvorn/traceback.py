"""Python exceptions drawn as tracebacks: `Traceback`, its model classes and
`install` (the uncaught-exception hook)."""
from ._native import Frame, Stack, Trace, Traceback, _SyntaxError, traceback_install

install = traceback_install

__all__ = ["Traceback", "Frame", "Stack", "Trace", "install", "traceback_install"]
