"""Console markup."""
from ._native import (
    MarkupError,
    Tag,
    escape,
    render_markup,
)

__all__ = [
    "MarkupError",
    "Tag",
    "escape",
    "render_markup",
]
