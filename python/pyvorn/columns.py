"""Renderables in neat columns."""
from ._native import Columns

__all__ = ["Columns"]
