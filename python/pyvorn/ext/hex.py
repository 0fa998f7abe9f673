"""Hex dumps with an ASCII panel, byte classes, highlighted matches and
collapsed repeated lines."""
from .._native import MAX_BYTES_PER_LINE, HexView, byte_class, find_all

__all__ = ["MAX_BYTES_PER_LINE", "HexView", "byte_class", "find_all"]
