"""The diagnostics group: Diagnostic, Location, SourceSnippet, Suggestion and
the group's converters, registration and constants."""
import io
import subprocess
import sys

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.diagnostic import Diagnostic, Location, SourceSnippet, Suggestion
from pyvorn.ext.hyperlink import Hyperlinker
from pyvorn.ext.stacktrace import StackTrace, TraceFrame


def printed(obj, width=60, color_system=None):
    console = Console(file=io.StringIO(), width=width, color_system=color_system)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order_modules_and_constants():
    names = native.__all__
    start = names.index("Hyperlinker")
    assert names[start : start + 16] == [
        "Hyperlinker", "FoundLink", "NumberHighlighter", "Location", "SourceSnippet", "Suggestion",
        "TraceFrame", "StackTrace", "parse_stacktrace", "Diagnostic", "DiagnosticsDashboard",
        "StructuredEvent", "EventHandler", "HandledEvent", "EVENT_KEYWORDS", "MAX_TRACE_CAUSES",
    ]
    assert names.index("EVENT_KEYWORDS") < names.index("MAX_TRACE_CAUSES")
    assert names.index("Diagnostic") < names.index("EVENT_KEYWORDS") < names.index("ArgSpec")
    assert native.EVENT_KEYWORDS == ["GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"]
    assert native.MAX_TRACE_CAUSES == 64
    assert Location.__module__ == "pyvorn.ext.diagnostic"
    assert native.FoundLink.__module__ == "pyvorn.ext.hyperlink"
    assert native.NumberHighlighter.__module__ == "pyvorn.ext.highlighter"
    with pytest.raises(TypeError):
        type("Sub", (Diagnostic,), {})
    with pytest.raises(AttributeError):
        Diagnostic("m").extra = 1


@pytest.mark.parametrize(
    "word, value, accepted",
    [
        ("level", "ERROR", "error"),
        ("level", "Error", "error"),
        ("view", "EXPANDED", "expanded"),
        ("overflow", "Ellipsis", "ellipsis"),
    ],
)
def test_names_are_matched_case_blind(word, value, accepted):
    d = Diagnostic("m", **{word: value})
    assert getattr(d, word) == accepted


@pytest.mark.parametrize(
    "word, value, message",
    [
        ("level", "err", 'invalid level "err"; expected error, warning, info, note, help'),
        ("level", "error-", 'invalid level "error-"; expected error, warning, info, note, help'),
        ("level", "fatal", 'invalid level "fatal"; expected error, warning, info, note, help'),
        ("view", "wide", 'invalid view "wide"; expected compact, expanded'),
        ("overflow", "ignore", 'invalid overflow "ignore"; expected wrap, fold, crop, ellipsis, visible'),
        ("level", 'a"\tb', 'invalid level "a\\"\\tb"; expected error, warning, info, note, help'),
    ],
)
def test_unknown_names(word, value, message):
    with pytest.raises(ValueError) as e:
        Diagnostic("m", **{word: value})
    assert str(e.value) == message


def test_defaults():
    d = Diagnostic("only")
    assert (d.message, d.level, d.code, d.code_url, d.location, d.trace) == ("only", None, None, None, None, None)
    assert (d.causes, d.notes, d.help, d.labels, d.suggestions) == ([], [], [], [], [])
    assert (d.view, d.overflow, d.hyperlinker) == ("compact", "fold", None)
    assert repr(d) == '<Diagnostic "only">'
    assert repr(Diagnostic("boom", level="error")) == '<Diagnostic error "boom">'


def test_lists_and_returned_copies():
    d = Diagnostic("m", causes="one", suggestions="ab", notes=["n1", "n2"])
    assert d.causes == ["one"]
    assert [s.message for s in d.suggestions] == ["a", "b"]
    d.causes.append("x")
    assert d.causes == ["one"]
    assert d.add_cause("two") is d
    assert d.causes == ["one", "two"]
    d.add_metadata("k", 1).add_metadata("k", [1, 2])
    d.view = "expanded"
    assert "k=1\nk=[\n  1,\n  2\n]" in printed(d)


