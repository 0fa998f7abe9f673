"""Solid block bars."""
from ._native import Bar

__all__ = ["Bar"]
