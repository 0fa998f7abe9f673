"""The chart module: converters, chart_format, CHART_STYLES, ChartBar, BarChart,
Histogram, Sparkline, ChartState and StatusMatrix."""
import collections.abc
import io
import math
import subprocess
import sys

import pytest

from consoles import child_env
from pyvorn._native import Console
from pyvorn.chart import (
    CHART_STYLES,
    BarChart,
    ChartBar,
    ChartState,
    Histogram,
    Sparkline,
    StatusMatrix,
    chart_format,
)

CHARSETS = "auto, blocks, braille, ascii"


def printed(obj, width=40, **kw):
    f = io.StringIO()
    kw.setdefault("color_system", None)
    Console(file=f, width=width, **kw).print(obj)
    return f.getvalue()


def test_registration_order_and_module_names():
    import pyvorn._native as native
    names = native.__all__
    start = names.index("Sparkline")
    assert names[start:start + 17] == ["Sparkline", "ChartBar", "BarChart", "Histogram", "Series", "LineChart",
                                       "Band", "Gauge", "BulletChart", "Heatmap", "ChartState", "StatusMatrix",
                                       "KpiCard", "TimelineSpan", "Timeline", "chart_format", "CHART_STYLES"]
    for cls in (Sparkline, ChartBar, BarChart, Histogram, ChartState, StatusMatrix):
        assert cls.__module__ == "pyvorn.chart"
    assert BarChart.__text_signature__ == (
        '(bars=None, *, range=None, max=None, charset="auto", orientation="horizontal", bar_width=None, '
        'show_values=True, format=None, style=None)')
    assert Histogram.__text_signature__ == (
        '(values, *, bins=None, range=None, charset="auto", orientation="horizontal", bar_width=None, '
        'show_values=True, style=None)')
    assert Sparkline.__text_signature__ == (
        '(values, *, range=None, min=None, max=None, charset="auto", style=None, min_max=False, threshold=None, '
        'format=None)')
    assert StatusMatrix.__text_signature__ == '(rows=None, *, columns=None, states=None, legend=True, charset="auto")'
    assert ChartBar.__doc__.startswith("One labelled bar of a `BarChart`")
    assert BarChart.__doc__.startswith("A label, a bar and a value per row, or columns side by side")
    assert Histogram.__doc__.startswith("Raw values counted into bins, drawn as a `BarChart`")
    assert Sparkline.__doc__.startswith("One line, one cell per value (two in Braille)")
    assert chart_format.__doc__.startswith("`value` as a chart writes it: `format` as for the charts.\n")
    assert Histogram.edges.__doc__ == "The bin edges, one more than the bins."
    assert Histogram.counts.__doc__ == "How many values fell in each bin."


def test_chart_styles():
    assert len(CHART_STYLES) == 37
    assert all(type(e) is tuple and len(e) == 2 for e in CHART_STYLES)
    assert CHART_STYLES[0] == ("chart.axis", "bright_black")
    assert CHART_STYLES[-1] == ("chart.milestone", "bold yellow")
    assert ("chart.state.flaky", "yellow") in CHART_STYLES
    assert type(CHART_STYLES) is list


# ---- converters

@pytest.mark.parametrize("text, name", [
    ("auto", "auto"), ("Blocks", "blocks"), ("ASCII", "ascii"), ("BRAILLE", "braille"),
])
def test_charset_names(probe, text, name):
    assert probe.chart_charset(text) == name


@pytest.mark.parametrize("call, message", [
    (lambda p: p.chart_charset("dots"), f'invalid charset "dots"; expected {CHARSETS}'),
    (lambda p: p.chart_charset('a"\\\x1b'), f'invalid charset "a\\"\\\\\\u{{1b}}"; expected {CHARSETS}'),
    (lambda p: p.chart_orientation("up"), 'invalid orientation "up"; expected horizontal, vertical'),
])
def test_bad_choices(probe, call, message):
    with pytest.raises(ValueError) as info:
        call(probe)
    assert str(info.value) == message


def test_orientation_names(probe):
    assert probe.chart_orientation("Vertical") == "vertical"
    assert probe.chart_orientation("HORIZONTAL") == "horizontal"


@pytest.mark.parametrize("given, decimals", [
    (None, None), ("compact", None), ("COMPACT", None), ("Compact", None), (0, 0), (17, 17), (3, 3),
])
def test_value_formats(probe, given, decimals):
    assert probe.chart_value_format(given) == decimals


