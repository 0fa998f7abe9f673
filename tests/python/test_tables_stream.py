"""StreamingTable: keys, upserts, windows, capacity, the render cache and its
counters, and printing from several threads."""
import inspect
import io
import threading

import pytest

from pyvorn._native import Console, DataColumn, SortKey, StreamingTable, TableData, Text
from pyvorn.box import ASCII

from inspect_helpers import AsciiFile, golden, unraisable_reports


def console(width=40, **kw):
    return Console(file=io.StringIO(), width=width, color_system=None, **kw)


def render(obj, width=40, **kw):
    c = console(width, **kw)
    c.print(obj)
    return c.file.getvalue()


def stats(t):
    s = t.stats()
    return (s["frames"], s["rows_prepared"], s["rows_rendered"], s["relayouts"])




def test_surface():
    assert StreamingTable.__module__ == "pyvorn.ext.table"
    assert str(inspect.signature(StreamingTable)) == (
        "(columns, *, window=None, capacity=None, sort=None, title=None, caption=None, box=Ellipsis, "
        "show_edge=None, expand=None, border_style=None)"
    )
    assert StreamingTable.upsert.__doc__.endswith("`True` if a new row was inserted.")
    t = StreamingTable(["a"])
    assert len(t) == 0 and not t and t.evicted == 0
    assert t.stats() == {"frames": 0, "rows_prepared": 0, "rows_rendered": 0, "relayouts": 0}
    with pytest.raises(AttributeError):
        t.window


# ---- keys and rows


def test_upsert_results_and_values():
    t = StreamingTable(["a", "b"])
    assert t.upsert("k", [1, 2]) is True
    assert t.upsert("k", [1, 2]) is False
    assert t.upsert("k", [3, 4]) is False
    assert t.get("k") == [3, 4] and t["k"] == [3, 4]
    t.upsert("w", [1, 2, 3])
    assert t.get("w") == [1, 2]
    t.upsert("w", [1])
    assert t.get("w") == [1, None]
    assert t.get("nope") is None
    with pytest.raises(KeyError) as e:
        t["nope"]
    assert e.value.args == ("nope",)


def test_equal_keys_are_one_key():
    t = StreamingTable(["a"])
    t.upsert(1, ["x"])
    assert t.upsert(True, ["y"]) is False
    assert t.upsert(1.0, ["z"]) is False
    assert len(t) == 1 and t.rows() == [(1, ["z"])]
    assert type(t.rows()[0][0]) is int


@pytest.mark.parametrize("op", ["upsert", "get", "getitem", "contains"])
def test_unhashable_keys(op):
    t = StreamingTable(["a"])
    with pytest.raises(TypeError):
        {"upsert": lambda: t.upsert([1], [1]), "get": lambda: t.get([1]),
         "getitem": lambda: t[[1]], "contains": lambda: [1] in t}[op]()


def test_capacity_evicts_by_first_insertion():
    t = StreamingTable(["v"], capacity=2)
    for k in "abc":
        t.upsert(k, [k])
    assert [k for k, _ in t.rows()] == ["b", "c"] and t.evicted == 1
    assert "a" not in t and t.get("a") is None
    t.upsert("b", ["changed"])
    t.upsert("d", ["d"])
    assert [k for k, _ in t.rows()] == ["c", "d"] and t.evicted == 2
    assert t.upsert("a", ["again"]) is True
    assert [k for k, _ in t.rows()] == ["d", "a"]


def test_capacity_zero():
    t = StreamingTable(["v"], capacity=0)
    assert all(t.upsert(i, [i]) for i in range(3))
    assert len(t) == 0 and t.evicted == 3 and 0 not in t


def test_evicted_keys_are_forgotten_and_release_their_objects():
    import gc
    import weakref

    class Key:
        def __hash__(self):
            return 1

    t = StreamingTable(["v"], capacity=1)
    k = Key()
    ref = weakref.ref(k)
    t.upsert(k, [1])
    t.upsert("other", [2])
    del k
    gc.collect()
    assert ref() is None


def test_failing_key_deletion_keeps_the_applied_change():
    class Key:
        armed = False

        def __hash__(self):
            if Key.armed:
                raise ValueError("no hash")
            return 7

    t = StreamingTable(["v"], capacity=1)
    t.upsert(Key(), [1])
    Key.armed = True
    with unraisable_reports() as unraisable:
        assert t.upsert("next", [2]) is True
    assert t.rows() == [("next", [2])]
    assert len(unraisable) == 1 and isinstance(unraisable[0].exc_value, ValueError)


def test_update_cell():
    class Bad:
        def __str__(self):
            raise ZeroDivisionError

    t = StreamingTable(["a", "b"])
    assert t.update_cell("missing", 0, Bad()) is False
    t.upsert("k", [1, 2])
    assert t.update_cell("k", 2, 5) is False
    with pytest.raises(ZeroDivisionError):
        t.update_cell("k", 0, Bad())
    assert t.get("k") == [1, 2]
    with pytest.raises(OverflowError):
        t.update_cell("k", -1, 5)
    render(t)
    assert t.update_cell("k", 0, 1) is True
    render(t)
    assert stats(t)[1] == 1  # an unchanged cell keeps the cached row
    assert t.update_cell("k", 0, 9) is True and t.get("k") == [9, 2]


