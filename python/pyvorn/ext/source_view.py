"""Source code highlighted for its language, with line numbers and search
matches marked."""
from .._native import SourceView

__all__ = ["SourceView"]