def test_value_format_omitted(probe):
    assert probe.chart_value_format() is None


@pytest.mark.parametrize("given, error, message", [
    (18, ValueError, "format: 18 decimals is out of range; expected 0 to 17"),
    (-1, ValueError, "format: -1 decimals is out of range; expected 0 to 17"),
    (2 ** 70, ValueError, f"format: {2 ** 70} decimals is out of range; expected 0 to 17"),
    (True, TypeError, 'format must be "compact" or a number of decimals'),
    (2.0, TypeError, 'format must be "compact" or a number of decimals'),
    ([2], TypeError, 'format must be "compact" or a number of decimals'),
    ("3", ValueError, "invalid format '3'; expected \"compact\" or a number of decimals"),
    ("compact ", ValueError, "invalid format 'compact '; expected \"compact\" or a number of decimals"),
])
def test_bad_value_formats(probe, given, error, message):
    with pytest.raises(error) as info:
        probe.chart_value_format(given)
    assert str(info.value) == message


def test_number(probe):
    assert math.isnan(probe.chart_number(None))
    assert probe.chart_number(True) == 1.0
    assert probe.chart_number(3) == 3.0
    assert probe.chart_number(2.5) == 2.5
    with pytest.raises(TypeError) as info:
        probe.chart_number("1")
    assert str(info.value) == "expected a number, got the string '1'"
    with pytest.raises(TypeError, match="must be real number, not list"):
        probe.chart_number([1])

    class Boom:
        def __float__(self):
            raise KeyError("inside")
    with pytest.raises(KeyError, match="inside"):
        probe.chart_number(Boom())


def test_numbers(probe):
    assert probe.chart_numbers([1, None, 2.5]) == pytest.approx([1.0, math.nan, 2.5], nan_ok=True)
    assert probe.chart_numbers(x for x in (1, 2)) == [1.0, 2.0]
    with pytest.raises(TypeError, match="not iterable"):
        probe.chart_numbers(5)
    with pytest.raises(TypeError, match="^expected a number, got the string 'a'$"):
        probe.chart_numbers("ab")

    def failing():
        yield 1
        raise RuntimeError("from the generator")
    with pytest.raises(RuntimeError, match="from the generator"):
        probe.chart_numbers(failing())


class TwoItems(collections.abc.Sequence):
    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i > 1:
            raise IndexError(i)
        return i + 10


class BadLength(collections.abc.Sequence):
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        raise IndexError(i)


@pytest.mark.parametrize("given, expected", [
    ((1, 2), (1, 2)), ([3, None], (3, None)), (TwoItems(), (10, 11)),
    ((1, 2, 3), None), ("ab", None), (b"ab", (97, 98)), ({1: 2, 3: 4}, None), (5, None), (BadLength(), None),
    (range(2), (0, 1)),
])
def test_pair(probe, given, expected):
    assert probe.chart_pair(given) == expected


def test_points(probe):
    got = probe.chart_points([(1, 2), [3, None]])
    assert got[0] == (1.0, 2.0) and got[1][0] == 3.0 and math.isnan(got[1][1])
    for bad in ([(1, 2, 3)], ["ab"], [5]):
        with pytest.raises(TypeError) as info:
            probe.chart_points(bad)
        assert str(info.value) == "a point is an (x, y) pair"
    with pytest.raises(TypeError, match="expected a number, got the string 'y'"):
        probe.chart_points([(1, "y")])
    with pytest.raises(TypeError, match="not iterable"):
        probe.chart_points(5)


def test_items(probe):
    assert probe.chart_items({"a": 1}) == [("a", 1)]
    assert probe.chart_items([1, "x"]) == [1, "x"]
    with pytest.raises(TypeError) as info:
        probe.chart_items(5)
    assert str(info.value) == "'int' object is not iterable"


@pytest.mark.parametrize("given, message", [
    ("abc", "columns must be an iterable, not a string"),
    (5, "columns must be an iterable"),
    (["a", 1], "columns must be strings"),
])
def test_strings_errors(probe, given, message):
    with pytest.raises(TypeError) as info:
        probe.chart_strings(given, "columns")
    assert str(info.value) == message


def test_strings(probe):
    assert probe.chart_strings(None, "columns") == []
    assert probe.chart_strings(("a", "b"), "columns") == ["a", "b"]

    def failing():
        yield "a"
        raise KeyError("iteration")
    with pytest.raises(KeyError, match="iteration"):
        probe.chart_strings(failing(), "columns")


