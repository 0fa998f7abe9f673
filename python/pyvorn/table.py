"""Tables of columns and rows."""
from ._native import Table

__all__ = ["Table"]
