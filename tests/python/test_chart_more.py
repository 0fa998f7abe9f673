"""The chart module's line chart, heatmap, gauge, bullet chart, KPI card and
timeline classes: their arguments, errors, properties and reprs, and what they
print."""
import io
import math
import re

import pytest

from pyvorn._native import Console
from pyvorn.chart import (
    Band,
    BulletChart,
    Gauge,
    Heatmap,
    KpiCard,
    LineChart,
    Series,
    Timeline,
    TimelineSpan,
)

CHARSETS = "auto, blocks, braille, ascii"


def printed(obj, width=40, **kw):
    f = io.StringIO()
    kw.setdefault("color_system", None)
    Console(file=f, width=width, **kw).print(obj)
    return f.getvalue()


def message_of(e):
    """The error's text with its notes (the argument a conversion failed on)."""
    return "\n".join([str(e.value), *getattr(e.value, "__notes__", [])])


def rows(obj, width=40, **kw):
    return [r.rstrip() for r in printed(obj, width, **kw).rstrip("\n").split("\n")]


def test_classes_report_the_chart_module_and_signatures():
    for cls in (Series, LineChart, Heatmap, Band, Gauge, BulletChart, KpiCard, TimelineSpan, Timeline):
        assert cls.__module__ == "pyvorn.chart"
    assert Series.__text_signature__ == '(name, points, *, kind="line", style=None, marker=None)'
    assert LineChart.__text_signature__ == (
        '(series=None, *, height=None, width=None, x_range=None, y_range=None, charset="auto", legend=True, '
        'x_format=None, y_format=None)')
    assert Timeline.__text_signature__ == (
        '(spans=None, *, milestones=None, range=None, charset="auto", format=None, unit=None, compress=True, '
        'durations=True, width=None)')
    assert Series.__doc__.startswith("One named set of points in a `LineChart`")
    assert LineChart.__doc__.startswith("One or more `Series` as lines or points, with axes and a legend\n(")
    assert Heatmap.__doc__.startswith("A labelled grid of values as shades, with a legend\n(")
    assert Band.__doc__.startswith("A threshold band of a `Gauge`: values up to `upto` are in it")
    assert Gauge.__doc__.startswith("A value against a range, with a target and threshold bands")
    assert BulletChart.__doc__.startswith("Several gauges, one per line, their columns aligned")
    assert KpiCard.__doc__.startswith("A label, a value, a delta with its direction, a sparkline and a status")
    assert TimelineSpan.__doc__.startswith("A labelled range on a `Timeline` row")
    assert Timeline.__doc__.startswith("Labelled ranges on a numeric or seconds scale, overlaps stacked, with\nmilestones")
    assert Heatmap.scale.__doc__ == "The scale the shades are read on, as `(min, max)`."
    assert Gauge.band.__doc__ == "The label of the band the value is in, if any."


# ---- Series and LineChart

@pytest.mark.parametrize("points, expected", [
    ([3, 1, 2], [(0.0, 3.0), (1.0, 1.0), (2.0, 2.0)]),
    ([(0, 3), (5, 1)], [(0.0, 3.0), (5.0, 1.0)]),
    (iter([[1, 2], (3, None)]), [(1.0, 2.0), (3.0, math.nan)]),
    ([], []),
])
def test_series_points(points, expected):
    got = Series("cpu", points).points
    assert [(x, "nan" if math.isnan(y) else y) for x, y in got] == \
        [(x, "nan" if math.isnan(y) else y) for x, y in expected]
    assert all(type(p) is tuple and type(p[0]) is float for p in got)


def test_series_kind_marker_and_repr():
    assert Series("s", [1], kind="Scatter").kind == "scatter"
    assert Series("s", [1]).kind == "line"
    assert repr(Series("cpu", [3, 1, 2])) == "<Series 'cpu' 3 points>"


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(kind="scatter-plot"), ValueError, 'invalid series kind "scatter-plot"; expected line, scatter'),
    (dict(kind='a"\n'), ValueError, r'invalid series kind "a\"\n"; expected line, scatter'),
    (dict(marker="ab"), ValueError, "expected a string of length 1"),
    (dict(marker=5), TypeError, "marker"),
    (dict(style=5), TypeError, "style"),
])
def test_series_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        Series("s", [1, 2], **kwargs)
    assert message in message_of(e)
    with pytest.raises(TypeError, match="a point is an"):
        Series("s", [(1, 2), 3])
    with pytest.raises(TypeError, match="expected a number, got the string"):
        Series("s", ["x"])


