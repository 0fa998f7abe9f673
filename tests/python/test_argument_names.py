"""A conversion error names the argument it is about, whichever class or
function received it."""
import pytest

from pyvorn.art import figlet_render
from pyvorn.chart import Gauge, Sparkline, chart_format
from pyvorn.console import Console
from pyvorn.diagram import Graph
from pyvorn.ext.diff import DiffView, TextDiff
from pyvorn.ext.stacktrace import TraceFrame
from pyvorn.markdown import Markdown
from pyvorn.markup import escape
from pyvorn.progress import Progress
from pyvorn.syntax import Syntax
from pyvorn.text import Text


@pytest.mark.parametrize("call, name", [
    (lambda: escape(3), "markup"),
    (lambda: Console(width="x"), "width"),
    (lambda: Console(file=None).print("a", sep=3), "sep"),
    (lambda: Text(3), "text"),
    (lambda: Syntax(3, "python"), "code"),
    (lambda: TextDiff(1, "a"), "old"),
    (lambda: TextDiff("a", 1), "new"),
    (lambda: TraceFrame(path=3), "path"),
    (lambda: Graph(5), "direction"),
    (lambda: Gauge(5, 1), "label"),
    (lambda: DiffView("a", "b", wrap="yes"), "wrap"),
    (lambda: Sparkline([1], min="x"), "min"),
    (lambda: chart_format("1"), "value"),
    (lambda: figlet_render("a", width=None), "width"),
])
def test_a_wrong_type_names_its_argument(call, name):
    with pytest.raises(TypeError) as caught:
        call()
    message = str(caught.value)
    assert message.startswith(f"argument '{name}': "), message
    # The name is said once.
    assert message.count(f"'{name}'") == 1, message


def test_the_interpreters_error_stays_the_cause():
    class Number:
        def __float__(self):
            raise TypeError("no number today")

    with pytest.raises(TypeError) as caught:
        chart_format(Number())
    assert str(caught.value) == "argument 'value': no number today"
    assert isinstance(caught.value.__cause__, TypeError)
    assert str(caught.value.__cause__) == "no number today"


@pytest.mark.parametrize("call, error, message", [
    # Messages that already name the argument keep their words.
    (lambda: Console(width=70000), ValueError, "width must be at most 65536, got 70000"),
    (lambda: Text("a", justify="middle"), ValueError,
     'invalid justify "middle"; expected left, center, right, full or default'),
])
def test_messages_that_name_the_argument_are_kept(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == message


def progress_call(method, *args, **kwargs):
    """Calls a task method of a progress display that is not started, on a
    task of its own."""
    progress = Progress(auto_refresh=False)
    task = progress.add_task("t", total=10)
    return lambda: getattr(progress, method)(*([task] if method != "add_task" else []) + list(args), **kwargs)


@pytest.mark.parametrize("call, name", [
    (progress_call("add_task", "download", total="10"), "total"),
    (progress_call("add_task", "download", completed="3"), "completed"),
    (progress_call("update", total="10"), "total"),
    (progress_call("update", completed=b"1"), "completed"),
    (progress_call("update", advance="1"), "advance"),
    (progress_call("advance", "1"), "advance"),
    (progress_call("reset", total=[10]), "total"),
    (progress_call("reset", completed=1j), "completed"),
])
def test_a_task_number_that_is_no_number_fails_at_the_call(call, name):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value).startswith(f"argument '{name}': must be a number"), caught.value


def test_a_refused_task_number_leaves_the_display_working():
    with Progress(auto_refresh=False, console=Console(file=None, width=40)) as progress:
        task = progress.add_task("t", total=10)
        with pytest.raises(TypeError):
            progress.add_task("bad", total="10")
        with pytest.raises(TypeError):
            progress.update(task, advance="1")
        progress.update(task, advance=4, total=8.0)
        # The refused task was never added, and the good one kept its numbers.
        assert [t.description for t in progress.tasks] == ["t"]
        assert (progress.tasks[0].completed, progress.tasks[0].total) == (4, 8.0)


