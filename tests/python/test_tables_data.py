"""Typed tables: DataColumn, SortKey, Aggregate, GroupBy, TableData, the table
transforms TableSort and TableGroup, and TABLE_STYLES."""
import io
import inspect

import pytest

import pyvorn._native as native
from pyvorn._native import (
    TABLE_STYLES,
    Aggregate,
    Console,
    DataColumn,
    GroupBy,
    SortKey,
    TableData,
    TableGroup,
    TableSort,
    Text,
)
from pyvorn.box import ASCII
from pyvorn.ext import table as table_module

from inspect_helpers import AsciiFile, golden, unraisable_reports


def render(obj, width=40):
    c = Console(file=io.StringIO(), width=width, color_system=None)
    c.print(obj)
    return c.file.getvalue()




# ---- surface


@pytest.mark.parametrize(
    "cls, signature",
    [
        (DataColumn, "(header, *, justify='left', style=None, width=None, min_width=None, max_width=None, "
                     "ratio=None, no_wrap=False, overflow='ellipsis', format=None)"),
        (SortKey, "(column, *, descending=False, lexical=False)"),
        (Aggregate, "(kind, column)"),
        (GroupBy, "(column, *, aggregates=None, label=None)"),
        (TableData, "(columns, rows=None, *, sort=None, group_by=None, totals=None, totals_label='total', "
                    "title=None, caption=None, box=Ellipsis, show_edge=None, expand=None, border_style=None)"),
        (TableSort, "(keys)"),
        (TableGroup, "(group_by)"),
    ],
)
def test_classes_module_and_signature(cls, signature):
    assert cls.__module__ == "pyvorn.ext.table"
    assert str(inspect.signature(cls)) == signature
    assert cls.__doc__.startswith("`" + cls.__name__ + "(")


def test_module_reexports_and_styles():
    assert table_module.Sort is TableSort and table_module.Group is TableGroup
    assert TABLE_STYLES == [
        ("table.group", "bold"),
        ("table.aggregate", "italic"),
        ("table.sort_indicator", "cyan"),
        ("table.more", "dim"),
    ]
    names = list(native.__dict__)
    order = ["DataColumn", "SortKey", "Aggregate", "GroupBy", "TableData", "TableSort", "TableGroup",
             "StreamingTable", "TABLE_STYLES"]
    assert all(n in names for n in order)


# ---- cell values


@pytest.mark.parametrize(
    "given, back",
    [
        (None, None),
        (True, "True"),
        (False, "False"),
        (7, 7),
        (2**63, str(2**63)),
        (-(2**63), -(2**63)),
        (2.5, 2.5),
        ("x", "x"),
        (b"ab", "b'ab'"),
    ],
)
def test_value_conversion_round_trip(given, back):
    t = TableData(["a"], [[given]])
    got = t.rows[0][0]
    assert got == back and type(got) is type(back)


def test_rows_fit_columns_and_text_cells():
    t = TableData(["a", "b"], [[1], [1, 2, 3]])
    assert t.rows == [[1, None], [1, 2]]
    assert TableData("ab").headers == ["a", "b"]
    styled = Text("hi")
    styled.stylize("bold", 0, 1)
    t.push([styled])
    back = t.rows[2][0]
    assert isinstance(back, Text) and back.plain == "hi" and back is not styled
    assert len(back.spans) == 1
    assert len(t) == 3 and not TableData(["a"])


def test_value_errors_propagate():
    class Bad:
        def __str__(self):
            raise ZeroDivisionError("no")

    with pytest.raises(ZeroDivisionError):
        TableData(["a"], [[Bad()]])
    with pytest.raises(UnicodeEncodeError):
        TableData(["a"], [["\ud800"]])


def test_push_and_extend():
    t = TableData(["a"])
    with pytest.raises(TypeError):
        t.push(True)
    assert t.push([True]) is t
    assert t.rows == [["True"]]
    with pytest.raises(TypeError):
        t.extend([[1], 2, [3]])
    assert t.rows == [["True"], [1]]
    assert t.extend([]) is t


def test_extend_borrow_conflict():
    t = TableData(["a"])

    def rows():
        yield [1]
        t.push([2])

    with pytest.raises(RuntimeError, match="Already"):
        t.extend(rows())
    assert t.rows == [[1]]


# ---- sorting