# ---- chart_format

@pytest.mark.parametrize("value, fmt, text", [
    (1234.5, None, "1.2k"), (1999, None, "2.0k"), (6959, None, "7.0k"), (8855, "compact", "8.9k"), (2e6, "compact", "2.0M"), (3.14159, 2, "3.14"),
    (math.nan, None, "-"), (math.inf, 3, "-"), (999.999, None, "1000"), (-1500, None, "-1.5k"),
    (-0.001, 2, "0.00"), (7, 0, "7"), (True, None, "1"),
])
def test_chart_format(value, fmt, text):
    assert chart_format(value, fmt) == text


def test_chart_format_errors():
    with pytest.raises(TypeError) as info:
        chart_format("1")
    assert "while processing 'value'" in getattr(info.value, "__notes__", ["while processing 'value'"])[0]
    with pytest.raises(ValueError, match="out of range"):
        chart_format(1, format=18)
    with pytest.raises(TypeError, match="format must be"):
        chart_format(1, True)


# ---- ChartBar and BarChart

def test_chart_bar():
    b = ChartBar("x", 3, style="red")
    assert (b.label, b.value, b.style) == ("x", 3.0, "red")
    assert repr(b) == "ChartBar('x', 3)"
    assert repr(ChartBar("it's", 2.5)) == "ChartBar(\"it's\", 2.5)"
    gap = ChartBar("g", None)
    assert math.isnan(gap.value) and gap.style is None
    assert repr(gap) == "ChartBar('g', NaN)"
    assert repr(ChartBar("i", math.inf)) == "ChartBar('i', inf)"
    assert repr(ChartBar("i", -math.inf)) == "ChartBar('i', -inf)"
    assert repr(ChartBar("n", -0.5)) == "ChartBar('n', -0.5)"
    assert repr(ChartBar("n", 1e20)) == "ChartBar('n', 100000000000000000000)"
    with pytest.raises(AttributeError):
        b.value = 2


@pytest.mark.parametrize("call, error, message", [
    (lambda: ChartBar(1, 2), TypeError, None),
    (lambda: ChartBar("a", "2"), TypeError, "expected a number, got the string '2'"),
    (lambda: ChartBar("a", [2]), TypeError, "must be real number, not list"),
    (lambda: ChartBar("a", 2, style=3), TypeError, None),
])
def test_chart_bar_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert str(info.value) == message
        assert not getattr(info.value, "__notes__", None)


def test_bar_chart_from_dict_and_items():
    chart = BarChart({"a": 1, "b": 2})
    assert len(chart) == 2 and repr(chart) == "<BarChart 2 bars>"
    mixed = BarChart([ChartBar("x", 1, style="red"), ("y", None), ("z", -2)])
    assert len(mixed) == 3
    assert len(BarChart()) == 0 and len(BarChart(None)) == 0
    assert len(BarChart(x for x in [("a", 1)])) == 1


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(bars=[["a", 1]]), TypeError, "a bar is a ChartBar or a (label, value) pair"),
    (dict(bars=[(1, 1)]), TypeError, "a bar is a ChartBar or a (label, value) pair"),
    (dict(bars=[("a", 1, 2)]), TypeError, "a bar is a ChartBar or a (label, value) pair"),
    (dict(bars=[("a", "1")]), TypeError, "expected a number, got the string '1'"),
    (dict(bars=5), TypeError, "'int' object is not iterable"),
    (dict(charset="dots"), ValueError, f'invalid charset "dots"; expected {CHARSETS}'),
    (dict(orientation="up"), ValueError, 'invalid orientation "up"; expected horizontal, vertical'),
    (dict(format=18), ValueError, "format: 18 decimals is out of range; expected 0 to 17"),
    (dict(range=[0, 1]), TypeError, None),
    (dict(range=(0, 1, 2)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (dict(bar_width=-1), OverflowError, None),
    (dict(show_values=1), TypeError, None),
    (dict(style=1), TypeError, None),
    (dict(max="9"), TypeError, None),
])
def test_bar_chart_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        BarChart(**kwargs)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("kwargs, message", [
    # argument types first, in parameter order
    (dict(bars=[["a", 1]], charset="dots", show_values=1), None),
    # then charset, orientation and format
    (dict(bars=[["a", 1]], charset="dots", orientation="up"), "invalid charset"),
    (dict(bars=[["a", 1]], orientation="up", format=99), "invalid orientation"),
    (dict(bars=[["a", 1]], format=99), "format: 99"),
    # and the bars last
    (dict(bars=[["a", 1]]), "a bar is"),
])
def test_bar_chart_error_order(kwargs, message):
    with pytest.raises((TypeError, ValueError)) as info:
        BarChart(**kwargs)
    if message:
        assert str(info.value).startswith(message)
    else:
        assert type(info.value) is TypeError and "show_values" in info.value.__notes__[0]