@pytest.mark.parametrize("kwargs, name", [
    ({"code_theme": "no-such-theme"}, "code_theme"),
    ({"code_theme": "monokia"}, "code_theme"),
    ({"inline_code_theme": "nope"}, "inline_code_theme"),
])
def test_an_unknown_code_theme_fails_at_the_call(kwargs, name):
    with pytest.raises(ValueError) as caught:
        Markdown("# x", **kwargs)
    message = str(caught.value)
    assert message.startswith(f"argument '{name}': unknown code theme '{kwargs[name]}'"), message
    if kwargs[name] == "monokia":
        assert "did you mean monokai" in message


def test_the_known_code_themes_are_accepted():
    for theme in ("monokai", "ansi_dark", "ansi_light"):
        assert Markdown("x", code_theme=theme, inline_code_theme=theme).code_theme == theme


def negative_size_calls():
    from pyvorn.columns import Columns
    from pyvorn.constrain import Constrain
    from pyvorn.layout import Layout
    from pyvorn.panel import Panel
    from pyvorn.pretty import Pretty
    from pyvorn.progress_bar import ProgressBar
    from pyvorn.table import Table
    from pyvorn.traceback import Traceback
    return [
        (lambda: Console(width=-5), "width", -5),
        (lambda: Console(height=-1), "height", -1),
        (lambda: Console(tab_size=-2), "tab_size", -2),
        (lambda: Table(width=-4), "width", -4),
        (lambda: Table(min_width=-9), "min_width", -9),
        (lambda: Panel("x", width=-3), "width", -3),
        (lambda: Panel("x", height=-3), "height", -3),
        (lambda: Layout(size=-1), "size", -1),
        (lambda: Layout(ratio=-2), "ratio", -2),
        (lambda: Layout(minimum_size=-3), "minimum_size", -3),
        (lambda: Constrain("x", width=-7), "width", -7),
        (lambda: Syntax("x", "python", tab_size=-4), "tab_size", -4),
        (lambda: Pretty(1, indent_size=-1), "indent_size", -1),
        (lambda: Traceback(width=-10), "width", -10),
        (lambda: ProgressBar(width=-6), "width", -6),
        (lambda: Columns([], width=-8), "width", -8),
        # Far below the smallest 64-bit number, the value is still shown whole.
        (lambda: Console(width=-2**70), "width", -2**70),
    ]


# A negative count or size said nothing of which argument it was ("can't
# convert negative int to unsigned"): it is a ValueError naming the argument
# and the value, still an OverflowError for callers that caught that.
@pytest.mark.parametrize("index", range(len(negative_size_calls())))
def test_a_negative_size_names_its_argument_and_value(index):
    call, name, value = negative_size_calls()[index]
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == f"{name} must be a non-negative int, got {value}"
    assert isinstance(caught.value, OverflowError)


@pytest.mark.parametrize("call, error, message", [
    (lambda: __import__("pyvorn.theme").theme.Theme(5), TypeError,
     "argument 'styles': 'int' object is not an instance of 'dict'"),
    (lambda: __import__("pyvorn.color").color.Color.from_rgb(300, -2, 7), ValueError,
     "red must be between 0 and 255, got 300"),
    (lambda: __import__("pyvorn.color").color.Color.from_rgb(3, -2, 7), ValueError,
     "green must be between 0 and 255, got -2"),
    (lambda: __import__("pyvorn.color").color.Color.from_rgb(3, 2, 256), ValueError,
     "blue must be between 0 and 255, got 256"),
    (lambda: __import__("pyvorn.color").color.Color.from_rgb(3, "x", 5), TypeError,
     "argument 'green': expected a number from 0 to 255, got 'x'"),
])
def test_a_wrong_value_of_a_colour_or_theme_is_named(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == message


def test_colour_components_in_range_still_make_the_colour():
    from pyvorn.color import Color
    assert Color.from_rgb(0, 128.9, 255).triplet == (0, 128, 255)
