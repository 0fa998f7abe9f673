"""Panel, Align, VerticalCenter, Padding, Constrain and Styled."""
import io

import pytest

from pyvorn import box
from pyvorn._native import (
    Align,
    Console,
    Constrain,
    MarkupError,
    Padding,
    Panel,
    Style,
    StyleSyntaxError,
    Styled,
    Text,
    VerticalCenter,
)


def console(width=20, **kw):
    return Console(file=io.StringIO(), width=width, color_system=None, **kw)


def lines(obj, width=20, **print_kw):
    c = console(width)
    c.print(obj, **print_kw)
    return c.file.getvalue().split("\n")[:-1]


# ---- Panel


def test_panel_defaults():
    p = Panel("x")
    assert p.box is box.ROUNDED and p.title is None and p.subtitle is None
    assert (p.title_align, p.subtitle_align, p.safe_box, p.expand, p.highlight) == ("center", "center", None, True, False)
    assert (p.style, p.border_style, p.width, p.height, p.padding) == ("none", "none", None, None, (0, 1))
    assert Panel.fit("x").expand is False


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: Panel("x", None), ValueError, "a Panel needs a box"),
        (lambda: Panel("x", "rounded"), TypeError, "box must be one of pyvorn.box's constants or None"),
        (lambda: Panel("x", title=3), TypeError, "a title or subtitle must be a str or a Text"),
        (lambda: Panel("x", title_align="middle"), ValueError, 'invalid align "middle"; expected left, center or right'),
        (lambda: Panel("x", subtitle_align="Left"), ValueError, 'invalid align "Left"; expected left, center or right'),
        (lambda: Panel("x", padding=(1, 2, 3)), ValueError, "padding must be 1, 2 or 4 integers"),
        (lambda: Panel("x", padding=[1, 2]), ValueError, "padding must be 1, 2 or 4 integers"),
        (lambda: Panel("x", padding=-1), ValueError, "padding must be between 0 and 65536, got -1"),
        (lambda: Panel("x", width=-1), OverflowError, None),
        (lambda: Panel("x", style="no such colour"), StyleSyntaxError, None),
    ],
)
def test_panel_argument_errors(make, error, message):
    with pytest.raises(error) as info:
        make()
    if message:
        assert str(info.value) == message


def test_panel_attributes():
    pad = (1, 3)
    p = Panel("x", padding=pad, style="bold red", title=Text("t"))
    assert p.padding is pad and p.style == "bold red" and p.title is not p.title
    p.style = Style(bold=True)
    assert p.style == Style(bold=True)
    with pytest.raises(ValueError, match="a Panel needs a box"):
        p.box = None
    with pytest.raises(AttributeError, match="property has no deleter"):
        del p.title
    assert Panel("x", padding=2).padding == 2


def test_panel_print_checks():
    p = Panel("x", title="[/nope]")
    with pytest.raises(MarkupError):
        lines(p)
    big = Panel("x", width=70000, height=70000)
    with pytest.raises(MemoryError, match="height must be at most 65536, got 70000"):
        lines(big)
    big.height = None
    with pytest.raises(MemoryError, match="width must be at most 65536, got 70000"):
        lines(big)
    assert lines(Panel("x", padding=(0, 2), width=9)) == ["╭───────╮", "│  x    │", "╰───────╯"]


def test_panel_highlight_switch():
    def out(flag):
        c = Console(file=io.StringIO(), width=20, force_terminal=True, color_system="truecolor")
        c.print(Panel("123", highlight=flag))
        return c.file.getvalue()

    assert "\x1b[1;36m123" in out(True) and "\x1b[1;36m123" not in out(False)


# ---- Align and VerticalCenter

H_ERROR = 'invalid value for align, expected "left", "center", or "right" (not \'{}\')'
V_ERROR = 'invalid value for vertical, expected "top", "middle", or "bottom" (not \'{}\')'


def test_align_reads_back_and_refuses_bad_words():
    a = Align("x")
    assert (a.align, a.vertical, a.style, a.pad, a.width, a.height) == ("left", None, None, True, None, None)
    assert repr(a) == "Align('x', 'left')"
    assert Align.center("x", pad=False).align == "center"
    for make, message in [
        (lambda: Align("x", "middle"), H_ERROR.format("middle")),
        (lambda: Align("x", "Left"), H_ERROR.format("Left")),
        (lambda: Align("x", vertical="center"), V_ERROR.format("center")),
    ]:
        with pytest.raises(ValueError) as info:
            make()
        assert str(info.value) == message
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Align("x", style=5)


@pytest.mark.parametrize(
    "align, expected",
    [
        (Align.center("x", width=None), ["    x     "]),
        (Align.center("x", pad=False), ["    x"]),
        (Align.right("x"), ["         x"]),
        (Align.right("x", pad=False), ["         x"]),
        (Align.left("x"), ["x         "]),
        (Align("x", vertical="middle", height=4), ["          ", "x         ", "          ", "          "]),
        (Align("x", vertical="middle", height=1), ["x         "]),
        (Align("x", vertical="bottom", height=3, pad=False), ["", "", "x"]),
        (Align("x", width=5, vertical="top", height=2), ["x         ", "     "]),
        (Align.center(Text("ab\nabcd")), ["   ab     ", "   abcd   "]),
        (Align.center("exactly10!"), ["exactly10!"]),
    ],
)
def test_align_places_content(align, expected):
    assert lines(align, width=10) == expected


