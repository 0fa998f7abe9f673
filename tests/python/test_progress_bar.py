"""ProgressBar: construction, properties, percentage, measuring and drawing."""
import io
import math

import pytest

from pyvorn import _native as native
from pyvorn.progress_bar import ProgressBar


def plain_console(width=40, **kw):
    kw.setdefault("color_system", None)
    return native.Console(file=io.StringIO(), width=width, **kw)


def draw(bar, width=10, **kw):
    console = plain_console(width=width, **kw)
    return [(s.text, str(s.style) if s.style else None) for s in bar.__vorn_console__(console, console.options)]


def cells(bar, width=10, **kw):
    return "".join(text for text, _ in draw(bar, width, **kw))


def test_defaults_and_repr():
    bar = ProgressBar()
    assert repr(bar) == "<Bar 0 of 100.0>"
    assert bar.percentage_completed == 0.0
    assert (bar.style, bar.complete_style, bar.finished_style, bar.pulse_style) == (
        "bar.back", "bar.complete", "bar.finished", "bar.pulse")
    assert bar.width is None and bar.pulse is False and bar.animation_time is None


@pytest.mark.parametrize("completed,total,expected", [
    (50, 100, 50.0),
    (150, 100, 100.0),
    (-5, 100, 0.0),
    (5, None, None),
    (1, 0, 100.0),
    (-1, 0, 0.0),
    (0, 0, 0.0),             # 0 of 0 is nothing done, not NaN
    (float("nan"), 10, 0.0),
])
def test_percentage_completed(completed, total, expected):
    bar = ProgressBar(total=total, completed=completed)
    got = bar.percentage_completed
    assert got == expected and (got is None or not math.isnan(got))


def test_percentage_of_non_number_raises():
    with pytest.raises(TypeError):
        ProgressBar(total="x").percentage_completed


def test_update_keeps_total_unless_given():
    bar = ProgressBar(total=100)
    bar.update(30)
    assert (bar.completed, bar.total) == (30, 100)
    bar.update(30, None)
    assert bar.total == 100
    bar.update(30, 60)
    assert (bar.completed, bar.total) == (30, 60)


def test_setters_check_width_pulse_and_time():
    bar = ProgressBar(width=5)
    with pytest.raises(OverflowError):
        bar.width = -1
    assert bar.width == 5
    with pytest.raises(TypeError):
        bar.pulse = 1
    bar.animation_time = 2
    assert bar.animation_time == 2.0 and isinstance(bar.animation_time, float)
    bar.width = None
    assert bar.width is None
    with pytest.raises(AttributeError, match="property has no deleter"):
        del bar.total
    with pytest.raises(TypeError):
        ProgressBar(pulse=None)


def test_measure():
    console = plain_console(width=80)
    assert tuple(ProgressBar().__vorn_measure__(console, console.options)) == (4, 80)
    assert tuple(ProgressBar(width=20).__vorn_measure__(console, console.options)) == (20, 20)
    assert tuple(ProgressBar(width=0).__vorn_measure__(console, console.options)) == (0, 0)


@pytest.mark.parametrize("completed,expected", [
    (55, [("━━━━━╸", "bar.complete"), ("━━━━", "bar.back")]),
    (50, [("━━━━━", "bar.complete"), ("╺━━━━", "bar.back")]),
    (100, [("━━━━━━━━━━", "bar.finished")]),
    (150, [("━━━━━━━━━━", "bar.finished")]),
])
def test_drawing_half_cells(completed, expected):
    console = native.Console(file=io.StringIO(), width=10, color_system="truecolor", force_terminal=True)
    bar = ProgressBar(total=100, completed=completed, width=10)
    segs = bar.__vorn_console__(console, console.options)
    texts = "".join(s.text for s in segs)
    assert texts == "".join(t for t, _ in expected)
    # The completed part takes the complete style until the bar is full.
    want = console.get_style(expected[0][1])
    assert segs[0].style == want


def test_width_zero_takes_the_offered_width():
    assert len(cells(ProgressBar(total=10, completed=10, width=0), width=12)) == 12


def test_total_zero_is_full():
    assert cells(ProgressBar(total=0, completed=0), width=6) == "━━━━━━"


def test_indeterminate_bar_pulses_the_same_for_the_same_time():
    bar = ProgressBar(total=None, completed=3, animation_time=1.0)
    assert draw(bar, width=20) == draw(bar, width=20)
    assert draw(bar, width=20) != draw(ProgressBar(total=None, animation_time=0.1), width=20)


def test_ascii_console_draws_dashes():
    out = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
    console = native.Console(file=out, width=10, color_system="truecolor", force_terminal=True)
    text = "".join(s.text for s in ProgressBar(total=100, completed=55, width=10).__vorn_console__(
        console, console.options))
    assert len(text) == 10 and set(text) == {"-", " "}


def test_bad_style_raises_when_drawn():
    bar = ProgressBar(style=3)
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        draw(bar)
