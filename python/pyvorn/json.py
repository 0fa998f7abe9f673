"""Pretty-printed, highlighted JSON."""
from ._native import JSON

__all__ = ["JSON"]
