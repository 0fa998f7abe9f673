"""Redaction (experimental, best effort): secrets masked in strings, ANSI
text, chunked streams, command-line arguments, segments and rendered output."""
from .._native import (
    REDACT_DETECTORS,
    RedactMatch,
    Redacted,
    Redactor,
    RedactPatternError,
    is_secret_key,
)

__all__ = [
    "Redactor",
    "RedactMatch",
    "Redacted",
    "RedactPatternError",
    "is_secret_key",
    "REDACT_DETECTORS",
]
