"""Progress and Task: task operations, timing and speed, properties, locking."""
import io

import pytest

from pyvorn import _native as native
from pyvorn import progress as P


class Clock:
    def __init__(self, now=0.0):
        self.now = now

    def __call__(self):
        return self.now


@pytest.fixture
def clock():
    return Clock(100.0)


def console(width=60, **kw):
    kw.setdefault("color_system", None)
    return native.Console(file=io.StringIO(), width=width, **kw)


@pytest.fixture
def progress(clock):
    return P.Progress(console=console(), get_time=clock, auto_refresh=False)


# ---- Task


def make_task(total=100.0, completed=0, **kw):
    return P.Task(kw.pop("id", 1), kw.pop("description", "a"), total, completed, kw.pop("clock", Clock()), **kw)


@pytest.mark.parametrize("total,completed,expected", [
    (None, 5, 0.0), (0, 5, 0.0), (0.0, 5, 0.0), (10, 15, 100.0), (10, -5, 0.0), (10, 5, 50.0),
    (10, float("nan"), 0.0),
])
def test_task_percentage(total, completed, expected):
    got = make_task(total, completed).percentage
    assert got == expected and isinstance(got, float)


def test_task_defaults_and_repr():
    clock = Clock()
    t = P.Task(1, "a", 100.0, 0, clock)
    assert (t.visible, t.fields, t.finished_time, t.finished_speed, t.start_time, t.stop_time) == (
        True, {}, None, None, None, None)
    assert P.Task(2, "b", 1, 0, clock).fields is not t.fields
    shared = {"k": 1}
    assert P.Task(3, "c", 1, 0, clock, fields=shared).fields is shared
    assert repr(t) == (f"Task(id=1, description='a', total=100.0, completed=0, _get_time={clock!r}, "
                       f"finished_time=None, visible=True, fields={{}}, finished_speed=None, _lock={t._lock!r})")
    t.visible = None
    assert t.visible is None
    with pytest.raises(AttributeError, match="property has no deleter"):
        del t.total
    with pytest.raises(AttributeError):
        t.percentage = 3
    with pytest.raises(TypeError):
        P.Task(1, "a", 1)


def test_task_started_finished_and_elapsed():
    clock = Clock(10.0)
    t = make_task(clock=clock)
    assert (t.started, t.finished, t.elapsed, t.speed) == (False, False, None, None)
    t.start_time = 0
    t.finished_time = 0.0
    assert (t.started, t.finished) == (True, True)
    assert t.elapsed == 10.0
    t.stop_time = 4
    clock.now = 50.0
    assert t.elapsed == 4


@pytest.mark.parametrize("setup,expected", [
    ({"finished_time": 3.0}, 0.0),
    ({}, None),
    ({"total": None}, None),
])
def test_task_time_remaining_simple(setup, expected):
    t = make_task(total=setup.pop("total", 100))
    for k, v in setup.items():
        setattr(t, k, v)
    assert t.time_remaining == expected


@pytest.mark.parametrize("total", [float("inf"), float("nan")])
def test_a_total_without_a_finite_time_left_shows_it_unknown(progress, clock, total):
    # The estimate divided an infinite remainder by the speed and its ceil
    # raised out of the refresh, ending the program.
    t = progress.add_task("w", total=total)
    progress.advance(t, 1)
    clock.now += 1
    progress.advance(t, 1)
    assert progress.tasks[0].time_remaining is None
    progress.console.print(progress.get_renderable())
    assert "-:--:--" in progress.console.file.getvalue()


def test_task_remaining():
    assert make_task(total=None).remaining is None
    assert make_task(total=10, completed=12).remaining == -2


# ---- Progress: adding and ids


def test_add_task_defaults(progress, clock):
    tid = progress.add_task("job")
    t = progress.tasks[0]
    assert tid == 0 and t.id == 0
    assert t.total == 100.0 and isinstance(t.total, float)
    assert t.completed == 0 and isinstance(t.completed, int)
    assert t.visible is True and t.start_time == clock.now
    assert t._lock is progress._lock
    assert progress.add_task("b", total=None) == 1
    assert progress.tasks[1].total is None
    progress.remove_task(1)
    assert progress.add_task("c") == 2
    assert progress.task_ids == [0, 2]


