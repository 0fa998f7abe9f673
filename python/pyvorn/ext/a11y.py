"""Accessibility: the policy for screen readers, reduced motion, high contrast
and monochrome output, status markers, screen-reader text, and contrast and
colour-vision checks of colours and themes."""
from .._native import (
    AccessibilityPolicy,
    ContrastFinding,
    ContrastReport,
    check_theme,
    contrast_ratio,
    delta_e,
    relative_luminance,
    semantic_text,
    simulate_deficiency,
    status_marker,
    suggest_color,
    to_lab,
)

__all__ = [
    "AccessibilityPolicy",
    "status_marker",
    "contrast_ratio",
    "relative_luminance",
    "delta_e",
    "to_lab",
    "simulate_deficiency",
    "suggest_color",
    "ContrastFinding",
    "check_theme",
    "ContrastReport",
    "semantic_text",
]