@pytest.mark.parametrize(
    "value, want",
    [
        ("a.py", Location("a.py")),
        (("a.py", 3), Location("a.py", 3)),
        (("a.py", None, 7), Location("a.py", None, 7)),
        (Location("b.py", 1, 2), Location("b.py", 1, 2)),
    ],
)
def test_location_arguments(value, want):
    assert Diagnostic("m", location=value).location == want


@pytest.mark.parametrize(
    "value, error, text",
    [
        (["a.py", 3], TypeError, None),
        (("a.py", 1, 2, 3), ValueError, "expected tuple of length 3, but got tuple of length 4"),
        (42, TypeError, None),
        (("a.py", -1), OverflowError, None),
        ((3, 1), TypeError, None),
    ],
)
def test_bad_locations(value, error, text):
    with pytest.raises(error) as e:
        Diagnostic("m", location=value)
    if text:
        assert str(e.value) == text


def test_wrong_types_name_the_parameter():
    with pytest.raises(TypeError) as e:
        Diagnostic(3)
    assert "while processing 'message'" in getattr(e.value, "__notes__", [""])[0]
    with pytest.raises(TypeError):
        Diagnostic("m").level = None
    with pytest.raises(TypeError):
        Diagnostic("m", suggestions=[3])
    with pytest.raises(TypeError) as e:
        Diagnostic("m", hyperlinker=1)
    assert str(e.value) == "'int' object is not an instance of 'Hyperlinker'"


def test_failed_change_leaves_the_diagnostic_unchanged():
    d = Diagnostic("m", causes=["a"])
    with pytest.raises(TypeError):
        d.add_suggestion(3)
    with pytest.raises(ValueError):
        d.level = "loud"
    assert d.suggestions == [] and d.level is None and d.causes == ["a"]


def test_error_and_warning():
    d = Diagnostic.error("m", code="E1")
    assert (d.level, d.code) == ("error", "E1")
    kwargs = {"level": "note"}
    with pytest.raises(ValueError) as e:
        Diagnostic.warning("m", **kwargs)
    assert str(e.value) == "Diagnostic.warning() sets the level; do not pass level="
    assert kwargs == {"level": "note"}
    with pytest.raises(ValueError, match=r"Diagnostic\.error\(\)"):
        Diagnostic.error("m", level="note")


def chained(n):
    exc = None
    for i in reversed(range(n)):
        e = ValueError(f"e{i}")
        e.__cause__ = exc
        exc = e
    return exc


def test_from_exception_chains():
    assert Diagnostic.from_exception(ValueError("lone")).causes == []
    assert Diagnostic.from_exception(ValueError()).message == "ValueError"
    assert Diagnostic.from_exception(ValueError("lone")).level == "error"
    try:
        try:
            raise KeyError("inner")
        except KeyError as inner:
            raise RuntimeError("outer") from inner
    except RuntimeError as outer:
        assert Diagnostic.from_exception(outer).causes == ["'inner'"]
    try:
        try:
            raise KeyError("inner")
        except KeyError:
            raise RuntimeError("outer") from None
    except RuntimeError as outer:
        assert Diagnostic.from_exception(outer).causes == []
    d = Diagnostic.from_exception(chained(21))
    assert d.causes == [f"e{i}" for i in range(1, 17)] + ["[truncated]"]
    assert Diagnostic.from_exception(chained(2), max_depth=0).causes == ["[truncated]"]
    selfish = ValueError("me")
    selfish.__cause__ = selfish
    assert Diagnostic.from_exception(selfish).causes == ["[cycle]"]
    a, b = ValueError("a"), ValueError("b")
    a.__context__, b.__context__ = b, a
    assert Diagnostic.from_exception(a).causes == ["b", "[cycle]"]
    assert Diagnostic.from_exception(a, level=None).level is None
    with pytest.raises(ValueError):
        Diagnostic.from_exception(a, level="notice")
    with pytest.raises(OverflowError):
        Diagnostic.from_exception(a, max_depth=-1)
    assert Diagnostic.from_exception(a, max_depth=2**64 - 1).causes == ["b", "[cycle]"]
    with pytest.raises(AttributeError):
        Diagnostic.from_exception(object())


