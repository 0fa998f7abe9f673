"""Emoji by name."""
from ._native import (
    Emoji,
    NoEmoji,
)

__all__ = [
    "Emoji",
    "NoEmoji",
]