def test_line_chart_arguments():
    s = Series("cpu", [1, 2, 3])
    chart = LineChart([s, s])
    assert len(chart) == 2 and repr(chart) == "<LineChart 2 series>"
    assert len(LineChart()) == 0 and rows(LineChart()) == ["no data"]
    assert len(rows(LineChart([s], height=0, legend=False))) == 1 + 2
    assert len(rows(LineChart([s], height=3, legend=False))) == 3 + 2
    assert rows(LineChart([s], charset="Braille")) == rows(LineChart([s], charset="braille"))
    assert max(len(r) for r in rows(LineChart([s], width=0), 40)) == 1
    with pytest.raises(TypeError, match="LineChart takes Series"):
        LineChart([s, 5])
    with pytest.raises(OverflowError):
        LineChart([s], height=-1)
    with pytest.raises(ValueError, match=f"invalid charset \"dots\"; expected {CHARSETS}"):
        LineChart([s], charset="dots")
    with pytest.raises(TypeError) as e:
        LineChart([s], x_range=[0, 1])
    assert "x_range" in message_of(e)


def test_line_chart_draws_axes_ranges_and_legend():
    chart = LineChart([Series("up", [(0, 0), (10, 10)]), Series("pts", [(5, 5)], kind="scatter", marker="#")],
                      x_range=(10, 0), y_range=(0, 10), charset="ascii")
    out = rows(chart, 40)
    assert out[-1].startswith("* up  # pts")
    assert out[-3].lstrip(" ").startswith("++")
    assert "10" in out[-2] and out[-2].lstrip().startswith("0")


# ---- Heatmap

def test_heatmap_rows_scale_and_repr():
    h = Heatmap({"a": [1, 2], "b": [3]})
    out = rows(h, 40)
    assert out[0].startswith("a ") and out[1].startswith("b ")
    assert Heatmap([("r", [0, 10])]).scale == (0.0, 10.0)
    assert Heatmap([("r", [0, 10])], range=(0, 100)).scale == (0.0, 100.0)
    assert repr(h) == repr(Heatmap()) == "<Heatmap>"
    assert rows(Heatmap()) == ["no data"]
    assert rows(Heatmap([("r", [1, 2])], columns=["x", "y"], cell_width=0, legend=False), 40)[0] == "  x"


def test_joined_emoji_labels_stay_in_their_row():
    # A family emoji measures two cells but splits into six cell units: the
    # header and the gauge's scale row keep every unit inside the row (it was
    # written past the header's end and crashed the interpreter).
    family = "\U0001F468\u200d\U0001F469\u200d\U0001F467"
    for _ in range(50):
        h = Heatmap([("a", [1, 2, 3])], columns=[family, "y", "z"], cell_width=1, legend=False)
        assert rows(h, 8)[0] == "   y"
        printed(Gauge("g", 5, range=(0, 10), unit=family, target=9, full_width=True), 9)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(rows=[["a", [1]]]), TypeError, "a heatmap row is a (label, values) pair"),
    (dict(rows=[(1, [1])]), TypeError, "a heatmap row is a (label, values) pair"),
    (dict(rows=[("a", ["x"])]), TypeError, "expected a number, got the string 'x'"),
    (dict(columns="abc"), TypeError, "columns must be an iterable, not a string"),
    (dict(columns=[1]), TypeError, "columns must be strings"),
    (dict(cell_width=-1), OverflowError, ""),
    (dict(format="wide"), ValueError, "invalid format 'wide'"),
])
def test_heatmap_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        Heatmap(**kwargs)
    assert message in message_of(e)


# ---- Band, Gauge, BulletChart

def test_band_and_gauge():
    band = Band(80, "warning")
    assert repr(band) == "Band(80, 'warning')" and band.style is None and band.upto == 80.0
    assert Band(2.5, "x", style="red").style == "red"
    assert repr(Band(math.nan, "n")) == "Band(NaN, 'n')" and repr(Band(-math.inf, "n")) == "Band(-inf, 'n')"
    bands = [Band(80, "warning"), Band(50, "ok")]
    assert Gauge("g", 42, bands=bands).band == "ok"
    assert Gauge("g", 90, bands=bands).band is None
    assert Gauge("g", math.nan, bands=bands).band is None
    assert repr(Gauge("g", 42.0)) == "<Gauge 42>" and repr(Gauge("g", 0.5)) == "<Gauge 0.5>"
    out = rows(Gauge("CPU", 10, range=(0, 100), bands=bands), 80)[0]
    assert out == "CPU ██" + "░" * 8 + "▒" * 6 + "░" * 4 + " 10 ok"
    assert rows(Gauge("CPU", 42), 80) == ["CPU " + "█" * 20 + " 42"]
    assert rows(Gauge("CPU", 42, bar_width=0), 80) == ["CPU █ 42"]


