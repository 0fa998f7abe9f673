"""The QA module: registration, QaReport, the assertions and their pretty JSON,
colour-depth names and screen-reader text."""
import inspect

import pytest

import pyvorn._native as native
from pyvorn._native import MarkupError, NotRenderableError, Table, Text
from pyvorn.ext import qa
from pyvorn.ext.badge import Badge, Badges
from pyvorn.ext.diagnostic import Diagnostic
from pyvorn.ext.table import StreamingTable, TableData

FUNCTIONS = [
    ("accessible_text", "(renderable, width=80)"),
    ("render_snapshot", "(renderable, *, target=None, width=80)"),
    ("assert_render_eq", "(renderable, expected, width=80, message=None)"),
    ("assert_str_eq", "(left, right, message=None)"),
    ("assert_json_eq", "(left, right, message=None)"),
    ("highlighter_conformance", "(highlighter, *, all_themes=False, scaling=True)"),
    ("qa_screenshot", "(name, renderable, *, widths=None, color=None, unicode=None, hyperlinks=False, "
                      "height=None, approvals=None, approve=None)"),
    ("qa_stress", "(renderable, *, widths=None, heights=None, unicode=True, line_tolerance=1, "
                  "strict_minimum=False)"),
    ("qa_lint", "(renderable, *, widths=None, color='16', unicode=True, hyperlinks=False, layout=True)"),
    ("qa_explain", "(renderable, target=None, *, width=80)"),
    ("qa_profile", "(renderable, *, width=80, iterations=20, warmup=2, frame=None)"),
    ("qa_fuzz", "(seed=0, cases=100)"),
    ("qa_matrix", "(fixtures, *, profiles=None, width=80)"),
    ("qa_bench", "(name, renderable, *, width=80, warmup=0.1, target_time=1.0, min_samples=10, "
                 "max_samples=10000)"),
]


@pytest.fixture
def plain_diffs(monkeypatch):
    monkeypatch.setenv("VORN_ASSERT_COLOR", "0")
    monkeypatch.delenv("VORN_ASSERT_LAYOUT", raising=False)


def failure(call, *args, **kwargs):
    with pytest.raises(AssertionError) as info:
        call(*args, **kwargs)
    return str(info.value)


# ---- registration


def test_registration_order_signatures_and_short_names():
    names = native.__all__
    start = names.index("accessible_text")
    expected = [FUNCTIONS[0][0], "QaReport"] + [name for name, _ in FUNCTIONS[1:]]
    assert names[start:start + len(expected)] == expected
    assert names.index("PrecedenceExplanation") < start
    for name, signature in FUNCTIONS:
        assert str(inspect.signature(getattr(native, name))) == signature, name
    assert qa.QaReport.__module__ == "pyvorn.ext.qa"
    assert qa.lint is native.qa_lint and qa.matrix is native.qa_matrix and qa.fuzz is native.qa_fuzz
    assert native.qa_lint.__doc__.endswith("render and markup lints. A `str` is\nlinted as console markup.")


def test_qa_report_cannot_be_made():
    with pytest.raises(TypeError):
        native.QaReport()


# ---- assertions


def test_assert_str_eq(plain_diffs):
    assert native.assert_str_eq("a\nb\n", "a\nb\n") is None
    text = failure(native.assert_str_eq, "a\nb \n", "a\nb\n")
    first, _, rest = text.partition("\n")
    assert first == "assertion `left == right` failed"
    assert "b " in rest and "left" in rest and "right" in rest
    text = failure(native.assert_str_eq, "x", "y", message="the reason")
    assert text.startswith("assertion `left == right` failed: the reason\n")


@pytest.mark.parametrize("args, error", [
    ((1, "a"), "left"),
    (("a", None), "right"),
    (("a", "b", 3), "message"),
])
def test_assertion_argument_types(args, error):
    with pytest.raises(TypeError) as info:
        native.assert_str_eq(*args)
    assert error in " ".join(getattr(info.value, "__notes__", [])) + str(info.value)


