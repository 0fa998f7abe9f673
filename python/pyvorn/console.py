"""The console and its errors."""
from ._native import (
    Capture,
    CaptureError,
    Console,
    ConsoleError,
    LiveError,
    MarkupError,
    MissingStyle,
    NoAltScreen,
    NotRenderableError,
    StyleError,
    StyleStackError,
    StyleSyntaxError,
    ThemeContext,
    ThemeStackError,
)

__all__ = [
    "Console",
    "Capture",
    "ThemeContext",
    "ConsoleError",
    "StyleError",
    "StyleSyntaxError",
    "MissingStyle",
    "StyleStackError",
    "NotRenderableError",
    "MarkupError",
    "LiveError",
    "NoAltScreen",
    "CaptureError",
    "ThemeStackError",
]
