"""Stack traces: TraceFrame, StackTrace, parse_stacktrace and parsers written
in Python."""
import io
import pathlib
import sys

import pytest

from pyvorn.console import Console
from pyvorn.ext.hyperlink import Hyperlinker
from pyvorn.ext.stacktrace import MAX_TRACE_CAUSES, StackTrace, TraceFrame, parse_stacktrace

PYTHON_TRACE = (
    "Traceback (most recent call last):\n"
    '  File "/srv/app/main.py", line 3, in main\n'
    "    run()\n"
    '  File "/venv/lib/python3.11/site-packages/lib.py", line 9, in run\n'
    "    boom()\n"
    "ValueError: bad value\n"
)


TRACES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "traces"


def printed(obj, width=80, color_system=None):
    console = Console(file=io.StringIO(), width=width, color_system=color_system)
    console.print(obj)
    return console.file.getvalue()


class Parser:
    def __init__(self, detect=True, result=None, fail=None):
        self.detected, self.result, self.fail, self.calls = detect, result, fail, []

    def detect(self, text):
        self.calls.append("detect")
        if self.fail == "detect":
            raise RuntimeError("detect failed")
        return self.detected

    def parse(self, text):
        self.calls.append("parse")
        if self.fail == "parse":
            raise RuntimeError("parse failed")
        return self.result


def test_module_names():
    assert MAX_TRACE_CAUSES == 64
    for cls in (TraceFrame, StackTrace):
        assert cls.__module__ == "pyvorn.ext.stacktrace"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert not hasattr(TraceFrame(), "__dict__")
    assert parse_stacktrace.__text_signature__ == "(text, *, parsers=None)"


def test_parse_reads_frames_and_origin():
    t = StackTrace.parse(PYTHON_TRACE)
    assert (t.language, t.kind, t.message, t.cause, t.cause_kind) == ("python", "ValueError", "bad value", None, "caused_by")
    assert [(f.function, f.path, f.line, f.source, f.library) for f in t.frames] == [
        ("main", "/srv/app/main.py", 3, "run()", False),
        ("run", "/venv/lib/python3.11/site-packages/lib.py", 9, "boom()", True),
    ]
    assert t.origin.function == "main"
    assert repr(t) == '<StackTrace python "ValueError": "bad value", 2 frames>'
    assert parse_stacktrace(PYTHON_TRACE).frames[0].line == 3
    assert StackTrace.parse("nothing to see\n") is None
    with pytest.raises(TypeError):
        StackTrace.parse(b"bytes")


def test_user_parsers(monkeypatch):
    # Installed here: pytest sets a hook of its own around each test's call.
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    declining = Parser(detect=1, result=None)
    assert StackTrace.parse(PYTHON_TRACE, parsers=[declining]) is None
    assert declining.calls == ["detect", "parse"]

    mine = StackTrace("go", kind="panic")
    first, second = Parser(result=mine), Parser(result=StackTrace("rust"))
    got = StackTrace.parse("anything", parsers=iter([first, second]))
    assert (got.language, got.kind) == ("go", "panic")
    assert second.calls == []
    assert unraisable == []

    # Errors go to the unraisable hook; a failed detect passes to the next parser.
    broken = Parser(fail="detect")
    assert StackTrace.parse(PYTHON_TRACE, parsers=[broken]).kind == "ValueError"
    assert [type(u.exc_value) for u in unraisable] == [RuntimeError]
    assert unraisable[0].object is broken
    unraisable.clear()
    for parser, error in ((Parser(fail="parse"), RuntimeError), (Parser(result="not a trace"), TypeError)):
        assert StackTrace.parse(PYTHON_TRACE, parsers=[parser]) is None
        assert [type(u.exc_value) for u in unraisable] == [error]
        assert unraisable[0].object is parser
        unraisable.clear()

    def failing():
        yield first
        raise KeyError("iteration")

    with pytest.raises(KeyError):
        StackTrace.parse("x", parsers=failing())


@pytest.mark.parametrize(
    "given, language",
    [("JS", "javascript"), ("js", "javascript"), ("Python", "python"), ("RUST", "rust"), ("java", "java"),
     ("Go", "Go"), ("", "")],
)
def test_language_names(given, language):
    assert StackTrace(given).language == language


def test_constructor_checks_and_cause_kinds():
    assert StackTrace(cause_kind="During-Handling").cause_kind == "during_handling"
    assert StackTrace(cause_kind="separate").cause_kind == "separate"
    with pytest.raises(ValueError,
                       match=r'^invalid cause kind "because"; expected caused_by, during_handling, separate$'):
        StackTrace(cause_kind="because")
    for kwargs in ({"frames": [1]}, {"frames": 5}, {"cause": "x"}, {"kind": 3}, {"location": "a.py"},
                   {"show_library": 1}, {"cause_kind": 2}):
        with pytest.raises(TypeError):
            StackTrace(**kwargs)
    with pytest.raises(OverflowError):
        StackTrace(omitted_causes=-1)
    # The type of the cause is checked before the cause kind is matched.
    with pytest.raises(TypeError):
        StackTrace(cause=1, cause_kind="nonsense")
    with pytest.raises(TypeError, match="Hyperlinker"):
        StackTrace(hyperlinker=1)


