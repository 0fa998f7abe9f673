"""The inspector: Inspect reports and the inspect function."""
import io
import pathlib
import types

import pytest

import pyvorn
from pyvorn._inspect import Inspect
from pyvorn.console import Console
from pyvorn.text import Text
from pyvorn.theme import Theme

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "pretty"


def plain_console(width=60):
    return Console(width=width, file=io.StringIO(), color_system=None)


def report(obj, width=60, **options):
    c = plain_console(width)
    c.print(Inspect(obj, **options))
    return c.file.getvalue()


def inspected(obj, width=60, **options):
    c = plain_console(width)
    pyvorn.inspect(obj, console=c, **options)
    return c.file.getvalue()


def attribute_names(text):
    names = []
    for line in text.splitlines()[1:-1]:
        body = line.strip("│ ")
        if " = " in body:
            names.append(body.split(" = ")[0].strip())
    return names


class Sample:
    """A sample class.\r

    More text."""

    plain = 1
    _private = 2

    def method(self, a, b=2):
        """Does things."""

    async def run(self):
        """Runs."""


class Sorted:
    A = 1
    a = 2
    _b = 3

    @property
    def broken(self):
        raise ValueError("no")


class NoAttributes:
    def __dir__(self):
        return []

    def __repr__(self):
        return "NoAttributes()"


class Signatures:
    def __init__(self):
        self.type_error = BadSignature(TypeError)
        self.value_error = BadSignature(ValueError)


class BadSignature:
    def __init__(self, exc):
        self.exc = exc

    def __call__(self):
        pass

    @property
    def __signature__(self):
        raise self.exc("no signature")

    def __repr__(self):
        return f"BadSignature({self.exc.__name__})"


OPTIONS = [
    # (entry, options, names that must be listed, names that must not)
    (report, {}, ["__init__", "_private", "method", "plain"], []),
    (inspected, {}, ["plain"], ["__init__", "_private", "method"]),
    (inspected, {"dunder": True}, ["__module__", "_private"], ["__init__"]),
    (inspected, {"methods": True}, ["method", "run"], ["_private"]),
]


@pytest.mark.parametrize("entry,options,shown,hidden", OPTIONS)
def test_switches(entry, options, shown, hidden):
    names = attribute_names(entry(Sample(), width=100, value=False, docs=False, **options))
    assert all(n in names for n in shown) and not any(n in names for n in hidden)


def test_help_overrides_docs_and_shows_everything():
    short = inspected(Sample, docs=True)
    full = inspected(Sample, help=True, docs=False)
    assert "A sample class.\\r" in short and "More text." not in short
    assert "More text." in full


def test_hidden_count_and_no_attributes():
    text = inspected(NoAttributes())
    assert "attribute(s) not shown" not in text and " = " not in text
    class OnlyPrivate:
        def __dir__(self):
            return ["_a", "__b__"]
    text = inspected(OnlyPrivate(), value=False, width=100)
    assert "2 attribute(s) not shown. Run inspect(inspect) for options." in text


def test_sort_order():
    names = attribute_names(inspected(Sorted(), private=True))
    assert names == ["A", "a", "_b", "broken"]
    text = inspected(Sorted(), private=True)
    assert "broken = ValueError('no')" in text


def test_signatures_that_fail():
    text = inspected(Signatures(), methods=True, width=100)
    assert "type_error = BadSignature(TypeError)" in text
    assert "value_error = def value_error(...)" in text and "(...):" not in text


def test_styles_of_the_report():
    theme = Theme({"inspect.async_def": "underline", "inspect.error": "reverse", "inspect.value.border": "red"})
    c = Console(width=80, file=io.StringIO(), color_system="standard", force_terminal=True, theme=theme)
    c.print(Inspect(Sample(), docs=False, dunder=False, private=False))
    out = c.file.getvalue()
    assert "\x1b[4masync def " in out
    assert "\x1b[31m" in out  # the value panel's border


def test_titles():
    assert inspected(1, title="[red]hot[/red] plain").splitlines()[0].count("hot plain") == 1
    c = Console(width=60, file=io.StringIO(), color_system="standard", force_terminal=True)
    pyvorn.inspect(1, console=c, title="[red]hot[/red]")
    assert "\x1b[31mhot" in c.file.getvalue()
    assert "bold words" in inspected(1, title=Text("bold words", style="bold")).splitlines()[0]
    assert "<class 'int'>" in inspected(1).splitlines()[0]
    assert "<class 'test_inspect.Sample'>" in inspected(Sample).splitlines()[0]


def test_value_panel_only_for_plain_values():
    assert "│ 42" in inspected(42).replace("│ │", "│")
    assert "╭─" not in "\n".join(inspected(types).splitlines()[1:])
    assert "╭─" not in "\n".join(inspected(Sample).splitlines()[1:])


def test_inspect_of_inspect_shows_its_help_and_methods():
    text = inspected(pyvorn.inspect, width=100)
    assert text.splitlines()[1].lstrip("│ ").startswith("def inspect(obj: 'object', *, console: '_native.Console | None' = None")


def test_errors():
    with pytest.raises(TypeError):
        Inspect()
    with pytest.raises(TypeError):
        Inspect(1, help=1)

    class BadDir:
        def __dir__(self):
            raise KeyError("dir")

    with pytest.raises(KeyError):
        inspected(BadDir())
    assert Inspect(5).obj == 5


def test_report_golden():
    expected = (FIXTURES / "inspect_sample.txt").read_text()
    assert inspected(Sample(), width=70, methods=True, value=False) == expected


def test_attribute_values_are_summarised_like_the_value():
    # A function's __globals__ can hold the whole program: each attribute shows
    # at most 10 items of a container and 60 characters of a string.
    holder = types.SimpleNamespace(items=list(range(1000)), text="x" * 1000, data=bytearray(b"y" * 500))
    lines = {line.strip("│ ") for line in inspected(holder, width=200).splitlines()}
    assert "items = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ... +990]" in lines
    assert "text = '" + "x" * 60 + "'+940" in lines
    assert "data = bytearray(b'" + "y" * 60 + "')+440" in lines

    f = types.FunctionType((lambda: None).__code__, {"big": list(range(100000))})
    lines = {line.strip("│ ") for line in inspected(f, width=200, dunder=True).splitlines()}
    assert "__globals__ = {'big': [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ... +99990]}" in lines
