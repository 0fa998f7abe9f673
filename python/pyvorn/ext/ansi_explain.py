"""Escape-sequence explanation and text safety: terminal output cut into
tokens with their meaning, the single meaning functions, strict decoding and
the sanitisers that make untrusted text inert."""
from .._native import (
    AnsiToken,
    Explanation,
    ExplanationView,
    ascii_text,
    control_name,
    csi_meaning,
    decode_text,
    escape_visible,
    explain,
    has_utf16_bom,
    is_bidi_control,
    osc_meaning,
    sanitize_single_line,
    sanitize_terminal_and_bidi_controls,
    sanitize_terminal_controls,
    sgr_effects,
)

__all__ = [
    "AnsiToken",
    "Explanation",
    "explain",
    "ExplanationView",
    "sgr_effects",
    "csi_meaning",
    "osc_meaning",
    "control_name",
    "escape_visible",
    "sanitize_terminal_controls",
    "sanitize_terminal_and_bidi_controls",
    "sanitize_single_line",
    "is_bidi_control",
    "decode_text",
    "has_utf16_bom",
    "ascii_text",
]
