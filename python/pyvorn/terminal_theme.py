"""Terminal colour themes used by exports."""
from ._native import (
    TerminalTheme,
    DEFAULT_TERMINAL_THEME,
    SVG_EXPORT_THEME,
    MONOKAI,
    DIMMED_MONOKAI,
    NIGHT_OWLISH,
)

__all__ = [
    "TerminalTheme",
    "DEFAULT_TERMINAL_THEME",
    "SVG_EXPORT_THEME",
    "MONOKAI",
    "DIMMED_MONOKAI",
    "NIGHT_OWLISH",
]
