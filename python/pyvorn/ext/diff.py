"""Diffs: Myers' diff of sequences, lines, words and characters, hunks and
`diff -u` text, the line diff view and the syntax-highlighted source diff."""
from .._native import (
    DIFF_STYLES,
    DiffView,
    Hunk,
    SourceDiff,
    TextDiff,
    diff_chars,
    diff_lines,
    diff_sequences,
    diff_words,
    group_hunks,
    hunk_header,
    tokenize,
)

__all__ = [
    "diff_sequences",
    "diff_lines",
    "diff_words",
    "diff_chars",
    "tokenize",
    "hunk_header",
    "group_hunks",
    "Hunk",
    "TextDiff",
    "DiffView",
    "SourceDiff",
    "DIFF_STYLES",
]
