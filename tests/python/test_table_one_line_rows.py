"""Table rows whose cells each make one line: the segments of the row.

A grid row of a progress display is such a row (a styled text, a bar, a
percentage). Its cells are drawn straight into the row's line; these cases
pin the segments that a cell of each kind gives there: the text in its span's
style, the fill after it in the text's style or the cell's, a bar padded or
cut to its column, and rows where one cell makes two lines.
"""
import pytest

import pyvorn._native as native
from pyvorn import progress_bar as PB

PINK = "rgb(249,38,114)"


def grid(*columns, padding=(0, 1)):
    table = native.Table(show_header=False, box=None, show_edge=False, padding=padding)
    for options in columns:
        table.add_column(**options)
    return table


def styled(plain, span, start=0, end=None, **text_options):
    text = native.Text(plain, **text_options)
    text.stylize(span, start, len(plain) if end is None else end)
    return text


def segments(table, width=30):
    console = native.Console(width=width, color_system="truecolor", force_terminal=True)
    return [(s.text, None if s.style is None else str(s.style)) for s in console.render(table)]


def bar(**options):
    return PB.ProgressBar(total=10, completed=5, **options)


def row(*cells, columns, style=None, padding=(0, 1)):
    table = grid(*columns, padding=padding)
    table.add_row(*cells, style=style)
    return table


def boxed():
    table = native.Table("name", "bar")
    table.add_row(styled("ab", "red"), bar(width=3))
    return table


CASES = [
    (
        "a span over all of the text, a bar narrower than its column",
        lambda: row(styled("ab", "bold"), bar(width=4), columns=[{}, {"width": 6}]),
        [(" ", "none"), ("ab", "bold"), (" ", "none"), (" ", "none"), ("━━", PINK), ("╺", "grey23"),
         ("━", "grey23"), ("  ", "none"), (" ", "none"), ("\n", None)],
    ),
    (
        "a text that fills its column, a bar cut to its column",
        lambda: row(styled("abcd", "red"), bar(width=8), columns=[{"width": 4}, {"width": 3}]),
        [(" ", "none"), ("abcd", "red"), (" ", "none"), (" ", "none"), ("━", PINK), ("╸", PINK),
         ("━", "grey23"), (" ", "none"), ("\n", None)],
    ),
    (
        "the fill of a left-justified text takes the text's own style",
        lambda: row(styled("ab", "red", style="on blue"), columns=[{"width": 5}]),
        [(" ", "none"), ("ab", "red on blue"), ("   ", "on blue"), (" ", "none"), ("\n", None)],
    ),
    (
        "the default justification leaves the fill to the cell",
        lambda: row(styled("ab", "red", style="on blue", justify="default"), columns=[{"width": 5}]),
        [(" ", "none"), ("ab", "red on blue"), ("   ", "none"), (" ", "none"), ("\n", None)],
    ),
    (
        "a span over part of the text",
        lambda: row(styled("abc", "red", 0, 2), columns=[{"width": 5}]),
        [(" ", "none"), ("ab", "red"), ("c  ", "none"), (" ", "none"), ("\n", None)],
    ),
    (
        "right-justified, trailing space dropped",
        lambda: row(styled("ab ", "red"), columns=[{"width": 6, "justify": "right"}]),
        [(" ", "none"), ("    ", "none"), ("ab", "red"), (" ", "none"), ("\n", None)],
    ),
    (
        "a wrapped text beside a bar",
        lambda: row(styled("ab cd", "red"), bar(), columns=[{"width": 3}, {"width": 3}]),
        [(" ", "none"), ("ab ", "red"), (" ", "none"), (" ", "none"), ("━", PINK), ("╸", PINK),
         ("━", "grey23"), (" ", "none"), ("\n", None), (" ", "none"), ("cd", "red"), (" ", "none"),
         (" ", "none"), ("     ", "none"), ("\n", None)],
    ),
    (
        "a boxed table with a header",
        boxed,
        [("┏━━━━━━┳━━━━━┓", "none"), ("\n", None), ("┃", "none"), (" ", "bold"), ("name", "bold"), (" ", "bold"),
         ("┃", "none"), (" ", "bold"), ("bar", "bold"), (" ", "bold"), ("┃", "none"), ("\n", None),
         ("┡━━━━━━╇━━━━━┩", "none"), ("\n", None), ("│", "none"), (" ", "none"), ("ab", "red"), ("  ", "none"),
         (" ", "none"), ("│", "none"), (" ", "none"), ("━", PINK), ("╸", PINK), ("━", "grey23"), (" ", "none"),
         ("│", "none"), ("\n", None), ("└──────┴─────┘", "none"), ("\n", None)],
    ),
    (
        "vertical padding",
        lambda: row(styled("ab", "red"), columns=[{"width": 6}], padding=(1, 1)),
        [("        ", "none"), ("\n", None), (" ", "none"), ("ab", "red"), ("    ", "none"), (" ", "none"),
         ("\n", None), ("        ", "none"), ("\n", None)],
    ),
    (
        "a row style under the column's",
        lambda: row(styled("ab", "red"), columns=[{"width": 6, "style": "italic"}], style="on green"),
        [(" ", "italic on green"), ("ab", "italic red on green"), ("    ", "italic on green"),
         (" ", "italic on green"), ("\n", None)],
    ),
    (
        "a wide character",
        lambda: row(styled("a\u4e2d", "red"), columns=[{"width": 4}]),
        [(" ", "none"), ("a\u4e2d", "red"), (" ", "none"), (" ", "none"), ("\n", None)],
    ),
    (
        "overflow ignore is not justified",
        lambda: row(styled("ab", "red"), columns=[{"width": 4, "overflow": "ignore"}]),
        [(" ", "none"), ("ab", "red"), ("  ", "none"), (" ", "none"), ("\n", None)],
    ),
]


@pytest.mark.parametrize("make, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_one_line_cells_give_these_segments(make, expected):
    assert segments(make()) == expected