@pytest.mark.parametrize("spec", [0, SortKey(0), [0], (SortKey(0),)])
def test_sort_specifications_agree(spec):
    t = TableData(["n"], [["file10"], ["file9"], [3]], sort=spec)
    assert t.order() == [2, 1, 0]


@pytest.mark.parametrize(
    "spec, error, text",
    [
        (-1, TypeError, "not iterable"),
        (1.5, TypeError, "not iterable"),
        ("a", TypeError, "SortKey"),
        ([0, "x"], TypeError, "SortKey"),
    ],
)
def test_bad_sort_specifications(spec, error, text):
    with pytest.raises(error, match=text):
        TableData(["n"], sort=spec)


def test_order_and_sort_by():
    t = TableData(["n"], [[1], [3], [2]])
    assert t.order() == [0, 1, 2]
    assert t.sort_by(SortKey(0, descending=True)) is t
    assert t.order() == [1, 2, 0]
    t.sort_by([])
    assert t.order() == [0, 1, 2]
    t.sort_by(0)
    with pytest.raises(TypeError):
        t.sort_by(["x"])
    assert t.order() == [0, 2, 1]  # a failure keeps the old keys
    ties = TableData(["k", "v"], [[1, "a"], [0, "b"], [1, "c"], [0, "d"]], sort=0)
    assert ties.order() == [1, 3, 0, 2]
    lexical = TableData(["n"], [["b10"], ["b9"]], sort=SortKey(0, lexical=True))
    assert lexical.order() == [0, 1]


def test_sort_key_properties():
    k = SortKey(2, descending=True)
    assert (k.column, k.descending, k.lexical) == (2, True, False)
    with pytest.raises(OverflowError):
        SortKey(-1)
    with pytest.raises(TypeError):
        SortKey(0, descending=1)


def test_columns_beyond_the_table_read_as_empty():
    # Sort keys and groupings on a column the table does not have.
    t = TableData(["a"], [[2], [1]], sort=5, group_by=GroupBy(9, aggregates=[Aggregate("count", 0)]))
    assert t.order() == [0, 1]
    out = render(t)
    assert "(empty)" in out and "subtotal" in out


# ---- aggregates


@pytest.mark.parametrize(
    "kind, values, result",
    [
        ("count", [1, None, "", "x"], 2),
        ("sum", [1, 2], 3),
        ("sum", [1, 2.5], 3.5),
        ("mean", [], None),
        ("sum", ["1", "2"], None),
        ("min", ["b", 3, None, "a"], 3),
        ("max", [1, 5, 2], 5),
        ("mean", [1, 2], 1.5),
    ],
)
def test_aggregate_compute(kind, values, result):
    got = Aggregate(kind, 0).compute(values)
    assert got == result and type(got) is type(result)


def test_aggregate_kind_is_exact():
    with pytest.raises(ValueError) as e:
        Aggregate("Sum", 0)
    assert str(e.value) == 'invalid aggregate "Sum"; expected count, sum, min, max or mean'
    with pytest.raises(OverflowError):
        Aggregate("sum", -1)
    assert Aggregate("max", 3).column == 3


def test_custom_aggregates():
    assert Aggregate.custom(0, len).compute([1, 2, 3]) == 3
    seen = []
    assert Aggregate.custom(0, lambda vs: seen.append(vs) or "done").compute([1, None, "x"]) == "done"
    assert seen == [[1, None, "x"]]
    bad = Aggregate.custom(0, 5)
    with unraisable_reports() as unraisable:
        assert bad.compute([1]) is None
    assert len(unraisable) == 1 and isinstance(unraisable[0].exc_value, TypeError)
    assert unraisable[0].object == 5


def test_group_by_properties():
    assert GroupBy(1).label == "subtotal" and GroupBy(1).column == 1
    assert GroupBy(0, label="").label == ""
    with pytest.raises(TypeError, match="Aggregate"):
        GroupBy(0, aggregates=[1])
    with pytest.raises(TypeError):
        TableData(["a"], group_by=1)
    with pytest.raises(TypeError, match="Aggregate"):
        TableData(["a"], totals=["x"])


# ---- formatters and cells


