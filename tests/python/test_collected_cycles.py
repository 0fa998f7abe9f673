"""Cycles through the bridges that hold a user's objects: a program's object
that keeps a Syntax, Markdown, table or view made with one of its own methods
(a bound method refers back to it) must be collected once the program drops
it, and kept, working, while the program still holds it."""
import gc
import io
import weakref

import pytest

from pyvorn._native import (
    Aggregate,
    Console,
    DataColumn,
    GroupBy,
    Markdown,
    PathView,
    StreamingTable,
    Syntax,
    TableData,
    TableGroup,
)


class Owner:
    """A program's object whose methods are handed to the library."""

    calls = 0

    # a code highlighter
    def highlight(self, code, language, theme):
        Owner.calls += 1
        return [[] for _ in code.splitlines()]

    def default_theme(self):
        return "monokai"

    def themes(self):
        return ["monokai"]

    # a fence renderer
    def render_fence(self, language, code, console, options):
        Owner.calls += 1
        return None

    # a column formatter, an aggregate and a path probe
    def format(self, value):
        Owner.calls += 1
        return f"<{value}>"

    def total(self, values):
        Owner.calls += 1
        return len(values)

    def probe(self, entry):
        Owner.calls += 1
        return "ok"


def owned(o):
    return {
        "syntax highlighter": lambda: Syntax("x = 1\n", "python", highlighter=o),
        "markdown highlighter": lambda: Markdown("```python\nx = 1\n```\n", highlighter=o),
        "markdown fence": lambda: Markdown("```dot\na\n```\n", fences=[o]),
        "column format": lambda: DataColumn("h", format=o.format),
        "table format": lambda: TableData([DataColumn("h", format=o.format)], [[1]]),
        "table totals": lambda: TableData(["h"], [[1]], totals=[Aggregate.custom(0, o.total)]),
        "table group": lambda: TableData(["h"], [[1]], group_by=GroupBy(0, aggregates=[Aggregate.custom(0, o.total)])),
        "aggregate": lambda: Aggregate.custom(0, o.total),
        "group by": lambda: GroupBy(0, aggregates=[Aggregate.custom(0, o.total)]),
        "table transform": lambda: TableGroup(GroupBy(0, aggregates=[Aggregate.custom(0, o.total)])),
        "streaming format": lambda: streaming(DataColumn("h", format=o.format)),
        "path probe": lambda: PathView("PATH", "/a:/b", probe=o.probe),
    }


def streaming(column):
    t = StreamingTable([column])
    t.upsert("k", [1])
    return t


CASES = sorted(owned(Owner()))
# Not renderable by themselves: drawn inside a table.
PARTS = ("column format", "aggregate", "group by", "table transform")


def drawn(renderable):
    out = io.StringIO()
    Console(file=out, width=40, color_system=None).print(renderable)
    return out.getvalue()


@pytest.mark.parametrize("case", CASES)
def test_an_object_holding_what_was_made_from_its_methods_is_collected(case):
    o = Owner()
    o.held = owned(o)[case]()
    if case not in PARTS:
        drawn(o.held)  # a drawing leaves nothing shared behind
    gone = weakref.ref(o)
    del o
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("case", [c for c in CASES if c not in PARTS])
def test_a_cycle_still_held_keeps_its_callbacks_working(case):
    o = Owner()
    o.held = owned(o)[case]()
    held = o.held
    gone = weakref.ref(o)
    del o
    gc.collect()
    gc.collect()
    assert gone() is not None  # reachable through `held`
    before = Owner.calls
    drawn(held)
    assert Owner.calls > before
    del held
    gc.collect()
    assert gone() is None


def test_a_callback_shared_between_holders_is_kept_until_both_go():
    o = Owner()
    column = DataColumn("h", format=o.format)
    o.table = TableData([column], [[7]])
    gone = weakref.ref(o)
    del o
    gc.collect()
    assert gone() is not None  # the column still holds the formatter
    assert "<7>" in drawn(gone().table)
    del column
    gc.collect()
    assert gone() is None
