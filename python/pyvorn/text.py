"""Styled text: a string with styled spans, and lists of lines."""
from ._native import Lines, Text

__all__ = ["Text", "Lines"]

try:
    from ._native import Span
except ImportError:  # registered with the colour classes
    pass
else:
    __all__.append("Span")
