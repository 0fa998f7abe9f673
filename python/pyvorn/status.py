"""A message beside an animated spinner, redrawn in place."""
from ._native import Status

__all__ = ["Status"]
