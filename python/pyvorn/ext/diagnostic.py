"""Compiler-style diagnostics: a headline with level and code, a location,
causes, quoted source snippets with markers, notes, help and suggested edits."""
from .._native import Diagnostic, Location, SourceSnippet, Suggestion

__all__ = ["Diagnostic", "Location", "SourceSnippet", "Suggestion"]