def test_value_sameness():
    t = StreamingTable(["f"])
    nan = float("nan")
    t.upsert("k", [nan])
    render(t)
    t.upsert("k", [nan])
    render(t)
    assert stats(t)[1] == 1
    t.upsert("z", [0.0])
    render(t)
    t.upsert("z", [-0.0])
    render(t)
    assert stats(t)[1] == 3
    styled = StreamingTable(["t"])
    styled.upsert("k", [Text("x")])
    render(styled)
    styled.upsert("k", [Text("x")])
    render(styled)
    styled.update_cell("k", 0, Text("x"))
    render(styled)
    assert stats(styled)[1] == 3


def test_remove_and_clear():
    t = StreamingTable(["a"])
    t.upsert("k", [1])
    t.upsert("j", [2])
    assert t.remove("k") == [1]
    assert t.remove("k") is None
    render(t)
    before = t.stats()
    t.upsert("k", [3])
    assert [k for k, _ in t.rows()] == ["j", "k"]
    t.clear()
    assert len(t) == 0 and t.rows() == [] and t.stats() == before


def test_remove_that_fails_loses_nothing():
    class Key:
        armed = False

        def __hash__(self):
            if Key.armed:
                raise ValueError("no hash")
            return 3

    t = StreamingTable(["a"])
    k = Key()
    t.upsert(k, [Text("x")])
    Key.armed = True
    with pytest.raises(ValueError):
        t.remove(k)
    Key.armed = False
    assert t.get(k)[0].plain == "x" and len(t) == 1
    assert t.remove(k)[0].plain == "x" and len(t) == 0


# ---- windows