def test_ids_stay_unique_when_start_task_fails(clock):
    class Failing(P.Progress):
        fail = True

        def start_task(self, task_id):
            if self.fail:
                self.fail = False
                raise RuntimeError("clock broke")
            return super().start_task(task_id)

    p = Failing(console=console(), get_time=clock, auto_refresh=False)
    with pytest.raises(RuntimeError, match="clock broke"):
        p.add_task("first")
    assert p.add_task("second") == 1
    assert p.task_ids == [0, 1]


def test_start_false_and_start_task(progress, clock):
    tid = progress.add_task("job", start=False)
    assert progress.tasks[0].start_time is None
    progress.start_task(tid)
    assert progress.tasks[0].start_time == 100.0
    clock.now = 200.0
    progress.start_task(tid)
    assert progress.tasks[0].start_time == 100.0
    progress.stop_task(tid)
    assert progress.tasks[0].stop_time == 200.0


@pytest.mark.parametrize("method,args", [
    ("update", ()), ("advance", ()), ("reset", ()), ("start_task", ()), ("stop_task", ()), ("remove_task", ()),
])
def test_removed_or_bad_ids_raise_key_error(progress, method, args):
    tid = progress.add_task("job")
    progress.remove_task(tid)
    with pytest.raises(KeyError) as info:
        getattr(progress, method)(tid, *args)
    assert info.value.args == (tid,)
    with pytest.raises(KeyError) as info:
        getattr(progress, method)("zero", *args)
    assert info.value.args == ("zero",)


# ---- update, advance, reset


def test_update_samples_and_totals(progress, clock):
    tid = progress.add_task("job", total=10)
    t = progress.tasks[0]
    progress.update(tid, completed=4)
    assert t._progress == [(100.0, 4)]
    progress.update(tid, completed=2)          # lower: no sample
    assert t._progress == [(100.0, 4)]
    progress.update(tid, total=10)             # equal total: samples kept
    assert t._progress == [(100.0, 4)]
    progress.update(tid, total=20)             # other total: cleared
    assert t._progress == []
    progress.update(tid, advance=5, completed=2)
    assert t.completed == 2
    progress.update(tid, description="renamed", visible=False, size=3)
    assert (t.description, t.visible, t.fields) == ("renamed", False, {"size": 3})


def test_advance_appends_every_sample_and_keeps_1000(progress, clock):
    tid = progress.add_task("job", total=None)
    t = progress.tasks[0]
    progress.advance(tid, 0)
    assert t._progress == [(100.0, 0)]
    for _ in range(1200):
        progress.advance(tid)
    assert len(t._progress) == 1000 and t.completed == 1200
    assert t.finished_time is None


def test_old_samples_drop_out_of_the_estimate_period(progress, clock):
    tid = progress.add_task("job", total=None)
    t = progress.tasks[0]
    progress.advance(tid, 1)
    clock.now += 31
    progress.update(tid, completed=1)          # appends nothing, still trims
    assert t._progress == []


def test_speed_from_samples(progress, clock):
    tid = progress.add_task("job", total=100)
    progress.advance(tid, 3)
    t = progress.tasks[0]
    assert t.speed is None                     # one sample
    clock.now += 2.0
    progress.advance(tid, 10)
    assert t.speed == 5.0
    assert t.time_remaining == 18              # ceil(87 / 5)
    progress.update(tid, completed=20)         # the first sample's amount never counts
    assert t.speed == (10 + 7) / 2.0