def test_frames():
    f = TraceFrame(function="main", line=3, metadata={"count": 1})
    assert repr(f) == 'TraceFrame(function="main", path=None, line=3, library=False)'
    assert f.metadata == [("count", "1")]
    assert TraceFrame(metadata=[("a", "b")]).metadata == [("a", "b")]
    assert repr(TraceFrame(path='a "b"\n', library=True)) == 'TraceFrame(function=None, path="a \\"b\\"\\n", line=None, library=True)'
    with pytest.raises(OverflowError):
        TraceFrame(line=-1)
    with pytest.raises(TypeError):
        TraceFrame(function=1)
    with pytest.raises(TypeError):
        TraceFrame(metadata=[1])


def test_chain_and_copies():
    a = StackTrace(kind="A")
    b = StackTrace(kind="B", cause=a, cause_kind="during_handling", omitted_causes=2)
    head = StackTrace(kind="Head", cause=b, frames=[TraceFrame(function="f")], location=TraceFrame(path="x.rs", line=1))
    chain = head.chain()
    assert [t.kind for t in chain] == ["Head", "B", "A"]
    assert all(t.cause is None for t in chain)
    assert (chain[1].cause_kind, chain[1].omitted_causes) == ("during_handling", 2)
    assert head.cause.cause.kind == "A"
    assert head.location.path == "x.rs"
    # Returned objects are copies.
    head.show_library = True
    assert head.cause.show_library is False
    assert head.frames[0] is not head.frames[0]


def test_hand_built_chains_are_taken_whole():
    t = StackTrace(kind="0")
    for i in range(1, 2000):
        t = StackTrace(kind=str(i), cause=t)
    chain = t.chain()
    assert len(chain) == 2000
    assert (chain[0].kind, chain[-1].kind) == ("1999", "0")
    assert "… 1935 more causes" in printed(t)


def test_from_exception():
    def explicit():
        try:
            raise KeyError("first")
        except KeyError as e:
            raise ValueError("second") from e

    def implicit():
        try:
            raise KeyError("first")
        except KeyError:
            raise ValueError("second")

    for raiser, kind in ((explicit, "caused_by"), (implicit, "during_handling")):
        try:
            raiser()
        except ValueError as e:
            t = StackTrace.from_exception(e)
        assert (t.kind, t.message, t.cause_kind) == ("ValueError", "second", kind)
        assert (t.cause.kind, t.cause.message) == ("KeyError", "'first'")
        assert t.origin.function == raiser.__name__
    assert StackTrace.from_exception(ValueError("never raised")) is None
    with pytest.raises(AttributeError):
        StackTrace.from_exception(object())


def _multiline_with_notes():
    try:
        raise AssertionError("line one\nline two\n  indented three")
    except AssertionError:
        e = ValueError("bad value")
        e.add_note("first note")
        e.add_note("second note line")
        raise e


def _nested_group():
    errors = []
    for exc in (KeyError("k"), ExceptionGroup("inner", [TypeError("t")])):
        try:
            raise exc
        except Exception as caught:
            errors.append(caught)
    raise ExceptionGroup("many", errors)


def _outline(t):
    """Each trace of a chain as (kind, message, thread, members, suppressed),
    head first, members and suppressed exceptions as outlines of their own."""
    out = []
    while t is not None:
        out.append((t.kind, t.message, t.thread, [_outline(m) for m in t.members],
                    [_outline(s) for s in t.suppressed]))
        t = t.cause
    return out


NESTED_GROUP = [("ExceptionGroup", "many (2 sub-exceptions)", None,
                 [[("KeyError", "'k'", None, [], [])],
                  [("ExceptionGroup", "inner (1 sub-exception)", None, [[("TypeError", "t", None, [], [])]], [])]],
                 [])]


@pytest.mark.parametrize(
    "raiser, outline",
    [
        (_multiline_with_notes,
         [("ValueError", "bad value\nfirst note\nsecond note line", None, [], []),
          ("AssertionError", "line one\nline two\n  indented three", None, [], [])]),
        (_nested_group, NESTED_GROUP),
    ],
)
def test_from_exception_keeps_whole_messages_and_groups(raiser, outline):
    from pyvorn.ext.diagnostic import Diagnostic

    try:
        raiser()
    except Exception as e:
        caught = e
    t = StackTrace.from_exception(caught)
    assert _outline(t) == outline
    assert t.origin.function == raiser.__name__
    assert _outline(Diagnostic.from_exception(caught, trace=True).trace) == outline


