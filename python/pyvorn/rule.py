"""Horizontal rules."""
from ._native import Rule

__all__ = ["Rule"]
