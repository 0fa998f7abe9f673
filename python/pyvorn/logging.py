"""A handler for the standard `logging` module that renders records."""
from ._native import VornHandler

__all__ = ["VornHandler"]
