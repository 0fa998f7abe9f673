"""Structured events: typed log records with key=value fields, context, spans
and attached diagnostics, drawn compact or expanded."""
from .._native import EVENT_KEYWORDS, StructuredEvent

__all__ = ["StructuredEvent", "EVENT_KEYWORDS"]
