"""Tracebacks: the model classes, the capture, the Traceback class, the
rendering, traceback_install and Console.print_exception."""
import io
import os
import pathlib
import subprocess
import sys
import textwrap
import zlib

import pytest

from pyvorn._native import Console, Frame, Node, Stack, Trace, Traceback, _SyntaxError, traceback_install
from consoles import child_env

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "code"


def golden(name, out):
    path = FIXTURES / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_text(out, encoding="utf-8")
    assert out == path.read_text(encoding="utf-8")


def drawn(tb, width=100):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None).print(tb)
    return "\n".join(line.rstrip() for line in f.getvalue().split("\n"))


def captured(fn, **kw):
    try:
        fn()
    except BaseException as e:  # noqa: BLE001
        return Traceback.extract(type(e), e, e.__traceback__, **kw)
    raise AssertionError("no exception")


# ---- model


def test_model_defaults_and_lists():
    a, b = Stack("ValueError", "bad"), Stack("ValueError", "bad")
    assert (a.frames, a.notes, a.exceptions, a.syntax_error, a.is_cause, a.is_group) == ([], [], [], None, False, False)
    assert a.frames is not b.frames
    s = Stack("E", "v", notes=("x", "y"))
    s.notes.append("z")
    assert s.notes == ["x", "y"]
    f = Frame("f.py", 1, "g")
    s.frames.append(f)
    assert s.frames == [f] and f.line == ""
    assert repr(Frame('a"b.py', 3, "n")) == 'Frame(filename="a\\"b.py", lineno=3, name="n")'


@pytest.mark.parametrize(
    "make",
    [
        lambda: Stack("E", "v", notes="one"),
        lambda: Frame("f", 1, "n", line=None),
        lambda: Frame("f", 1, "n", locals=[("a", 1)]),
        lambda: Frame("f", "1", "n"),
        lambda: Trace(stacks=None),
        lambda: _SyntaxError(1, "f", "l", 1, "m", notes="x"),
    ],
)
def test_model_refusals(make):
    with pytest.raises(TypeError):
        make()


# ---- capture


def raise_from():
    try:
        raise KeyError("a")
    except KeyError as e:
        raise ValueError("b") from e


def raise_during():
    try:
        raise KeyError("a")
    except KeyError:
        raise ValueError("b")


def raise_from_none():
    try:
        raise KeyError("a")
    except KeyError:
        raise ValueError("b") from None


@pytest.mark.parametrize(
    "fn, shape",
    [
        (raise_from, [("ValueError", False), ("KeyError", True)]),
        (raise_during, [("ValueError", False), ("KeyError", False)]),
        (raise_from_none, [("ValueError", False)]),
    ],
)
def test_chain(fn, shape):
    t = captured(fn)
    assert [(s.exc_type, s.is_cause) for s in t.stacks] == shape


def test_cause_that_is_itself_and_loops_end():
    e = ValueError("self")
    e.__cause__ = e
    assert len(Traceback.extract(ValueError, e, None).stacks) == 1
    a, b = ValueError("a"), KeyError("b")
    a.__cause__, b.__cause__ = b, a  # a loop of two: each is shown once
    t = Traceback.extract(ValueError, a, None)
    assert [s.exc_type for s in t.stacks] == ["ValueError", "KeyError"]


def test_recursion_in_a_long_function_is_captured():
    # Every frame of a recursion stands at the same instruction of the same
    # code; its position is looked up once, not once per frame through the
    # whole function (bench/python_paths_scaling.py measures the cost).
    body_lines = 3000
    body = "".join(f"    n + {i}\n" for i in range(body_lines))
    namespace = {}
    source = f"def down(n):\n{body}    if n == 0:\n        raise ValueError(n)\n    return down(n - 1)\n"
    exec(compile(source, "<generated>", "exec"), namespace)
    try:
        namespace["down"](600)
    except ValueError as e:
        trace = Traceback.extract(type(e), e, e.__traceback__)
    frames = trace.stacks[0].frames
    assert len(frames) == 602 and frames[-1].last_instruction[0][0] == body_lines + 3
    assert frames[-2].last_instruction[0][0] == body_lines + 4


def test_notes_belong_to_their_own_exception():
    def fn():
        try:
            raise KeyError("a")
        except KeyError as inner:
            inner.add_note("inner note")
            outer = ValueError("b")
            outer.add_note("outer note")
            raise outer from inner

    t = captured(fn)
    assert [s.notes for s in t.stacks] == [["outer note"], ["inner note"]]


def test_frames_markers_and_names():
    def omitted():
        _vorn_traceback_omit = True  # noqa: F841
        raise ValueError("x")

    def middle():
        omitted()

    def guarded():
        _vorn_traceback_guard = True  # noqa: F841
        middle()

    t = captured(lambda: guarded())
    assert [f.name for f in t.stacks[0].frames] == ["middle"]
    frame = t.stacks[0].frames[0]
    assert frame.filename == __file__ and frame.line == "" and frame.locals is None
    assert frame.last_instruction is not None


def test_code_file_names():
    code = compile("raise ValueError('x')", "<string>", "exec")
    t = captured(lambda: exec(code))
    assert t.stacks[0].frames[-1].filename == "<string>"
    empty = compile("raise ValueError('x')", "", "exec")
    t = captured(lambda: exec(empty))
    assert t.stacks[0].frames[-1].filename == "?"
    rel = compile("raise ValueError('x')", "rel/mod.py", "exec")
    t = captured(lambda: exec(rel))
    assert t.stacks[0].frames[-1].filename == os.path.join(os.getcwd(), "rel/mod.py")


