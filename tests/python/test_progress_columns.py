"""Progress columns, the column base class, cells and size formatting."""
import io
import re

import pytest

from pyvorn import _native as native
from pyvorn import progress as P


class Clock:
    def __init__(self, now=0.0):
        self.now = now

    def __call__(self):
        return self.now


def task(total=100.0, completed=0, **kw):
    clock = kw.pop("clock", Clock())
    t = P.Task(kw.pop("id", 0), kw.pop("description", "job"), total, completed, clock, **kw)
    return t


def plain(text):
    return text.plain if isinstance(text, native.Text) else text


# ---- base class


def test_base_render_is_abstract():
    col = P.ProgressColumn()
    msg = re.escape("ProgressColumn.render is abstract: subclass ProgressColumn and implement render(task)")
    with pytest.raises(NotImplementedError, match=msg):
        col.render(task())
    with pytest.raises(NotImplementedError, match=msg):
        col(task())


def test_new_ignores_arguments_and_instances_have_a_dict():
    col = P.ProgressColumn.__new__(P.ProgressColumn, 1, 2, x=3)
    col.anything = 5
    assert col.__dict__ == {"anything": 5}
    assert P.ProgressColumn.max_refresh is None and P.TimeRemainingColumn.max_refresh == 0.5


def test_subclass_render_cache_follows_max_refresh():
    calls = []

    class Counting(P.ProgressColumn):
        max_refresh = 0.5

        def render(self, task):
            calls.append(task.completed)
            return str(len(calls))

    clock = Clock(10.0)
    t = task(completed=0, clock=clock)
    col = Counting()
    assert col(t) == "1"
    clock.now = 10.4
    assert col(t) == "1"          # cached: nothing completed, younger than max_refresh
    clock.now = 10.5
    assert col(t) == "2"          # exactly max_refresh later renders again (strict comparison)
    t.completed = 3
    assert col(t) == "3"          # something completed: always renders
    col.max_refresh = None
    t.completed = 0
    assert col(t) == "4"


def test_get_table_column_returns_the_given_object():
    marker = object()
    assert P.TimeElapsedColumn(table_column=marker).get_table_column() is marker
    if not hasattr(native, "Column"):
        assert P.TimeElapsedColumn().get_table_column() is None


def test_init_base_refuses_other_objects():
    with pytest.raises(TypeError):
        P.ProgressColumn.__init__(object())
    with pytest.raises(TypeError, match=r"TimeElapsedColumn.__init__\(\) takes"):
        P.TimeElapsedColumn(1, 2)


def test_subclass_with_its_own_init_signature():
    class Labelled(P.TextColumn):
        def __init__(self, label, width):
            super().__init__(label + " {task.description}")
            self.width = width

    col = Labelled("go", 3)
    assert plain(col.render(task(description="x"))) == "go x"


# ---- cells


def test_cell_conversion_refuses_an_int():
    class IntColumn(P.ProgressColumn):
        def render(self, task):
            return 5

    with pytest.raises(native.NotRenderableError,
                       match="unable to render int; a string or other renderable object is required"):
        render_grid([IntColumn()], [task()])


# ---- template columns


@pytest.mark.parametrize("kw,expected", [
    ({"text_format": "[b]{task.description}[/b]"}, "job"),
    ({"text_format": "[b]{task.description}[/b]", "markup": False}, "[b]job[/b]"),
    ({"text_format": "{task.fields[size]}"}, "9"),
    ({"text_format": "{{literal}}"}, "{literal}"),
])
def test_text_column(kw, expected):
    t = task(fields={"size": 9})
    assert plain(P.TextColumn(**kw).render(t)) == expected


def test_text_column_settings():
    col = P.TextColumn("x", style=None)
    assert col.style == "none"
    with pytest.raises(TypeError):
        P.TextColumn("x", justify=None)
    col.justify = "middle"
    with pytest.raises(ValueError, match="invalid justify"):
        col.render(task())
    col.justify = "right"
    assert col.render(task()).justify == "right"


def test_text_column_markup_colours():
    t = P.TextColumn("[red]{task.description}").render(task())
    assert [str(s.style) for s in t.spans] == ["red"]


def test_text_column_highlighter_is_called():
    seen = []

    class H:
        def highlight(self, text):
            seen.append(text.plain)

    P.TextColumn("{task.description}", highlighter=H()).render(task())
    assert seen == ["job"]


@pytest.mark.parametrize("kw,t,expected", [
    ({}, task(total=100, completed=7), "  7%"),
    ({}, task(total=None), ""),
    ({"show_speed": True}, task(total=None), ""),
])
def test_task_progress_column(kw, t, expected):
    assert plain(P.TaskProgressColumn(**kw).render(t)) == expected


def test_task_progress_column_shows_speed_without_total():
    t = task(total=None, finished_speed=0.5)
    assert plain(P.TaskProgressColumn(show_speed=True).render(t)) == "0.5 it/s"


