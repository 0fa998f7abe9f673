"""Themes of named styles."""
from ._native import (
    Theme,
    ThemeStack,
)

__all__ = [
    "Theme",
    "ThemeStack",
]