# ---- Histogram

def test_histogram_bins_edges_counts():
    h = Histogram([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, None, math.nan])
    assert repr(h) == "<Histogram 10 bins>"
    edges = h.edges()
    assert len(edges) == 11 and edges == sorted(edges) and edges[0] == 0.0
    assert sum(h.counts()) == 10
    assert all(type(c) is int for c in h.counts())
    h3 = Histogram([1, 2, 2, 3], bins=3, range=(0, 3))
    assert h3.edges() == [0.0, 1.0, 2.0, 3.0]
    assert repr(h3) == "<Histogram 3 bins>"
    empty = Histogram([])
    assert empty.counts() == [0] * 10
    assert printed(empty).strip() == "no data"


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(values=[1], bins=0), ValueError, "bins must be at least 1"),
    (dict(values=5), TypeError, "'int' object is not iterable"),
    (dict(values=["a"]), TypeError, "expected a number, got the string 'a'"),
    (dict(values=[1], charset="x"), ValueError, f'invalid charset "x"; expected {CHARSETS}'),
    (dict(values=[1], orientation="x"), ValueError, 'invalid orientation "x"; expected horizontal, vertical'),
    (dict(values=[1], bins=-1), OverflowError, None),
    (dict(values=[1], range=(1,)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    # values, then charset, orientation and bins
    (dict(values=["a"], charset="x", bins=0), TypeError, "expected a number, got the string 'a'"),
    (dict(values=[1], charset="x", orientation="y", bins=0), ValueError, 'invalid charset "x"; expected ' + CHARSETS),
    (dict(values=[1], orientation="y", bins=0), ValueError, 'invalid orientation "y"; expected horizontal, vertical'),
])
def test_histogram_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Histogram(**kwargs)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("bins", [65537, 10 ** 9, 2 ** 62])
def test_histogram_refuses_more_bins_than_it_can_draw(bins):
    # Refused whatever the memory: a billion bins would once draw "no data"
    # under a memory limit (and exhaust the machine without one).
    with pytest.raises(ValueError) as info:
        Histogram([1, 2, 3], bins=bins)
    assert str(info.value) == f"bins must be at most 65536, got {bins}"


def test_histogram_of_the_most_bins():
    h = Histogram([1, 2, 3], bins=65536)
    assert len(h.edges()) == 65537 and sum(h.counts()) == 3
    assert "[1, " in printed(h)


# Tiny values (subnormal ones, whose step times 1.001 rounds to itself) once
# kept the search for round bin edges from ever ending; each case runs in a
# child process with a deadline.
DRAW_HISTOGRAM = """
import io, sys
from pyvorn._native import Console
from pyvorn.chart import Histogram
h = Histogram([float(v) for v in sys.argv[1:]], bins=8)
f = io.StringIO()
Console(file=f, width=60, color_system=None).print(h)
edges = h.edges()
assert len(edges) == 9 and edges == sorted(edges) and sum(h.counts()) == len(sys.argv) - 1
print(f.getvalue().count("\\n"))
"""


