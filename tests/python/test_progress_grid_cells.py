"""The tasks grid's cells of the built-in columns: drawn as a call of the
column draws them, kept per task only while what they show is unchanged, and
left to the column's own code wherever that code was replaced."""
import io

import pytest

from pyvorn import _native as native
from pyvorn import progress as P


class Clock:
    def __init__(self, now=100.0):
        self.now = now

    def __call__(self):
        return self.now


def make_task(tid=0, description="job", total=100.0, completed=0, clock=None, start=True, **fields):
    clock = clock or Clock()
    t = P.Task(tid, description, total, completed, clock, fields=fields or None)
    if start:
        t.start_time = clock.now - 12.5
    return t


def draw(progress, tasks, width=120):
    out = io.StringIO()
    console = native.Console(file=out, width=width, force_terminal=True, color_system="truecolor")
    console.print(progress.make_tasks_table(tasks))
    return out.getvalue()


def grid(columns, tasks, width=120):
    return draw(P.Progress(*columns, auto_refresh=False), tasks, width)


def subclass_of(column):
    """The same column as an instance of a subclass that changes nothing:
    the grid then calls it through Python."""
    cls = type("Same" + type(column).__name__, (type(column),), {})
    twin = cls.__new__(cls)
    twin.__dict__.update(column.__dict__)
    if isinstance(column, P.SpinnerColumn):
        twin.set_spinner("dots")
    P.ProgressColumn.__init__(twin, column.get_table_column())
    return twin


def sample_tasks(clock):
    finished = make_task(3, "done", total=10, completed=10, clock=clock)
    finished.finished_time = 4.0
    finished.finished_speed = 2.5
    return [
        make_task(0, "[bold]ints[/]", total=300, completed=120, clock=clock),
        make_task(1, "floats", total=7.5, completed=2.25, clock=clock),
        make_task(2, "unknown", total=None, completed=42, clock=clock),
        finished,
        make_task(4, "not started", total=50, completed=0, clock=clock, start=False),
        make_task(5, "huge", total=10**22, completed=7 * 10**15, clock=clock),
        make_task(6, "below zero", total=20, completed=-3, clock=clock),
        make_task(7, "over", total=20, completed=35, clock=clock),
        make_task(8, "\x1b[31mred\x1b[0m", total=0, completed=0, clock=clock),
    ]


BUILT_IN = [
    lambda: P.TextColumn("[progress.description]{task.description}"),
    lambda: P.TextColumn("{task.description!r} {task.fields} {{x}}", markup=False, justify="right"),
    lambda: P.TextColumn("{task.completed:>8.2f}/{task.total} {task.id:03d}", style="bold", justify="center"),
    lambda: P.TextColumn("{task.percentage:.1f}", style=native.Style(italic=True)),
    lambda: P.TaskProgressColumn(),
    lambda: P.TaskProgressColumn(show_speed=True, text_format_no_percentage="[red]{task.id}"),
    lambda: P.BarColumn(),
    lambda: P.BarColumn(bar_width=None, complete_style="green", finished_style="blue", style="on red"),
    lambda: P.BarColumn(bar_width=0, pulse_style=native.Style(bold=True)),
    lambda: P.TimeRemainingColumn(),
    lambda: P.TimeRemainingColumn(compact=True, elapsed_when_finished=True),
    lambda: P.TimeElapsedColumn(),
    lambda: P.FileSizeColumn(),
    lambda: P.TotalFileSizeColumn(),
    lambda: P.TransferSpeedColumn(),
    lambda: P.DownloadColumn(),
    lambda: P.DownloadColumn(binary_units=True),
    lambda: P.MofNCompleteColumn(separator=" of "),
    lambda: P.RenderableColumn("[b]fixed[/b]"),
    lambda: P.SpinnerColumn(finished_text="[green]ok"),
]


@pytest.mark.parametrize("make", BUILT_IN)
def test_built_in_cells_are_what_a_call_of_the_column_gives(make):
    clock = Clock(100.0)
    tasks = sample_tasks(clock)
    column = make()
    twin = subclass_of(column)
    progress, twin_progress = P.Progress(column, auto_refresh=False), P.Progress(twin, auto_refresh=False)
    # Drawn again after time moved on, the kept cells give way to what changed.
    for later in (0.0, 0.2, 61.0):
        clock.now += later
        assert draw(progress, tasks) == draw(twin_progress, tasks)