def _raised(exc, cause=None):
    try:
        try:
            raise cause or KeyError("port")
        except BaseException as inner:
            raise exc from (inner if cause is not None else None)
    except BaseException as e:
        return e


def test_attached_trace():
    t = StackTrace(kind="KeyError", message="'port'", frames=[TraceFrame(function="load", path="a.py", line=2)],
                   show_library=True, hyperlinker=True)
    d = Diagnostic("start-up failed", level="error", help="set a port", trace=t)
    got = d.trace
    assert repr(got) == repr(t) and got is not d.trace
    # The copy handed out has no hyperlinker and collapses library frames.
    assert (got.hyperlinker, got.show_library) == (None, False)
    assert "KeyError" not in printed(d)
    d.view = "expanded"
    assert printed(d).splitlines()[-4:] == ["help: set a port", "  load", "    at a.py:2", "KeyError: 'port'"]
    d.trace = StackTrace(kind="OSError", cause=t)
    assert (d.trace.kind, d.trace.cause.kind) == ("OSError", "KeyError")
    for bad in (None, "trace", TraceFrame()):
        with pytest.raises(TypeError):
            d.trace = bad
    assert d.trace.kind == "OSError"
    with pytest.raises(TypeError, match="StackTrace") as e:
        Diagnostic("m", trace=object())
    assert "while processing 'trace'" in e.value.__notes__[0]


def test_attached_trace_links_through_the_hyperlinker():
    t = StackTrace(kind="E", frames=[TraceFrame(function="f", path="/src/a.py", line=4)])
    linked = printed(Diagnostic("m", view="expanded", trace=t, hyperlinker=True), color_system="truecolor")
    assert "\x1b]8;;file:///src/a.py#4\x1b\\" in linked
    plain = printed(Diagnostic("m", view="expanded", trace=t), color_system="truecolor")
    assert "\x1b]8;" not in plain


def test_from_exception_with_trace():
    e = _raised(ValueError("bad port"), cause=KeyError("port"))
    d = Diagnostic.from_exception(e, trace=True)
    assert d.causes == ["'port'"]
    assert (d.trace.language, d.trace.kind, d.trace.message) == ("python", "ValueError", "bad port")
    assert (d.trace.cause.kind, d.trace.cause_kind) == ("KeyError", "caused_by")
    assert d.trace.frames[-1].function == "_raised"
    assert Diagnostic.from_exception(e).trace is None
    # Never raised: the formatted text has no traceback for a parser to read.
    assert Diagnostic.from_exception(ValueError("x"), trace=True).trace is None
    with pytest.raises(TypeError):
        Diagnostic.from_exception(e, trace=1)


def test_snippet_indices_are_characters():
    s = SourceSnippet("f.py", "0123456789", -3, -1)
    d = Diagnostic("m", level="error", view="expanded", snippets=[s])
    assert printed(d).splitlines()[-1] == "  |        ^^"
    wide = SourceSnippet("g.py", "\u00e9x = yz", 4, 6)
    assert printed(Diagnostic("m", view="expanded", snippets=[wide])).splitlines()[-1] == "  |     ^^"
    assert SourceSnippet("a", "abc", 0, 99).location == Location("a", 1, 1)
    assert SourceSnippet("a", "line one\n12345X", 14, 15).location == Location("a", 2, 6)


def test_snippet_spans():
    from pyvorn._native import DiagnosticSpanError

    with pytest.raises(DiagnosticSpanError) as e:
        SourceSnippet("a", "abc", 2, 1)
    assert str(e.value) == "source span is outside UTF-8 boundaries"
    s = SourceSnippet("a", "abcdef", 0, 1, context_lines=0, label="")
    assert s.primary(2, 3) is s
    assert s.primary(2, 3).secondary(4, 5, "side") is s
    with pytest.raises(DiagnosticSpanError):
        s.secondary(3, 1)
    with pytest.raises(OverflowError):
        SourceSnippet("a", "abc", 0, 1, context_lines=-1)
    out = printed(Diagnostic("m", view="expanded", snippets=[s]))
    # The empty label of the first span is still a label, drawn below at its column.
    assert out.splitlines()[-2:] == ["  | ^ ^ - side", "  | "]
    lone = SourceSnippet("a", "abc", 0, 1, context_lines=0, label="")
    assert printed(Diagnostic("m", view="expanded", snippets=[lone])).splitlines()[-1] == "  | ^ "


