"""Styles: colours, attributes, links and metadata."""
from ._native import (
    Style,
    StyleStack,
)

__all__ = [
    "Style",
    "StyleStack",
]
