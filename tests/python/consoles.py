"""Stand-ins for a console that the Python tests share."""
import io

import pyvorn._native as native


class StyleConsole:
    """Resolves style names by parsing them; records every get_style call."""

    def __init__(self):
        self.calls = []

    def get_style(self, style, default=None):
        self.calls.append(style)
        Style = native.Style
        if isinstance(style, Style):
            return style
        return Style.parse(style) if style else Style()


def string_console(**kw):
    """A Console writing into a StringIO (20 columns, no colour unless given),
    and the StringIO."""
    from pyvorn.console import Console

    f = io.StringIO()
    kw.setdefault("width", 20)
    kw.setdefault("color_system", None)
    return Console(file=f, **kw), f
