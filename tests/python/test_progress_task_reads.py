"""Template columns drawn again for tasks that did not change: whatever
changes what a task shows without going through the progress's methods
(attributes assigned, the Task class patched, values that format differently
each time, the clock) shows in the next render."""
import io
import itertools

import pytest

from pyvorn import _native as native
from pyvorn import progress as P

WIDTH = 90


class Clock:
    def __init__(self, now=100.0):
        self.now = now

    def __call__(self):
        return self.now


class Counting:
    """A description that formats with the number of times it was formatted."""

    def __init__(self):
        self.calls = itertools.count(1)

    def __format__(self, spec):
        return f"call {next(self.calls)}"


class Drifting(float):
    """An amount whose quotient grows by one percent a division."""

    def __new__(cls, value):
        made = super().__new__(cls, value)
        made.steps = itertools.count(1)
        return made

    def __truediv__(self, other):
        return next(self.steps) / 100


def text_of(progress, console):
    rows = console.render_lines(progress.get_renderable(), console.options.update_width(WIDTH))
    return "\n".join("".join(segment.text for segment in row) for row in rows)


def setup(template="{task.description}", clock=None):
    clock = clock or Clock()
    console = native.Console(file=io.StringIO(), width=WIDTH, force_terminal=True, color_system="truecolor")
    progress = P.Progress(P.TextColumn(template), P.BarColumn(bar_width=20), P.TaskProgressColumn(),
                          console=console, get_time=clock, auto_refresh=False)
    ids = [progress.add_task(f"task {i}", total=50, completed=10 * (i + 1)) for i in range(3)]
    task = next(t for t in progress.tasks if t.id == ids[1])
    return progress, console, task, clock


def own_attribute(task, name):
    return object.__getattribute__(task, name)


# (what to patch on the Task class, the change, the column's template, what the
# render after the change shows)
CASES = [
    pytest.param(None, lambda t, c: setattr(t, "description", "renamed"), "{task.description}", "renamed",
                 id="description-assigned"),
    pytest.param(None, lambda t, c: setattr(t, "completed", 45), "{task.description}", " 90%",
                 id="completed-assigned"),
    pytest.param(None, lambda t, c: setattr(t, "total", 400), "{task.completed}/{task.total}", "20/400",
                 id="total-assigned"),
    pytest.param(("description", property(lambda t: "from the class")), None, "{task.description}",
                 "from the class", id="class-property"),
    pytest.param(("percentage", property(lambda t: 77.0)), None, "{task.description}", " 77%",
                 id="class-percentage"),
    pytest.param(("__getattribute__",
                  lambda t, name: "hooked" if name == "description" else own_attribute(t, name)),
                 None, "{task.description}", "hooked", id="class-getattribute"),
    pytest.param(None, lambda t, c: t.fields.update(size=7), "{task.fields}", "{'size': 7}",
                 id="fields-changed-in-place"),
    pytest.param(None, lambda t, c: setattr(c, "now", c.now + 3723.0), "{task.elapsed:.0f}", "3723",
                 id="clock-moved"),
]


@pytest.mark.parametrize("patch,change,template,shown", CASES)
def test_a_change_outside_the_progress_shows(monkeypatch, patch, change, template, shown):
    progress, console, task, clock = setup(template)
    progress.start_task(task.id)
    before = text_of(progress, console)
    assert text_of(progress, console) == before
    assert shown not in before
    if patch:
        monkeypatch.setattr(P.Task, *patch)
    if change:
        change(task, clock)
    assert shown in text_of(progress, console)


@pytest.mark.parametrize("value,field,first,second", [
    pytest.param(Counting(), "description", "call 1", "call 2", id="formatted-anew"),
    pytest.param(Drifting(10.0), "completed", "  1%", "  2%", id="divided-anew"),
])
def test_values_of_other_types_are_read_on_every_render(value, field, first, second):
    progress, console, task, _ = setup()
    setattr(task, field, value)
    row = lambda: text_of(progress, console).splitlines()[1]
    assert first in row()
    assert second in row()


def test_another_task_under_the_same_id_shows_its_own_state():
    progress, console, task, _ = setup()
    other = P.Task(task.id, "a stranger", 50, 10, progress.get_time)
    for shown, tasks in [("task 1", [task]), ("a stranger", [other]), ("task 1", [task])]:
        table = progress.make_tasks_table(tasks)
        rows = console.render_lines(table, console.options.update_width(WIDTH))
        assert "".join(segment.text for segment in rows[0]).startswith(shown)


def bar_rows(progress, console):
    rows = console.render_lines(progress.get_renderable(), console.options.update_width(WIDTH))
    return [[(segment.text, str(segment.style)) for segment in row] for row in rows]


@pytest.mark.parametrize("field,value", [
    ("completed", 45),
    ("completed", 7.5),
    ("total", 400),
    ("total", None),
])
def test_a_bar_follows_amounts_assigned_to_its_task(field, value):
    def made(**task):
        clock = Clock()
        console = native.Console(file=io.StringIO(), width=WIDTH, force_terminal=True, color_system="truecolor")
        progress = P.Progress(P.BarColumn(bar_width=30), console=console, get_time=clock, auto_refresh=False)
        for i in range(3):
            progress.add_task(f"task {i}", **dict(dict(total=50, completed=10 * (i + 1)), **(task if i == 1 else {})))
        return progress, console

    progress, console = made()
    bar_rows(progress, console)
    task = progress.tasks[1]
    setattr(task, field, value)
    fresh, fresh_console = made(**{field: value})
    assert bar_rows(progress, console) == bar_rows(fresh, fresh_console)


def columns_of_each_kind():
    return [P.TextColumn("{task.description}"), P.BarColumn(bar_width=20), P.TaskProgressColumn(),
            P.TimeRemainingColumn()]


@pytest.mark.parametrize("cls,name,value", [
    (P.TextColumn, "style", "italic"),
    (P.TextColumn, "text_format", "<{task.completed}>"),
    (P.BarColumn, "complete_style", "red"),
    (P.BarColumn, "bar_width", 7),
    (P.TaskProgressColumn, "text_format", "[{task.percentage:.1f}]"),
    (P.TimeRemainingColumn, "compact", True),
])
@pytest.mark.parametrize("how", ["property", "getattribute"])
def test_a_setting_the_column_class_answers_shows(monkeypatch, cls, name, value, how):
    """A setting that the column's class answers in place of the instance's
    own (a property, or attribute reads of its own) is what the cell shows:
    the same cells as the instance holding that setting itself."""
    def rows(columns, clock):
        console = native.Console(file=io.StringIO(), width=WIDTH, force_terminal=True, color_system="truecolor")
        progress = P.Progress(*columns, console=console, get_time=clock, auto_refresh=False)
        for i in range(3):
            progress.add_task(f"task {i}", total=50, completed=10 * (i + 1))
        clock.now += 30.0
        progress.update(progress.task_ids[1], advance=5)
        return bar_rows(progress, console)

    patched = columns_of_each_kind()
    rows(patched, Clock())
    if how == "property":
        monkeypatch.setattr(cls, name, property(lambda self: value), raising=False)
    else:
        def answer(self, attribute):
            return value if attribute == name else object.__getattribute__(self, attribute)
        monkeypatch.setattr(cls, "__getattribute__", answer, raising=False)
    shown = rows(patched, Clock())
    monkeypatch.undo()
    held = columns_of_each_kind()
    for column in held:
        if isinstance(column, cls):
            setattr(column, name, value)
    assert shown == rows(held, Clock())
