"""The console and its errors."""
from ._native import (
    CaptureError,
    ConsoleError,
    LiveError,
    MarkupError,
    MissingStyle,
    NoAltScreen,
    NotRenderableError,
    StyleError,
    StyleStackError,
    StyleSyntaxError,
    ThemeStackError,
)

__all__ = [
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
