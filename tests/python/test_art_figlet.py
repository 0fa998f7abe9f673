"""FIGlet banners from Python: FigletFont, Figlet, figlet_render and STANDARD_FONT."""
import io
import pathlib

import pytest

import pyvorn.art as art
from pyvorn._native import Console, Style
from pyvorn.art import STANDARD_FONT, ArtError, Figlet, FigletFont, FigletFontError, figlet_render

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "figlet"


def printed(obj, width=80, **kw):
    f = io.StringIO()
    kw.setdefault("color_system", None)
    Console(file=f, width=width, **kw).print(obj)
    return f.getvalue()


def note(exc):
    return getattr(exc, "__notes__", [])


def test_standard_font_three_ways():
    for font in (FigletFont(), FigletFont.standard(), FigletFont(STANDARD_FONT), FigletFont.parse(STANDARD_FONT),
                 FigletFont(None)):
        assert (font.height, font.hard_blank, repr(font)) == (6, "$", "<FigletFont height=6>")
    assert STANDARD_FONT.startswith("flf2a$ 6 5 16 15 11 0 24463 229\n")
    assert len(STANDARD_FONT) == 28335
    assert FigletFont.__module__ == Figlet.__module__ == "pyvorn.art"


@pytest.mark.parametrize("source, message", [
    ("", "not a FIGfont (missing `flf2a` signature)"),
    ("FLF2A$ 1 1 1 1 0\nx@", "not a FIGfont (missing `flf2a` signature)"),
    ("flf2a 1 1 1 1 0\nx@", "malformed FIGfont header: no hardblank character"),
    ("flf2a$ 1 1 1", "malformed FIGfont header: missing old layout"),
    ("flf2a$ x 1 1 1 0", "malformed FIGfont header: non-numeric height"),
    ("flf2a$ 0 1 1 1 0\nx@", "malformed FIGfont header: height of zero"),
    ("flf2a$ -1 1 1 1 0\nx@", "malformed FIGfont header: negative height"),
    ("flf2a$ 1 1 1 1 -1\nx@", "malformed FIGfont header: negative comment line count"),
    ("flf2a$ 2 1 1 1 0\nx@", "FIGfont ended mid-character"),
])
def test_parse_errors(source, message):
    for make in (FigletFont, FigletFont.parse):
        with pytest.raises(FigletFontError) as info:
            make(source)
        assert str(info.value) == message
        assert isinstance(info.value, ArtError) and isinstance(info.value, Exception)


def test_from_path(tmp_path):
    # Latin-1: the 0xA0 byte inside a glyph row is the no-break space.
    latin = tmp_path / "latin.flf"
    latin.write_bytes(b"flf2a$ 1 1 1 1 0\n\xa0x\xa0@\n")
    font = FigletFont.from_path(latin)
    assert font.height == 1
    assert figlet_render(" ", font=font) == "\xa0x\xa0\n"
    assert FigletFont.from_path(str(latin)).height == 1

    utf8 = tmp_path / "utf8.flf"
    utf8.write_text("flf2a\u00e9 1 1 1 1 0\n\u00e9\u2588@\n", encoding="utf-8")
    assert FigletFont.from_path(utf8).hard_blank == "\u00e9"
    assert figlet_render(" ", font=FigletFont.from_path(utf8)) == " \u2588\n"

    with pytest.raises(FileNotFoundError) as info:
        FigletFont.from_path(tmp_path / "missing.flf")
    assert info.value.errno == 2 and info.value.filename == str(tmp_path / "missing.flf")
    assert str(info.value) == f"[Errno 2] No such file or directory: '{tmp_path / 'missing.flf'}'"
    with pytest.raises(IsADirectoryError):
        FigletFont.from_path(tmp_path)
    with pytest.raises(ValueError, match="embedded null byte"):
        FigletFont.from_path(str(latin) + "\0x")
    (tmp_path / "bad.flf").write_text("nope")
    with pytest.raises(FigletFontError, match="missing `flf2a`"):
        FigletFont.from_path(tmp_path / "bad.flf")

    class BytesPath:
        def __fspath__(self):
            return b"/tmp/x.flf"

    for bad, exc, message in [(b"/tmp/x.flf", TypeError, "expected a path"), (3, TypeError, "expected a path"),
                              (BytesPath(), TypeError, "bytes paths are not supported; pass a str path")]:
        with pytest.raises(exc) as info:
            FigletFont.from_path(bad)
        assert str(info.value) == message


def test_figlet_properties():
    banner = Figlet("Hi 'there'", justify="default", width=40, style="bold")
    assert (banner.text, banner.justify, banner.width) == ("Hi 'there'", "left", 40)
    assert repr(banner) == "<Figlet \"Hi 'there'\">"
    assert repr(Figlet("a\nb")) == "<Figlet 'a\\nb'>"
    assert Figlet("x").width is None
    assert [Figlet("x", justify=j).justify for j in ("left", "center", "right")] == ["left", "center", "right"]
    # A new font object each time, all sharing the banner's parsed font.
    custom = FigletFont("flf2a# 3 1 1 1 0\na@\nb@\nc@@")
    b = Figlet("x", font=custom)
    assert b.font is not b.font
    assert (b.font.height, b.font.hard_blank) == (3, "#")
    with pytest.raises(AttributeError):
        banner.text = "other"


