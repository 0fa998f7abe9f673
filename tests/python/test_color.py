import pytest

import pyvorn._native as native
from pyvorn._native import (
    Color,
    ColorParseError,
    ColorSystem,
    ColorTriplet,
    ColorType,
    Span,
    Tag,
    blend_rgb,
    parse_rgb_hex,
)


def test_classes_and_modules():
    for cls in (ColorSystem, ColorType, ColorTriplet, Color):
        assert cls.__module__ == "pyvorn.color"
    assert Span.__module__ == "pyvorn.text"
    assert Tag.__module__ == "pyvorn.markup"
    assert native.ColorParseError.__qualname__ == "ColorParseError"
    names = native.__all__
    order = ["ColorParseError", "_color_parse", "_color_ansi_codes", "_color_truecolor", "_color_downgrade",
             "parse_rgb_hex", "blend_rgb", "ColorSystem", "Tag", "ColorType", "ColorTriplet", "Color", "Span",
             "NoEmoji", "Emoji", "render_markup"]
    assert [n for n in names if n in order] == order


def test_enum_reprs():
    assert repr(ColorSystem.TRUECOLOR) == str(ColorSystem.TRUECOLOR) == "ColorSystem.TRUECOLOR"
    assert repr(ColorType.EIGHT_BIT) == "ColorType.EIGHT_BIT"
    assert int(ColorType.DEFAULT) == 0 and int(ColorSystem.WINDOWS) == 4


@pytest.mark.parametrize(
    "text, expected",
    [
        ("red", Color("red", ColorType.STANDARD, number=1)),
        ("#FF8000", Color("#ff8000", ColorType.TRUECOLOR, triplet=ColorTriplet(255, 128, 0))),
        ("  Default ", Color("default", ColorType.DEFAULT)),
        ("color(200)", Color("color(200)", ColorType.EIGHT_BIT, number=200)),
    ],
)
def test_parse(text, expected):
    assert Color.parse(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("color(256)", "color number must be <= 255 in 'color(256)'"),
        ("  COLOR(300) ", "color number must be <= 255 in 'color(300)'"),
        ("color(1000)", "'color(1000)' is not a valid color"),
        ("rgb(300,0,0)", "color components must be <= 255 in 'rgb(300,0,0)'"),
        ("RGB(1,2)", "expected three components in 'RGB(1,2)'"),
        ("rgb(a,b,c)", "'rgb(a,b,c)' is not a valid color"),
        ("rgb()", "'rgb()' is not a valid color"),
        ("nope", "'nope' is not a valid color"),
    ],
)
def test_parse_errors(text, message):
    with pytest.raises(ColorParseError) as e:
        Color.parse(text)
    assert str(e.value) == message


def test_repr_and_triplet_forms():
    assert repr(Color.parse("red")) == "Color('red', ColorType.STANDARD, number=1)"
    t = ColorTriplet(255, 128, 0)
    assert t.hex == "#ff8000" and t.rgb == "rgb(255,128,0)"
    assert t.normalized == (1.0, 128 / 255.0, 0.0)


def test_class_constructors():
    assert Color.from_ansi(7).type == ColorType.STANDARD and Color.from_ansi(7).name == "color(7)"
    assert Color.from_ansi(16).type == ColorType.EIGHT_BIT
    assert Color.from_rgb(1.9, 2, 3) == Color("#010203", ColorType.TRUECOLOR, triplet=ColorTriplet(1, 2, 3))
    assert Color.default().is_default
    assert Color.default().system == ColorSystem.STANDARD
    assert Color.parse("#010203").system == ColorSystem.TRUECOLOR
    assert not Color.parse("color(100)").is_system_defined


def test_downgrade():
    red = Color.parse("red")
    assert red.downgrade(ColorSystem.WINDOWS) == Color("red", ColorType.WINDOWS, number=1)
    grey = Color.parse("#777777").downgrade(ColorSystem.WINDOWS)
    assert grey.type == ColorType.WINDOWS and grey.number == 8
    orange = Color.parse("#ff8000")
    assert orange.downgrade(ColorSystem.TRUECOLOR) is orange
    default = Color.default()
    for system in ColorSystem:
        assert default.downgrade(system) is default
    assert orange.downgrade(ColorSystem.EIGHT_BIT) == Color("#ff8000", ColorType.EIGHT_BIT, number=208)
    # A Windows colour goes to the standard palette by its 8-bit entry and
    # keeps its name.
    win = Color("w", ColorType.WINDOWS, number=9)
    assert win.downgrade(ColorSystem.STANDARD) == Color("c", ColorType.EIGHT_BIT, number=9).downgrade(ColorSystem.STANDARD)._replace(
        name="w"
    )


