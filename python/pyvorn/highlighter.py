"""Highlighters that style text by pattern."""
from ._native import (
    Highlighter,
    ISO8601Highlighter,
    JSONHighlighter,
    NullHighlighter,
    RegexHighlighter,
    ReprHighlighter,
)

__all__ = [
    "Highlighter",
    "NullHighlighter",
    "RegexHighlighter",
    "ReprHighlighter",
    "JSONHighlighter",
    "ISO8601Highlighter",
]
