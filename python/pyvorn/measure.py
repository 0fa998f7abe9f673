"""The cells a renderable needs."""
from ._native import Measurement, measure_renderables

__all__ = ["Measurement", "measure_renderables"]
