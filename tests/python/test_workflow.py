"""The workflow group: registration, states and markers, ManualClock,
CancelToken, SummaryItem and CompletionSummary."""
import datetime
import gc
import importlib
import io
import os
import pathlib
import threading

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.cancel import CancelToken
from pyvorn.ext.workflow import (
    WORKFLOW_STATES,
    WORKFLOW_STYLES,
    CommandRecord,
    CompletionSummary,
    ManualClock,
    SummaryItem,
    state_label,
    state_marker,
)

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "wfpy"

STATE_ORDER = ["failed", "cancelled", "warning", "running", "pending", "succeeded", "skipped"]
INVALID_STATE = "; expected failed, cancelled, warning, running, pending, succeeded, skipped"


def printed(obj, width=60, **kw):
    console = Console(file=io.StringIO(), width=width, color_system=None, **kw)
    console.print(obj)
    return console.file.getvalue()


def golden(name, text):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


def test_registration_order_and_modules():
    names = native.__all__
    start = names.index("state_marker")
    assert names[start : start + 13] == [
        "state_marker", "state_label", "CancelToken", "ManualClock", "TaskTree", "TaskTreeView",
        "SummaryItem", "CompletionSummary", "CommandRecord", "CommandView", "run_command",
        "WORKFLOW_STATES", "WORKFLOW_STYLES",
    ]
    # After the diff group, before the command-line documentation group.
    assert names.index("DIFF_STYLES") < start < names.index("WORKFLOW_STYLES") < names.index("HELP_STYLES")
    assert CancelToken.__module__ == "pyvorn.ext.cancel"
    for name in names[start + 3 : start + 10]:
        assert getattr(native, name).__module__ == "pyvorn.ext.workflow", name
    # Every name is re-exported by the module its __module__ names.
    for name in names[start : start + 13]:
        obj = getattr(native, name)
        home = importlib.import_module(obj.__module__ if isinstance(obj, type) else "pyvorn.ext.workflow")
        assert getattr(home, name) is obj and name in home.__all__, name
    assert state_marker.__text_signature__ == '(state, symbols="unicode")'
    assert state_label.__text_signature__ == "(state, count)"
    for cls in (native.CommandView, native.TaskTreeView):
        with pytest.raises(TypeError):
            cls()


def test_constants():
    assert WORKFLOW_STATES == STATE_ORDER
    assert len(WORKFLOW_STYLES) == 23
    assert WORKFLOW_STYLES[0] == ("workflow.prompt", "dim")
    assert ("workflow.stderr", "yellow") in WORKFLOW_STYLES
    assert WORKFLOW_STYLES[-1] == ("workflow.summary.next", "bold")
    assert [n for n, _ in WORKFLOW_STYLES if n.startswith("workflow.status.")] == [
        "workflow.status.pending", "workflow.status.running", "workflow.status.ok", "workflow.status.warning",
        "workflow.status.error", "workflow.status.skipped", "workflow.status.cancelled",
    ]


@pytest.mark.parametrize(
    "state, count, label",
    [("warning", 0, "0 warnings"), ("warning", 1, "1 warning"), ("failed", 2, "2 failed"),
     ("Cancelled", 3, "3 cancelled"), ("SUCCEEDED", 1, "1 succeeded"), ("skipped", 0, "0 skipped")],
)
def test_state_label(state, count, label):
    assert state_label(state, count) == label


@pytest.mark.parametrize(
    "args, marker",
    [
        (("SUCCEEDED",), "✔ ok"), (("failed", "words"), "error:"), (("running", "ASCII"), "[RUN]"),
        (("running",), "▶ running"), (("warning",), "⚠ warning"), (("cancelled", "ascii"), "[CANCEL]"),
        (("pending",), "… pending"), (("skipped",), "↷ skipped"), (("failed",), "✖ error"),
        (("succeeded", "Words"), "ok:"), (("pending", "ascii"), "[PENDING]"),
    ],
)
def test_state_marker(args, marker):
    assert state_marker(*args) == marker


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: state_label("ok", 1), ValueError, 'invalid state "ok"' + INVALID_STATE),
        (lambda: state_marker("running", "emoji"), ValueError,
         'invalid symbols "emoji"; expected unicode, ascii, words'),
        # The state is read first.
        (lambda: state_marker("nope", "emoji"), ValueError, 'invalid state "nope"' + INVALID_STATE),
        (lambda: state_marker('a"\n', "unicode"), ValueError, 'invalid state "a\\"\\n"' + INVALID_STATE),
        (lambda: state_label("failed", -1), OverflowError, None),
        (lambda: state_label(1, 1), TypeError, None),
        (lambda: state_label("failed", "1"), TypeError, None),
    ],
)
def test_state_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