def test_frame_without_a_line_number(monkeypatch):
    # From Python 3.12 a frame of code without a line table walks with the
    # line None (3.11 gives -1); the interpreter prints both as line -1.
    import traceback

    def f():
        raise ValueError("no line")

    f.__code__ = f.__code__.replace(co_linetable=b"")
    walk = traceback.walk_tb
    for line_of in (lambda line: line, lambda line: None if line == -1 else line):
        try:
            f()
        except ValueError as caught:
            e = caught
        # Captured outside the except block: a failure here must not chain to
        # the frame without lines, which the interpreter's 3.11 traceback
        # module itself cannot format.
        with monkeypatch.context() as m:
            m.setattr(traceback, "walk_tb", lambda tb: ((fr, line_of(n)) for fr, n in walk(tb)))
            tb = Traceback.from_exception(type(e), e, e.__traceback__)
        assert [fr.lineno for fr in tb.trace.stacks[0].frames][-1] == -1
        assert f"{os.path.basename(__file__)}:-1 in f" in drawn(tb)


@pytest.mark.parametrize(
    "options, shown",
    [
        ({"locals_hide_sunder": True}, ["x"]),
        ({"locals_hide_dunder": True}, ["_x", "x"]),
        ({"locals_hide_dunder": False}, ["__x", "_x", "x"]),
    ],
)
def test_locals(options, shown):
    def fn():
        x, _x, __x = 1, 2, 3  # noqa: F841

        def helper():
            pass

        raise ValueError

    t = captured(fn, show_locals=True, **options)
    frame = t.stacks[0].frames[-1]
    assert sorted(frame.locals) == sorted(shown)
    assert all(isinstance(v, Node) for v in frame.locals.values())


class _ClassRaises:
    @property
    def __class__(self):
        raise ValueError("class read")


class _LenRaises(list):
    def __len__(self):
        raise ValueError("len read")


class _ItemsRaise(dict):
    def items(self):
        raise ValueError("items read")


class _ReprExits:
    def __repr__(self):
        raise SystemExit(3)


class _OwnBase(BaseException):
    pass


class _ReprRaisesBase:
    def __repr__(self):
        raise _OwnBase("own base")


@pytest.mark.parametrize("make, shown", [
    (_ClassRaises, "<repr-error 'class read'>"),
    (lambda: _LenRaises([1]), "<repr-error 'len read'>"),
    (lambda: _ItemsRaise(a=1), "<repr-error 'items read'>"),
    (_ReprExits, "<repr-error '3'>"),
    (_ReprRaisesBase, "<repr-error 'own base'>"),
])
def test_a_local_that_cannot_be_walked_shows_its_error(make, shown):
    # The walk of such a value raised out of the capture: the hook failed (or
    # SystemExit ended the process with no traceback at all).
    def fn():
        value = make()  # noqa: F841
        good = 1  # noqa: F841
        raise ValueError("the real error")

    try:
        t = captured(fn, show_locals=True)
    except BaseException as e:  # noqa: BLE001
        pytest.fail(f"the capture raised {e!r}")
    frame_locals = t.stacks[0].frames[-1].locals
    assert frame_locals["value"].value_repr == shown and frame_locals["good"].value_repr == "1"
    out = drawn(Traceback(t))
    assert shown in out and "ValueError: the real error" in out


def test_a_ctrl_c_while_walking_the_locals_stops_the_capture():
    class ReprInterrupted:
        def __repr__(self):
            raise KeyboardInterrupt

    def fn():
        value = ReprInterrupted()  # noqa: F841
        raise ValueError

    with pytest.raises(KeyboardInterrupt):
        captured(fn, show_locals=True)


class _MappingRefuses(dict):
    def get(self, key, default=None):
        raise ValueError("no get")

    def items(self):
        raise ValueError("no items")


@pytest.mark.parametrize("show_locals", [False, True])
def test_code_run_with_a_locals_mapping_that_refuses_to_answer(show_locals):
    # The frame markers and the locals are read from the frame's mapping; one
    # of the program's own that raises failed the whole hook.
    code = compile("raise KeyError('in exec')", "<mapped>", "exec")
    t = captured(lambda: exec(code, {}, _MappingRefuses()), show_locals=show_locals)
    assert [f.name for f in t.stacks[0].frames][-1] == "<module>"
    assert t.stacks[0].frames[-1].locals == ({} if show_locals else None)
    assert "KeyError: 'in exec'" in drawn(Traceback(t))


class _StrRaises:
    def __str__(self):
        raise ValueError


class _NotesRaise(Exception):
    @property
    def __notes__(self):
        raise LookupError("notes read")


@pytest.mark.parametrize("notes, shown", [
    ("one string", ["'one string'"]),
    (5, ["5"]),
    ([1, "x", _StrRaises()], ["1", "x", "<note str() failed>"]),
    (("a", "b"), ["a", "b"]),
    (["lone \udcff"], ["lone \\udcff"]),
    (None, []),
])
def test_notes_of_any_kind_are_shown_as_the_interpreter_shows_them(notes, shown):
    # Anything but a list of str failed the capture (and the hook with it).
    e = ValueError("v")
    e.__notes__ = notes
    t = Traceback.extract(ValueError, e, None)
    assert t.stacks[0].notes == shown
    out = drawn(Traceback(t))
    assert all(f"[NOTE] {note}" in out for note in shown)


