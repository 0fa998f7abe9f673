"""Highlighted-code values and Python code highlighters."""
import io

import pytest

from pyvorn._native import StyleSyntaxError
from pyvorn.plugins import (
    CodeHighlighter,
    ExtensionRegistry,
    HighlightedCode,
    HighlightedLine,
    HighlightError,
    HighlighterChoiceError,
    HighlightSpan,
    UnknownThemeError,
)
from pyvorn.style import Style


def handle_over(obj):
    r = ExtensionRegistry()
    r.register_code_highlighter("mine", obj)
    return r.code_highlighter("mine")


class Fixed:
    """Answers with the result it was given."""

    default_theme = "plain"

    def __init__(self, result):
        self.result = result

    def highlight(self, code, language, theme):
        return self.result


def test_span_values():
    s = HighlightSpan(0, 1, None)
    assert repr(s) == 'HighlightSpan(0, 1, "")' and s.style == Style()
    assert repr(HighlightSpan(2, 3, "bold red")) == 'HighlightSpan(2, 3, "bold red")'
    assert HighlightedLine([(0, 1, "red")]) == HighlightedLine([HighlightSpan(0, 1, "red")])
    assert (HighlightedLine([]) == []) is False
    with pytest.raises(OverflowError):
        HighlightSpan(-1, 2, None)
    with pytest.raises(TypeError):
        HighlightSpan("0", 2, None)


@pytest.mark.parametrize(
    "args, error, message",
    [
        (dict(background="not a colour"), StyleSyntaxError, None),
        (dict(background=3), TypeError, None),
        (dict(lines=["ab"]), TypeError, "a line must be a HighlightedLine or a list of spans"),
        (dict(lines=[[(0, 1)]]), TypeError, "a span tuple must be (start, end, style)"),
        (dict(lines=[[[0, 1, "red"]]]), TypeError, "a span must be a HighlightSpan or a (start, end, style) tuple"),
    ],
)
def test_code_value_errors(args, error, message):
    with pytest.raises(error) as e:
        HighlightedCode(**args)
    if message:
        assert str(e.value) == message


def test_code_value_fields():
    c = HighlightedCode([HighlightedLine()], background="#102030", default_style="italic")
    assert len(c) == 1 and repr(c) == "<HighlightedCode lines=1>"
    assert c.background == "#102030" and c.default_style == Style(italic=True)
    assert c.lines is not c.lines and c == HighlightedCode([[]], "#102030", "italic")


@pytest.mark.parametrize(
    "code, lines, expected",
    [
        # A third line for a two-line code is cut; one line gets an empty second.
        ("a\nb", [[(0, 1, "red")], [(0, 1, "red")], [(0, 1, "red")]], [[(0, 1)], [(0, 1)]]),
        ("a\nb", [[(0, 1, "red")]], [[(0, 1)], []]),
        # Offsets in characters round-trip through bytes.
        ("a\u00e9cde", [[(1, 3, "red")]], [[(1, 3)]]),
        # Characters of one to four bytes, and a line of them after an ASCII one.
        ("ab\na\u00e9\u20ac\U0001f600b", [[(0, 2, "red")], [(0, 1, "red"), (1, 2, "red"), (2, 4, "red"), (4, 5, "red"), (5, 6, "red")]],
         [[(0, 2)], [(0, 1), (1, 2), (2, 4), (4, 5)]]),
        # Past the line, empty and reversed spans are dropped, not clipped.
        ("abcde", [[(2, 9, "red"), (5, 5, "red"), (3, 1, "red")]], [[]]),
        # A span starting inside a kept one is dropped; order is not repaired.
        ("abcdefgh", [[(0, 4, "red"), (2, 6, "red"), (4, 8, "red")]], [[(0, 4), (4, 8)]]),
        ("abcdefgh", [[(4, 8, "red"), (0, 4, "red")]], [[(4, 8)]]),
        # Negative offsets give an empty span.
        ("abc", [[(-1, 3, "bold")]], [[]]),
        ("", [[(0, 1, "red")]], [[]]),
    ],
)
def test_validation_through_a_handle(code, lines, expected):
    out = handle_over(Fixed(lines)).highlight(code)
    assert [[(s.start, s.end) for s in line.spans] for line in out.lines] == expected
    assert out.background is None and out.default_style == Style()


def test_many_spans_on_a_long_line_convert():
    # Each offset is found in the line's table of characters, not by counting
    # from the start of the line, in both directions (bench/python_paths_scaling.py
    # measures the cost as the line grows). One line of two-byte characters
    # with a span on every other one.
    count = 5000
    code = "\u00e9" * count
    out = handle_over(Fixed([[(i, i + 1, "red") for i in range(0, count, 2)]])).highlight(code)
    assert len(out.lines[0].spans) == count // 2 and out.lines[0].spans[-1].end == count - 1
    assert [(s.start, s.end) for s in out.lines[0].spans[:2]] == [(0, 1), (2, 3)]


