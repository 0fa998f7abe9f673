"""Horizontal and vertical alignment."""
from ._native import Align, VerticalCenter

__all__ = ["Align", "VerticalCenter"]