def test_notes_that_cannot_be_read_say_so():
    t = Traceback.extract(_NotesRaise, _NotesRaise("v"), None)
    assert t.stacks[0].notes == ["Ignored error getting __notes__: LookupError('notes read')"]


@pytest.mark.parametrize("details, line", [
    (("f.py", "x", 3, "text"), "SyntaxError: bad (f.py)"),
    (("f.py", 1, 2.5, "text"), "SyntaxError: bad (f.py, line 1)"),
    ((b"f.py", 1, 2, "text"), "SyntaxError: bad (line 1)"),
    (("f.py", 10**30, 2, "text"), "SyntaxError: bad (f.py, line -1)"),
])
def test_a_syntax_error_with_details_of_the_wrong_types_is_drawn_as_any_exception(details, line):
    # Its details raised TypeError or OverflowError out of the capture; the
    # interpreter prints such an error by its str().
    e = SyntaxError("bad", details)
    t = Traceback.extract(SyntaxError, e, None)
    assert t.stacks[0].syntax_error is None
    assert drawn(Traceback(t)).endswith(line + "\n")


def test_lone_surrogates_in_what_an_exception_says_show_as_escapes():
    e = SyntaxError("se \udcff", ("/nowhere/\udcff.py", 1, 1, "te\udcffxt"))
    e.add_note("note \udcff")
    out = drawn(Traceback(Traceback.extract(SyntaxError, e, None)))
    assert "te\\udcffxt" in out and "SyntaxError: se \\udcff" in out and "[NOTE] note \\udcff" in out
    t = Traceback.extract(ValueError, ValueError("bad \udcff here"), None)
    assert t.stacks[0].exc_value == "bad \\udcff here"
    code = compile("raise KeyError", "<mapped>", "exec")
    t = captured(lambda: exec(code, {}, {"k\udcff": 1}), show_locals=True)
    assert "k\\udcff = 1" in drawn(Traceback(t))


def test_a_module_under_a_path_that_is_not_utf8_shows_its_source(tmp_path):
    # The file name holds the surrogate escapes of its bytes: reading it
    # failed the hook; the path keeps them so the source is read.
    folder = os.fsencode(tmp_path) + b"/dir\xff"
    os.mkdir(folder)
    path = os.fsdecode(folder + b"/odd.py")
    pathlib.Path(path).write_text("def f():\n    raise ValueError('in an odd folder')\n")
    namespace = {}
    exec(compile(pathlib.Path(path).read_text(), path, "exec"), namespace)
    t = captured(namespace["f"])
    assert t.stacks[0].frames[-1].filename == path
    out = drawn(Traceback(t))
    assert "dir\ufffd/odd.py:2 in f" in out and "raise ValueError('in an odd folder')" in out
    # A folder of that kind given to suppress hides the frame.
    suppressed = drawn(Traceback(t, suppress=[os.fsdecode(folder)]))
    assert "odd.py:2 in f" in suppressed and "in an odd folder')" not in suppressed


def test_group_members():
    inner = KeyError("k")

    def fn():
        raise ExceptionGroup("g", [inner, TypeError("t"), inner])

    t = captured(fn)
    assert len(t.stacks) == 1 and t.stacks[0].is_group
    members = t.stacks[0].exceptions
    assert [m.stacks[0].exc_type for m in members] == ["KeyError", "TypeError"]


def member_from(inner, outer):
    try:
        raise inner
    except BaseException as e:  # noqa: BLE001
        try:
            raise outer from e
        except BaseException as o:  # noqa: BLE001
            return o


def test_group_members_and_the_group_keep_their_chains():
    def fn():
        try:
            raise OSError("disk")
        except OSError:
            raise ExceptionGroup("g", [member_from(KeyError("a"), ValueError("b")), TypeError("t")])

    t = captured(fn)
    # The group raised while handling an exception, its first member raised
    # from another: each chain is kept, as the interpreter prints it.
    assert [(s.exc_type, s.is_cause) for s in t.stacks] == [("ExceptionGroup", False), ("OSError", False)]
    first, second = t.stacks[0].exceptions
    assert [(s.exc_type, s.is_cause) for s in first.stacks] == [("ValueError", False), ("KeyError", True)]
    assert [s.exc_type for s in second.stacks] == ["TypeError"]
    out = drawn(Traceback(t))
    member = out[out.index("Sub-exception #1"):out.index("Sub-exception #2")]
    assert member.index("KeyError: 'a'") < member.index("direct cause") < member.index("ValueError: b")
    assert out.index("OSError: disk") < out.index("During handling") < out.index("ExceptionGroup: g")


def test_group_chains_that_come_back_end():
    a, b = ValueError("a"), KeyError("b")
    group = ExceptionGroup("g", [a, b])
    a.__cause__ = group  # back to the group that holds it
    b.__context__ = a  # to a member drawn already
    group.__context__ = b
    t = Traceback.extract(ExceptionGroup, group, None)
    # The group's chain reaches both members and ends back at the group; the
    # members' own chains end at once, the group still listing both.
    assert [s.exc_type for s in t.stacks] == ["ExceptionGroup", "KeyError", "ValueError"]
    assert [[s.exc_type for s in m.stacks] for m in t.stacks[0].exceptions] == [["ValueError"], ["KeyError"]]