def test_manual_clock():
    clock = ManualClock(1.5)
    assert clock.now() == 1.5
    clock.advance(0.25)
    assert clock.now() == 1.75
    clock.set(0)
    assert clock.now() == 0.0
    assert ManualClock().now() == 0.0
    clock.advance(datetime.timedelta(seconds=2, milliseconds=5))
    assert clock.now() == pytest.approx(2.005)
    assert ManualClock.__text_signature__ == "(start=None)"


def test_manual_clock_saturates():
    clock = ManualClock()
    clock.set(10 ** 12)  # beyond 2**64-1 ns: the largest count
    top = clock.now()
    assert top == pytest.approx((2 ** 64 - 1) / 1e9)
    clock.advance(10)
    assert clock.now() == top
    clock.set(100)
    clock.advance(2 ** 63 / 1e9 * 2)
    assert clock.now() == top


@pytest.mark.parametrize("bad", [-1, float("nan"), float("inf"), "1", None])
def test_manual_clock_bad_durations(bad):
    clock = ManualClock(3)
    for call in (clock.set, clock.advance):
        with pytest.raises((ValueError, TypeError)):
            call(bad)
    assert clock.now() == 3.0
    if bad is not None:
        with pytest.raises((ValueError, TypeError)):
            ManualClock(bad)
    with pytest.raises(ValueError, match="a duration must be a finite number of seconds, at least 0, got -1"):
        ManualClock(-1)


def test_manual_clock_from_threads():
    clock = ManualClock()

    def work():
        for _ in range(1000):
            clock.advance(0.001)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert clock.now() == pytest.approx(4.0)


def test_cancel_token():
    token = CancelToken()
    assert not token and token.is_cancelled is False
    assert repr(token) == "<CancelToken cancelled=false>"
    child = token.child()
    grandchild = child.child()
    sibling = token.child()
    child.cancel()
    assert child and grandchild and not token and not sibling
    child.cancel()
    assert child.is_cancelled
    token.cancel()
    assert token and sibling and token.child().is_cancelled
    assert repr(token) == "<CancelToken cancelled=true>"
    assert CancelToken.__text_signature__ == "()"


def test_cancel_token_chains_drop_without_recursion():
    # Dropped one after the other, and all at once through the deepest.
    root = CancelToken()
    t = root
    for _ in range(100_000):
        t = t.child()
    root.cancel()
    assert t.is_cancelled
    del root
    gc.collect()
    assert t.is_cancelled
    del t
    tokens = [CancelToken()]
    for _ in range(100_000):
        tokens.append(tokens[-1].child())
    tokens.clear()


def test_cancel_token_parent_outlived():
    parent = CancelToken()
    child = parent.child()
    parent.cancel()
    del parent
    gc.collect()
    assert child.is_cancelled


# ---- SummaryItem and CompletionSummary


def test_summary_item():
    item = SummaryItem("Failed", "build", duration=1.5, detail="exit 2")
    assert (item.state, item.label, item.duration, item.detail) == ("failed", "build", 1.5, "exit 2")
    bare = SummaryItem("skipped", "docs")
    assert bare.duration is None and bare.detail is None
    with pytest.raises(ValueError, match='invalid state "nope"'):
        SummaryItem("nope", "x")
    with pytest.raises(ValueError, match="a duration must be"):
        SummaryItem("failed", "x", duration=-2)
    with pytest.raises(TypeError):
        SummaryItem("failed", 3)