def test_assertion_colour_and_layout(monkeypatch):
    monkeypatch.setenv("VORN_ASSERT_COLOR", "0")
    monkeypatch.delenv("VORN_ASSERT_LAYOUT", raising=False)
    unified = failure(native.assert_str_eq, "one\ntwo\n", "one\nthree\n")
    assert "\x1b" not in unified
    monkeypatch.setenv("VORN_ASSERT_LAYOUT", "sbs")
    side = failure(native.assert_str_eq, "one\ntwo\n", "one\nthree\n")
    assert "\x1b" not in side
    # Side by side puts both sides on one line.
    assert any("two" in line and "three" in line for line in side.splitlines())
    assert not any("two" in line and "three" in line for line in unified.splitlines())
    monkeypatch.setenv("VORN_ASSERT_COLOR", "1")
    assert "\x1b[" in failure(native.assert_str_eq, "one\ntwo\n", "one\nthree\n")


# What a test compared is shown inert: the message is printed on a terminal.
HOSTILE = [
    # (text, a sequence it holds, how the diff shows it, how a render of it shows)
    ("a\x1b[2J\x1b[31mred\n", "\x1b[2J", "a␛[2J␛[31mred", "a␛[2J␛[31mred"),
    ("a\x1b]52;c;SGVsbG8=\x07b\n", "\x1b]52", "a␛]52;c;SGVsbG8=␇b", "a␛]52;c;SGVsbG8=b"),
    ("x\x08y\x00\n", "\x08", "x␈y␀", "xy␀"),
    ("界\u009b2J\u202eevil\n", "\u009b", "界\\u{009B}2J\\u{202E}evil", "界\\u{009B}2J\\u{202E}evil"),
]


@pytest.mark.parametrize("colour", ["0", "1"])
@pytest.mark.parametrize("text, raw, shown, rendered", HOSTILE)
def test_assertion_diffs_show_controls_inert(monkeypatch, colour, text, raw, shown, rendered):
    monkeypatch.setenv("VORN_ASSERT_COLOR", colour)
    monkeypatch.delenv("VORN_ASSERT_LAYOUT", raising=False)
    messages = [
        (failure(native.assert_str_eq, text, "plain\n"), shown),
        (failure(native.assert_str_eq, "plain\n", text), shown),
        (failure(native.assert_render_eq, Text(text.rstrip("\n")), "plain"), rendered),
    ]
    for message, visible in messages:
        assert raw not in message and "\u202e" not in message and "\x07" not in message
        assert visible in message
        # Only the diff's own SGR styling remains.
        assert all(piece[:1] == "[" and "m" in piece for piece in message.split("\x1b")[1:])


def test_assertion_still_fails_when_only_a_control_differs(plain_diffs):
    text = failure(native.assert_str_eq, "a\x1b\n", "a\n")
    assert "- a␛" in text and "+ a\n" in text + "\n"


def pretty_of(value):
    """The pretty JSON of a value, read from the old side of a failed
    comparison against a value it cannot equal."""
    text = failure(native.assert_json_eq, value, ["\x00 unequal"])
    return text


@pytest.mark.parametrize("left, right", [
    ({"b": [1, 2], "a": {}}, {"a": {}, "b": [1, 2]}),
    ({"k": 1.5, "x": None, "t": True}, {"t": True, "x": None, "k": 1.5}),
    ([{"é": "ü"}], [{"\u00e9": "\u00fc"}]),
    ({"n": 10 ** 30}, {"n": 1e30}),
])
def test_assert_json_eq_passes(left, right):
    assert native.assert_json_eq(left, right) is None


@pytest.mark.parametrize("left, right, shown", [
    (1, 1.0, ["1", "1.0"]),
    ({"a": 0.0000001}, {"a": 0.000001}, ['"a": 1e-7', '"a": 1e-6']),
    ({"a": "é"}, {"a": "e"}, ['"a": "é"', '"a": "e"']),
    ({"a": 1e16}, {"a": 1e15}, ['"a": 1e16', '"a": 1000000000000000.0']),
    ({"a": "\x01\t"}, {"a": ""}, ['"a": "\\u0001\\t"']),
])
def test_assert_json_eq_shows_pretty_json(plain_diffs, left, right, shown):
    text = failure(native.assert_json_eq, left, right)
    assert text.startswith("assertion `left == right` failed\n")
    for piece in shown:
        assert piece in text