@pytest.mark.parametrize("values", [
    ["8.4e-323"], ["5e-324"], ["-5e-324"], ["5e-324", "1e-322"], ["2.2250738585072014e-308"],
    ["1e-310", "-1e-310", "3"],
])
def test_a_histogram_of_any_finite_values_is_drawn(values):
    done = subprocess.run([sys.executable, "-c", DRAW_HISTOGRAM, *values], capture_output=True, text=True,
                          env=child_env(), timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "8\n"


# ---- Sparkline

def test_sparkline_values_and_repr():
    s = Sparkline([1, None, 3])
    values = s.values
    assert values[0] == 1.0 and math.isnan(values[1]) and values[2] == 3.0
    assert s.values is not values
    assert repr(s) == "<Sparkline 3 values>"
    line = printed(s, width=10).rstrip("\n")
    assert len(line) == 3 and line[1] == " "


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(values="ab"), TypeError, "expected a number, got the string 'a'"),
    (dict(values=5), TypeError, "'int' object is not iterable"),
    (dict(values=[1], charset="x"), ValueError, f'invalid charset "x"; expected {CHARSETS}'),
    (dict(values=[1], format="two"), ValueError, "invalid format 'two'; expected \"compact\" or a number of decimals"),
    (dict(values=[1], format=False), TypeError, 'format must be "compact" or a number of decimals'),
    (dict(values=[1], min_max=1), TypeError, None),
    (dict(values=[1], threshold="1"), TypeError, None),
    # values, then charset, then format
    (dict(values=["a"], charset="x", format=99), TypeError, "expected a number, got the string 'a'"),
    (dict(values=[1], charset="x", format=99), ValueError, f'invalid charset "x"; expected {CHARSETS}'),
])
def test_sparkline_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Sparkline(**kwargs)
    if message:
        assert str(info.value) == message


# ---- ChartState and StatusMatrix

def test_chart_state():
    p = ChartState.pass_()
    assert (p.name, p.symbol, p.ascii, p.style) == ("pass", "\u2713", "+", "chart.state.pass")
    assert repr(p) == "ChartState('pass', '\u2713', '+', 'chart.state.pass')"
    assert [s().name for s in (ChartState.fail, ChartState.skip, ChartState.flaky)] == ["fail", "skip", "flaky"]
    wide = ChartState("w", "\u4e00", "w", "red")
    assert wide.symbol == "w"
    assert ChartState("n", "x", "\u00e9", "red").ascii == "?"
    assert ChartState("n", "\x1b", "\x07", "red").symbol == "?"
    assert repr(ChartState("q'", "x", "y", "bold")) == "ChartState(\"q'\", 'x', 'y', 'bold')"


@pytest.mark.parametrize("args, error, message", [
    (("n", "xy", "x", "red"), ValueError, "expected a string of length 1"),
    (("n", "x", "", "red"), ValueError, "expected a string of length 1"),
    (("n", 1, "x", "red"), TypeError, None),
    ((1, "x", "x", "red"), TypeError, None),
    (("n", "x", "x", None), TypeError, None),
])
def test_chart_state_errors(args, error, message):
    with pytest.raises(error) as info:
        ChartState(*args)
    if message:
        assert str(info.value) == message


def test_status_matrix_counts():
    empty = StatusMatrix()
    assert empty.counts() == [] and repr(empty) == "<StatusMatrix>"
    assert printed(empty).strip() == "no data"
    m = StatusMatrix({"job1": ["pass", "fail"], "job2": ["pass"]})
    assert m.counts() == [("pass", 2), ("fail", 1)]
    assert repr(m) == "<StatusMatrix>"
    odd = StatusMatrix([("r", ["pass", "weird"]), ["s", None]])
    assert odd.counts() == [("pass", 1), ("weird", 1)]
    replaced = StatusMatrix({"r": ["fail", "pass"]}, states=[ChartState("pass", "P", "P", "blue")])
    assert replaced.counts() == [("pass", 1), ("fail", 1)]
    added = StatusMatrix({"r": ["new", "pass"]}, states=[ChartState("new", "N", "N", "blue")])
    assert added.counts() == [("pass", 1), ("new", 1)]


def test_status_matrix_of_many_names_and_states():
    # Job results named by build id, against a states list from a config
    # file: each cell and each given state finds its entry at once rather
    # than by a scan of every name met so far (bench/python_paths_scaling.py
    # measures the cost as they grow). n cells of n distinct names, n extra
    # states (one of them replacing pass again at the end): built, counted
    # and drawn.
    n = 2000
    states = [ChartState(f"s{i}", "*", "*", "red") for i in range(n)] + [ChartState("pass", "P", "P", "blue")]
    rows = [(f"r{i}", [f"s{i}" if i % 2 else f"n{i}"]) for i in range(n)]
    m = StatusMatrix(rows, states=states)
    counts = m.counts()
    printed(m, 200)
    assert len(counts) == n and counts[0] == (f"s1", 1) and counts[-1] == (f"n{n - 2}", 1)


