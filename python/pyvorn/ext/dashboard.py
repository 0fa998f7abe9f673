"""A summary of many diagnostics: counts per level, the most frequent codes,
then every diagnostic grouped by file."""
from .._native import DiagnosticsDashboard

__all__ = ["DiagnosticsDashboard"]