def test_formatter_results():
    bold = DataColumn("n", format=lambda v: f"[bold]{v}[/bold]")
    assert bold.header == "n"
    cell = bold.cell(5)
    assert cell.plain == "5" and [(s.start, s.end, str(s.style)) for s in cell.spans] == [(0, 1, "bold")]
    kept = Text("x")
    kept.stylize("red", 0, 1)
    assert DataColumn("n", format=lambda v: kept).cell(1).spans[0].style == "red"
    assert DataColumn("n", format=lambda v: v * 2).cell(21).plain == "42"
    assert DataColumn("n").cell(None).plain == ""


def test_failing_formatter_draws_the_value():
    def boom(v):
        raise ValueError("bad")

    col = DataColumn("n", format=boom)
    with unraisable_reports() as unraisable:
        assert col.cell(7).plain == "7"
        out = render(TableData([col], [[1], [2]]))
    assert "1" in out and "2" in out
    assert len(unraisable) == 3
    assert all(isinstance(u.exc_value, ValueError) and u.object is boom for u in unraisable)


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"justify": "middle"}, ValueError, 'invalid justify "middle"; expected left, center, right, full or default'),
        ({"overflow": "wrap"}, ValueError, 'invalid overflow "wrap"; expected fold, crop, ellipsis or ignore'),
        ({"style": 3}, TypeError, "style must be a str or a Style"),
        ({"width": -1}, OverflowError, None),
        ({"no_wrap": 1}, TypeError, None),
        ({"justify": 1}, TypeError, None),
    ],
)
def test_data_column_argument_errors(kwargs, error, text):
    with pytest.raises(error) as e:
        DataColumn("h", **kwargs)
    if text:
        assert str(e.value) == text


def test_data_column_check_order():
    # justify, then overflow, then style
    with pytest.raises(ValueError, match="justify"):
        DataColumn("h", justify="x", overflow="y", style="not a colour")
    with pytest.raises(ValueError, match="overflow"):
        DataColumn("h", overflow="y", style="not a colour")
    assert DataColumn("h", justify="default", style="bold").header == "h"


def test_table_check_order():
    # the border style is reported before columns, rows, sort, group_by, totals
    with pytest.raises(TypeError, match="style must be"):
        TableData(5, rows=5, sort="x", group_by=1, totals=1, border_style=1)
    with pytest.raises(TypeError, match="DataColumn"):
        TableData([1], rows=5)
    with pytest.raises(TypeError, match="box must be one of pyvorn.box's constants or None"):
        TableData(["a"], box=1)
    with pytest.raises(TypeError):
        TableData(["a"], title=1)


# ---- drawing


def test_table_drawing_golden():
    t = TableData(
        [DataColumn("team"), "name", DataColumn("score", justify="right")],
        [["red", "ann", 3], ["blue", "bob", 5], ["red", "cy", 4], [None, "dee", 1]],
        sort=SortKey(2, descending=True),
        group_by=GroupBy(0, aggregates=[Aggregate("sum", 2)], label="sub"),
        totals=[Aggregate("count", 1), Aggregate("max", 2)],
        title="Scores",
        box=ASCII,
    )
    golden("typed_table", render(t))


def test_box_and_totals_label():
    assert render(TableData(["a"], [[1]], box=None)) == " a \n 1 \n"
    assert "┏" in render(TableData(["a"], [[1]]))
    assert "total" not in render(TableData(["a"], [[1]], totals_label="total"))
    assert "total" not in render(TableData(["a"], [[1]], totals=[]))


# ---- transforms


def test_table_sort_transform():
    t = TableData(["a", "b"], [[1, 3], [2, 1], [3, 2]])
    out = TableSort(1)(t)
    assert isinstance(out, TableData) and out.order() == [1, 2, 0]
    assert TableSort([SortKey(0, descending=True)]).apply(t).order() == [2, 1, 0]
    assert t.order() == [0, 1, 2]
    with pytest.raises(TypeError, match="TableData"):
        TableSort(0).apply("x")


def test_table_group_transform():
    t = TableData(["k"], [["a"], ["b"], ["a"]])
    out = TableGroup(GroupBy(0))(t)
    assert render(out).count("a") == 3
    assert "a" * 1 in render(t)
    with pytest.raises(TypeError, match="TableData"):
        TableGroup(GroupBy(0)).apply("text")
    with pytest.raises(TypeError):
        TableGroup(0)


# ---- untrusted text


EVIL = "a\x1b]0;owned\x07b\x1b[2Jc\x9b31m\x00d\u202eRTL"


