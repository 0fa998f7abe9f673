"""pyvorn: terminal rendering with a native engine."""
from ._native import __version__

__all__ = ["__version__"]
