"""select_fidelity, Degrade and degrade_segments."""
import gc
import io
import weakref

import pytest

from pyvorn._native import Segment, Style, Text
from pyvorn.console import Console
from pyvorn.ext.a11y import AccessibilityPolicy
from pyvorn.ext.fidelity import Degrade, degrade_segments, select_fidelity
from pyvorn.ext.target import RenderTarget

LEVELS = "ascii, plain, styled, vorn, animated"


@pytest.mark.parametrize(
    "kw, level",
    [
        ({}, "animated"),
        ({"allow_animation": False}, "vorn"),
        ({"animation": False}, "vorn"),
        ({"interactive": False}, "vorn"),
        ({"color": False}, "styled"),
        ({"color": False, "interactive": False}, "plain"),
        ({"unicode": False}, "ascii"),
        ({"unicode": False, "color": False, "interactive": False}, "ascii"),
        ({"ceiling": "styled"}, "styled"),
        ({"ceiling": "VORN"}, "vorn"),
        ({"unicode": False, "floor": "Plain"}, "plain"),
        ({"ceiling": "plain", "floor": "styled"}, "styled"),
        ({"ceiling": "animated", "color": False}, "styled"),
    ],
)
def test_select_fidelity(kw, level):
    assert select_fidelity(**kw) == level


@pytest.mark.parametrize(
    "call",
    [
        lambda: select_fidelity(ceiling="full-color"),
        lambda: select_fidelity(floor="full-color"),
        lambda: Degrade("x", level="full-color"),
        lambda: Degrade("x", ceiling="full-color"),
        lambda: degrade_segments([], "full-color"),
    ],
)
def test_invalid_level_message(call):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == f'invalid fidelity "full-color"; expected {LEVELS}'


def test_signatures_and_docs():
    assert select_fidelity.__text_signature__ == (
        "(*, unicode=True, color=True, interactive=True, animation=True, ceiling=None, floor=None, "
        "allow_animation=True)"
    )
    assert degrade_segments.__doc__ == "`degrade_segments(segments, level)`: `Segment`s at a fidelity level."
    assert Degrade.__doc__.endswith(
        ": render anything at a lower\nfidelity: `styled` drops colour, `plain` all styles, `ascii` non-ASCII\n"
        "characters too. Without `level`, the console's capabilities decide."
    )
    with pytest.raises(TypeError):
        select_fidelity("plain")
    with pytest.raises(TypeError):
        select_fidelity(unicode=1)
    with pytest.raises(TypeError):
        Degrade("x", allow_animation=None)
    with pytest.raises(TypeError):
        Degrade("x", policy="screen-reader")


def printed(obj, **kw):
    f = io.StringIO()
    opts = {"width": 30, "force_terminal": True, "color_system": "truecolor", **kw}
    Console(file=f, **opts).print(obj)
    return f.getvalue()


BOLD_RED = "[bold red]hi[/] ─┼ é"


@pytest.mark.parametrize(
    "kw, out",
    [
        ({"level": "vorn"}, "\x1b[1;31mhi\x1b[0m ─┼ é\n"),
        ({"level": "styled"}, "\x1b[1mhi\x1b[0m ─┼ é\n"),
        ({"level": "plain"}, "hi ─┼ é\n"),
        ({"level": "ascii"}, "hi -+ ?\n"),
        # A stored level ignores the limits.
        ({"level": "animated", "ceiling": "plain"}, "\x1b[1;31mhi\x1b[0m ─┼ é\n"),
        ({"ceiling": "plain"}, "hi ─┼ é\n"),
        ({"policy": AccessibilityPolicy(screen_reader=True), "ceiling": "animated"}, "hi ─┼ é\n"),
        ({"policy": AccessibilityPolicy(monochrome=True)}, "\x1b[1mhi\x1b[0m ─┼ é\n"),
        # With a policy, the limit arguments are not read at all.
        ({"policy": AccessibilityPolicy(), "floor": "flor", "ceiling": "nope"}, "\x1b[1;31mhi\x1b[0m ─┼ é\n"),
    ],
)
def test_degrade_levels(kw, out):
    assert printed(Degrade(BOLD_RED, **kw)) == out


def test_degrade_ascii_keeps_cell_width():
    out = printed(Degrade("你好─", level="ascii"), color_system=None)
    # Two wide characters give two question marks each.
    assert out == "????-\n"


def test_degrade_ascii_keeps_the_columns_of_emoji_sequences():
    from pyvorn.table import Table

    table = Table("Who", "Note")
    table.add_row("\U0001f468\u200d\U0001f469\u200d\U0001f467 family", "\u2714\ufe0f done")
    table.add_row("1\ufe0f\u20e3 keycap", "\U0001f44d\U0001f3fd ok")
    lines = printed(Degrade(table, level="ascii"), color_system=None).splitlines()
    assert len(lines) == 6
    assert all(line.isascii() for line in lines)
    assert len({len(line) for line in lines}) == 1, lines


def test_degrade_level_from_the_console():
    d = Degrade(BOLD_RED)
    # Colour, not a terminal: vorn.
    assert printed(d, force_terminal=False) == "\x1b[1;31mhi\x1b[0m ─┼ é\n"
    # A terminal whose colour is off: styled.
    assert printed(d, no_color=True) == "\x1b[1mhi\x1b[0m ─┼ é\n"
    # A plain-stream target: plain.
    assert RenderTarget("plain_stream", width=30).text(d) == "hi ─┼ é"
    assert RenderTarget(unicode=False, width=30).text(d) == "hi -+ ?"


def test_degrade_converts_when_printed():
    class Later:
        text = "first"

        def __vorn_console__(self, console, options):
            yield self.text

    obj = Later()
    d = Degrade(obj, level="plain")
    obj.text = "second"
    assert printed(d) == "second\n"
    broken = Degrade(object())
    with pytest.raises(Exception, match="Unable to render"):
        printed(broken)


def test_degrade_takes_part_in_cycle_collection():
    class Holder:
        def __vorn_console__(self, console, options):
            yield "x"

    h = Holder()
    h.degrade = Degrade(h)
    ref = weakref.ref(h)
    del h
    gc.collect()
    assert ref() is None


def test_degrade_segments():
    bold_red = Style(bold=True, color="red")
    segs = [Segment("a", bold_red), Segment("<c>", None, True), Segment("é─", Style(color="blue"))]
    assert degrade_segments(segs, "vorn") == segs
    assert degrade_segments(segs, "Animated") == segs
    plain = degrade_segments(segs, "plain")
    assert [(s.text, s.style, s.is_control) for s in plain] == [("a", None, False), ("é─", None, False)]
    styled = degrade_segments(segs, "styled")
    assert [s.text for s in styled] == ["a", "<c>", "é─"]
    assert styled[0].style == Style(bold=True) and styled[2].style is None
    assert [s.text for s in degrade_segments(segs, "ascii")] == ["a", "?-"]
    assert degrade_segments(iter(segs), "plain") == plain


def test_degrade_segments_errors():
    with pytest.raises(TypeError):
        degrade_segments(["a"], "plain")
    with pytest.raises(TypeError):
        degrade_segments(3, "plain")

    def failing():
        yield Segment("a")
        raise KeyError("iteration")

    with pytest.raises(KeyError):
        degrade_segments(failing(), "plain")
    # The segments are read before the level.
    with pytest.raises(TypeError):
        degrade_segments(["a"], "nope")
