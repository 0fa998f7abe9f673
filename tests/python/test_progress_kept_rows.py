"""The tasks table drawn again: rows whose cells did not change are taken
from the last render, and every render gives the lines a first render of the
same state gives, whatever changed in between."""
import gc
import io
import weakref

import pytest

from pyvorn import _native as native
from pyvorn import progress as P
from pyvorn.theme import Theme

WIDTH = 90


class Clock:
    def __init__(self, now=100.0):
        self.now = now

    def __call__(self):
        return self.now


def make_console(**kw):
    kw.setdefault("color_system", "truecolor")
    return native.Console(file=io.StringIO(), width=WIDTH, force_terminal=True, **kw)


def lines(progress, console, width=WIDTH):
    return console.render_lines(progress.get_renderable(), console.options.update_width(width))


def first_render(progress, console):
    """The lines of a render that takes nothing from an earlier one: a render
    at another width first leaves nothing drawn at this width."""
    lines(progress, console, WIDTH + 7)
    return lines(progress, console)


def make_progress(clock, console):
    bar = P.BarColumn(bar_width=30)
    text = P.TextColumn("{task.description}")
    progress = P.Progress(text, bar, P.TaskProgressColumn(), P.TimeRemainingColumn(), P.TimeElapsedColumn(),
                          console=console, get_time=clock, auto_refresh=False)
    ids = [progress.add_task(f"task {i}", total=50) for i in range(3)]
    for i, t in enumerate(ids):
        progress.update(t, completed=10 * (i + 1))
    return progress, ids, bar, text


def advance(s):
    s.clock.now += 1.0
    s.progress.update(s.ids[1], advance=5)


def push_theme(s):
    s.console.push_theme(Theme({"bar.complete": "red", "progress.percentage": "bold blue",
                                "progress.elapsed": "green"}))


def pop_theme(s):
    s.console.pop_theme()


def bar_style(s):
    s.bar.complete_style = "yellow"


def text_style(s):
    s.text.style = "italic"


def describe(s):
    s.progress.update(s.ids[0], description="task zero")


def remove(s):
    s.progress.remove_task(s.ids[0])


def hide(s):
    s.progress.update(s.ids[1], visible=False)


def add(s):
    s.progress.add_task("task 3", total=50, completed=49)


def add_pulse(s):
    s.progress.add_task("pulse", total=None)


def tick(s):
    s.clock.now += 0.25


class State:
    pass


@pytest.mark.parametrize("before,change", [
    (None, advance),
    (None, push_theme),
    (push_theme, pop_theme),
    (None, bar_style),
    (None, text_style),
    (None, describe),
    (None, remove),
    (None, hide),
    (None, add),
    (add_pulse, tick),
])
def test_a_render_after_a_change_is_a_first_render(before, change):
    s = State()
    s.clock = Clock()
    s.console = make_console()
    s.progress, s.ids, s.bar, s.text = make_progress(s.clock, s.console)
    if before:
        before(s)
    earlier = lines(s.progress, s.console)
    assert lines(s.progress, s.console) == earlier  # drawn again from the kept rows
    change(s)
    now = lines(s.progress, s.console)
    assert now != earlier
    assert now == first_render(s.progress, s.console)


@pytest.mark.parametrize("other", [
    {"color_system": "256"},
    {"color_system": None},
    {"no_color": True},
    {"legacy_windows": True},
])
def test_consoles_taking_turns_each_get_their_own_lines(other):
    clock = Clock()
    console = make_console()
    progress, ids, _, _ = make_progress(clock, console)
    progress.add_task("pulse", total=None)  # its colours follow the colour system
    second = make_console(**other)
    mine = lines(progress, console)
    theirs = first_render(progress, second)
    for _ in range(2):
        assert lines(progress, second) == theirs
        assert lines(progress, console) == mine
    assert first_render(progress, console) == mine


def test_printed_frames_match_frames_drawn_from_nothing():
    """The live display's bytes over many updates equal those of displays
    that draw each frame's table from nothing."""
    def run(cold):
        clock = Clock()
        out = io.StringIO()
        console = native.Console(file=out, width=WIDTH, force_terminal=True, color_system="truecolor")
        progress, ids, _, _ = make_progress(clock, console)
        with progress:
            for step in range(40):
                clock.now += 0.3
                progress.update(ids[step % 3], advance=1 + step % 2)
                if cold:
                    lines(progress, console, WIDTH + 3)
                progress.refresh()
        return out.getvalue()

    assert run(cold=False) == run(cold=True)


class Stamp(float):
    """A time a clock gave, which the test can see released."""


def times_still_held(rounds):
    """The clock's times something still holds after `rounds` rounds of tasks
    added, drawn and removed beside one task that stays."""
    seen = []

    def clock():
        now = Stamp(100.0 + len(seen))
        seen.append(weakref.ref(now))
        return now

    console = make_console()
    columns = [P.TextColumn("{task.description}"), P.BarColumn(), P.TaskProgressColumn(), P.SpinnerColumn(),
               P.TimeElapsedColumn(), P.TimeRemainingColumn(), P.MofNCompleteColumn()]
    progress = P.Progress(*columns, console=console, get_time=clock, auto_refresh=False)
    kept = progress.add_task("kept", total=10)
    for round in range(rounds):
        ids = [progress.add_task(f"task {round}.{i}", total=10) for i in range(5)]
        for t in ids:
            progress.update(t, advance=3)
        lines(progress, console)
        for column in columns:
            column(progress.tasks[-1])
        for t in ids:
            progress.remove_task(t)
    assert [t.id for t in progress.tasks] == [kept]
    gc.collect()
    return sum(r() is not None for r in seen)


def test_a_removed_task_leaves_nothing_kept_in_its_columns():
    # A display that adds and removes tasks for days keeps no cells of the
    # tasks it no longer shows: what stays held does not grow with them.
    assert times_still_held(1) == times_still_held(6)
