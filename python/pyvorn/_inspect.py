"""The inspector: `Inspect`, a renderable report on any object."""
from ._native import Inspect

__all__ = ["Inspect"]