def test_many_bands_are_sorted_once():
    # Bands from a thresholds file, in descending order with repeated limits:
    # they end sorted by limit, equal limits in the order given, in one sort
    # rather than one sort of the whole list per band
    # (bench/python_paths_scaling.py measures the cost as they grow).
    bands = [Band(float(i // 2), f"b{i}") for i in range(4000, 0, -1)]
    g = Gauge("g", 3.5, bands=bands)
    assert g.band == "b9"  # limit 4: b9 is given before b8 and stays first


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(bands="abc"), TypeError, "bands must be an iterable, not a string"),
    (dict(bands=5), TypeError, "bands must be an iterable"),
    (dict(bands=[(50, "ok")]), TypeError, "bands must be Bands"),
    (dict(range=[0, 1]), TypeError, "range"),
    (dict(range=(0, 1, 2)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (dict(charset="x", bands=5), ValueError, 'invalid charset "x"'),
    (dict(bar_width=-1), OverflowError, ""),
    (dict(format=True), TypeError, "format"),
])
def test_gauge_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        Gauge("g", 1, **kwargs)
    assert message in message_of(e)


def test_bullet_chart():
    empty = BulletChart()
    assert len(empty) == 0 and repr(empty) == "<BulletChart 0 gauges>" and rows(empty) == ["no data"]
    chart = BulletChart([Gauge("a", 5), Gauge("longer", 123)])
    assert len(chart) == 2
    a, b = rows(chart, 80)
    assert a.startswith("a      █") and b.startswith("longer █")
    assert a.endswith("   5") and b.endswith(" 123")
    with pytest.raises(TypeError, match="BulletChart takes Gauges"):
        BulletChart([Gauge("a", 1), "b"])
    with pytest.raises(TypeError, match="gauges must be an iterable, not a string"):
        BulletChart("ab", charset="nope")
    with pytest.raises(ValueError, match="invalid charset"):
        BulletChart([], charset="nope")


# ---- KpiCard

def delta_line(card):
    return rows(card, 60)[3].strip("│ ")


@pytest.mark.parametrize("kwargs, text", [
    (dict(previous=100), "▲ +10%"),
    (dict(previous=0), "▲ +110"),
    (dict(delta_percent=0.001), "▲ 0%"),
    (dict(delta=-3, format=2), "▼ -3.00"),
    (dict(delta=0), "= 0"),
    (dict(delta=None, previous=None, delta_percent=5), "▲ +5%"),
])
def test_kpi_deltas(kwargs, text):
    assert delta_line(KpiCard("k", 110, **kwargs)) == text


def test_kpi_card_cases():
    assert delta_line(KpiCard("k", -25, previous=-50)) == "▲ +50%"
    card = KpiCard("Revenue", 1234.5, unit="€", delta_percent=12.5, status="ok")
    assert rows(card, 80)[1] == "│ Revenue ✓ ok │"
    assert rows(card, 80)[2] == "│ 1.2k €       │"
    assert rows(KpiCard("k", 1, status="WARNING"), 80)[1].endswith("! warning │")
    assert rows(KpiCard("k", 1, trend=[1, 2, None, 4], border=False), 80)[-1] == "▁▃ █"
    assert rows(KpiCard("k", 1, trend=[], border=False), 80) == ["k", "1", ""]  # an empty trend line
    assert repr(card) == "<KpiCard>"
    assert len(rows(KpiCard("k", 1, expand=True), 60)[0]) == 60
    assert rows(KpiCard("k", 1, width=0), 60) == ["k", "1"]


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(delta=1, previous=2, format="bad", charset="bad"), ValueError,
     "give at most one of delta, delta_percent and previous"),
    (dict(format="bad", charset="bad"), ValueError, "invalid format 'bad'"),
    (dict(charset="bad", status="bad"), ValueError, 'invalid charset "bad"'),
    (dict(trend=3), TypeError, "not iterable"),
    (dict(trend="12"), TypeError, "expected a number, got the string '1'"),
    (dict(status="bad"), ValueError, 'invalid status "bad"; expected ok, warning, critical, unknown'),
    (dict(width=-1), OverflowError, ""),
    (dict(caption=1), TypeError, "caption"),
])
def test_kpi_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        KpiCard("k", 1, **kwargs)
    assert message in message_of(e)