# The speed is the sum of the samples' amounts after the first over their
# time span, summed left to right, whatever the amounts and however samples
# came and went: ints, floats, bools, ints past 64 bits, a mix, past the 1000
# kept and through the estimate period.
@pytest.mark.parametrize("amounts", [
    [1] * 1500,
    [0.75, 0.1, 0.3] * 400,
    [7 * 10**15] * 1300,
    [2**70, 1, 3] * 10,
    [1, 2.5, 3, True, 10**20, 4] * 200,
    [-(2**62), 2**62, 5] * 400,
], ids=["ints past the kept 1000", "floats", "ints summing past 64 bits", "big ints", "a mix", "signed"])
def test_speed_is_the_left_sum_of_the_samples(progress, clock, amounts):
    tid = progress.add_task("job", total=None)
    t = progress.tasks[0]
    for i, amount in enumerate(amounts):
        clock.now += 0.01 if i % 97 else 13          # some samples leave the 30 s period
        progress.advance(tid, amount)
        if i % 37 == 0 or i == len(amounts) - 1:
            samples = t._progress
            span = samples[-1][0] - samples[0][0] if samples else 0
            total = 0
            for _, done in samples[1:]:
                total = total + done
            expected = None if not samples or span == 0 else total / span
            assert t.speed == expected and type(t.speed) is type(expected), (i, t.speed, expected)
    progress.reset(tid)
    assert t.speed is None


def test_equal_timestamps_give_no_speed(progress):
    tid = progress.add_task("job")
    progress.advance(tid)
    progress.advance(tid)
    assert progress.tasks[0].speed is None


def test_finishing_by_advance_and_update(progress, clock):
    a = progress.add_task("a", total=2)
    b = progress.add_task("b", total=2)
    progress.advance(a, 1)
    clock.now += 1
    progress.advance(a, 1)
    ta, tb = progress.tasks
    assert (ta.finished_time, ta.finished_speed) == (1.0, 1.0)
    clock.now += 5
    progress.advance(a, 1)
    assert (ta.finished_time, ta.finished_speed) == (1.0, 1.0)
    progress.update(b, completed=2)
    assert tb.finished_time == 6.0 and tb.finished_speed is None
    assert progress.finished is True
    progress.reset(a)
    assert (ta.finished_time, ta.finished_speed, ta.completed, ta._progress) == (None, None, 0, [])
    assert progress.finished is False


def test_reset_options(progress, clock):
    tid = progress.add_task("a", total=5, k=1)
    t = progress.tasks[0]
    progress.reset(tid, start=False, total=9, completed=None, description="d", k=2, j=3)
    assert (t.start_time, t.total, t.completed, t.description, t.fields) == (None, 9, 0, "d", {"k": 2, "j": 3})
    progress.reset(tid)
    assert t.start_time == clock.now and t.fields == {"k": 2, "j": 3}


def test_finished_without_tasks(progress):
    assert progress.finished is True


def test_get_time_replaced_later(progress, clock):
    first = progress.add_task("a", start=False)
    progress.get_time = lambda: 7.0
    second = progress.add_task("b")
    assert progress.tasks[1].start_time == 7.0
    progress.start_task(first)
    assert progress.tasks[0].start_time == 7.0
    assert progress.tasks[0]._get_time is clock


# ---- construction and properties


def test_constructor_checks():
    with pytest.raises(AssertionError, match="refresh_per_second must be > 0"):
        P.Progress(refresh_per_second=0)
    with pytest.raises(TypeError):
        P.Progress(auto_refresh=1)
    bare = P.Progress.__new__(P.Progress)
    with pytest.raises(RuntimeError, match=r"Progress.__init__ was not called"):
        bare.add_task("x")
    with pytest.raises(RuntimeError, match=r"Progress.__init__ was not called"):
        bare.tasks


def test_default_columns_are_new_objects():
    a, b = P.Progress.get_default_columns(), P.Progress.get_default_columns()
    assert [type(c).__name__ for c in a] == ["TextColumn", "BarColumn", "TaskProgressColumn",
                                             "TimeRemainingColumn"]
    assert all(x is not y for x, y in zip(a, b))
    assert P.Progress(console=console(), auto_refresh=False).columns[0].text_format == (
        "[progress.description]{task.description}")


