"""track, Progress.track and the tracking iterator; the module's open and wrap_file."""
import io

import pytest

from pyvorn import _native as native
from pyvorn import progress as P


def console():
    return native.Console(file=io.StringIO(), width=60, color_system=None)


class Recording(P.Progress):
    """A display that records the calls the tracking iterator makes."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.calls = []
        self.refresh_failures = 0

    def advance(self, task_id, advance=None):
        self.calls.append(("advance", advance))
        return super().advance(task_id, advance)

    def refresh(self):
        self.calls.append(("refresh",))
        if self.refresh_failures:
            self.refresh_failures -= 1
            raise OSError("terminal gone")
        return super().refresh()

    def start(self):
        self.calls.append(("start",))
        return super().start()

    def stop(self):
        self.calls.append(("stop",))
        return super().stop()


def manual(**kw):
    return Recording(console=console(), auto_refresh=False, get_time=lambda: 0.0, **kw)


def test_a_track_that_is_never_iterated_does_nothing():
    p = manual()
    tr = p.track([1, 2])
    assert p.tasks == [] and p.calls == []
    tr.close()
    assert list(tr) == [] and p.tasks == []
    assert iter(tr) is tr


def test_values_are_counted_when_the_next_is_requested():
    p = manual()
    tr = p.track(["a", None, 0])
    assert next(tr) == "a"
    t = p.tasks[0]
    assert (t.total, t.completed, t.description) == (3.0, 0, "Working...")
    assert isinstance(t.total, float)
    assert next(tr) is None
    assert t.completed == 1
    assert list(tr) == [0]
    assert t.completed == 3
    assert p.calls.count(("advance", 1)) == 3 and p.calls.count(("refresh",)) == 4  # add_task refreshes too
    calls = len(p.calls)
    with pytest.raises(StopIteration):
        next(tr)
    assert len(p.calls) == calls


@pytest.mark.parametrize("sequence,total,expected_total", [
    ([], None, None),
    ((x for x in range(4)), None, None),
    ((x for x in range(4)), 5, 5),
])
def test_totals(sequence, total, expected_total):
    p = manual()
    list(p.track(sequence, total=total))
    t = p.tasks[0]
    assert t.total == expected_total and type(t.total) is type(expected_total)


def test_existing_task_and_starting_amount_without_the_worker():
    p = manual()
    tid = p.add_task("mine", total=20)
    list(p.track(range(4), task_id=tid, completed=5))
    assert p.tasks[0].completed == 9 and len(p.tasks) == 1


def test_starting_amount_with_the_worker():
    p = P.Progress(console=console(), auto_refresh=True, refresh_per_second=20)
    with p:
        out = list(p.track(range(50), completed=5, update_period=0.01))
    assert out == list(range(50))
    # The worker's last write is the starting amount plus the values counted.
    assert p.tasks[0].completed == 55


def test_worker_counts_reach_the_task_while_iterating():
    p = P.Progress(console=console(), auto_refresh=True, refresh_per_second=20)
    with p:
        tr = p.track(range(10), update_period=0.01)
        for _ in range(4):
            next(tr)
        tr.close()
    assert p.tasks[0].completed == 3        # the fourth value was still in the caller's hands
    assert list(tr) == []


def test_a_failing_refresh_does_not_count_a_value_twice():
    p = manual()
    tr = p.track(range(3))
    assert next(tr) == 0
    p.refresh_failures = 1
    with pytest.raises(OSError, match="terminal gone"):
        next(tr)
    assert p.tasks[0].completed == 1
    assert list(tr) == [1, 2]
    assert p.tasks[0].completed == 3


def test_a_failing_sequence_finishes_the_track():
    def values():
        yield 1
        raise ValueError("bad data")

    tr = P.track(values(), console=console(), auto_refresh=False)
    assert next(tr) == 1
    with pytest.raises(ValueError, match="bad data"):
        next(tr)
    with pytest.raises(StopIteration):
        next(tr)


def test_module_track_owns_its_display():
    c = console()
    tr = P.track([1, 2, 3], description="load", console=c, get_time=lambda: 0.0)
    assert list(tr) == [1, 2, 3]
    out = c.file.getvalue()
    assert "load" in out and "3/3" not in out


def test_module_track_argument_checks():
    with pytest.raises(TypeError):
        P.track([], auto_refresh=None)
    with pytest.raises(TypeError):
        P.track([], update_period="fast")
    with pytest.raises(TypeError):
        P.Progress(console=console()).track([], update_period="fast")
    with pytest.raises(TypeError, match="cannot create"):
        P._Track()


def test_non_iterable_fails_at_the_first_next():
    p = manual()
    tr = p.track(5)
    with pytest.raises(TypeError):
        next(tr)
    with pytest.raises(StopIteration):
        next(tr)


# ---- module open and wrap_file


def test_module_open_and_wrap_file(tmp_path):
    path = tmp_path / "blob"
    path.write_bytes(bytes(1000))
    ctx = P.open(path, "rb", console=console())
    assert not hasattr(ctx, "read")
    with ctx as reader:
        assert len(reader.read()) == 1000
    with P.open(path, console=console()) as text:
        assert isinstance(text, io.TextIOWrapper) and len(text.read()) == 1000
    with open(path, "rb") as f:
        with pytest.raises(ValueError, match="please specify 'total'"):
            P.wrap_file(f, None, console=console())
        with P.wrap_file(f, 1000, console=console()) as reader:
            reader.read(10)
        assert not f.closed
    with pytest.raises(ValueError, match="invalid mode 'w'"):
        P.open(path, "w")
    with pytest.raises(FileNotFoundError):
        P.open(tmp_path / "missing")


def test_exception_in_open_block_stops_the_display(tmp_path):
    path = tmp_path / "blob"
    path.write_bytes(b"abc")
    ctx = P.open(path, "rb", console=console())
    with pytest.raises(KeyError):
        with ctx:
            raise KeyError("x")
    assert not ctx.progress.live.is_started


def test_display_assembly_for_files(tmp_path):
    path = tmp_path / "blob"
    path.write_bytes(b"abc")
    ctx = P.open(path, "rb", description="", refresh_per_second=0, console=console())
    p = ctx.progress
    assert [type(c).__name__ for c in p.columns] == ["BarColumn", "DownloadColumn", "TimeRemainingColumn"]
    assert p.live.refresh_per_second == 10.0
    ctx.reader.close()
    styled = P.track([], style="red", console=console())
    list(styled)


def test_discarding_a_running_track_stops_its_display():
    import gc

    out = io.StringIO()
    c = native.Console(file=out, width=40, color_system=None, force_terminal=True)
    tr = P.track(range(10), console=c, auto_refresh=False)
    next(tr)
    assert out.getvalue().startswith("\x1b[?25l")
    assert not out.getvalue().endswith("\x1b[?25h")
    del tr
    gc.collect()
    assert out.getvalue().endswith("\x1b[?25h")    # the owned display was stopped


def _raise_in_a_track(console, error, **options):
    """A loop over a track that `error` leaves at its fourth value."""
    for i in P.track(range(100), console=console, **options):
        if i == 3:
            raise error


@pytest.mark.parametrize("auto_refresh", [True, False], ids=["worker", "no worker"])
@pytest.mark.parametrize("error", [ValueError("in the loop"), KeyboardInterrupt()], ids=["ValueError", "KeyboardInterrupt"])
def test_an_exception_leaving_a_track_loop_comes_out_as_it_is(auto_refresh, error):
    # The loop's frame drops the track while the exception unwinds it; the
    # track winds its display up without touching that exception.
    out = io.StringIO()
    c = native.Console(file=out, width=40, color_system=None, force_terminal=True)
    with pytest.raises(type(error)) as info:
        _raise_in_a_track(c, error, auto_refresh=auto_refresh)
    assert info.value is error
    assert out.getvalue().endswith("\x1b[?25h")    # the owned display was stopped


def test_progress_track_leaves_its_display_running():
    class Spy(P.Progress):
        stops = 0

        def stop(self):
            self.stops += 1
            return super().stop()

    spy = Spy(console=console(), auto_refresh=False)
    tracked = spy.track(range(5))
    next(tracked)
    del tracked
    assert spy.stops == 0


def test_an_error_while_discarding_a_track_is_reported_as_unraisable(monkeypatch):
    import gc
    import sys

    class BreakingFile(io.StringIO):
        broken = False

        def write(self, text):
            if self.broken:
                raise OSError("terminal gone")
            return super().write(text)

    out = BreakingFile()
    c = native.Console(file=out, width=40, color_system=None, force_terminal=True)
    tr = P.track(range(10), console=c, auto_refresh=False)
    next(tr)
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: seen.append(info.exc_value))
    out.broken = True
    del tr
    gc.collect()
    assert any(isinstance(e, OSError) for e in seen)


@pytest.mark.parametrize("error", [BrokenPipeError(32, "Broken pipe"), ValueError("in the loop")],
                         ids=["the output's own error", "another error"])
def test_a_track_ended_by_an_exception_reports_only_that_exception(monkeypatch, error):
    # `python prog.py | head`: the closed pipe fails the loop's own print, then
    # the last frame of the display; the user sees the one traceback.
    import sys

    class BreakingFile(io.StringIO):
        def write(self, text):
            raise BrokenPipeError(32, "Broken pipe")

    c = native.Console(file=BreakingFile(), width=40, color_system=None)
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: seen.append(info.exc_value))
    with pytest.raises(type(error)) as info:
        _raise_in_a_track(c, error, auto_refresh=False)
    assert info.value is error
    assert seen == []


def test_spinner_column_styles_and_finished_markup():
    col = P.SpinnerColumn(finished_text="[green]done")
    t = P.Task(0, "x", 10, 0, lambda: 0.0)
    assert str(col.render(t).style) == "progress.spinner"
    t.finished_time = 1.0
    done = col.render(t)
    assert done.plain == "done" and [str(s.style) for s in done.spans] == ["green"]
    assert P.SpinnerColumn(style=None).render(P.Task(0, "x", 10, 0, lambda: 0.0)).style in ("", None)


def test_a_worker_that_stopped_early_does_not_lose_the_count():
    import time

    # auto_refresh on but never started: the worker stops at its first wake,
    # before most values are counted.
    p = P.Progress(console=console(), auto_refresh=True)
    tr = p.track(range(30), completed=2, update_period=0.01)
    next(tr)
    time.sleep(0.2)
    assert sum(1 for _ in tr) == 29
    assert p.tasks[0].completed == 32