# Every 64th character is remembered to turn the indices of added spans into
# byte offsets: spans in each part of such a block, over characters of one to
# four bytes, and counted from the end, mark what a new snippet would.
SPAN_SOURCE = ("ab\u00e9\u4e2d\U0001F600-" * 40 + "\n") * 3


@pytest.mark.parametrize("source", [SPAN_SOURCE, "x = 1\n" * 40, "\u00e9" * 200], ids=["mixed", "ascii", "two-byte"])
@pytest.mark.parametrize("start, end", [(0, 1), (63, 64), (64, 66), (127, 129), (250, 251), (-5, -2), (-1, 9999),
                                        (200, 200), (len(SPAN_SOURCE) - 1, len(SPAN_SOURCE))])
def test_added_spans_mark_the_characters_their_indices_name(source, start, end):
    def drawn(snippet):
        return printed(Diagnostic("m", view="expanded", snippets=[snippet]), width=400)

    # The same two spans, the labelled one converted by `primary` in the one
    # and by the constructor in the other.
    added = SourceSnippet("a", source, 0, 0, context_lines=0).primary(start, end, "x")
    made = SourceSnippet("a", source, start, end, context_lines=0, label="x").primary(0, 0)
    assert drawn(added) == drawn(made)


def test_many_added_spans_do_not_walk_the_source_each_time():
    source = "\u00e9 = 1\n" * 5_000
    snippet = SourceSnippet("a", source, 0, 1)
    for k in range(0, 5_000, 5):
        snippet.secondary(6 * k, 6 * k + 1, "x")
    # Walking 300,000 characters for each of 10,000 spans took seconds
    # (bench/python_paths_scaling.py measures the cost as they grow); each
    # marks the character its index names.
    out = printed(Diagnostic("m", view="expanded", snippets=[snippet]), width=40)
    assert out.count(" x\n") == 1_000


def test_many_spans_draw_as_few_do():
    # With more than a few spans the covering spans of each row are tracked
    # as the rows go by; repeating an unlabelled span changes no marker, so
    # the snippet draws the same either way.
    source = "let a = b + c;\n\tfoo(x,\n  y);\nend \u4e2d\u6587 z\n"
    def snippet(copies):
        s = SourceSnippet("f", source, 8, 13, label="sum", context_lines=1)
        s.secondary(4, 5, "name").secondary(9, 28, "call spans rows").primary(12, 13)
        s.secondary(source.index("end"), source.index("end") + 3).primary(len(source) - 1, len(source) - 1, "eol")
        for _ in range(copies):
            s.secondary(source.index("end"), source.index("end") + 3)
            s.primary(12, 13)
        return printed(Diagnostic("m", level="error", view="expanded", snippets=[s]), width=60)

    assert snippet(0) == snippet(10)
    assert snippet(0).splitlines()[2:] == [
        "1 | let a = b + c;", "  |     -   ^^^^^- sum", "  |     name", "2 |         foo(x,", "  | --------------",
        "3 |   y);", "  | ----- call spans rows", "4 | end \u4e2d\u6587 z", "  | ---       ^ eol", "5 | "]


def test_many_spans_over_many_rows_are_drawn_row_by_row():
    # One snippet marking 15,000 places in a file of 300,000 lines: each row
    # looked at every span, which took several seconds.
    source = "x = 1\n" * 300_000
    snippet = SourceSnippet("a", source, 0, 1, context_lines=0)
    for k in range(0, 300_000, 20):
        snippet.secondary(6 * k, 6 * k + 1, "x")
    out = printed(Diagnostic("m", view="expanded", snippets=[snippet]), width=40)
    assert out.count(" x\n") == 15_000