def test_properties(progress):
    progress.speed_estimate_period = 5
    assert progress.speed_estimate_period == 5.0
    with pytest.raises(TypeError):
        progress.expand = 1
    progress.expand = True
    assert progress.expand is True
    progress.columns = "anything"
    assert progress.columns == "anything"
    assert progress.console is progress.live.console
    assert progress.print == progress.console.print


def test_disable_touches_nothing(clock):
    out = io.StringIO()
    c = native.Console(file=out, width=40, color_system=None, force_terminal=True)
    p = P.Progress(console=c, get_time=clock, disable=True)
    p.start()
    p.add_task("job")
    p.refresh()
    p.stop()
    assert out.getvalue() == "" and not p.live.is_started


def test_exception_in_with_block_stops_the_display(clock):
    p = P.Progress(console=console(), get_time=clock, auto_refresh=False)
    with pytest.raises(ValueError):
        with p:
            assert p.live.is_started
            raise ValueError("boom")
    assert not p.live.is_started


# ---- no native lock held while Python code runs


def test_python_callbacks_may_use_the_same_objects(clock):
    p = P.Progress(console=console(), auto_refresh=False, get_time=clock)
    tid = p.add_task("job", total=10)
    t = p.tasks[0]

    class Sneaky(int):
        def __add__(self, other):           # reads the task and the display while being added
            _ = (t.completed, t.percentage, p.tasks, p.finished)
            return Sneaky(int(self) + int(other))

        def __radd__(self, other):
            return self.__add__(other)

    t.completed = Sneaky(1)
    p.advance(tid, 2)
    p.update(tid, advance=1)
    assert t.completed == 4

    class Reading(P.ProgressColumn):
        def render(self, task):
            p.update(task.id, description="seen")     # re-enters the display from a column
            return task.description

    p.columns = [Reading()]
    native.Console(file=io.StringIO(), width=20).print(p)
    assert t.description == "seen"

    bar = native.ProgressBar(total=10)

    class Floaty:
        def __float__(self):
            bar.completed = 2                   # changes the bar while it converts
            return 5.0

    bar.completed = Floaty()
    assert bar.percentage_completed == 50.0 and bar.completed == 2


def test_threads_updating_while_the_display_redraws_lose_nothing(clock):
    import sys
    import threading

    out = io.StringIO()
    p = P.Progress(console=native.Console(file=out, width=80, force_terminal=True, color_system="truecolor"),
                   auto_refresh=True, refresh_per_second=1000)
    ids = [p.add_task(f"t{i}", total=4000) for i in range(3)]
    errors = []

    def work(k):
        try:
            for n in range(500):
                p.advance(ids[k % 3], 1)
                p.update(ids[(k + 1) % 3], advance=1, description=f"w{k} {n}", refresh=n % 50 == 0)
                _ = [(t.completed, t.speed, t.time_remaining) for t in p.tasks]
        except BaseException as e:  # reported below: a thread's failure must fail the test
            errors.append(e)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        with p:
            threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=60)
            assert not any(t.is_alive() for t in threads)
    finally:
        sys.setswitchinterval(interval)
    assert errors == []
    assert [t.completed for t in p.tasks] == [2000, 2000, 2000]
    assert "50%" in out.getvalue()  # the last redraw shows the final counts


# ---- wrap_file and open


def test_wrap_file_needs_a_total(progress, tmp_path):
    path = tmp_path / "data.bin"
    path.write_bytes(b"x" * 100)
    with open(path, "rb") as f:
        with pytest.raises(ValueError, match=r"unable to get the total number of bytes, please specify 'total'"):
            progress.wrap_file(f)
        assert progress.tasks == []
        tid = progress.add_task("known", total=100)
        reader = progress.wrap_file(f, task_id=tid)
        assert reader.read() == b"x" * 100
        assert progress.tasks[0].completed == 100
        reader.close()
        assert not f.closed