@pytest.mark.parametrize("speed,expected", [
    (2500.0, "2.5×10³ it/s"),
    (0.5, "0.5 it/s"),
    (999.96, "1000.0 it/s"),
    (None, ""),
])
def test_render_speed(speed, expected):
    out = P.TaskProgressColumn.render_speed(speed)
    assert out.plain == expected and str(out.style) == "progress.percentage"


# ---- bar column


def test_bar_column_bar_settings():
    clock = Clock(3.0)
    t = task(total=50, completed=70, clock=clock)
    bar = P.BarColumn(bar_width=0).render(t)
    assert isinstance(bar, native.ProgressBar)
    assert (bar.total, bar.completed, bar.width, bar.pulse, bar.animation_time) == (50, 70, 1, True, 3.0)
    t.start_time = 0.0
    bar = P.BarColumn(bar_width=None, style=None).render(t)
    assert bar.width is None and bar.pulse is False and bar.style == "bar.back"
    assert P.BarColumn().render(task(total=-3, completed=-1)).total == 0


# ---- time columns


@pytest.mark.parametrize("kw,setup,expected,style", [
    ({}, {"total": None}, "", "progress.remaining"),
    ({}, {}, "-:--:--", "progress.remaining"),
    ({"compact": True}, {}, "--:--", "progress.remaining"),
    ({"elapsed_when_finished": True}, {"finished_time": 75.9}, "0:01:15", "progress.elapsed"),
    ({"elapsed_when_finished": True, "compact": True}, {"finished_time": 75.9}, "01:15", "progress.elapsed"),
    ({"compact": True, "elapsed_when_finished": True}, {"finished_time": 3725}, "1:02:05", "progress.elapsed"),
    ({}, {"finished_time": 3725}, "0:00:00", "progress.remaining"),
])
def test_time_remaining_column(kw, setup, expected, style):
    t = task(total=setup.pop("total", 100), **setup)
    out = P.TimeRemainingColumn(**kw).render(t)
    assert out.plain == expected and str(out.style) == style


def test_time_remaining_uses_the_estimate():
    clock = Clock(0.0)
    p = P.Progress(console=native.Console(file=io.StringIO()), get_time=clock, auto_refresh=False)
    tid = p.add_task("x", total=100)
    p.advance(tid, 0)
    clock.now = 1.0
    p.advance(tid, 10)              # 10 per second, 90 left
    assert P.TimeRemainingColumn().render(p.tasks[0]).plain == "0:00:09"


@pytest.mark.parametrize("setup,expected", [
    ({}, "-:--:--"),
    ({"start_time": 0.0, "stop_time": 5.0}, "0:00:05"),
    ({"start_time": 10.0, "stop_time": 5.0}, "0:00:00"),
    ({"start_time": 0.0, "stop_time": 3725.0}, "1:02:05"),
    ({"start_time": 0.0, "stop_time": 86401.0}, "1 day, 0:00:01"),
    ({"finished_time": 7.0}, "0:00:07"),
])
def test_time_elapsed_column(setup, expected):
    t = task()
    for k, v in setup.items():
        setattr(t, k, v)
    assert P.TimeElapsedColumn().render(t).plain == expected


# ---- size columns


@pytest.mark.parametrize("size,expected", [
    (0, "0 bytes"), (1, "1 byte"), (1.9, "1 byte"), (2, "2 bytes"), (999, "999 bytes"), (-5, "-5 bytes"),
    (1000, "1.0 kB"), (1500, "1.5 kB"), (12345, "12.3 kB"), (999949, "999.9 kB"),
    (999950, "1,000.0 kB"), (1000000, "1.0 MB"), (1234567890, "1.2 GB"), (10**27, "1,000.0 YB"),
    (10**30, "1,000,000.0 YB"),
])
def test_file_size_column_formats(size, expected):
    out = P.FileSizeColumn().render(task(completed=size))
    assert out.plain == expected and str(out.style) == "progress.filesize"


def test_size_columns_and_speed():
    t = task(total=2048, completed=512)
    assert P.TotalFileSizeColumn().render(t).plain == "2.0 kB"
    assert P.TotalFileSizeColumn().render(task(total=None)).plain == ""
    assert P.TransferSpeedColumn().render(task()).plain == "?"
    assert P.TransferSpeedColumn().render(task(finished_speed=1_200_000)).plain == "1.2 MB/s"
    with pytest.raises(TypeError):
        P.FileSizeColumn().render(task(completed=None))