# ---- TimelineSpan and Timeline

def test_timeline_span():
    s = TimelineSpan("build", 5, 2)
    assert (s.row, s.start, s.end) == ("build", 2.0, 5.0)
    assert repr(s) == "TimelineSpan('build', 2, 5)"
    assert repr(TimelineSpan("x", 0.5, math.inf)) == "TimelineSpan('x', 0.5, inf)"
    assert repr(TimelineSpan("x", math.nan, 1, style="red")) == "TimelineSpan('x', NaN, 1)"
    with pytest.raises(TypeError) as e:
        TimelineSpan("x", None, 1)
    assert "start" in message_of(e)


def test_timeline_arguments():
    t = Timeline([("a", 3, 1), ("b", 0, 2)])
    assert t.rows == ["a", "b"] and repr(t) == "<Timeline 2 rows>"
    assert rows(t, 40)[0].startswith("a ")
    assert repr(Timeline([("a", 0, 1)])) == "<Timeline 1 rows>"
    assert rows(Timeline()) == ["no data"] and repr(Timeline()) == "<Timeline 0 rows>"
    gap = Timeline([("a", None, 4), ("b", 0, 1)])
    assert gap.rows == ["a", "b"]
    assert rows(gap, 40)[0] == "a"
    assert len(rows(Timeline([("a", 0, 1)], milestones=[("m", None)]), 40)) == 3
    assert max(len(r) for r in rows(Timeline([("a", 0, 1)], width=0), 40)) == 1
    styled = printed(Timeline([TimelineSpan("a", 0, 1, style="bold red")]), 40, force_terminal=True,
                     color_system="truecolor")
    assert "\x1b[1;31m█" in styled


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(spans=[["a", 0, 1]]), TypeError, "a span is a TimelineSpan or a (row, start, end) triple"),
    (dict(spans=[("a", 0)]), TypeError, "a span is a TimelineSpan or a (row, start, end) triple"),
    (dict(spans=5), TypeError, "not iterable"),
    (dict(milestones="m"), TypeError, "milestones must be an iterable, not a string"),
    (dict(milestones=5), TypeError, "milestones must be an iterable"),
    (dict(milestones=[(1, 2)]), TypeError, "a milestone is a (label, at) pair"),
    (dict(width=-1), OverflowError, ""),
    (dict(charset="x", spans=5), ValueError, 'invalid charset "x"'),
])
def test_timeline_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        Timeline(**kwargs)
    assert message in message_of(e)


# ---- Shared behaviour

BIDI = "\u202e\u2066\u200f\u061c"


@pytest.mark.parametrize("chart", [
    LineChart([Series("a\x1b[31mred\x07", [1, 2, 3]), Series(f"{BIDI}b", [3, 2, 1])]),
    Heatmap({"r\x1b]8;;x\x07": [1, 2], f"{BIDI}s": [2, 1]}, columns=["c\x9b1", f"\x1b[2J{BIDI}"]),
    Gauge(f"g\x1b[1m{BIDI}", 5, unit=f"\x07u{BIDI}", bands=[Band(10, f"b\x1bx{BIDI}")], full_width=True, target=3),
    KpiCard(f"k\x1b[1m{BIDI}", 5, unit="\x1b", caption=f"c\x07{BIDI}", status="ok"),
    Timeline([("r\x1b[2J", 0, 5), (f"{BIDI}q", 1, 2)], milestones=[(f"m\x07{BIDI}", 2)], unit="\x1b[0m"),
])
def test_drawn_text_has_no_controls(chart):
    # Neither terminal controls nor bidi overrides and isolates (which would
    # reorder the bars and axes of the line they stand on) reach the output.
    for kw in (dict(), dict(force_terminal=True, color_system="truecolor")):
        out = printed(chart, 60, **kw)
        text = re.sub(r"\x1b\[[0-9;]*m", "", out).replace("\n", "") if kw else out.replace("\n", "")
        assert not any(ord(c) < 32 or 0x7F <= ord(c) < 0xA0 or c in BIDI for c in text), repr(out)


def test_charts_print_the_same_twice_and_copy_their_parts():
    s = Series("s", [1, 5, 2])
    chart = LineChart([s])
    assert printed(chart) == printed(chart)
    g = Gauge("g", 5)
    bullet = BulletChart([g])
    assert printed(bullet) == printed(bullet)
    span = TimelineSpan("r", 0, 1)
    assert Timeline([span, span]).rows == ["r"]