def test_colours_of_a_terminal_are_not_part_of_a_trace_but_a_message_keeps_its_own():
    # Python 3.13 prints its tracebacks in colour on a terminal.
    coloured = StackTrace.parse((TRACES / "python313_color.txt").read_text())
    plain = StackTrace.parse((TRACES / "python313_plain.txt").read_text())
    assert [(t.kind, t.message, len(t.frames)) for t in coloured.chain()] == [
        (t.kind, t.message, len(t.frames)) for t in plain.chain()]
    assert [len(t.frames) for t in coloured.chain()] == [2, 2, 5]
    assert coloured.frames[-1].source == '{}["missing"]'
    # The interpreter's formatting colours nothing, so an escape sequence in
    # an exception's message is its own text, shown inert when printed.
    try:
        raise ValueError("bad\x1b[2J\x1b]0;title\x07")
    except ValueError as e:
        caught = e
    t = StackTrace.from_exception(caught)
    assert t.message == "bad\x1b[2J\x1b]0;title\x07"
    assert "ValueError: bad\u241b[2J\u241b]0;title\u2407" in printed(t)


def test_group_left_over_by_except_star():
    # The group that leaves an except* clause has no traceback of its own:
    # the interpreter prints its box without a head.
    def raiser():
        try:
            raise ExceptionGroup("checks", [ValueError("v"), TypeError("t")])
        except* TypeError:
            raise KeyError("k")

    try:
        raiser()
    except ExceptionGroup as e:
        caught = e
    t = StackTrace.from_exception(caught)
    assert t is not None
    assert [(m.kind, m.message, m.cause and m.cause.kind) for m in t.members] == [
        ("KeyError", "'k'", "ExceptionGroup"), ("ExceptionGroup", "checks (1 sub-exception)", None)]
    assert t.members[1].members[0].kind == "ValueError"


def test_groups_suppressed_and_threads_are_never_drawn_as_causes():
    try:
        _nested_group()
    except ExceptionGroup as e:
        caught = e
    text = printed(StackTrace.from_exception(caught))
    assert "caused the following" not in text and "while handling" not in text
    # Member 2 of the outer group is the inner group, whose only member is 1.
    assert text.index("Member 1:") < text.index("KeyError") < text.index("Member 2:") < text.index("inner")
    assert text.count("Member 1:") == 2
    # Parsed from the interpreter's own text, the same shape; a Java trace's
    # suppressed exception and two panics of named threads likewise.
    group = StackTrace.parse((TRACES / "python_group.txt").read_text())
    assert [m[0][:2] for m in _outline(group)[0][3]] == [
        ("ValueError", "one"), ("KeyError", "'k'"), ("ExceptionGroup", "inner (1 sub-exception)")]
    java = StackTrace.parse((TRACES / "java_suppressed.txt").read_text())
    assert [s.kind for s in java.suppressed] == ["java.lang.IllegalStateException"]
    assert java.cause.kind == "java.lang.NumberFormatException" and java.cause.suppressed == []
    assert "Suppressed:" in printed(java)
    rust = StackTrace.parse((TRACES / "rust_thread_panics.txt").read_text())
    # The last panic has no trace below it: its cause kind stays the default.
    assert [(t.thread, t.cause_kind) for t in rust.chain()] == [("worker-a", "separate"), ("worker-b", "caused_by")]
    text = printed(rust)
    assert "caused the following" not in text
    assert text.index("'worker-b'") < text.index("'worker-a'")


def test_printing():
    lib = TraceFrame(function="lib", path="/usr/lib/python3.11/x.py", line=2, library=True)
    cause = StackTrace(kind="KeyError", message="'k'", frames=[TraceFrame(function="load", path="a.py", line=1)])
    t = StackTrace(kind="ValueError", message="bad\x1b[2J", cause=cause, frames=[TraceFrame(function="main"), lib])
    assert printed(t) == (
        "  load\n    at a.py:1\nKeyError: 'k'\nThe error above caused the following error:\n\n"
        "  main\n  … 1 library frame\nValueError: bad\u241b[2J\n"
    )
    t.show_library = True
    assert "  lib\n    at /usr/lib/python3.11/x.py:2\n" in printed(t)


def test_hyperlinker():
    t = StackTrace(kind="E", frames=[TraceFrame(function="f", path="/src/a.py", line=4, column=2)])
    assert t.hyperlinker is None
    # Printed without a hyperlinker of its own, the trace links with the default one.
    link = "\x1b]8;;file:///src/a.py#4\x1b\\"
    assert link in printed(t, color_system="truecolor")
    for value, enabled in ((True, True), (Hyperlinker(), True), (False, False)):
        t.hyperlinker = value
        assert t.hyperlinker.enabled is enabled
        assert (link in printed(t, color_system="truecolor")) is enabled
    assert StackTrace(hyperlinker=False).hyperlinker.enabled is False
    with pytest.raises(TypeError):
        t.hyperlinker = "yes"
    assert t.hyperlinker.enabled is False
    # Returned traces start without one; None removes it.
    assert t.chain()[0].hyperlinker is None
    t.hyperlinker = None
    assert t.hyperlinker is None
