"""The region of the terminal that a live display redraws."""
from ._native import LiveRender

__all__ = ["LiveRender"]