@pytest.mark.parametrize("template", [
    "{task.description}",
    "plain text, no field",
    "{{literal}} {task.id} }}{{",
    "{task.completed:>10,.3f}|{task.total:e}|{task.id:#x}",
    "{task.description:*^20}",
    "{task.description!s:>12}",
    "{task.fields[k]}",
    "{task.fields[k]:<5}|",
    "{task.percentage:{task.id}}",
    "héllo {task.description} wörld",
    "",
])
def test_templates_fill_as_str_format_fills_them(template):
    t = make_task(3, "naïve", total=8, completed=2.5, k="v")
    expected = template.format(task=t)
    assert P.TextColumn(template, markup=False)(t).plain == expected
    assert grid([P.TextColumn(template, markup=False)], [t]).splitlines()[0].rstrip() == expected.rstrip()


class OwnFormat(float):
    def __format__(self, spec):
        return f"own<{spec}>"


@pytest.mark.parametrize("spec", [">3.0f", "3.0f", ".0f", ">10.3f", ".2f", ">99.99f", ".1f",
                                  "08.1f", ">>5.0f", "+.0f", " .1f", "3.0F", ">100.1f", ".100f", "<4.0f"])
def test_fixed_point_fields_fill_as_str_format_fills_them(spec):
    import random

    rng = random.Random(spec)
    values = [0.0, -0.0, 0.5, 1.5, 2.5, 1.25, 0.125, 99.5, 100.0, 33.333333, 66.66666666666667, 1e22, 1.5e300,
              1.7976931348623157e308, -1.7976931348623157e308, 5e-324, float("nan"), float("inf"), float("-inf"),
              7, True, OwnFormat(2.5)]
    values += [rng.uniform(0, 100) for _ in range(40)] + [rng.randint(0, 2000) / 8 for _ in range(40)]
    template = "{task.completed:" + spec + "}%"
    column = P.TextColumn(template, markup=False)
    for value in values:
        t = make_task(1, total=None, completed=value)
        expected = template.format(task=t)
        assert column(t).plain == expected, (spec, value)
        assert grid([P.TextColumn(template, markup=False)], [t], width=1000).splitlines()[0].rstrip() == expected, \
            (spec, value)


@pytest.mark.parametrize("template", ["{task.nothing}", "{task.}", "{", "}", "a } b", "{task.id", "{other}",
                                      "{0}", "{task.id:{}}"])
def test_bad_templates_raise_what_str_format_raises(template):
    t = make_task()
    with pytest.raises(Exception) as want:
        template.format(task=t)
    with pytest.raises(type(want.value)) as got:
        grid([P.TextColumn(template)], [t])
    assert str(got.value) == str(want.value)


def test_description_objects_are_formatted_by_their_own_format():
    class Named:
        def __format__(self, spec):
            return f"<named {spec!r}>"

    t = make_task(description=Named())
    assert grid([P.TextColumn("{task.description} {task.description:x}", markup=False)], [t]).rstrip() == \
        "<named ''> <named 'x'>"


def test_kept_cells_follow_every_change():
    clock = Clock()
    tasks = [make_task(0, "first", total=10, completed=1, clock=clock),
             make_task(1, "second", total=10, completed=2, clock=clock)]
    text = P.TextColumn("[b]{task.description}[/b] {task.fields}")
    elapsed = P.TimeElapsedColumn()
    mofn = P.MofNCompleteColumn()
    bar = P.BarColumn(bar_width=10)
    columns = [text, P.TaskProgressColumn(), bar, elapsed, mofn]
    progress = P.Progress(*columns, auto_refresh=False)

    def fresh():
        return grid([subclass_of(c) for c in columns], tasks)

    steps = [
        lambda: None,
        lambda: setattr(tasks[0], "description", "renamed"),
        lambda: tasks[1].fields.update(extra=1),
        lambda: setattr(tasks[0], "completed", 5),
        lambda: setattr(clock, "now", clock.now + 3600),
        lambda: setattr(text, "style", "italic"),
        lambda: setattr(text, "markup", False),
        lambda: setattr(text, "justify", "right"),
        lambda: setattr(text, "text_format", "{task.id}:{task.description}"),
        lambda: setattr(mofn, "separator", " of "),
        lambda: setattr(bar, "complete_style", "red"),
        lambda: setattr(bar, "style", native.Style(underline=True)),
        lambda: setattr(tasks[1], "total", 40),
    ]
    for step in steps:
        step()
        assert draw(progress, tasks) == fresh()