@pytest.mark.parametrize(
    "status, state, detail",
    [(0, "succeeded", None), (1, "failed", "exit 1"), (("signal", 9), "failed", "signal 9"),
     ("cancelled", "cancelled", None), ("running", "running", None),
     (("failed_to_start", "nope"), "failed", "failed to start")],
)
def test_summary_item_from_record(status, state, detail):
    record = CommandRecord("make", ["all"], status=status, duration=2)
    item = SummaryItem.from_record(record)
    assert (item.label, item.state, item.detail, item.duration) == ("make all", state, detail, 2.0)


def summary_lines(summary, width=60, **kw):
    return printed(summary, width, **kw).rstrip("\n").split("\n")


def test_completion_summary_overall_and_counts():
    empty = CompletionSummary("Build")
    assert empty.overall() == "succeeded" and empty.counts() == {}
    assert summary_lines(empty) == ["✔ ok Build"]

    items = [("succeeded", "a"), ("succeeded", "b"), ("succeeded", "c")]
    s = CompletionSummary("Build", items=items)
    assert summary_lines(s) == ["✔ ok Build", "  3 succeeded"]
    assert summary_lines(CompletionSummary("Build", items=items, show_all_items=True))[2:] == [
        "  ✔ ok a", "  ✔ ok b", "  ✔ ok c"]

    s = CompletionSummary("Build", counts={"failed": 0, "succeeded": 2})
    assert summary_lines(s)[1] == "  2 succeeded"
    assert s.overall() == "succeeded" and s.counts() == {"failed": 0, "succeeded": 2}

    s = CompletionSummary("Build", items=[("failed", "lint")], counts=[("succeeded", 5)])
    assert summary_lines(s) == ["✔ ok Build", "  5 succeeded", "  ✖ error lint"]

    # Counts come back in the alphabetical order of the names.
    s = CompletionSummary("x", items=[("warning", "w"), ("cancelled", "c"), ("failed", "f"), ("failed", "g")])
    assert list(s.counts().items()) == [("cancelled", 1), ("failed", 2), ("warning", 1)]
    assert summary_lines(s)[1] == "  2 failed, 1 cancelled, 1 warning"
    s = CompletionSummary("x", items=[("warning", "w"), ("warning", "v"), ("cancelled", "c"), ("cancelled", "d")])
    assert summary_lines(s)[1] == "  2 cancelled, 2 warnings"


@pytest.mark.parametrize(
    "states, overall",
    [(["skipped"], "skipped"), (["skipped", "succeeded"], "succeeded"), (["skipped", "pending"], "pending"),
     (["succeeded", "warning"], "warning"), (["cancelled", "failed"], "failed"), ([], "succeeded")],
)
def test_completion_summary_overall_table(states, overall):
    assert CompletionSummary("t", items=[(s, s) for s in states]).overall() == overall
    assert CompletionSummary("t", items=[(s, s) for s in states], status="running").overall() == "running"


def test_completion_summary_lines_and_symbols():
    items = [
        SummaryItem("failed", "test", duration=0.0000005, detail="exit 1"),
        SummaryItem("skipped", "docs"),
        SummaryItem("warning", "lint", detail="2 hints"),
    ]
    kw = dict(items=items, next_steps=["fix the test"], duration=0.0000005)
    unicode = summary_lines(CompletionSummary("Run", **kw))
    assert unicode[0].startswith("✖ error Run  ")
    assert unicode[2:] == [
        "  ✖ error test  " + unicode[0].split("  ")[1] + "  exit 1",
        "  ↷ skipped docs",
        "  ⚠ warning lint  2 hints",
        "Next steps:",
        "  → fix the test",
    ]
    ascii_ = summary_lines(CompletionSummary("Run", symbols="ascii", **kw))
    assert ascii_[0] == "[ERROR] Run  0us" or ascii_[0].startswith("[ERROR] Run  ") and "us" in ascii_[0]
    assert ascii_[-1] == "  - fix the test"
    words = summary_lines(CompletionSummary("Run", symbols="WORDS", **kw))
    assert words[0].startswith("error: Run") and words[-1] == "  - fix the test"