def test_links_are_removed():
    out = handle_over(Fixed([[(0, 1, "link https://x bold")]])).highlight("a")
    style = out.lines[0].spans[0].style
    assert style.link is None and style.bold


def test_minimal_python_highlighter():
    class Minimal:
        default_theme = "t"

        def highlight(self, code, language, theme):
            return [[]]

    h = handle_over(Minimal())
    assert h.themes() == [] and h.languages() == []
    assert h.language_for_path("x.py") is None and h.token_style("t", "Comment") is None
    assert h.default_theme() == "t"


def test_failures_become_highlight_errors_with_the_cause():
    class Boom(Fixed):
        def highlight(self, code, language, theme):
            raise ValueError("boom")

    with pytest.raises(HighlightError) as e:
        handle_over(Boom(None)).highlight("x")
    assert str(e.value) == "syntax highlighting failed: ValueError: boom"
    assert isinstance(e.value.__cause__, ValueError)

    with pytest.raises(HighlightError) as e:
        handle_over(Fixed("ab")).highlight("x")
    assert str(e.value) == (
        "syntax highlighting failed: TypeError: a line must be a HighlightedLine or a list of spans"
    )


@pytest.mark.parametrize("args, message", [(("nord",), "nord"), ((), "x")])
def test_unknown_theme(args, message):
    class Picky(Fixed):
        def highlight(self, code, language, theme):
            raise UnknownThemeError(*args)

    with pytest.raises(UnknownThemeError) as e:
        handle_over(Picky(None)).highlight("c", None, "x")
    assert str(e.value) == message


def test_subclass_inherits_not_implemented_methods():
    class Partial(CodeHighlighter):
        def highlight(self, code, language, theme):
            return [[] for _ in code.split("\n")]

        def default_theme(self):
            return "d"

        def themes(self):
            return ["d"]

    h = handle_over(Partial())
    assert h.themes() == ["d"] and h.languages() == []
    with pytest.raises(NotImplementedError):
        Partial().languages()


def test_handle_methods_without_an_engine_highlighter():
    h = CodeHighlighter(1, x=2)
    assert repr(h) == "<CodeHighlighter (Python)>"
    with pytest.raises(NotImplementedError, match="a CodeHighlighter subclass must implement"):
        h.themes()
    with pytest.raises(TypeError) as e:
        h.language_for_path(3)
    assert "path" in str(e.value) or any("path" in n for n in getattr(e.value, "__notes__", []))

    class Mine(CodeHighlighter):
        pass

    assert repr(Mine()) == "<Mine (Python)>"


def test_builtin_handle():
    h = ExtensionRegistry.with_defaults().code_highlighter("grammars")
    assert repr(h) == '<CodeHighlighter default_theme="base16-ocean.dark">'
    out = h.highlight("x = 1\n", "python")
    assert len(out) == 2
    assert "python" in h.languages() and "ansi_dark" in h.themes()
    assert h.language_for_path("a/b.py") == "python"
    with pytest.raises(UnknownThemeError) as e:
        h.highlight("x", None, "no-such-theme")
    assert str(e.value) == "no-such-theme"


@pytest.mark.parametrize(
    "obj, message",
    [
        (object(), "a code highlighter needs highlight(code, language, theme), default_theme() and themes(); got "),
        (type("NoTheme", (), {"highlight": lambda self, c, l, t: []})(), "a code highlighter needs default_theme()"),
        (
            type("IntTheme", (), {"highlight": lambda self, c, l, t: [], "default_theme": 3})(),
            "a code highlighter's default_theme() must return a str",
        ),
    ],
)
def test_code_highlighter_arg_refusals(obj, message):
    with pytest.raises(TypeError) as e:
        ExtensionRegistry().register_code_highlighter("x", obj)
    assert str(e.value).startswith(message)


def test_default_theme_is_read_once():
    f = Fixed([[]])
    h = handle_over(f)
    f.default_theme = "changed"
    assert h.default_theme() == "plain"


def test_two_failing_callbacks_keep_the_first_as_cause():
    class Both:
        default_theme = "d"

        def highlight(self, code, language, theme):
            raise KeyError("first")

        def themes(self):
            raise ValueError("second")

    r = ExtensionRegistry()
    r.register_code_highlighter("both", Both())
    # Choosing a theme asks themes() inside a direct call; its failure is kept
    # until the next direct call discards it.
    with pytest.raises(HighlighterChoiceError):
        r.set_default_code_highlighter("both", "d")
    with pytest.raises(HighlightError) as e:
        r.code_highlighter("both").highlight("x")
    assert str(e.value) == "syntax highlighting failed: KeyError: 'first'"
    assert isinstance(e.value.__cause__, KeyError)