def test_a_call_of_the_column_reuses_what_the_grid_drew_while_fresh():
    clock = Clock(50.0)
    t = make_task(total=100, completed=0, clock=clock)
    t.start_time = 0.0
    column = P.TimeRemainingColumn()
    progress = P.Progress(column, auto_refresh=False)
    drawn = draw(progress, [t])
    clock.now = 50.2  # within max_refresh (0.5 s), nothing completed
    cached = column(t)
    assert isinstance(cached, native.Text)
    assert (cached.plain, str(cached.style)) == ("-:--:--", "progress.remaining")
    assert grid([column], [t]) == drawn


@pytest.mark.parametrize("replace", ["class_render", "instance_render", "class_call", "task_clock",
                                     "table_column"])
def test_replaced_code_keeps_its_say(replace, monkeypatch):
    calls = []
    column = P.TextColumn("{task.description}", justify="default")
    t = make_task(description="native")
    if replace == "class_render":
        monkeypatch.setattr(P.TextColumn, "render", lambda self, task: "class render")
        want = "class render"
    elif replace == "instance_render":
        column.render = lambda task: "instance render"
        want = "instance render"
    elif replace == "class_call":
        monkeypatch.setattr(P.TextColumn, "__call__", lambda self, task: "class call")
        want = "class call"
    elif replace == "task_clock":
        original = P.Task.get_time

        def counted(task):
            calls.append(task.id)
            return original(task)

        monkeypatch.setattr(P.Task, "get_time", counted)
        want = "native"
    else:
        column.get_table_column = lambda: type("C", (), {"justify": "right", "width": 12})()
        want = "      native"
    assert grid([column], [t]).rstrip("\n").rstrip() == want
    if replace == "task_clock":
        assert calls


def test_task_clock_replaced_between_grids_is_called_only_while_replaced(monkeypatch):
    t = make_task()
    columns = [P.TextColumn("{task.description}"), P.BarColumn(), P.TimeRemainingColumn()]
    first = grid(columns, [t])
    calls = []
    original = P.Task.get_time
    monkeypatch.setattr(P.Task, "get_time", lambda task: calls.append(task.id) or original(task))
    assert grid(columns, [t]) == first
    assert len(calls) == len(columns) + 1  # a cell each, and the bar's animation time
    monkeypatch.setattr(P.Task, "get_time", original)
    calls.clear()
    assert grid(columns, [t]) == first
    assert calls == []


def test_random_templates_fill_or_fail_as_str_format_does():
    import random

    rng = random.Random(20261230)
    pieces = ["{", "}", "{{", "}}", "task", ".", "id", "description", "completed", "fields", "[k]", ":", "!r",
              "!s", ">6", ".2f", "x", " ", "é", "0", "_", "{task.id}", "{task.description:^9}"]
    t = make_task(7, "desc", total=3, completed=1.5, k="v")
    column = P.TextColumn("", markup=False)
    for _ in range(3000):
        template = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 8)))
        column.text_format = template
        try:
            want = template.format(task=t)
        except Exception as e:  # noqa: BLE001 - the same failure is expected
            with pytest.raises(type(e)) as got:
                column(t)
            assert str(got.value) == str(e), template
        else:
            assert column(t).plain == want, template


def test_code_replaced_before_the_first_grid_keeps_its_say():
    # In a fresh interpreter: the classes are replaced into before any grid is drawn.
    import subprocess
    import sys

    program = """
import io
from pyvorn import _native as native
from pyvorn import progress as P
seen = []
P.Task.get_time = lambda task: seen.append("clock") or 5.0
t = P.Task(0, "job", 10, 1, lambda: 1.0)
t.start_time = 2.0


def grid():
    out = io.StringIO()
    console = native.Console(file=out, width=60, color_system=None)
    progress = P.Progress(P.TextColumn("{task.description}"), P.TimeElapsedColumn(), auto_refresh=False)
    console.print(progress.make_tasks_table([t]))
    return out.getvalue().rstrip()


first = grid()
P.ProgressColumn.__call__ = lambda self, task: "called " + type(self).__name__
print(first, len(seen), grid())
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    # The patched clock serves both columns' calls (the elapsed time stays the
    # task's own clock: 1.0 - 2.0 is below zero, shown as 0:00:00).
    assert done.stdout.split() == ["job", "0:00:00", "2", "called", "TextColumn", "called", "TimeElapsedColumn"]