@pytest.mark.parametrize("mode,buffering,message", [
    ("bt", -1, "invalid mode 'bt'"),
    ("w", -1, "invalid mode 'w'"),
    ("r", 0, "can't have unbuffered text I/O"),
])
def test_open_refuses_modes(progress, tmp_path, mode, buffering, message):
    path = tmp_path / "f"
    path.write_text("abc")
    with pytest.raises(ValueError, match=message):
        progress.open(path, mode=mode, buffering=buffering)
    assert progress.tasks == []


def test_open_binary_and_text(progress, tmp_path):
    path = tmp_path / "f.txt"
    path.write_bytes(b"line one\nline two\n")
    with pytest.warns(RuntimeWarning, match="line buffering"):
        reader = progress.open(path, "rb", buffering=1)
    with reader:
        assert reader.read() == b"line one\nline two\n"
    assert progress.tasks[0].total == 18 and progress.tasks[0].completed == 18
    text = progress.open(path, "r", buffering=1, total=50)
    with text:
        assert text.line_buffering and text.readline() == "line one\n"
    assert progress.tasks[1].total == 50
    with pytest.raises(TypeError):
        progress.open(path, mode=None)


def test_get_renderables_override_is_shown_as_a_group(clock):
    class Titled(P.Progress):
        def get_renderables(self):
            yield "[bold]Title"
            yield self.make_tasks_table(self.tasks)

    out = io.StringIO()
    c = native.Console(file=out, width=30, color_system=None)
    p = Titled("{task.description}", console=c, get_time=clock, auto_refresh=False)
    p.add_task("job")
    c.print(p)
    assert out.getvalue() == "Title\njob\n"


def test_progress_objects_are_collected(clock):
    import gc
    import weakref

    p = P.Progress(console=console(), get_time=clock, auto_refresh=False)
    tid = p.add_task("job")
    t = p.tasks[0]
    t.fields["me"] = t                  # a task that holds itself
    p.get_time = p.live.refresh         # a progress reachable from its own clock
    ref = weakref.ref(p)
    del p, t
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("mode,text", [("r", True), ("rt", True), ("tr", True), ("rb", False), ("br", False)])
def test_open_modes_in_any_letter_order(progress, tmp_path, mode, text):
    path = tmp_path / "f.txt"
    path.write_bytes(b"abc")
    with progress.open(path, mode) as f:
        assert f.read() == ("abc" if text else b"abc")


def test_descriptions_cannot_put_control_sequences_on_the_terminal(clock):
    out = io.StringIO()
    c = native.Console(file=out, width=60, color_system="truecolor", force_terminal=True)
    evil = "\x1b[31mred\x1b]0;title\x07\x9b2J"
    for columns in ((), ("{task.description}",)):
        p = P.Progress(*columns, console=c, get_time=clock, auto_refresh=False)
        p.add_task(evil, total=10)
        c.print(p)
    text = out.getvalue()
    assert "\x1b[31mred" not in text and "\x1b]0;" not in text and "\x07" not in text and "\x9b" not in text
    assert "␛[31mred" in text


class _NameColumn(P.ProgressColumn):
    """A column of the kind programs write: the task's name as a styled Text."""

    def render(self, task):
        t = native.Text()
        t.append("file ", style="bold")
        t.append(task.fields["name"], style="red")
        t.append(" done", style="bold")
        return t


def test_texts_of_custom_columns_cannot_put_control_sequences_on_the_terminal(clock):
    out = io.StringIO()
    c = native.Console(file=out, width=60, color_system="standard", force_terminal=True)
    p = P.Progress(_NameColumn(), console=c, get_time=clock, auto_refresh=False)
    p.add_task("x", total=10, name="a\x1b[2Jb\x1b]0;title\x07c\x9b2Jd")
    c.print(p)
    text = out.getvalue()
    assert "\x1b[2J" not in text and "\x1b]0;" not in text and "\x07" not in text and "\x9b" not in text
    # Each style stays on its own characters, the controls shown in their place.
    assert text == (
        "\x1b[1mfile \x1b[0m\x1b[31ma\u241b[2Jb\u241b]0;titlec\\u{009B}2Jd\x1b[0m\x1b[1m done\x1b[0m\n"
    )


