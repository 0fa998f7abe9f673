"""Segments: the pieces of rendered output."""
from ._native import (
    Segment,
)

__all__ = [
    "Segment",
]
