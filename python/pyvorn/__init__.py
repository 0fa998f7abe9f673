"""pyvorn: terminal rendering for Python with a native engine.

The classes live in the extension module ``pyvorn._native``; the modules of
this package re-export them under their topic names.
"""
from ._native import __version__

__all__ = ["__version__"]
