"""pyvorn: terminal rendering for Python with a native engine.

The classes live in the extension module ``pyvorn._native``; the modules of
this package re-export them under their topic names.
"""
from ._native import __version__

_console = None


def get_console():
    """The process-wide console that the module-level helpers print to,
    created on first use."""
    global _console
    if _console is None:
        from .console import Console

        _console = Console()
    return _console


__all__ = ["__version__", "get_console"]
