"""Space around content."""
from ._native import Padding

__all__ = ["Padding"]
