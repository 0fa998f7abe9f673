// The Python source of the colour classes, executed once at start-up in a
// namespace of its own (its global `_native` is the extension module).
#pragma once

namespace pyvorn_native::color {

// Holds the Python source that defines the colour enums and the named tuples for colours, spans
// and markup tags. The tuple classes are first written as plain class bodies without fields, and
// at the end _named_tuple rebuilds each one as a named tuple that carries the body's members.
// Color leaves truecolor lookup, ANSI codes, downgrading and parsing to functions of the global
// `_native`, which must therefore be in the namespace before those methods are called. The methods
// of Span, Tag and ColorTriplet need Python alone.
inline constexpr const char* COLOR_SOURCE = R"PY(
from collections import namedtuple
from enum import IntEnum


def _named_tuple(body, fields, annotations, defaults=()):
    """The named tuple class that `body` describes: the fields, with the
    docstring, methods and properties of the class body."""
    made = namedtuple(body.__name__, fields, defaults=defaults, module=body.__module__)
    for key, value in body.__dict__.items():
        if key not in ("__module__", "__dict__", "__weakref__") and key not in made._fields:
            setattr(made, key, value)
    made.__annotations__ = made.__new__.__annotations__ = annotations
    return made


class ColorSystem(IntEnum):
    """One of the colour systems a terminal can show."""

    STANDARD = 1
    EIGHT_BIT = 2
    TRUECOLOR = 3
    WINDOWS = 4

    def __repr__(self):
        return f"ColorSystem.{self.name}"

    def __str__(self):
        return repr(self)


class ColorType(IntEnum):
    """The kind of a colour."""

    DEFAULT = 0
    STANDARD = 1
    EIGHT_BIT = 2
    TRUECOLOR = 3
    WINDOWS = 4

    def __repr__(self):
        return f"ColorType.{self.name}"


class ColorTriplet:
    """The red, green and blue components of a colour."""

    @property
    def hex(self):
        red, green, blue = self
        return f"#{red:02x}{green:02x}{blue:02x}"

    @property
    def rgb(self):
        red, green, blue = self
        return f"rgb({red},{green},{blue})"

    @property
    def normalized(self):
        red, green, blue = self
        return red / 255.0, green / 255.0, blue / 255.0


class Color:
    """A terminal colour: a name, a type, a palette number and an RGB triplet.

    Arguments:
      name          the colour as it was written.
      type          its ColorType.
      number=None   its palette number, or None.
      triplet=None  its ColorTriplet, or None.
    """

    def __repr__(self):
        parts = [repr(self.name), repr(self.type)]
        if self.number is not None:
            parts.append(f"number={self.number!r}")
        if self.triplet is not None:
            parts.append(f"triplet={self.triplet!r}")
        return f"Color({', '.join(parts)})"

    def __vorn__(self):
        return _native.Text.assemble(
            f"<color {self.name!r} ({self.type.name.lower()})",
            ("\u2b24", _native.Style(color=self)),
            " >",
        )

    @property
    def system(self):
        if self.type == ColorType.DEFAULT:
            return ColorSystem.STANDARD
        return ColorSystem(int(self.type))

    @property
    def is_system_defined(self):
        return self.system not in (ColorSystem.EIGHT_BIT, ColorSystem.TRUECOLOR)

    @property
    def is_default(self):
        return self.type == ColorType.DEFAULT

    def get_truecolor(self, theme=None, foreground=True):
        """The colour as an RGB triplet: its own, or what `theme` (a
        TerminalTheme; None: the default) shows it as, as a `foreground` or a
        background colour.

        Arguments:
          theme=None       the TerminalTheme, or None for the default.
          foreground=True  True for a foreground colour (the default colour
                           differs).
        """
        return _native._color_truecolor(self, theme, foreground)

    def get_ansi_codes(self, foreground=True):
        """The SGR parameters that select the colour, as strings, for the
        `foreground` or the background.

        Arguments:
          foreground=True  True for foreground codes, False for background.
        """
        return _native._color_ansi_codes(self, foreground)

