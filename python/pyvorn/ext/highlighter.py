"""Highlighters of the extension layer."""
from .._native import NumberHighlighter

__all__ = ["NumberHighlighter"]
