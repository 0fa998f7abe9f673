"""Content drawn within a width."""
from ._native import Constrain

__all__ = ["Constrain"]