@pytest.mark.parametrize("call, exc, message, name", [
    (lambda: Figlet(1), TypeError, "argument 'text': 'int' object is not an instance of 'str'", "text"),
    (lambda: Figlet("x", font="standard"), TypeError, "'str' object is not an instance of 'FigletFont'", "font"),
    (lambda: Figlet("x", justify=1), TypeError, "argument 'justify': 'int' object is not an instance of 'str'",
     "justify"),
    (lambda: Figlet("x", width=-1), OverflowError, None, "width"),
    (lambda: Figlet("x", width="1"), TypeError, None, "width"),
    (lambda: Figlet(1, justify="bad"), TypeError, None, "text"),  # the first failing argument wins
    (lambda: Figlet("x", width=-1, justify="bad"), OverflowError, None, "width"),
    (lambda: Figlet("x", justify="Center"), ValueError, "invalid justify 'Center'; expected left, center or right",
     None),
    (lambda: Figlet("x", justify="bad", style="not a colour"), ValueError, None, None),
    (lambda: Figlet("x", style=3), TypeError, "style must be a str or a Style", None),
    (lambda: Figlet("x").to_text(-1), OverflowError, None, "width"),
    (lambda: FigletFont(3), TypeError, "argument 'source': 'int' object is not an instance of 'str'", "source"),
    (lambda: FigletFont.parse(None), TypeError, None, "source"),
    (lambda: figlet_render("x", width=None), TypeError, None, "width"),
    (lambda: figlet_render(3), TypeError, None, "text"),
    (lambda: figlet_render("x", font=1), TypeError, None, "font"),
    (lambda: figlet_render("x", justify="middle"), ValueError,
     "invalid justify 'middle'; expected left, center or right", None),
])
def test_argument_errors(call, exc, message, name):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert str(info.value) == message
    if name is not None:
        assert f"while processing '{name}'" in note(info.value)


def test_style_errors_propagate():
    with pytest.raises(Exception) as info:
        Figlet("x", style="bold nonsense-colour")
    assert type(info.value).__name__ == "StyleSyntaxError"


def test_to_text_widths():
    free, forty = Figlet("Hello World"), Figlet("Hello World", width=40)
    assert free.to_text() == figlet_render("Hello World", width=80)
    assert forty.to_text() == figlet_render("Hello World", width=40) != free.to_text()
    assert free.to_text(20) == forty.to_text(20) == figlet_render("Hello World", width=20)
    assert figlet_render("Hello World") == free.to_text()
    assert Figlet("a", justify="right").to_text(30) == figlet_render("a", width=30, justify="right")
    assert figlet_render("") == "" and figlet_render("\n") == "\n" * 6


@pytest.mark.parametrize("width", [0, 1, 5])
def test_a_width_narrower_than_a_glyph_puts_one_glyph_per_line(width):
    # No glyph of "Hello" fits in 5 columns: each gets a banner line of its
    # own rather than being left out; the space between words is not drawn.
    alone = "".join(figlet_render(c) for c in "Hello")
    assert Figlet("Hello", width=width).to_text() == alone
    assert figlet_render("He llo", width=width) == alone
    assert printed(Figlet("Hello", width=width)) == alone
    if width <= 1:  # no room to justify in
        for justify in ("center", "right"):
            assert figlet_render("Hello", width=width, justify=justify) == alone


def test_goldens_match_the_engine():
    assert figlet_render("Hello, World!") == (GOLDEN / "hello_left_80.txt").read_text()
    assert figlet_render("pyvorn", width=60, justify="center") == (GOLDEN / "pyvorn_center_60.txt").read_text()
    assert Figlet("FIGlet banners wrap at spaces", justify="right").to_text(40) == \
        (GOLDEN / "wrap_right_40.txt").read_text()


def test_printing():
    text = figlet_render("Hi", width=80)
    assert printed(Figlet("Hi")) == text
    # Laid out at the console's width, or at the banner's own.
    assert printed(Figlet("Hello World"), width=40) == figlet_render("Hello World", width=40)
    assert printed(Figlet("Hello World", width=40), width=80) == figlet_render("Hello World", width=40)
    styled = printed(Figlet("Hi", style=Style(bold=True)), color_system="truecolor", force_terminal=True)
    assert styled.count("\x1b[1m") == 6
    # A banner printed from a font holding an escape shows it as a symbol.
    font = FigletFont("flf2a$ 1 1 1 1 0\n\x1b[2J@")
    assert figlet_render(" ", font=font) == "\x1b[2J\n"
    shown = printed(Figlet(" ", font=font), force_terminal=True)
    assert "\x1b[2J" not in shown and "\u241b[2J" in shown


def test_module_lists_the_figlet_names():
    import pyvorn._native as native
    names = native.__all__
    order = ["ArtError", "ImageArtError", "ImageDecodeError", "FigletFontError", "ImageDiffError", "FigletFont",
             "Figlet", "figlet_render", "STANDARD_FONT", "MermaidError"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
    assert set(art.__all__) <= set(names)