@pytest.mark.parametrize(
    "window, error, message",
    [
        ("head", ValueError, 'invalid window "head"'),
        ("All", ValueError, 'invalid window "All"'),
        (("top", 3), ValueError, 'invalid window "top"; expected "all", ("head", n) or ("tail", n)'),
        (("HEAD", 3), ValueError, 'invalid window "HEAD"; expected "all", ("head", n) or ("tail", n)'),
        (["head", 3], TypeError, None),
        (("tail", -1), OverflowError, None),
        (("tail", 1, 2), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ((3, 3), TypeError, None),
    ],
)
def test_window_errors(window, error, message):
    with pytest.raises(error) as e:
        StreamingTable(["a"], window=window)
    if message:
        assert str(e.value) == message
    t = StreamingTable(["a"], window=("head", 1))
    with pytest.raises(error):
        t.window = window


def test_window_setter_keeps_old_on_error():
    t = StreamingTable(["a"], window=("head", 1))
    for i in range(3):
        t.upsert(i, [i])
    with pytest.raises(ValueError):
        t.window = "nope"
    assert "2 more rows" in render(t)
    t.window = "all"
    assert "more" not in render(t)
    t.window = None
    t.window = ("tail", 1)
    assert "2 earlier rows" in render(t)


def test_to_data_takes_every_row_in_display_order():
    t = StreamingTable(["n"], window=("tail", 2), sort=SortKey(0, descending=True), title="T", box=ASCII)
    for i, v in enumerate([3, 1, 5, 2, 4]):
        t.upsert(i, [v])
    d = t.to_data()
    assert isinstance(d, TableData)
    assert d.rows == [[5], [4], [3], [2], [1]]
    assert d.order() == [0, 1, 2, 3, 4]
    out = render(d)
    assert out.splitlines()[0].strip() == "T" and "+" in out and "▼" in out.splitlines()[2]


def test_sort_by():
    t = StreamingTable(["n"])
    for i, v in enumerate([2, 1]):
        t.upsert(i, [v])
    assert t.sort_by(0) is None
    with pytest.raises(TypeError):
        t.sort_by("x")
    assert [line.strip("│ ") for line in render(t).splitlines()[3:5]] == ["1", "2"]


# ---- rendering and counters


def golden_table():
    t = StreamingTable([DataColumn("key"), DataColumn("value", justify="right")], box=ASCII, title="Jobs",
                       caption="live")
    t.upsert("a", ["alpha", 1])
    t.upsert("b", ["beta", 22])
    t.upsert("c", ["gamma", 333])
    return t


def test_first_print_golden_and_counters():
    t = golden_table()
    out = render(t, width=20)
    golden("streaming_table", out)
    assert stats(t) == (1, 3, 3, 1)
    assert render(t, width=20) == out
    assert stats(t) == (2, 3, 3, 1)


def test_counters_through_the_edge_cases():
    t = golden_table()
    render(t)
    assert stats(t) == (1, 3, 3, 1)
    t.upsert("b", ["bet", 2])  # within the natural widths
    render(t)
    assert stats(t) == (2, 4, 4, 1)
    t.upsert("a", ["a much wider value", 1])  # widens a column
    render(t)
    assert stats(t) == (3, 5, 7, 2)
    render(t, width=60)  # another width
    assert stats(t) == (4, 5, 10, 3)
    t.invalidate()
    render(t, width=60)
    assert stats(t) == (5, 8, 13, 4)
    t.reset_stats()
    assert stats(t) == (0, 0, 0, 0)
    render(t, width=60)
    assert stats(t) == (1, 0, 0, 0)


def test_rendering_matches_the_whole_table():
    # Row-by-row drawing gives what the typed table draws in one piece.
    t = golden_table()
    t.upsert("b", ["b", 4444])
    assert render(t, width=30) == render(t.to_data(), width=30)


def test_windows_and_indicators():
    t = StreamingTable(["n"], window=("tail", 2), capacity=4, box=ASCII)
    for i in range(6):
        t.upsert(i, [i])
    out = render(t).splitlines()
    assert out[0] == "… 4 earlier rows"
    assert [line.strip("| ") for line in out[4:6]] == ["4", "5"]
    head = StreamingTable(["n"], window=("head", 0))
    for i in range(3):
        head.upsert(i, [i])
    lines = render(head).splitlines()
    assert lines == ["┏━━━┓", "┃ n ┃", "┡━━━┩", "└───┘", "… 3 more rows"]
    one = StreamingTable(["n"], window=("head", 1))
    one.upsert(0, [0])
    one.upsert(1, [1])
    assert render(one).splitlines()[-1] == "… 1 more row"


def test_ascii_console_indicator():
    t = StreamingTable(["n"], window=("tail", 1))
    t.upsert(0, [0])
    t.upsert(1, [1])
    c = Console(file=AsciiFile(), width=30, color_system=None)
    c.print(t)
    assert c.file.getvalue().splitlines()[0] == "... 1 earlier row"


def test_no_columns_and_no_box():
    empty = StreamingTable([])
    empty.upsert(1, [1, 2])
    assert render(empty) == render(TableData([]))
    plain = StreamingTable(["a", "b"], box=None, caption="cap")
    plain.upsert(0, ["x", "y"])
    assert render(plain) == render(plain.to_data()) == " a  b \n x  y \n cap  \n"


def test_measure_is_the_whole_width():
    c = console(33)
    assert tuple(c.measure(StreamingTable(["a"]))) == (33, 33)


# ---- calls back into the table, and threads


def test_formatter_calling_back_gets_runtime_error():
    calls = []

    def fmt(v):
        calls.append(v)
        return str(len(table))

    table = StreamingTable([DataColumn("n", format=fmt)])
    table.upsert("k", [1])
    with unraisable_reports() as unraisable:
        out = render(table)
    assert "1" in out and calls == [1]
    assert len(unraisable) == 1
    assert isinstance(unraisable[0].exc_value, RuntimeError)
    assert "being printed by this thread" in str(unraisable[0].exc_value)


def test_formatter_printing_the_same_table():
    inner = []

    def fmt(v):
        inner.append(render(table))
        return str(v)

    table = StreamingTable([DataColumn("n", format=fmt)])
    table.upsert("k", [1])
    with unraisable_reports() as unraisable:
        render(table)
    assert len(unraisable) == 1 and isinstance(unraisable[0].exc_value, RuntimeError)


def test_two_threads_print_and_upsert_with_a_python_formatter():
    table = StreamingTable([DataColumn("n", format=lambda v: f"[b]{v}[/b]"), "w"], capacity=50)
    errors = []

    def work(offset):
        try:
            c = console(40)
            for i in range(300):
                table.upsert((offset, i % 70), [i, "x" * (i % 7)])
                if i % 5 == 0:
                    c.print(table)
                    table.get((offset, i % 70))
                    len(table)
        except BaseException as e:  # noqa: BLE001
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(2)]
    for th in threads:
        th.start()
    for th in threads:
        th.join(timeout=60)
    assert not any(th.is_alive() for th in threads)
    assert errors == []
    assert len(table) == 50 and table.stats()["frames"] == 120


def test_gc_traverses_keys():
    import gc

    class Key:
        pass

    t = StreamingTable(["a"])
    k = Key()
    k.table = t
    t.upsert(k, [1])
    assert k in gc.get_referents(t) or any(r is k for r in gc.get_referents(t))


def test_controls_in_the_data_are_drawn_visibly():
    # Rows arriving from a log or a socket may hold escape sequences: the
    # printed table shows them instead of sending them to the terminal.
    import re

    evil = "a\x1b]0;owned\x07b\x1b[2Jc\x9b31m\x00d\u202eRTL"
    t = StreamingTable([evil, DataColumn("n", format=lambda v: f"[bold]{evil}[/]")], title=evil,
                       window=("tail", 1))
    t.upsert(evil, [evil, 1])
    t.upsert("k", [Text(evil, style="bold"), 2])
    c = Console(file=io.StringIO(), width=200, force_terminal=True, color_system="truecolor")
    c.print(t)
    out = re.sub(r"\x1b\[[0-9;]*m", "", c.file.getvalue())
    assert [ch for ch in out if (ord(ch) < 32 and ch != "\n") or 0x7F <= ord(ch) <= 0x9F or ch == "\u202e"] == []
    assert "a\u241b]0;owned" in out and "\u241b[2Jc" in out
    assert t.get(evil) == [evil, 1]