ROW_ERROR = "a status matrix row is a (label, [state names]) pair"


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(rows={"r": "pass"}), TypeError, ROW_ERROR),
    (dict(rows=[("r",)]), TypeError, ROW_ERROR),
    (dict(rows=[(1, ["pass"])]), TypeError, ROW_ERROR),
    (dict(rows=[("r", [1])]), TypeError, ROW_ERROR),
    (dict(rows=[("r", 5)]), TypeError, ROW_ERROR),
    (dict(rows=5), TypeError, "'int' object is not iterable"),
    (dict(columns="ab"), TypeError, "columns must be an iterable, not a string"),
    (dict(columns=5), TypeError, "columns must be an iterable"),
    (dict(columns=[1]), TypeError, "columns must be strings"),
    (dict(states=[1]), TypeError, "states must be ChartStates"),
    (dict(states="ab"), TypeError, "states must be an iterable, not a string"),
    (dict(charset="x"), ValueError, f'invalid charset "x"; expected {CHARSETS}'),
    (dict(legend=1), TypeError, None),
    (dict(charset=1), TypeError, None),
    # columns, then charset, then states, then rows
    (dict(columns=[1], charset="x", states=[1], rows=5), TypeError, "columns must be strings"),
    (dict(charset="x", states=[1], rows=5), ValueError, f'invalid charset "x"; expected {CHARSETS}'),
    (dict(states=[1], rows=5), TypeError, "states must be ChartStates"),
])
def test_status_matrix_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        StatusMatrix(**kwargs)
    if message:
        assert str(info.value) == message


def test_status_row_errors_keep_interrupts():
    def interrupted():
        yield "pass"
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        StatusMatrix([("r", interrupted())])


# ---- drawing

def same_drawing(a, b, width=40):
    assert printed(a, width) == printed(b, width)


def test_bounds_and_widths_as_drawn():
    same_drawing(BarChart({"a": 5, "b": 2}, range=(0, 10), max=5), BarChart({"a": 5, "b": 2}, range=(0, 5)))
    same_drawing(BarChart({"a": 5}, bar_width=0), BarChart({"a": 5}, bar_width=1))
    same_drawing(Sparkline([2, 5, 10], range=(0, 10), min=2), Sparkline([2, 5, 10], range=(2, 10)))
    same_drawing(Sparkline([2, 5, 10], range=(0, 10), max=5), Sparkline([2, 5, 10], range=(0, 5)))
    assert printed(BarChart({"a": 5}, range=(0, 10))) != printed(BarChart({"a": 5}, range=(0, 5)))


def test_a_bar_without_value():
    lines = printed(BarChart([("a", 4), ("b", None)], charset="ascii"), width=20).splitlines()
    assert lines[1].startswith("b ") and lines[1].rstrip().endswith("-")
    assert "#" not in lines[1] and "#" in lines[0]


@pytest.mark.parametrize("chart", [
    BarChart({"a\x1b[31mred\x07": 1, "tab\there": 2}),
    BarChart({"a\x1b[31mred\x07": 1}, orientation="vertical"),
    StatusMatrix({"r\x1b]8;;x\x07": ["pass", "bad\x1bname"]}, columns=["c\x9b1"],
                 states=[ChartState("bad\x1bname", "\x1b", "!", "red")]),
    Histogram([1, 2, 3]),
    Sparkline([1, 2, 3], min_max=True, threshold=1),
])
def test_drawn_text_has_no_controls(chart):
    for kw in (dict(), dict(force_terminal=True, color_system="truecolor")):
        out = printed(chart, 40, **kw)
        text = out.replace("\n", "")
        if kw:
            import re
            text = re.sub(r"\x1b\[[0-9;]*m", "", text)
        assert not any(ord(c) < 32 or 0x7F <= ord(c) < 0xA0 for c in text), repr(out)


def test_charts_keep_their_settings_when_printed_twice():
    chart = BarChart({"a": 1, "b": -2}, orientation="vertical")
    assert printed(chart) == printed(chart)
    spark = Sparkline(range(100), charset="braille")
    assert printed(spark, 20) == printed(spark, 20)


def test_built_in_states_are_coloured_by_a_theme_with_the_chart_styles():
    from pyvorn._native import Theme
    matrix = StatusMatrix({"a": ["pass", "odd"]}, legend=False)
    plain = printed(matrix, 20, force_terminal=True, color_system="truecolor")
    themed = printed(matrix, 20, force_terminal=True, color_system="truecolor", theme=Theme(dict(CHART_STYLES)))
    assert "\x1b[32m\u2713" not in plain and "\x1b[35m?" in plain
    assert "\x1b[32m\u2713" in themed and "\x1b[35m?" in themed
