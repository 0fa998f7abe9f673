"""pyvorn: terminal rendering for Python with a native engine.

The classes live in the extension module ``pyvorn._native``; the modules of
this package re-export them under their topic names.
"""
from __future__ import annotations

import os as _os
import sys as _sys


# Pickling of the native module's error classes. Those classes report the
# module "_native", which no import finds, so pickle could not name them: an
# error raised in a worker process (multiprocessing, concurrent.futures)
# reached the parent as a PicklingError instead. The native module sets
# `_reduce_error` as the `__reduce__` of each class it makes (defined here,
# before the module is loaded, so that no other module is imported for it),
# and an error is made again from its class's name in pyvorn._native.
def _reduce_error(error):
    cls = type(error)
    if cls.__module__ != "_native":  # a subclass of another module is found by its own name
        return BaseException.__reduce__(error)
    return _rebuild_error, (cls.__name__, error.args), error.__dict__ or None


def _rebuild_error(name, args):
    from . import _native

    return getattr(_native, name)(*args)


# The native module and the libraries it brings are loaded with lazy binding:
# each of their functions is bound on its first call rather than all of them
# (thousands, most of which an import never calls) before the import returns,
# as the interpreter's default for extensions asks.
_flags = _sys.getdlopenflags()
_sys.setdlopenflags((_flags & ~_os.RTLD_NOW) | _os.RTLD_LAZY)
try:
    from . import _native
    from ._native import __version__
finally:
    _sys.setdlopenflags(_flags)
del _os, _sys, _flags

# The annotations stay text at run time, so that importing the package makes
# no class of the native module.
_console: _native.Console | None = None


def get_console() -> _native.Console:
    """The process-wide console that the module-level helpers print to,
    created on first use."""
    global _console
    if _console is None:
        from .console import Console

        _console = Console()
    return _console


def inspect(obj: object, *, console: _native.Console | None = None, title: str | _native.Text | None = None,
            help: bool = False, methods: bool = False, docs: bool = True, private: bool = False, dunder: bool = False,
            sort: bool = True, all: bool = False, value: bool = True) -> None:
    """Prints a report on any object: its signature, documentation, value and
    attributes, on `console` or the process-wide console.

    Arguments:
      obj            the object to report on.
      console=None   the console to print on, or None for the global one.
      title=None     the report's title, or None for one made from the object.
      help=False     show the whole documentation
                     (else its first paragraph).
      methods=False  list the callable attributes too.
      docs=True      show docstrings.
      private=False  list attributes whose names begin with an underscore.
      dunder=False   list attributes whose names begin with two underscores.
      sort=True      sort the attributes by name.
      all=False      list everything: methods, private and dunder attributes.
      value=True     show the object's value (its repr).
    """
    from ._native import inspect as _inspect

    _inspect(obj, console=console or get_console(), title=title, help=help, methods=methods, docs=docs,
             private=private, dunder=dunder, sort=sort, all=all, value=value)


__all__ = ["__version__", "get_console", "inspect"]