def terminal_output(obj):
    c = Console(file=io.StringIO(), width=200, force_terminal=True, color_system="truecolor")
    c.print(obj)
    out = c.file.getvalue()
    # What is left once the console's own colour sequences are taken out.
    import re

    return re.sub(r"\x1b\[[0-9;]*m", "", out)


def acted_on(text):
    return [hex(ord(ch)) for ch in text if (ord(ch) < 32 and ch != "\n") or 0x7F <= ord(ch) <= 0x9F or ch == "\u202e"]


def test_controls_in_cells_headers_and_labels_are_drawn_visibly():
    # A CSV cell or header line holding escape sequences must not clear the
    # screen or retitle the terminal when the table is printed.
    columns = [DataColumn(EVIL), "Region " + EVIL, DataColumn("f", format=lambda v: f"[bold]{EVIL}[/]")]
    rows = [[EVIL, EVIL, 1], [Text(EVIL, style="bold"), "x", 2]]
    table = TableData(
        columns,
        rows,
        sort=0,
        title=EVIL,
        caption=EVIL,
        group_by=GroupBy(1, aggregates=[Aggregate("min", 0)], label=EVIL),
        totals=[Aggregate("max", 1)],
        totals_label=EVIL,
    )
    out = terminal_output(table)
    assert acted_on(out) == []
    assert "a\u241b]0;owned" in out and "\u241b[2Jc" in out
    assert table.rows[0][0] == EVIL  # the data keeps what was given
    cell = columns[2].cell(1)
    assert acted_on(cell.plain) == [] and "\u241b[2J" in cell.plain


# ---- printing a long table


class PassThrough:
    """A render hook that changes nothing: a print under it renders its items
    to segments in one piece."""

    def process_renderables(self, renderables):
        return renderables


STREAMED_TABLES = {
    # name: (builder, drawn line by line into the text)
    "plain": (lambda: TableData(["a", DataColumn("b", justify="right")], [["x", 1], ["y\nz", 22.5]]), True),
    "sorted, grouped, totals": (
        lambda: TableData(["a", "b"], [["x", 1], ["y", 2], ["x", 3]], sort=SortKey(1, descending=True),
                          group_by=GroupBy(0, aggregates=[Aggregate("sum", 1)]), totals=[Aggregate("mean", 1)],
                          title="t", caption="c", box=ASCII),
        True,
    ),
    "styled cells": (lambda: TableData(["a"], [[Text("s", style="bold red")], ["\x1b[2J"]], border_style="blue"),
                     True),
    "formatter": (lambda: TableData([DataColumn("a", format=lambda v: f"<{v}>")], [[1]]), False),
    "custom totals": (lambda: TableData(["a"], [[1]], totals=[Aggregate.custom(0, len)]), False),
    "custom subtotals": (lambda: TableData(["a"], [[1]], group_by=GroupBy(0, aggregates=[Aggregate.custom(0, len)])),
                         False),
}


@pytest.mark.parametrize(
    "console_kw, print_kw",
    [
        ({}, {}),
        ({"color_system": "truecolor", "force_terminal": True}, {"justify": "center"}),
        ({"width": 12}, {"crop": False}),
        ({"record": True, "color_system": "truecolor", "force_terminal": True}, {}),
    ],
)
def test_lone_typed_table_is_drawn_line_by_line_as_the_full_print_draws_it(console_kw, print_kw):
    # A typed table that runs no Python while it draws goes into the text a
    # line at a time, as a plain table does, instead of being held whole
    # (200000 package rows peaked at 1.7 GB, 0.66 GB now).
    console_kw = {"width": 40, "color_system": None, **console_kw}
    fast, general = Console(file=io.StringIO(), **console_kw), Console(file=io.StringIO(), **console_kw)
    general.push_render_hook(PassThrough())
    for name, (build, streams) in STREAMED_TABLES.items():
        before = native._streamed_tables()
        fast.print(build(), **print_kw)
        taken = native._streamed_tables() - before
        general.print(build(), **print_kw)
        assert native._streamed_tables() - before == taken, "a hook takes the full print"
        assert taken == (streams and not console_kw.get("record")), name
        assert fast.file.getvalue() == general.file.getvalue(), name
    if console_kw.get("record"):
        assert fast.export_text(styles=True) == general.export_text(styles=True)