DEEP_GROUPS = """\
import io, threading
from pyvorn._native import Console, Stack, Trace, Traceback

def member_from(inner, outer):
    try:
        raise inner
    except BaseException as e:
        try:
            raise outer from e
        except BaseException as o:
            return o

def deep():
    nested = ValueError("leaf")
    for n in range(5000):
        nested = ExceptionGroup(f"g{n}", [nested])
    caused = ValueError("leaf")
    for n in range(3000):  # each group the cause of the next one's member
        caused = ExceptionGroup(f"c{n}", [member_from(caused, ValueError(f"m{n}"))])
    built = Trace([Stack("ValueError", "leaf")])
    for n in range(5000):
        built = Trace([Stack("ExceptionGroup", f"t{n}", is_group=True, exceptions=[built])])
    for top, trace in (("g4999", Traceback.extract(ExceptionGroup, nested, None)),
                       ("c2999", Traceback.extract(ExceptionGroup, caused, None)), ("t4999", built)):
        f = io.StringIO()
        Console(file=f, width=100, color_system=None).print(Traceback(trace))
        print(f"ExceptionGroup: {top}" in f.getvalue())

threading.stack_size(4 << 20)
thread = threading.Thread(target=deep)
thread.start()
thread.join()
"""


def test_groups_nested_deep_are_drawn_on_a_small_stack():
    # Thousands of nested groups (the interpreter draws ten levels) drew
    # one level of C stack each and ended the process.
    run = subprocess.run([sys.executable, "-c", DEEP_GROUPS], capture_output=True, text=True, env=child_env(),
                         timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout == "True\nTrue\nTrue\n", run.stdout


def test_syntax_error_defaults_and_bad_str():
    e = SyntaxError("m")
    t = Traceback.extract(SyntaxError, e, None)
    se = t.stacks[0].syntax_error
    assert (se.filename, se.offset, se.line, se.lineno, se.msg) == ("?", 0, "", 0, "m")

    class Bad(Exception):
        def __str__(self):
            raise RuntimeError

    assert Traceback.extract(Bad, Bad(), None).stacks[0].exc_value == "<exception str() failed>"


# ---- Traceback class


def trace():
    return Trace([Stack("ValueError", "bad")])


def test_settings():
    t = trace()
    assert [Traceback(t, max_frames=m).max_frames for m in (0, 2, -5, 7)] == [0, 4, 0, 7]
    tb = Traceback(t, theme=None, width=None)
    assert (tb.theme, tb.width, tb.code_width) == ("ansi_dark", None, 88)
    assert Traceback(t, suppress=["lib"]).suppress == [os.path.normpath(os.path.abspath("lib"))]
    assert Traceback(t, suppress=[os]).suppress == [os.path.dirname(os.__file__)]
    with pytest.raises(AttributeError):
        Traceback(t, suppress=[object()])
    with pytest.raises(ValueError, match="invalid overflow"):
        Traceback(t, locals_overflow="wrap")
    with pytest.raises(ValueError, match="Value for 'trace' required if not called in except: block"):
        Traceback(locals_overflow="wrap")
    tb = Traceback(t)
    tb.trace = Trace([])
    with pytest.raises(TypeError):
        tb.trace = []
    with pytest.raises(AttributeError):
        tb.width = 10
    try:
        1 / 0
    except ZeroDivisionError:
        tb = Traceback()
    assert tb.trace.stacks[0].exc_type == "ZeroDivisionError"


# ---- rendering


def test_stack_without_frames_and_empty_value():
    assert drawn(Traceback(trace())).strip() == "ValueError: bad"
    assert drawn(Traceback(Trace([Stack("StopIteration", "")]))).strip() == "StopIteration"


def test_chain_sentences_and_order():
    out = drawn(Traceback(captured(raise_from)))
    assert out.index("KeyError") < out.index("direct cause") < out.index("ValueError: b")
    out = drawn(Traceback(captured(raise_during)))
    assert "During handling of the above exception, another exception occurred:" in out


def test_hidden_frames():
    frames = [Frame("<x>", i, f"f{i}") for i in range(120)]
    out = drawn(Traceback(Trace([Stack("E", "v", frames=frames)])))
    assert "... 20 frames hidden ..." in out and "f49:" in out and "f50:" not in out and "f70:" in out
    assert "hidden" not in drawn(Traceback(Trace([Stack("E", "v", frames=frames)]), max_frames=0))


def test_wrong_items_when_printed():
    with pytest.raises(TypeError, match="'int' object is not an instance of 'Stack'"):
        drawn(Traceback(Trace([1])))


def write(tmp_path, name, text):
    p = tmp_path / name
    p.write_text(text)
    return str(p)


def test_source_without_extension_or_line_break(tmp_path):
    # A file with no extension and no line break shows its code.
    path = write(tmp_path, "script", "print(1)")
    out = drawn(Traceback(Trace([Stack("E", "v", frames=[Frame(path, 1, "main")])])))
    assert "substring not found" not in out and "print(1)" in out
    path = write(tmp_path, "tool", "#!/usr/bin/env PYTHON3\nx = 1\n")
    out = drawn(Traceback(Trace([Stack("E", "v", frames=[Frame(path, 2, "main")])])))
    assert "x = 1" in out


def _long_failing_line():
    value = "a fairly long string literal that pushes the expression"; ratio = 1 / 0  # noqa: E702,F841


def test_word_wrapped_code_fits_a_narrow_panel():
    # At 60 columns the frame's line wraps inside the panel; the failing
    # expression at its end is shown.
    tb = captured(_long_failing_line)
    out = drawn(Traceback(tb, word_wrap=True, extra_lines=0), width=60)
    assert all(len(line) <= 60 for line in out.split("\n"))
    assert "ratio = 1 / 0" in " ".join(out.replace("\u2502", " ").split())


def test_frame_imported_from_a_zip_archive(tmp_path):
    import zipfile

    archive = tmp_path / "zmod.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("zmod.py", "def zf():\n    raise ValueError('from the archive')\n")
    sys.path.insert(0, str(archive))
    try:
        import zmod

        tb = captured(zmod.zf)
    finally:
        sys.path.remove(str(archive))
        sys.modules.pop("zmod", None)
    # Wide enough for the whole path, however deep the test's folder.
    out = drawn(Traceback(tb, extra_lines=0, width=200), width=200)
    # The path as the interpreter prints it, and the line read through the
    # archive's loader.
    assert f"{archive}/zmod.py:2 in zf" in out
    assert "raise ValueError('from the archive')" in out
    # A pseudo-file has no path to show.
    out = drawn(Traceback(Trace([Stack("E", "v", frames=[Frame("<string>", 3, "f")])])))
    assert "in f:3" in out


def test_source_edited_and_reloaded_shows_its_new_text(tmp_path):
    # A module edited and reloaded (as autoreloaders and notebooks do) is
    # drawn from the file as it is now, as the interpreter prints it, not
    # from the lines the cache kept of the first traceback.
    import importlib

    path = write(tmp_path, "edited_mod.py", "def f():\n    raise ValueError('first')\n")
    sys.path.insert(0, str(tmp_path))
    try:
        import edited_mod

        first = drawn(Traceback(captured(edited_mod.f), extra_lines=0))
        write(tmp_path, "edited_mod.py", "def f():\n    raise ValueError('second, longer')\n")
        importlib.reload(edited_mod)
        second = drawn(Traceback(captured(edited_mod.f), extra_lines=0))
    finally:
        sys.path.remove(str(tmp_path))
        sys.modules.pop("edited_mod", None)
    assert "raise ValueError('first')" in first
    assert "raise ValueError('second, longer')" in second and "'first'" not in second
    assert path in second


def _recursion_drawing(tmp_path, padding_lines):
    padding = "".join(f"value_{i} = {i}  # more of the module\n" for i in range(padding_lines))
    source = "def down(n):\n    if n == 0:\n        raise ValueError(n)\n    return down(n - 1)\n" + padding
    path = write(tmp_path, f"recursing_{padding_lines}.py", source)
    namespace = {}
    exec(compile(source, path, "exec"), namespace)
    return drawn(Traceback(captured(lambda: namespace["down"](200)), max_frames=0))


def test_recursion_in_a_long_file_is_drawn(tmp_path):
    # The frames of a recursion show the same excerpt: it is made once, not
    # once per frame from the whole file (bench/python_paths_scaling.py
    # measures the cost).
    out = _recursion_drawing(tmp_path, 8000)
    assert sum("❱" in line and "return down(n - 1)" in line for line in out.split("\n")) == 200


def _styles_of(tb, words):
    """The style of each word's first segment in the drawing of `tb`."""
    found = {}
    for seg in Console(width=120, force_terminal=True, color_system="truecolor").render(tb):
        if seg.text.strip() in words and seg.text.strip() not in found:
            found[seg.text.strip()] = seg.style
    return found


def test_a_frame_far_down_a_long_file_is_drawn_as_in_a_short_one(tmp_path):
    # Each excerpt was highlighted from the file's first line, so frames far
    # down a long module took time frames times file length; an excerpt now
    # starts at a definition before its lines. What it shows stays the same:
    # numbers, gutter width, colours, the marked expression.
    body = 'def boom():\n    value = {"a": 1}\n    return value["missing"]\n'
    doc = '"""A long docstring\n' + "with text\n" * 40 + '"""\n'
    filler = "".join(f"def f{i}():\n    return {i}\n" for i in range(1500))
    long_path = write(tmp_path, "long_module.py", doc + filler + body)
    short_path = write(tmp_path, "short_module.py", doc + body)
    traces = []
    for path in (long_path, short_path):
        namespace = {}
        exec(compile(pathlib.Path(path).read_text(), path, "exec"), namespace)
        traces.append(Traceback(Trace([captured(namespace["boom"]).stacks[0]]), extra_lines=2))
    long_tb, short_tb = traces
    line = 42 + 3000 + 3
    out = drawn(long_tb)
    assert f"❱ {line} │   return value[\"missing\"]" in out and f"  {line - 2} def boom():" in out
    assert marked(long_tb) == ["fn()", 'value["missing"]'] == marked(short_tb)
    words = {"def", "return", "boom", '"missing"'}
    assert _styles_of(long_tb, words) == _styles_of(short_tb, words) and len(_styles_of(short_tb, words)) == 4


def test_suppress_matches_whole_path_components(tmp_path):
    lib = tmp_path / "lib"
    library = tmp_path / "library"
    lib.mkdir()
    library.mkdir()
    inside = write(lib, "a.py", "inside_lib = 1\n")
    beside = write(library, "b.py", "beside_lib = 1\n")
    stack = Stack("E", "v", frames=[Frame(inside, 1, "f"), Frame(beside, 1, "g")])
    out = drawn(Traceback(Trace([stack]), suppress=[str(lib)]))
    assert "inside_lib" not in out and "beside_lib" in out


BIDI = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"


def test_untrusted_text_puts_no_control_sequence_on_the_terminal(tmp_path):
    path = write(tmp_path, "trojan.py", 'def f():\n    s = "\u202e \x1b[31m"  # \u2066 x\n    raise ValueError\n')
    frames = [Frame("<x>", 1, "evil\x1b[2J\u202e", locals={"k\x1b]0;t\x07\u2067": Node(value_repr="'\x1b[31m\u202d'")}),
              Frame(path, 2, "f\u200f")]
    se = _SyntaxError(3, "<stdin>", "x = '\u202e' $", 1, "bad \u2068")
    stack = Stack("E\x1b[1m\u061c", "msg \x1b]8;;http://x\x07\u202e", frames=frames, notes=["note \x1b[5m\u2069"])
    f = io.StringIO()
    Console(file=f, width=100, color_system=None).print(
        Traceback(Trace([stack, Stack("SyntaxError", "x", syntax_error=se)])))
    out = f.getvalue()
    assert "\x1b" not in out and "\x07" not in out and not set(BIDI) & set(out)
    assert "␛" in out and 's = "\\u{202E} ␛[31m"  # \\u{2066} x' in out
    assert "msg ␛]8;;http://x␇\\u{202E}" in out and "[NOTE] note ␛[5m\\u{2069}" in out


def test_a_line_feed_in_a_file_or_function_name_stays_in_the_frame_header(tmp_path):
    # A frame header is one line: the name's line feed is shown, not obeyed.
    path = write(tmp_path, "a\nb.py", "x = 1\n")
    stack = Stack("E", "v", frames=[Frame(path, 1, "one\ntwo")])
    out = drawn(Traceback(Trace([stack])), width=200)
    header = next(line for line in out.splitlines() if "b.py" in line)
    assert "a\u240ab.py:1 in one\u240atwo" in header


def marked(tb, width=120):
    """The texts the failing-expression style (underlined) covers, one per run."""
    runs, run = [], ""
    for seg in Console(width=width).render(tb):
        if seg.style is not None and seg.style.underline:
            run += seg.text
        elif run:
            runs.append(run)
            run = ""
    return runs + ([run] if run else [])


@pytest.mark.parametrize("line", [
    '    return {"abc": 1}["abc"] + {"a": 2}["b"]',
    '\t\treturn {"abc": 1}["abc"] + {"a": 2}["b"]',
    '\treturn {"日本語": 1}["日本語"] + {"a": 2}["b"]',
    ' \t s = "é"; return {"é": 1}["é"] + {"a": 2}["b"]',
    '    return {"\u202e": 1}["\u202e"] + {"a": 2}["b"]',
])
def test_failing_expression_marks_the_expression_itself(tmp_path, line):
    # The interpreter's code columns count bytes of the UTF-8 line; the
    # excerpt draws characters with tabs expanded. Both must land on the
    # subscript that failed, as the interpreter's own carets do.
    # A name of its own: the line cache outlives the test's folder.
    name = f"fails_{zlib.crc32(line.encode())}.py"
    path = write(tmp_path, name, "def f():\n" + line + "\n")
    namespace = {}
    exec(compile(pathlib.Path(path).read_text(), path, "exec"), namespace)
    tb = captured(namespace["f"])
    # The first mark is the call in `captured`, the frame that handled it.
    assert marked(Traceback(tb, extra_lines=0)) == ["fn()", '{"a": 2}["b"]']


@pytest.mark.parametrize("extra_lines", [2, 10**6, 2**62, 2**63 - 1])
def test_extra_lines_up_to_the_largest_count_show_the_file_around_the_line(tmp_path, extra_lines):
    path = write(tmp_path, f"five_lines_{extra_lines}.py", "a = 1\nb = 2\ndef f():\n    raise KeyError(a)\nc = 3\n")
    namespace = {}
    exec(compile(pathlib.Path(path).read_text(), path, "exec"), namespace)
    out = drawn(Traceback(Trace([captured(namespace["f"]).stacks[0]]), extra_lines=extra_lines))
    assert "❱ 4 │   raise KeyError(a)" in out
    assert all(code in out for code in ("b = 2", "def f():", "c = 3"))


def test_frame_still_running_marks_the_call_that_failed(tmp_path):
    # The frame that handles the exception goes on running while it prints
    # it: its mark is the call the exception came out of, on the frame's own
    # line, not the line printing it.
    path = write(tmp_path, "handles_and_prints.py", textwrap.dedent("""\
        def f():
            return {}["missing"]

        def handle():
            try:
                f()
            except KeyError:
                note = "handled"
                return Traceback(extra_lines=9)
        """))
    namespace = {"Traceback": Traceback}
    exec(compile(pathlib.Path(path).read_text(), path, "exec"), namespace)
    tb = namespace["handle"]()
    frames = tb.trace.stacks[0].frames
    assert [(f.lineno, f.last_instruction[0][0]) for f in frames] == [(6, 6), (2, 2)]
    assert marked(tb) == ["f()", '{}["missing"]']


def test_traceback_made_by_hand_without_an_instruction():
    # types.TracebackType takes a negative instruction: no position, as the
    # interpreter's own traceback module reads it.
    import types

    frame = sys._getframe()
    for lasti, marks in ((-1, False), (0, True)):
        e = ValueError("made by hand")
        tb = Traceback.from_exception(ValueError, e, types.TracebackType(None, frame, lasti, frame.f_lineno))
        assert (tb.trace.stacks[0].frames[0].last_instruction is not None) == marks
        assert drawn(tb).endswith("ValueError: made by hand\n")


@pytest.mark.parametrize("line, offset", [
    ("x = 1 +* 2", 8),
    ("\tx = 1 +* 2", 9),
    ("\tx = '日本語' +* 2", 13),
    ("s = '日本語' + ))", 13),
    ("  \t\ty = (1 +* 2)", 12),
])
def test_syntax_error_marker_under_its_character(line, offset):
    # The marker sits under the character the offset names, whatever tabs
    # and double-width characters come before it.
    import unicodedata

    def cells(s):
        return sum(2 if unicodedata.east_asian_width(c) == "W" else 1 for c in s)

    se = _SyntaxError(offset, "<stdin>", line + "\n", 1, "invalid syntax")
    out = drawn(Traceback(Trace([Stack("SyntaxError", "invalid syntax", syntax_error=se)])))
    rows = out.split("\n")
    marker = next(i for i, row in enumerate(rows) if "▲" in row)
    source, under = rows[marker - 1], rows[marker]
    expanded = line.expandtabs(8)
    target = line[offset - 1]
    prefix = line[:offset - 1].expandtabs(8)
    assert source[2:].startswith(expanded)
    assert cells(under[:under.index("▲")]) - 2 == cells(prefix)
    assert expanded[len(prefix)] == target


@pytest.mark.parametrize("line, offset", [
    ("\x9b = 1 +* 2", 8),
    ("ab\x1bcd +* 1", 8),
    ("\x85x\x9by +* 2", 7),
])
def test_syntax_error_marker_after_control_characters(line, offset):
    # Control characters are drawn in a visible form, some wider than one
    # cell; the marker still stands under the character the offset names.
    se = _SyntaxError(offset, "<stdin>", line, 1, "invalid syntax")
    rows = drawn(Traceback(Trace([Stack("SyntaxError", "invalid syntax", syntax_error=se)]))).split("\n")
    marker = next(i for i, row in enumerate(rows) if "▲" in row)
    assert rows[marker].index("▲") == rows[marker - 1].index("*")


@pytest.mark.parametrize("line, width", [
    ("x = [" + ", ".join(map(str, range(3000))) + "]] + 1", 100),
    ("x = [" + ", ".join(map(str, range(3000))) + "]] + 1", 40),
    ("\t\tx = '" + "日本語" * 400 + "' +* 2", 100),
], ids=["plain", "narrow", "tabs and wide characters"])
def test_a_syntax_error_far_along_a_long_line_keeps_its_marker_on_screen(line, width):
    # The line was cropped at the panel's edge with the marker beyond it: the
    # panel showed the line's start and no marker at all.
    import unicodedata

    def cells(s):
        return sum(2 if unicodedata.east_asian_width(c) == "W" else 1 for c in s)

    offset = line.index("]]") + 2 if "]]" in line else line.index("*") + 1
    se = _SyntaxError(offset, "<stdin>", line, 1, "invalid syntax")
    rows = drawn(Traceback(Trace([Stack("SyntaxError", "invalid syntax", syntax_error=se)])), width=width).split("\n")
    marker = next(i for i, row in enumerate(rows) if "▲" in row)
    source, under = rows[marker - 1], rows[marker]
    assert source.startswith("│ …") and cells(source) == cells(rows[0])
    column = cells(under[:under.index("▲")])
    shown = source[2:]
    at = next(i for i in range(len(shown)) if cells(shown[:i]) >= column - 2)
    assert shown[at] == line[offset - 1]


def test_a_syntax_error_without_a_source_line_draws_no_marker(tmp_path):
    # An XML ParseError (a SyntaxError naming no line) drew an empty panel
    # with a lone "▲" pointing at nothing.
    import xml.etree.ElementTree as ET

    try:
        ET.fromstring("<a><b></a>")
    except ET.ParseError as e:
        out = drawn(Traceback(Traceback.extract(type(e), e, None)))
    assert out == "ParseError: mismatched tag: line 1, column 8\n"
    path = write(tmp_path, "named.py", "x = 1\n")
    out = drawn(Traceback(Trace([Stack("SyntaxError", "m", syntax_error=_SyntaxError(3, path, "", 1, "m"))])))
    assert "named.py:1" in out and "▲" not in out


def test_a_syntax_error_in_code_compiled_from_a_string_names_its_line():
    # Only a file on disk had its location shown: an error in generated code
    # lost the one thing that finds it, its line number.
    try:
        compile("x = 1\ny = 2\nz = (3 +* 4)\n", "<generated>", "exec")
    except SyntaxError as e:
        out = drawn(Traceback(Traceback.extract(type(e), e, None)))
    assert "│  <generated>:3" in out and "│ z = (3 +* 4)" in out
    for filename, lineno in (("?", 3), ("<generated>", 0), ("<stdin>", 3)):
        se = _SyntaxError(2, filename, "x +* 1", lineno, "m")
        out = drawn(Traceback(Trace([Stack("SyntaxError", "m", syntax_error=se)])))
        assert f"{filename}:" not in out and "│ x +* 1" in out


def test_syntax_error_marker():
    se = _SyntaxError(3, "<stdin>", "x = (1,\n", 1, "never closed")
    out = drawn(Traceback(Trace([Stack("SyntaxError", "never closed", syntax_error=se)])))
    assert "│ x = (1," in out and "│   ▲" in out and "SyntaxError: never closed" in out


# ---- the hook and print_exception


def test_install_returns_previous_and_refuses_bad_overflow():
    old = sys.excepthook
    try:
        with pytest.raises(ValueError):
            traceback_install(locals_overflow="bad")
        assert sys.excepthook is old
        assert traceback_install(console=Console(file=io.StringIO())) is old
        assert sys.excepthook.__name__ == "excepthook"
    finally:
        sys.excepthook = old


def test_hook_argument_count_and_bad_suppress():
    old = sys.excepthook
    try:
        traceback_install(console=Console(file=io.StringIO()), suppress=[object()])
        with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 1"):
            sys.excepthook(1)
        with pytest.raises(AttributeError):
            sys.excepthook(ValueError, ValueError("x"), None)
    finally:
        sys.excepthook = old


INTERRUPTED = """\
import io, signal, sys
from pyvorn._native import Console, traceback_install
traceback_install(console=Console(file=io.StringIO()), show_locals={show_locals})
if {by_hand}:
    try:
        raise KeyboardInterrupt
    except KeyboardInterrupt:
        sys.excepthook(*sys.exc_info())
    print("went on")
else:
    signal.raise_signal(signal.SIGINT)
"""


@pytest.mark.skipif(sys.platform == "win32", reason="exit by signal")
@pytest.mark.parametrize("show_locals, by_hand, returncode, stdout", [
    # Stopped by Ctrl-C: the process dies by SIGINT, as without the hook,
    # though drawing imported modules for the first time.
    (False, False, -2, ""),
    (True, False, -2, ""),
    # The hook called by the program itself leaves its exit alone.
    (False, True, 0, "went on\n"),
])
def test_hook_keeps_the_interrupted_exit(show_locals, by_hand, returncode, stdout):
    source = INTERRUPTED.format(show_locals=show_locals, by_hand=by_hand)
    run = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, env=child_env(), timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (returncode, stdout, "")


def test_print_exception():
    f = io.StringIO()
    c = Console(file=f, width=80, color_system=None)
    with pytest.raises(TypeError, match=r"takes 1 positional argument but 2 were given"):
        c.print_exception(10)
    with pytest.raises(TypeError, match="unexpected keyword argument 'code_width'"):
        c.print_exception(code_width=50)
    with pytest.raises(ValueError, match="Value for 'trace' required"):
        c.print_exception()
    try:
        secret = "visible"  # noqa: F841
        1 / 0
    except ZeroDivisionError:
        c.print_exception(show_locals=True)
    assert "ZeroDivisionError: division by zero" in f.getvalue() and "'visible'" in f.getvalue()


def test_log_locals_panel():
    f = io.StringIO()
    c = Console(file=f, width=60, color_system=None, log_time=False, log_path=False)
    b, A, _c = 1, 2, 3  # noqa: F841
    c.log("here", log_locals=True)
    out = f.getvalue()
    assert "locals" in out and out.index("_c =") < out.index("A =") < out.index("b =")


SCRIPT = '''
_vorn_traceback_omit = True
import linecache, sys
from pyvorn._native import Console, traceback_install
traceback_install(console=Console(file=sys.stdout, width=100, force_terminal=True, color_system="truecolor"),
                  show_locals=True)
SOURCE = {source!r}
linecache.cache["/golden/app.py"] = (len(SOURCE), None, SOURCE.splitlines(True), "/golden/app.py")
exec(compile(SOURCE, "/golden/app.py", "exec"), {{}})
'''

CHAIN = """\
def load(name):
    table = {"a": 1}
    return table[name]


def run():
    try:
        load("b")
    except KeyError as error:
        raise RuntimeError("could not load") from error


run()
"""

GROUP = """\
def check(n):
    if n:
        raise ValueError(f"bad {n}")


errors = []
for n in (1, 2):
    try:
        check(n)
    except ValueError as e:
        errors.append(e)
raise ExceptionGroup("checks failed", errors)
"""


@pytest.mark.parametrize("name, source", [("traceback_chain.txt", CHAIN), ("traceback_group.txt", GROUP)])
def test_golden_uncaught(name, source):
    env = child_env()
    run = subprocess.run([sys.executable, "-c", SCRIPT.format(source=source)], capture_output=True, text=True,
                         env=env, timeout=60)
    assert run.returncode == 1 and run.stderr == ""
    golden(name, run.stdout)
