"""A conversion error names the argument it is about, whichever class or
function received it."""
import pytest

from pyvorn.art import figlet_render
from pyvorn.chart import Gauge, Sparkline, chart_format
from pyvorn.console import Console
from pyvorn.diagram import Graph
from pyvorn.ext.diff import DiffView, TextDiff
from pyvorn.ext.stacktrace import TraceFrame
from pyvorn.markup import escape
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