    def downgrade(self, system):
        """The nearest colour that the colour `system` (a ColorSystem) can
        show; the colour itself when it can show it."""
        return _native._color_downgrade(self, system)

    @classmethod
    def from_ansi(cls, number):
        """The colour of palette `number` (0-255): standard below 16, else
        8-bit."""
        return cls(
            f"color({number})",
            ColorType.STANDARD if number < 16 else ColorType.EIGHT_BIT,
            number=number,
        )

    @classmethod
    def from_triplet(cls, triplet):
        """The truecolor colour of a ColorTriplet.

        Arguments:
          triplet  the ColorTriplet.
        """
        return cls(triplet.hex, ColorType.TRUECOLOR, triplet=triplet)

    @classmethod
    def from_rgb(cls, red, green, blue):
        """The truecolor colour of `red`, `green` and `blue` (0-255 each)."""
        components = []
        for name, value in (("red", red), ("green", green), ("blue", blue)):
            try:
                number = int(value)
            except (TypeError, ValueError) as error:
                raise TypeError(f"argument '{name}': expected a number from 0 to 255, got {value!r}") from error
            if not 0 <= number <= 255:
                raise ValueError(f"{name} must be between 0 and 255, got {number}")
            components.append(number)
        return cls.from_triplet(ColorTriplet(*components))

    @classmethod
    def default(cls):
        """The terminal's default colour."""
        return cls("default", ColorType.DEFAULT)

    @classmethod
    def parse(cls, color):
        """The colour a definition names: a name ("red"), "color(N)", "#rrggbb",
        "rgb(r,g,b)" or "default". Raises ColorParseError otherwise."""
        return _native._color_parse(color)


class Span:
    """A style applied to the characters from start to end of a text."""

    def __repr__(self):
        return f"Span({self.start}, {self.end}, {self.style!r})"

    def __bool__(self):
        return self.end > self.start

    def split(self, offset):
        """The span cut at `offset`: (first, second), second None when
        `offset` is not inside it."""
        if offset < self.start or offset >= self.end:
            return self, None
        start, end, style = self
        first = Span(start, min(end, offset), style)
        second = Span(first.end, end, style)
        return first, second

    def move(self, offset):
        """The span moved by `offset` characters."""
        start, end, style = self
        return Span(start + offset, end + offset, style)

    def right_crop(self, offset):
        """The span ending at `offset` at the latest."""
        start, end, style = self
        if offset >= end:
            return self
        return Span(start, min(offset, end), style)

    def extend(self, cells):
        """The span with `cells` more characters at its end."""
        if cells:
            start, end, style = self
            return Span(start, end + cells, style)
        return self


class Tag:
    """A markup tag: a name and optional parameters."""

    def __str__(self):
        if self.parameters is None:
            return self.name
        return f"{self.name} {self.parameters}"

    @property
    def markup(self):
        if self.parameters is None:
            return f"[{self.name}]"
        return f"[{self.name}={self.parameters}]"


ColorTriplet = _named_tuple(ColorTriplet, ("red", "green", "blue"), {"red": int, "green": int, "blue": int})
Color = _named_tuple(
    Color,
    ("name", "type", "number", "triplet"),
    {"name": str, "type": ColorType, "number": int | None, "triplet": ColorTriplet | None},
    defaults=(None, None),
)
Span = _named_tuple(Span, ("start", "end", "style"), {"start": int, "end": int, "style": "str | Style"})
Tag = _named_tuple(Tag, ("name", "parameters"), {"name": str, "parameters": str | None})
del _named_tuple, namedtuple

ColorSystem.__module__ = "pyvorn.color"
ColorType.__module__ = "pyvorn.color"
ColorTriplet.__module__ = "pyvorn.color"
Color.__module__ = "pyvorn.color"
Span.__module__ = "pyvorn.text"
Tag.__module__ = "pyvorn.markup"
)PY";

}  // namespace pyvorn_native::color