def test_pretty_json_layout(plain_diffs):
    # The pretty text of {"b": [1, 2], "a": {}} against an empty string: every
    # line of it is on the old side of the diff.
    text = failure(native.assert_json_eq, {"b": [1, 2], "a": {}}, "")
    for line in ['{', '  "a": {},', '  "b": [', '    1,', '    2', '  ]', '}']:
        assert any(row.rstrip().endswith(line) for row in text.splitlines()), line


@pytest.mark.parametrize("value, error", [
    (float("nan"), ValueError),
    ({"a": [float("inf")]}, ValueError),
    (object(), TypeError),
])
def test_assert_json_eq_errors(value, error):
    with pytest.raises(error) as info:
        native.assert_json_eq(value, 1)
    if error is ValueError:
        assert "line 1 column" in str(info.value)


@pytest.mark.parametrize("expected", [
    "hello\n",
    "hello",
    "hello   \n",
    "hello\n\n\n",
    "hello\r\n",
    "hello \r\n\r\n",
])
def test_assert_render_eq_normalises(expected):
    assert native.assert_render_eq("hello", expected) is None


def test_assert_render_eq(plain_diffs):
    assert native.assert_render_eq("", "\n  \n\n") is None
    assert native.assert_render_eq("[bold]a[/bold] b", "a b") is None
    text = failure(native.assert_render_eq, "one two three", "one two", width=7, message="wrapped")
    assert text.startswith("assertion `rendered == expected` failed: wrapped\n")
    assert "expected" in text and "rendered" in text and "three" in text
    with pytest.raises(MarkupError):
        native.assert_render_eq("[/bold]", "")
    with pytest.raises(NotRenderableError):
        native.assert_render_eq(3, "")
    with pytest.raises(TypeError):
        native.assert_render_eq("a", None)
    with pytest.raises(OverflowError):
        native.assert_render_eq("a", "a", width=-1)


class Raising:
    def __vorn_console__(self, console, options):
        raise ValueError("from the callback")
        yield


def test_callback_errors_propagate():
    with pytest.raises(ValueError, match="from the callback"):
        native.assert_render_eq(Raising(), "")
    with pytest.raises(ValueError, match="from the callback"):
        native.accessible_text(Raising())


# ---- colour-depth names (read before anything renders)


@pytest.mark.parametrize("name, message", [
    ("", 'invalid color depth ""; expected none, 16, 256 or truecolor'),
    ("millions", 'invalid color depth "millions"; expected none, 16, 256 or truecolor'),
    ('a"\n', 'invalid color depth "a\\"\\n"; expected none, 16, 256 or truecolor'),
])
def test_invalid_color_depths(name, message):
    with pytest.raises(ValueError) as info:
        native.qa_lint(Raising(), color=name)
    assert str(info.value) == message


# ---- screen-reader text


def test_accessible_text_of_markup_and_text():
    assert native.accessible_text("[link=https://example.com]docs[/link] here") == "docs <https://example.com> here"
    assert native.accessible_text(Text("plain words")) == "plain words"
    linked = Text.from_markup("see [link=https://x.org]this[/link]")
    assert "https://x.org" in native.accessible_text(linked)


def test_accessible_text_of_tables():
    table = Table("Name", "Age")
    table.add_row("Ann", "31")
    spoken = native.accessible_text(table)
    assert "Ann" in spoken and "31" in spoken
    assert not any("\u2500" <= ch <= "\u257f" for ch in spoken)
    data = native.accessible_text(TableData(["name", "age"], [["Ann", 31]]))
    assert "name: Ann" in data and "age: 31" in data
    stream = StreamingTable(["name", "age"])
    stream.upsert("k", ["Bo", 7])
    spoken = native.accessible_text(stream)
    assert "name: Bo" in spoken and "age: 7" in spoken


def test_accessible_text_of_badges_and_diagnostics():
    assert native.accessible_text(Badge.status("ok", "passing")) == Badge.status("ok", "passing").plain
    row = Badges([Badge.label("beta"), Badge.meta("version", "1.2")])
    spoken = native.accessible_text(row)
    assert "beta" in spoken and "version" in spoken and "1.2" in spoken
    spoken = native.accessible_text(Diagnostic("disk full", code="E42"))
    assert "disk full" in spoken and "E42" in spoken


def test_accessible_text_errors():
    with pytest.raises(NotRenderableError):
        native.accessible_text(3)
    with pytest.raises(OverflowError):
        native.accessible_text("a", width=-1)