def test_downgrade_always_gives_a_color():
    plain = ("red", 1, 1, None)
    out = native._color_downgrade(plain, ColorSystem.STANDARD)
    assert type(out) is Color and out == plain
    with pytest.raises(ValueError, match="7 is not a valid ColorSystem"):
        native._color_downgrade(plain, 7)


def test_truecolor():
    assert Color.default().get_truecolor() == (0, 0, 0)
    assert Color.default().get_truecolor(foreground=False) == (255, 255, 255)
    assert Color("#x", ColorType.TRUECOLOR).get_truecolor() is None
    assert Color.parse("red").get_truecolor(native.MONOKAI) == (244, 0, 95)
    assert Color("w", ColorType.WINDOWS, number=40).get_truecolor() == (242, 242, 242)
    with pytest.raises(TypeError):
        Color.parse("red").get_truecolor(foreground=1)


def test_ansi_codes():
    red = Color.parse("red")
    assert red.get_ansi_codes() == ("31",)
    assert red.get_ansi_codes(False) == ("41",)
    assert Color.parse("color(208)").get_ansi_codes() == ("38", "5", "208")
    assert Color.parse("#010203").get_ansi_codes(False) == ("48", "2", "1", "2", "3")
    assert Color.default().get_ansi_codes() == ("39",)


@pytest.mark.parametrize(
    "value, error, message",
    [
        (3, TypeError, "a color must be a str or a Color"),
        (("red", 1, 300, None), TypeError, "a color must be a str or a Color"),
        (("red", 9, 1, None), ValueError, "9 is not a valid ColorType"),
    ],
)
def test_core_color_errors(value, error, message):
    with pytest.raises(error, match=message):
        native._color_ansi_codes(value)


def test_tuple_accepted_as_colour():
    assert native.Style(color=("red", 1, 1, None)) == native.Style(color="red")


def test_parse_rgb_hex():
    assert parse_rgb_hex("ff8000") == (255, 128, 0)
    assert parse_rgb_hex("+f+f+f") == (15, 15, 15)
    with pytest.raises(AssertionError, match="must be 6 characters"):
        parse_rgb_hex("fff")
    with pytest.raises(ValueError) as e:
        parse_rgb_hex("gg0000")
    assert str(e.value) == "invalid literal for int() with base 16: 'gg0000'"


def test_blend_rgb():
    assert blend_rgb((0, 0, 0), (255, 255, 255)) == (127, 127, 127)
    assert blend_rgb((0, 0, 0), (255, 255, 255), 2.0) == (510, 510, 510)
    with pytest.raises(TypeError):
        blend_rgb("x", (0, 0, 0))


def test_span():
    assert not Span(5, 5, "x")
    assert Span(0, 10, "s").split(3) == (Span(0, 3, "s"), Span(3, 10, "s"))
    assert Span(0, 10, "s").split(0) == (Span(0, 0, "s"), Span(0, 10, "s"))
    assert Span(0, 10, "s").split(10) == (Span(0, 10, "s"), None)
    assert Span(1, 2, "s").move(3) == Span(4, 5, "s")
    assert Span(1, 5, "s").right_crop(3) == Span(1, 3, "s")
    assert Span(1, 5, "s").extend(2) == Span(1, 7, "s")
    assert repr(Span(1, 2, "b")) == "Span(1, 2, 'b')"


def test_tag():
    assert str(Tag("link", "x")) == "link x"
    assert Tag("link", "x").markup == "[link=x]"
    assert Tag("bold", None).markup == "[bold]"


def test_color_as_text():
    t = Color.parse("red").__vorn__()
    assert t.plain == "<color 'red' (standard)\u2b24 >"
    assert t.spans == [Span(23, 24, native.Style(color="red"))]
