"""A renderable that fills the terminal (the alternate screen)."""
from ._native import Screen

__all__ = ["Screen"]
