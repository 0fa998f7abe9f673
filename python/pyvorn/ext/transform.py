"""Text transforms (keep matching lines, highlight matches) and pipelines of
named stages."""
from .._native import HighlightMatches, KeepLines, Pipeline

__all__ = ["HighlightMatches", "KeepLines", "Pipeline"]