@pytest.mark.parametrize(
    "spans, marks",
    [([(3 * k, 3 * k + 1) for k in range(10_000)], "^" + "   -" * 9), ([(0, 30_000)] * 5_000, "^" + "-" * 36)],
    ids=["many-short", "many-over-the-row"],
)
def test_many_spans_on_one_long_row_cost_in_proportion(spans, marks):
    # Each span measured the row again from its start, and painted every
    # cell it covers over the marks of the spans before it: seconds for a
    # minified line under a linter's thousands of findings.
    source = "ab\u4e2d" * 10_000 + "\n"
    snippet = SourceSnippet("a", source, 0, 1, context_lines=0)
    for start, end in spans:
        snippet.secondary(start, end)
    out = printed(Diagnostic("m", view="expanded", snippets=[snippet]), width=200)
    assert out.splitlines()[-1][:41] == "  | " + marks


@pytest.mark.parametrize(
    "source, start, end, replacement, line, number, column, width",
    [
        ("0123456789", 4, 5, "X", "0123X56789", 1, 4, 1),
        ("0123456789", 4, 5, "", "012356789", 1, 4, 1),
        ("0123456789", 4, 4, "ab", "0123ab456789", 1, 4, 2),
        ("one\ntwo three", 6, 20, "X", "twX", 2, 2, 1),
        ("\tab", 1, 2, "Z", "        Zb", 1, 8, 1),
    ],
)
def test_suggestion_replace(source, start, end, replacement, line, number, column, width):
    s = Suggestion.replace("fix", source, start, end, replacement)
    out = printed(Diagnostic("m", view="expanded", suggestions=[s])).splitlines()
    g = len(str(number))
    assert out[-2] == f"{number:>{g}} | {line}"
    assert out[-1] == " " * g + " | " + " " * column + "+" * width


def test_location_class():
    assert Location("a.py", 3) == Location("a.py", 3, None)
    assert hash(Location("a.py", 3)) == hash(Location("a.py", 3))
    assert Location("a.py") != Location("a.py", 1)
    assert Location("a.py") != "a.py"
    assert repr(Location("a.py", 3)) == 'Location("a.py", 3, None)'
    with pytest.raises(TypeError):
        sorted([Location("a"), Location("b")])
    with pytest.raises(OverflowError):
        Location("a.py", -1)
    with pytest.raises(TypeError) as e:
        Location(3)
    assert "'path'" in e.value.__notes__[0]
    code = "from pyvorn.ext.diagnostic import Location; print(hash(Location('a.py', 3, 4)))"
    runs = {subprocess.run([sys.executable, "-c", code], capture_output=True, text=True).stdout for _ in range(2)}
    assert len(runs) == 1 and runs != {""}


def test_printing_is_a_snapshot_and_expanded():
    d = Diagnostic.error("mismatched types", code="E0308", location=("src/a.rs", 2, 5), causes=["inner"])
    assert printed(d) == "error[E0308]: mismatched types\n  --> src/a.rs:2:5\ncaused by: inner\n"
    d.add_note("n").view = "expanded"
    assert printed(d).endswith("note: n\n")


def test_hyperlinker_property():
    d = Diagnostic("m", hyperlinker=True)
    assert d.hyperlinker is not None and d.hyperlinker.enabled
    d.hyperlinker = False
    assert d.hyperlinker.enabled is False
    d.hyperlinker = None
    assert d.hyperlinker is None
    d = Diagnostic("m", location="/x/a.py", hyperlinker=Hyperlinker())
    assert "\x1b]8;" in printed(d, color_system="truecolor")


def test_hostile_text_stays_inert():
    d = Diagnostic("m\x1b[2J", level="error", causes=["\x1b]8;;x\x07"], view="expanded",
                   snippets=[SourceSnippet("f\x1b", "a\x1b[31mb", 0, 2, label="\x9b")])
    out = printed(d, color_system="truecolor")
    assert "\x1b[2J" not in out and "\x1b]8;;x" not in out and "\x9b" not in out


def test_a_change_refuses_reads_of_the_same_object():
    d = Diagnostic("m")

    class Sneaky:
        def __str__(self):
            return str(d.causes)

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        d.add_metadata("k", Sneaky())
    d.view = "expanded"
    assert "k=" not in printed(d)
