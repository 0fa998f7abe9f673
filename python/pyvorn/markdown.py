"""Markdown documents."""
from ._native import Markdown

__all__ = ["Markdown"]