@pytest.mark.parametrize("binary,completed,total,expected", [
    (False, 0, 0, "0/0 bytes"),
    (False, 5, 10, "5/10 bytes"),
    (True, 1023, 1023, "1,023/1,023 bytes"),
    (False, 512, 2048, "0.5/2.0 kB"),
    (True, 512, 2048, "0.5/2.0 KiB"),
    (False, 1500000, None, "1.5/? MB"),
])
def test_download_column(binary, completed, total, expected):
    out = P.DownloadColumn(binary_units=binary).render(task(total=total, completed=completed))
    assert out.plain == expected and str(out.style) == "progress.download"


@pytest.mark.parametrize("kw,completed,total,expected", [
    ({}, 7, 100, "  7/100"),
    ({}, 7, None, "7/?"),
    ({"separator": " of "}, 7, 100, "  7 of 100"),
    ({}, 1000, 10, "1000/10"),
])
def test_mofn_column(kw, completed, total, expected):
    assert P.MofNCompleteColumn(**kw).render(task(total=total, completed=completed)).plain == expected


def test_mofn_and_download_refuse_non_numbers():
    with pytest.raises(ValueError):
        P.MofNCompleteColumn().render(task(total="lots"))
    with pytest.raises(TypeError):
        P.DownloadColumn(binary_units=1)


def test_renderable_column():
    assert P.RenderableColumn(None).render(task()) == ""
    marker = native.Text("x")
    assert P.RenderableColumn(marker).render(task()) is marker


def test_spinner_column():
    col = P.SpinnerColumn()
    with pytest.raises(KeyError, match="no spinner called 'nope'"):
        col.set_spinner("nope")
    with pytest.raises(KeyError):
        P.SpinnerColumn("nope")
    frame = col.render(task(clock=Clock(0.0)))
    assert frame.plain == "⠋"
    done = task(finished_time=1.0)
    assert col.render(done).plain == " "
    col.set_spinner("line", None)
    assert col.render(task(clock=Clock(0.0), id=5)).plain == "-"
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        col.set_spinner("dots", 5)
    assert col.render(task(clock=Clock(0.0), id=6)).plain == "-"


# ---- helpers used above


def render_grid(columns, tasks, width=40):
    out = io.StringIO()
    c = native.Console(file=out, width=width, color_system=None)
    p = P.Progress(*columns, console=c, auto_refresh=False)
    c.print(p.make_tasks_table(tasks))
    return out.getvalue()


# ---- the tasks grid


class TableColumn:
    def __init__(self, **kw):
        self.__dict__.update(kw)


def grid_rows(columns, tasks, width=30):
    return render_grid(columns, tasks, width).splitlines()


def test_grid_of_no_tasks_and_hidden_tasks():
    assert render_grid([P.TextColumn("{task.description}")], []) == ""
    tasks = [task(description="one"), task(description="two", visible=False), task(description="three",
                                                                                      visible=0)]
    assert grid_rows([P.TextColumn("{task.description}")], tasks) == ["one"]


def test_grid_of_string_columns_reads_markup():
    out = io.StringIO()
    c = native.Console(file=out, width=30, color_system="truecolor", force_terminal=True)
    p = P.Progress("[bold]{task.description}", "{task.completed}", console=c, auto_refresh=False)
    c.print(p.make_tasks_table([task(description="go", completed=3)]))
    assert out.getvalue() == "\x1b[1mgo\x1b[0m 3\n"


@pytest.mark.parametrize("table_column,expected", [
    (TableColumn(width=None), ["a long description"]),
    (TableColumn(no_wrap=False, width=6), ["a long", "descr…"]),
    (TableColumn(width=6), ["a lon…"]),
    (TableColumn(justify="right", width=20), ["  a long description"]),
])
def test_table_column_options(table_column, expected):
    # justify "default" leaves the text's justification to the column.
    col = P.TextColumn("{task.description}", justify="default", table_column=table_column)
    rows = [r.rstrip() for r in grid_rows([col], [task(description="a long description")])]
    assert rows == [e.rstrip() for e in expected]


@pytest.mark.parametrize("table_column,error", [
    (TableColumn(width=-1), OverflowError),
    (TableColumn(min_width="3"), TypeError),
    (TableColumn(justify="middle"), ValueError),
    (TableColumn(overflow="wrap"), ValueError),
])
def test_table_column_errors(table_column, error):
    with pytest.raises(error):
        render_grid([P.TextColumn("x", table_column=table_column)], [task()])


def test_table_column_style_goes_through_the_console():
    out = io.StringIO()
    c = native.Console(file=out, width=30, color_system="truecolor", force_terminal=True)
    p = P.Progress(P.TextColumn("{task.description}", table_column=TableColumn(style="bold")), console=c,
                   auto_refresh=False)
    c.print(p.make_tasks_table([task(description="x")]))
    assert out.getvalue() == "\x1b[1mx\x1b[0m\n"


def test_any_object_with_get_table_column_is_a_column():
    class Duck:
        def get_table_column(self):
            return None

        def __call__(self, task):
            return "quack"

    assert grid_rows([Duck()], [task()]) == ["quack"]
