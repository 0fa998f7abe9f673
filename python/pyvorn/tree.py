"""Trees drawn with guide lines."""
from ._native import Tree

__all__ = ["Tree"]
