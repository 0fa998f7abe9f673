"""Animated spinners."""
from ._native import SPINNERS, Spinner, _SpinnerGrid

__all__ = ["Spinner", "SPINNERS"]