def test_align_size_limits_fail_when_printed():
    a = Align("x", width=65537)
    with pytest.raises(MemoryError, match="width must be at most 65536, got 65537"):
        lines(a)
    a.width = 2**63
    with pytest.raises(OverflowError):
        lines(a)


def test_align_unknown_style_name_draws_unstyled():
    c = Console(file=io.StringIO(), width=10, force_terminal=True, color_system="truecolor")
    c.print(Align.center("x", style="no.such.style"))
    assert "\x1b" not in c.file.getvalue()


@pytest.mark.parametrize(
    "height, expected",
    [(5, [" ", " ", "x", " ", " "]), (4, [" ", "x", " ", " "]), (1, ["x"])],
)
def test_vertical_center(height, expected):
    assert lines(VerticalCenter("x"), height=height) == expected
    assert repr(VerticalCenter("x")) == "VerticalCenter('x')"


# ---- Padding


@pytest.mark.parametrize(
    "pad, expected",
    [(1, (1, 1, 1, 1)), ((1, 2), (1, 2, 1, 2)), ((1, 2, 3, 4), (1, 2, 3, 4)), (65536, (65536,) * 4)],
)
def test_unpack(pad, expected):
    assert Padding.unpack(pad) == expected


@pytest.mark.parametrize(
    "pad, error, message",
    [
        ((1, 2, 3), ValueError, "1, 2 or 4 integers required for padding; 3 given"),
        ([], ValueError, "1, 2 or 4 integers required for padding; 0 given"),
        (65537, ValueError, "padding must be between 0 and 65536, got 65537"),
        (-1, ValueError, "padding must be between 0 and 65536, got -1"),
        ("ab", TypeError, None),
        (5.0, TypeError, None),
    ],
)
def test_unpack_errors(pad, error, message):
    with pytest.raises(error) as info:
        Padding.unpack(pad)
    if message:
        assert str(info.value) == message


def test_padding_attributes_and_repr():
    p = Padding("x")
    assert p.style == "none" and (p.top, p.right, p.bottom, p.left, p.expand) == (0, 0, 0, 0, True)
    assert repr(p) == "Padding('x', (0,0,0,0))"
    i = Padding.indent("x", 4)
    assert (i.left, i.top, i.right, i.bottom, i.expand) == (4, 0, 0, 0, False)
    with pytest.raises(OverflowError):
        p.top = -1
    with pytest.raises(TypeError):
        Padding("x", expand=1)


def test_padding_fits_content_without_expand():
    assert lines(Padding("hello", (0, 3, 0, 2), expand=False), width=80) == ["  hello   "]
    # Sides that leave the content no room: the content is not drawn.
    assert lines(Padding("x", (0, 10)), width=20) == []


def test_padding_fixed_height_never_draws_taller():
    # top + bottom exceed the height: the content gets no room and the
    # whole stays within the height.
    assert lines(Padding("x", (3, 0, 3, 0)), width=4, height=4) == ["    "] * 4
    assert lines(Padding("x", (1, 0, 1, 0)), width=4, height=4) == ["    ", "x   ", "    ", "    "]


def test_padding_soft_wrapped_keeps_long_lines_whole():
    # A soft-wrapped print leaves a line longer than the room whole between
    # the blanks (the terminal wraps it); printed otherwise it is cut.
    word = "w" * 30
    assert lines(Padding(f"ab\n{word}", (0, 2, 0, 1)), width=12, soft_wrap=True) == [
        " ab" + " " * 9, " " + word + "  "]
    assert lines(Padding(word, (0, 2, 0, 1)), width=12, no_wrap=True, overflow="crop") == [" " + "w" * 9 + "  "]


def test_padding_huge_sizes_fail_in_order():
    p = Padding("x")
    p.top = 10**12
    with pytest.raises(MemoryError, match="top must be at most 65536"):
        lines(p)


def test_padding_measure():
    c = console(80)
    assert tuple(c.measure(Padding("abc", (0, 2)))) == (7, 7)
    assert tuple(c.measure(Padding("abc", (0, 40)))) == (80, 80)


# ---- Constrain and Styled


def test_constrain():
    assert Constrain("x").width == 80 and Constrain("x", None).width is None
    with pytest.raises(OverflowError):
        Constrain("x", -1)
    assert lines(Constrain("a b c d e f", 3), width=20) == ["a b", "c d", "e f"]
    assert lines(Constrain("x", 0)) == []
    c = console(80)
    assert tuple(c.measure(Constrain("x" * 100, 200))) == (80, 80)


def test_styled():
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Styled("x", 42)
    s = Styled(Text("ab", style="red"), "bold")
    assert s.style == "bold"
    c = Console(file=io.StringIO(), width=10, force_terminal=True, color_system="truecolor")
    c.print(s)
    c.print(Styled("x", "not.a.style"))
    assert c.file.getvalue() == "\x1b[1;31mab\x1b[0m\nx\n"


CHAIN = """
import threading
from pyvorn._native import Padding, Styled

def build_and_drop():
    p = "x"
    for _ in range(100000):
        p = Padding(Styled(p, "bold"))
    del p

# A small stack: freeing the chain one object inside the other would
# overflow it.
threading.stack_size(512 * 1024)
worker = threading.Thread(target=build_and_drop)
worker.start()
worker.join()
print("freed")
"""


def test_long_chains_are_freed_without_deep_native_recursion():
    import os
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", CHAIN], capture_output=True, text=True, env=dict(os.environ),
                          timeout=120)
    assert (done.returncode, done.stdout) == (0, "freed\n")
