"""Screens divided into rows and columns."""
from ._native import (
    ColumnSplitter,
    Layout,
    LayoutError,
    LayoutRender,
    NoSplitter,
    Region,
    RowSplitter,
    Splitter,
)

__all__ = [
    "Layout",
    "LayoutError",
    "NoSplitter",
    "Region",
    "LayoutRender",
    "Splitter",
    "RowSplitter",
    "ColumnSplitter",
]
