"""Cell frames from Python: RenderFrame (a class named Frame), its rows,
cells, differences and encodings."""
import io

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.frame import Frame, RenderFrame
from pyvorn.segment import Segment
from pyvorn.style import Style
from pyvorn.text import Text


def frame(*parts):
    """A frame from (text, style definition or None) pairs."""
    return RenderFrame.from_segments([Segment(t, Style.parse(s) if s else None) for t, s in parts])


def test_registration_name_and_module():
    assert "RenderFrame" in native.__all__
    assert getattr(native, "Frame", None) is not RenderFrame  # offered only as RenderFrame
    assert Frame is RenderFrame
    assert RenderFrame.__name__ == "Frame"
    assert RenderFrame.__module__ == "pyvorn.ext.frame"
    names = native.__all__
    assert names.index("DIFF_STYLES") < names.index("RenderFrame")
    assert repr(RenderFrame.from_segments([])) == "<Frame 0x0 runs=0>"
    with pytest.raises(TypeError):
        RenderFrame()


def test_rows_break_at_line_breaks_and_a_final_one_starts_no_row():
    f = frame(("ab\ncd\n", None))
    assert (f.height, len(f), f.ends_with_newline) == (2, 2, True)
    assert f.plain() == "ab\ncd" == str(f)
    assert f.encode(None) == "ab\ncd\n"
    assert [f.row(0), f.row(1)] == [[("ab", 2, None)], [("cd", 2, None)]]


def test_runs_styles_and_counts():
    f = frame(("ab", "bold"), ("cde\n", None), ("xy", "bold"))
    assert repr(f) == "<Frame 5x2 runs=3>"
    assert (f.width, f.height, f.run_count, f.style_count) == (5, 2, 3, 2)
    bold = f.row(0)[0][2]
    assert isinstance(bold, Style) and bold == Style.parse("bold")
    assert f.row(0)[1] == ("cde", 3, None)
    assert (f.row_width(0), f.row_width(1)) == (5, 2)
    assert frame(("x", None)).style_count == 1


def test_wide_character_gives_a_continuation_cell():
    f = frame(("中a", "red"))
    red = Style.parse("red")
    assert f.cells(0) == [("中", 2, red), ("", 0, red), ("a", 1, red)]
    assert f.row(0) == [("中a", 3, red)]


def test_control_segments_are_dropped():
    f = RenderFrame.from_segments([Segment("a"), Segment("\x1b[2J", None, [(1,)]), Segment("b")])
    assert f.plain() == "ab"


@pytest.mark.parametrize("method", ["row", "cells", "row_width"])
def test_row_out_of_range(method):
    empty = RenderFrame.from_segments([])
    assert empty.height == 0
    with pytest.raises(IndexError, match=r"^row 0 out of range for a frame of 0 rows$"):
        getattr(empty, method)(0)
    with pytest.raises(IndexError, match=r"^row 3 out of range for a frame of 1 rows$"):
        getattr(frame(("x", None)), method)(3)
    with pytest.raises(OverflowError):
        getattr(empty, method)(-1)


def test_diff():
    a = frame(("abc\n", None), ("de", None))
    assert a.diff(a) == []
    b = frame(("abc\n", None), ("de\n", None), ("wxyz", None))
    assert b.diff(a) == [(2, range(0, 4))]
    c = frame(("aXc\n", None), ("de", "bold"))
    assert c.diff(a) == [(0, range(1, 2)), (1, range(0, 2))]
    short = frame(("a", None))
    assert short.diff(a) == [(0, range(1, 3)), (1, range(0, 2))]
    with pytest.raises(TypeError):
        a.diff("abc")


def test_encode_colour_systems():
    f = frame(("hi", "bold red"), ("\n", None))
    assert f.encode() == "\x1b[1;31mhi\x1b[0m\n"
    assert f.encode("truecolor") == f.encode("256") == f.encode("standard") == "\x1b[1;31mhi\x1b[0m\n"
    assert f.encode(None) == f.encode("none") == "hi\n"
    assert f.encode(no_color=True) == "\x1b[1mhi\x1b[0m\n"
    assert frame(("x", "#ff0000")).encode("truecolor") == "\x1b[38;2;255;0;0mx\x1b[0m"
    assert frame(("x", "#ff0000")).encode("256") == "\x1b[38;5;196mx\x1b[0m"


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("Truecolor", ValueError, 'invalid color_system "Truecolor"; expected truecolor, 256, standard, windows or None'),
        ("", ValueError, 'invalid color_system ""; expected truecolor, 256, standard, windows or None'),
        ("a\tb", ValueError, r'invalid color_system "a\tb"; expected truecolor, 256, standard, windows or None'),
        (256, TypeError, None),
    ],
)
def test_colour_system_errors(value, error, message):
    f = frame(("x", None))
    with pytest.raises(error) as e:
        f.encode(value)
    if message:
        assert str(e.value) == message
    with pytest.raises(error):
        f.encode_span(0, 0, 1, value)


def test_no_color_must_be_a_bool():
    f = frame(("x", None))
    with pytest.raises(TypeError):
        f.encode("truecolor", 1)
    # encode_span checks its arguments before the row index
    with pytest.raises(TypeError):
        f.encode_span(5, 0, 1, "truecolor", "yes")
    with pytest.raises(IndexError):
        f.encode_span(5, 0, 1, "bogus")


def test_encode_span():
    f = frame(("ab", "bold"), ("中c", None))
    assert f.encode_span(0, 1, 4) == "\x1b[1mb\x1b[0m中"
    # a span that starts on the second half of a wide character blanks it
    assert f.encode_span(0, 3, 4) == " "
    assert f.encode_span(0, 4, 99) == "c"
    assert f.encode_span(0, 3, 1) == ""
    assert f.encode_span(0, 0, 5, None) == "ab中c"


def test_merged_joins_runs_of_one_style():
    f = frame(("a", "bold"), ("b", "bold"), ("c", None))
    m = f.merged()
    assert (f.run_count, m.run_count) == (3, 2)
    assert m.row(0) == [("ab", 2, Style.parse("bold")), ("c", 1, None)]
    assert f.run_count == 3


class FakeConsole:
    def __init__(self, color_system, no_color=False):
        self.color_system = color_system
        self.no_color = no_color


def test_to_ansi_matches_what_the_console_writes():
    console = Console(file=io.StringIO(), width=20, color_system="truecolor", force_terminal=True)
    text = Text.from_markup("[bold]one[/] [red]two[/]\nthree")
    f = RenderFrame.from_console(console, text)
    console.print(text)
    assert f.to_ansi(console) == console.file.getvalue()
    assert len(f.to_ansi_merged(console)) <= len(f.to_ansi(console))
    assert f.to_ansi(FakeConsole(None)) == "one two\nthree\n"
    assert f.to_ansi(FakeConsole("truecolor", no_color=True)) == f.encode(no_color=True)
    with pytest.raises(ValueError, match="invalid color_system"):
        f.to_ansi(FakeConsole("Truecolor"))
    with pytest.raises(TypeError):
        f.to_ansi(FakeConsole(8))
    with pytest.raises(AttributeError):
        f.to_ansi(object())


def test_from_console_errors_propagate():
    class Broken:
        def render(self, renderable, options):
            assert options is None
            raise KeyError("render")

    with pytest.raises(KeyError):
        RenderFrame.from_console(Broken(), "x")

    class Items:
        def render(self, renderable, options):
            return [Segment("a"), 5]

    with pytest.raises(TypeError):
        RenderFrame.from_console(Items(), "x")
    with pytest.raises(TypeError):
        RenderFrame.from_segments(5)
