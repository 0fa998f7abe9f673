"""The console and its errors."""
from ._native import (
    Capture,
    CaptureError,
    Console,
    ConsoleOptions,
    Group,
    ConsoleError,
    LiveError,
    MarkupError,
    MissingStyle,
    NoAltScreen,
    NotRenderableError,
    PagerContext,
    ScreenContext,
    StyleError,
    StyleStackError,
    StyleSyntaxError,
    ThemeContext,
    ThemeStackError,
    group,
)

# Checkers read the size tuple's class from here; at run time it comes
# through __getattr__ below (without importing typing for the flag).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from ._native import ConsoleDimensions

__all__ = [
    "Console",
    "ConsoleOptions",
    "ConsoleDimensions",
    "Group",
    "group",
    "Capture",
    "ThemeContext",
    "ScreenContext",
    "PagerContext",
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


def __getattr__(name: str) -> type:
    # The size tuple's class is made on first use, so that importing the
    # console does not import `collections`; fetch it from the native module
    # only when asked for.
    if name == "ConsoleDimensions":
        from . import _native

        return _native.ConsoleDimensions
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
