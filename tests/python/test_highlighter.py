"""The highlighter classes and highlighter arguments."""
import re

import pytest

from pyvorn._native import (
    Console,
    Highlighter,
    ISO8601Highlighter,
    JSONHighlighter,
    NullHighlighter,
    RegexHighlighter,
    ReprHighlighter,
    Text,
)


def names(text):
    return [(s.start, s.end, s.style) for s in text.spans]


def test_classes_and_modules():
    for cls, base in [
        (NullHighlighter, Highlighter),
        (RegexHighlighter, Highlighter),
        (ReprHighlighter, RegexHighlighter),
        (JSONHighlighter, RegexHighlighter),
        (ISO8601Highlighter, RegexHighlighter),
    ]:
        assert cls.__bases__ == (base,)
        assert cls.__module__ == "pyvorn.highlighter"
        assert cls(1, x=2).__class__ is cls
    assert ReprHighlighter.highlights is ReprHighlighter().highlights
    assert len(ReprHighlighter.highlights) == 4 and len(ISO8601Highlighter.highlights) == 13
    assert JSONHighlighter.JSON_WHITESPACE == {" ", "\n", "\r", "\t"}
    assert JSONHighlighter.highlights[0].endswith(JSONHighlighter.JSON_STR)


def test_repr_call_copies_and_styles():
    out = ReprHighlighter()("Foo(1, 'a')")
    assert {s for _, _, s in names(out)} == {"repr.call", "repr.brace", "repr.number", "repr.str"}
    original = Text("x = None")
    out = ReprHighlighter()(original)
    assert original.spans == [] and names(out) == [(4, 8, "repr.none")]


def test_null_and_abstract_and_wrong_argument():
    t = Text("abc", style="bold")
    out = NullHighlighter()(t)
    assert out is not t and out.plain == "abc" and out.spans == [] and str(out.style) == "bold"
    assert NullHighlighter().highlight(42) is None
    with pytest.raises(NotImplementedError, match="Highlighter is abstract: subclasses implement highlight"):
        Highlighter()("x")
    with pytest.raises(TypeError, match="^str or Text instance required, not 42$"):
        ReprHighlighter()(42)
    with pytest.raises(TypeError, match="^highlight\\(\\) needs a Text, not 'x'$"):
        RegexHighlighter().highlight("x")


def test_regex_subclass_goes_through_re_and_counts_characters():
    class Words(RegexHighlighter):
        highlights = [r"(?P<word>\w+)"]
        base_style = "my."

    assert names(Words()("ab cd")) == [(0, 2, "my.word"), (3, 5, "my.word")]

    class Digit(RegexHighlighter):
        highlights = [r"(?P<d>[0-9])|(?P<never>z)", r"(?P<empty>q*)"]
        base_style = "x."

    out = Digit()("é1")
    assert names(out) == [(1, 2, "x.d")]  # characters; one span, none for empty or absent groups
    assert RegexHighlighter()("abc").spans == []


def test_changed_patterns_leave_the_text_unchanged():
    class Broken(RegexHighlighter):
        highlights = [r"(?P<a>a)", r"(?P<b>"]
        base_style = "x."

    t = Text("aaa")
    with pytest.raises(re.error):
        Broken().highlight(t)
    assert t.spans == []


def test_repr_subclass_engine_path_and_python_path_agree():
    class Same(ReprHighlighter):
        pass

    class Copied(ReprHighlighter):
        highlights = list(ReprHighlighter.highlights)

    sample = "Point(x=1, y=None, z='s') at 0x1f 192.168.0.1 /usr/lib/x.py"
    engine = names(Same()(sample))
    python = names(Copied()(sample))
    assert sorted(engine) == sorted(python)


def test_iso8601():
    out = ISO8601Highlighter()("2024-05-06T07:08:09Z")
    styles = {s for _, _, s in names(out)}
    assert {"iso8601.date", "iso8601.time", "iso8601.timezone", "iso8601.year"} <= styles


@pytest.mark.parametrize(
    "text",
    [
        "2027-01-02 12:30:45",
        "20270102 123045",
        "2027-01-02 123045",
        "2027-01-02T12:30:45.5+01:00",
        "2027-W01-3",
        "12:30:45Z",
        "1230",
        "2027-13-01",
    ],
)
def test_iso8601_engine_path_matches_python_path(text):
    # The built-in patterns run natively; the same list copied runs through re.
    class Copied(ISO8601Highlighter):
        highlights = list(ISO8601Highlighter.highlights)

    assert names(ISO8601Highlighter()(text)) == names(Copied()(text))


def test_json_keys():
    out = JSONHighlighter()('{"a" :\t1}')
    assert {s for _, _, s in names(out)} == {"json.brace", "json.str", "json.number", "json.key"}
    assert (1, 4, "json.key") in names(out)
    assert "json.key" not in {s for _, _, s in names(JSONHighlighter()('["a", "b"]'))}


@pytest.mark.parametrize(
    "highlighter, expected",
    [
        (None, [(0, 3, "repr.number")]),
        (NullHighlighter(), []),
        (lambda t: t, []),
        (ReprHighlighter(), [(0, 3, "repr.number")]),
    ],
)
def test_console_highlighter_argument(highlighter, expected):
    # Printing a str with the console's highlighter in place.
    import io

    f = io.StringIO()
    c = Console(file=f, width=20, force_terminal=True, color_system="truecolor", highlighter=highlighter)
    c.print("123")
    assert ("\x1b[" in f.getvalue()) == bool(expected)
