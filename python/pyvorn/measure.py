"""The cells a renderable needs."""
from ._native import Measurement

__all__ = ["Measurement"]
