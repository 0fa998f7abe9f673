"""A stand-alone progress bar."""
from ._native import (
    ProgressBar,
)

__all__ = [
    "ProgressBar",
]
