"""A renderable kept drawn in place while the program prints above it."""
from ._native import Live, _stop_live_threads

__all__ = ["Live"]
