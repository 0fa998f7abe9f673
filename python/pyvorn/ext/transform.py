"""Text transforms (keep matching lines, highlight matches) and pipelines of
named stages run in order over any value."""
from .._native import HighlightMatches, KeepLines, Pipeline, PipelineError, TransformError
