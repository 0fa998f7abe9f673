"""A live display's refresh prints its frame through the console: whatever
console it is given (recording, capturing, hooked, soft-wrapping, quiet, a
subclass), the refresh writes what printing through the console's Python
methods writes, and a console whose methods are replaced sees the calls."""
import io
import sys

import pytest

from pyvorn import _native as native
from pyvorn import progress as P
from pyvorn.live import Live

WIDTH = 70


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        self.now += 0.25
        return self.now


class Same(native.Console):
    """A subclass that changes nothing: its prints go through Python."""


class Framed:
    """A render hook that puts a marker line above whatever is printed."""

    def process_renderables(self, renderables):
        return ["[hook]", *renderables]


def run_progress(cls, updates=6, before=None, during=None, console_args=()):
    """Drives a progress with a refresh on every update; returns the bytes
    written and what `during` gave back."""
    out = io.StringIO()
    args = dict(file=out, width=WIDTH, height=20, force_terminal=True, color_system="truecolor")
    args.update(dict(console_args))
    console = cls(**args)
    if before:
        before(console)
    got = None
    with P.Progress(console=console, get_time=Clock(), auto_refresh=False) as progress:
        ids = [progress.add_task(f"task {i}", total=updates) for i in range(3)]

        def step():
            for _ in range(updates):
                for t in ids:
                    progress.update(t, advance=1, refresh=True)

        got = during(console, step) if during else step()
    return out.getvalue(), got


def capture(console, step):
    with console.capture() as cap:
        step()
    return cap.get()


def record(console, step):
    step()
    return console.export_text(clear=False, styles=True)


def hook_on_top(console, step):
    console.push_render_hook(Framed())
    try:
        step()
    finally:
        console.pop_render_hook()


def printed_between(console, step):
    step()
    print("plain line\x1b[2J\x07 and \x1b[31mred\x1b[0m")
    console.print("from the console")
    step()


CASES = {
    "file": dict(),
    "no colour": dict(console_args=dict(color_system=None)),
    "recording": dict(during=record, console_args=dict(record=True)),
    "capture": dict(during=capture),
    "soft wrap": dict(console_args=dict(soft_wrap=True)),
    "quiet": dict(console_args=dict(quiet=True)),
    "not a terminal": dict(console_args=dict(force_terminal=False)),
    "hook below the live": dict(before=lambda c: c.push_render_hook(Framed())),
    "hook above the live": dict(during=hook_on_top),
    "narrow": dict(console_args=dict(width=12)),
    "prints between refreshes": dict(during=printed_between),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_a_refresh_writes_what_printing_through_python_writes(case):
    assert run_progress(native.Console, **case) == run_progress(Same, **case)


def run_live(cls):
    """Rows as wide as the console that all change on each refresh: the
    rewrite of the changed rows is longer than one row."""
    out = io.StringIO()
    console = cls(file=out, width=WIDTH, force_terminal=True, color_system="truecolor")
    with Live("", console=console, auto_refresh=False) as live:
        for n in range(4):
            live.update("\n".join(f"[bold]{row}{n}[/]".ljust(WIDTH + 8, "x") for row in "abc"), refresh=True)
    return out.getvalue()


def test_rows_rewritten_together_are_not_cut():
    assert run_live(native.Console) == run_live(Same)


def test_redirected_output_between_refreshes_matches(capsys):
    def step_with_prints(console, step):
        step()
        sys.stdout.write("half ")
        sys.stdout.write("a line\nand more\n")
        sys.stderr.write("to stderr\n")
        step()

    results = [run_progress(cls, during=step_with_prints) for cls in (native.Console, Same)]
    assert results[0] == results[1]
    assert "a line" in results[0][0]


class Counting(native.Console):
    """Keeps its calls in a list given to it after it is made."""

    def __enter__(self):
        self.calls.append("enter")
        return super().__enter__()

    def print(self, *objects, **kwargs):
        self.calls.append(("print", kwargs.get("crop", True)))
        return super().print(*objects, **kwargs)

    def __exit__(self, *args):
        self.calls.append("exit")
        return super().__exit__(*args)


def test_a_subclass_sees_each_refresh_as_a_held_uncropped_print():
    console = Counting(file=io.StringIO(), width=WIDTH, force_terminal=True)
    console.calls = []
    with Live("one", console=console, auto_refresh=False) as live:
        console.calls.clear()
        live.update("two", refresh=True)
        seen = list(console.calls)
    assert seen == ["enter", ("print", False), "exit"]


@pytest.mark.parametrize("name", ["__enter__", "print", "__exit__"])
def test_a_method_replaced_on_the_class_is_called_by_a_refresh(monkeypatch, name):
    original = getattr(native.Console, name)
    seen = []

    def replaced(self, *args, **kwargs):
        seen.append(name)
        return original(self, *args, **kwargs)

    monkeypatch.setattr(native.Console, name, replaced)
    out = io.StringIO()
    console = native.Console(file=out, width=WIDTH, force_terminal=True)
    with Live("one", console=console, auto_refresh=False) as live:
        seen.clear()
        live.update("two", refresh=True)
        assert seen == [name]
    monkeypatch.undo()
    assert "two" in out.getvalue()


def test_a_failing_print_still_leaves_the_block(monkeypatch):
    class Refusing(native.Console):
        def print(self, *objects, **kwargs):
            raise RuntimeError("refused")

    console = Refusing(file=io.StringIO(), width=WIDTH, force_terminal=True)
    live = Live("one", console=console, auto_refresh=False)
    with pytest.raises(RuntimeError, match="refused"):
        live.start(refresh=True)
    # The hold-back block was left: a print after it reaches the file.
    native.Console.print(console, "after")
    assert "after" in console.file.getvalue()