class _Float(float):
    pass


class _Int(int):
    pass


def _outcome(compute):
    """What `compute()` gives, NaN and the exception's type included, for comparing."""
    try:
        value = compute()
    except Exception as e:  # noqa: BLE001 - the type is what is compared
        return ("raises", type(e))
    return ("gives", type(value), repr(value))


# Speed, time remaining and percentage are Python's own arithmetic on the task's
# numbers, whatever their kinds: floats and ints of the exact types and
# subclasses, ints past 53 and 64 bits, negative numbers, a zero time span,
# NaN and the infinities.
@pytest.mark.parametrize("start,step,total,advances", [
    (100.0, 0.25, 300, [1, 2, 3]),
    (100, 3, 7.5, [0.5, 1.5, 2]),
    (2**60, 7, 2**70, [2**55 + 1, 3, 2**54]),
    (2**60 + 0.0, 2.0**-40, 2**53 + 1, [2**53 + 1, 5, 2**63 + 7]),
    (_Float(1.5), _Float(0.5), _Int(10), [_Int(1), 2, True]),
    (0.0, 1e-300, float("inf"), [1, 1e308, 1e308]),
    (5.0, 0.1, 9007199254740993, [9007199254740993, 3, -2]),
    (5.0, 0.5, 2**53 + 3, [2**53 + 1, 0]),
    (-1.0, 0.5, -10, [-3, -4, 1]),
    (7.0, 0.0, 10, [1, 2, 3]),
    (1.0, 1.0, float("nan"), [1, float("nan"), 2]),
    (1.0, -0.5, 0.1, [0.3, 0.05, 0.0]),
])
def test_speed_remaining_and_percentage_are_pythons_arithmetic(start, step, total, advances):
    import math
    clock = Clock(start)
    progress = P.Progress(console=console(), get_time=clock, auto_refresh=False, speed_estimate_period=1e300)
    tid = progress.add_task("job", total=total)
    t = progress.tasks[0]
    for amount in advances:
        clock.now = clock.now + step
        progress.advance(tid, amount)

        def speed():
            samples = t._progress
            if not samples:
                return None
            span = samples[-1][0] - samples[0][0]
            if span == 0:
                return None
            done = 0
            for _, a in samples[1:]:
                done = done + a
            return done / span

        def remaining():
            if t.finished_time is not None:
                return 0.0
            s = speed()
            if not s or t.total is None:
                return None
            left = (t.total - t.completed) / s
            # No time can be told of an infinite or NaN remainder.
            return None if isinstance(left, float) and not math.isfinite(left) else math.ceil(left)

        def percentage():
            if not t.total:
                return 0.0
            v = float(t.completed / t.total * 100.0)
            return 0.0 if not v > 0.0 else min(v, 100.0)

        assert _outcome(lambda: t.speed) == _outcome(speed), amount
        assert _outcome(lambda: t.time_remaining) == _outcome(remaining), amount
        assert _outcome(lambda: t.percentage) == _outcome(percentage), amount


class _Recorder:
    """A callable that is no descriptor: read from a class, it stays unbound."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


@pytest.mark.parametrize("how", ["method", "staticmethod", "callable_object", "instance_attribute"])
def test_refresh_asked_by_update_is_found_as_python_finds_it(clock, how):
    seen = _Recorder()
    if how == "method":
        class Display(P.Progress):
            def refresh(self):
                seen(self)
    elif how == "staticmethod":
        class Display(P.Progress):
            refresh = staticmethod(seen)
    else:
        class Display(P.Progress):
            pass
        if how == "callable_object":
            Display.refresh = seen
    p = Display(console=console(), get_time=clock, auto_refresh=False)
    if how == "instance_attribute":
        p.refresh = seen
    task = p.add_task("job", total=3)
    before = len(seen.calls)
    p.update(task, advance=1, refresh=True)
    assert seen.calls[before:] == [(p,) if how == "method" else ()]
