"""Renderables drawn one after another."""
from ._native import Group, Renderables

__all__ = ["Renderables", "Group"]