def test_completion_summary_takes_records_and_items():
    record = CommandRecord("make", ["all"], status=1)
    s = CompletionSummary("Build", items=[record, SummaryItem("succeeded", "x"), ("skipped", "y")])
    assert s.counts() == {"failed": 1, "skipped": 1, "succeeded": 1}
    assert summary_lines(s)[2].startswith("  ✖ error make all  ")


@pytest.mark.parametrize(
    "kw, error, message",
    [
        (dict(symbols="braille"), ValueError, 'invalid symbols "braille"; expected unicode, ascii, words'),
        (dict(status="ok"), ValueError, 'invalid state "ok"' + INVALID_STATE),
        (dict(counts={"nope": 1}), ValueError, 'invalid state "nope"' + INVALID_STATE),
        (dict(counts={"failed": -1}), OverflowError, None),
        (dict(counts=[1]), TypeError, None),
        (dict(duration=-1), ValueError, "a duration must be a finite number of seconds, at least 0, got -1"),
        (dict(items=[3]), TypeError, None),
        (dict(items=[("failed",)]), ValueError, "expected tuple of length 2, but got tuple of length 1"),
        (dict(items=[("failed", 3)]), TypeError, None),
        (dict(items=[("bad", "x")]), ValueError, 'invalid state "bad"'),
        (dict(next_steps=[1]), TypeError, None),
        (dict(policy=object()), TypeError, "'object' object is not an instance of 'AccessibilityPolicy'"),
        (dict(show_all_items=1), TypeError, None),
        (dict(status=1), TypeError, None),
        # Types are checked before values are read.
        (dict(symbols="braille", show_all_items=1), TypeError, None),
    ],
)
def test_completion_summary_errors(kw, error, message):
    with pytest.raises(error) as info:
        CompletionSummary("t", **kw)
    if message is not None:
        assert str(info.value).startswith(message)


def test_completion_summary_reads_a_record_under_borrow():
    record = CommandRecord("x")

    class Items:
        def __iter__(self):
            yield record
            yield ("failed", "y")

    assert CompletionSummary("t", items=Items()).counts() == {"failed": 1, "running": 1}


def test_completion_summary_golden():
    s = CompletionSummary(
        "Release 1.2",
        duration=83.25,
        items=[
            SummaryItem("failed", "tests / unit", duration=12.5, detail="3 failures"),
            SummaryItem("warning", "lint", duration=1.25, detail="2 hints"),
            SummaryItem("succeeded", "build", duration=60),
            SummaryItem("skipped", "docs", detail="no changes"),
        ],
        next_steps=["rerun the failed tests", "vorn doctor"],
    )
    golden("summary.txt", printed(s))
    console = Console(file=io.StringIO(), width=60, color_system="standard", force_terminal=True)
    console.print(s)
    golden("summary_color.txt", console.file.getvalue())


def test_unicode_views_draw_ascii_on_an_ascii_console():
    from pyvorn.ext.workflow import TaskTree

    tree = TaskTree("T", show_durations=False)
    tree.add("a")
    tree.succeed(tree.add("b", 0))
    record = CommandRecord("make", stdout="x\n" * 12, stderr="error: bad\n", status=2, duration=0.0000005)
    summary = CompletionSummary("S", items=[("failed", "a")], next_steps=["retry"], duration=0.0000005)
    for obj, expected in [
        (tree, "T\n`-- [OK] a\n    `-- [OK] b\n"),
        (summary, "[ERROR] S  0us\n  1 failed\n  [ERROR] a\nNext steps:\n  - retry\n"),
        (record.view(full_on_failure=False, show_diagnostic=False, tail=1),
         "[ERROR] $ make  exit 2  0us\n  ... 12 lines hidden\n  ! error: bad\n"),
        (record, None),
    ]:
        raw = io.BytesIO()
        console = Console(file=io.TextIOWrapper(raw, encoding="ascii"), width=60, color_system=None)
        console.print(obj)
        console.file.flush()
        text = raw.getvalue().decode("ascii")
        if expected is not None:
            assert text == expected
