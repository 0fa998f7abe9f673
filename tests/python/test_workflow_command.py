"""CommandRecord, CommandView and run_command: statuses, views, running
real children, cancellation, Ctrl+C and the update callback."""
import io
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time
import _thread

import pytest

import pyvorn._native as native
from consoles import child_env
from pyvorn.console import Console
from pyvorn.ext.cancel import CancelToken
from pyvorn.ext.workflow import CommandRecord, CommandView, run_command
from test_workflow import golden

STATUS_FORMS = 'expected an exit code, running, cancelled, ("signal", n) or ("failed_to_start", reason)'


def printed(obj, width=60, **kw):
    console = Console(file=io.StringIO(), width=width, color_system=None, **kw)
    console.print(obj)
    return console.file.getvalue()


def sh(script, **kw):
    return run_command(["sh", "-c", script], **kw)


# ---- CommandRecord


def test_record_defaults_and_properties(tmp_path):
    r = CommandRecord("make")
    assert (r.program, r.args, r.cwd, r.lines) == ("make", [], None, [])
    assert (r.status, r.state, r.returncode, r.success, r.detail, r.duration) == (
        "running", "running", None, False, "", 0.0)
    r = CommandRecord("ls", "-l", cwd=tmp_path, stdout="a\nb\n", stderr="oops", status=0, duration=1.5)
    assert r.args == ["-l"] and r.cwd == tmp_path and isinstance(r.cwd, pathlib.Path)
    assert r.lines == [("stdout", "a"), ("stdout", "b"), ("stderr", "oops")]
    assert (r.state, r.returncode, r.success, r.duration) == ("succeeded", 0, True, 1.5)
    assert r.command_line == "ls -l"
    assert CommandRecord("echo", ["it's", "", "a b", "x=1"]).command_line == "echo 'it'\\''s' '' 'a b' x=1"
    assert r.output() == "a\nb" and r.output("stderr") == "oops" and CommandRecord("x").output() == ""


@pytest.mark.parametrize(
    "status, read, state, detail, returncode, success",
    [
        (0, 0, "succeeded", "", 0, True),
        (2, 2, "failed", "exit 2", 2, False),
        (True, 1, "failed", "exit 1", 1, False),
        (-1, -1, "failed", "exit -1", -1, False),
        ("running", "running", "running", "", None, False),
        ("cancelled", "cancelled", "cancelled", "", None, False),
        (("signal", 9), ("signal", 9), "failed", "signal 9", None, False),
        (("exited", 3), 3, "failed", "exit 3", 3, False),
        (("failed_to_start", "No such file"), ("failed_to_start", "No such file"), "failed", "failed to start", None,
         False),
    ],
)
def test_status_values(status, read, state, detail, returncode, success):
    r = CommandRecord("x")
    r.status = status
    assert (r.status, r.state, r.detail, r.returncode, r.success) == (read, state, detail, returncode, success)
    assert CommandRecord("x", status=status).status == read


@pytest.mark.parametrize(
    "status, error, message",
    [
        ("Running", ValueError, 'invalid status "Running"; ' + STATUS_FORMS),
        ("a\"b", ValueError, 'invalid status "a\\"b"; ' + STATUS_FORMS),
        (("killed", 9), ValueError, 'invalid status kind "killed"'),
        (2.5, TypeError, None),
        (2 ** 40, TypeError, None),
        ((1, 2), TypeError, None),
        (("signal", "9"), TypeError, None),
        (("signal", 2 ** 40), OverflowError, None),
        (("failed_to_start", 3), TypeError, None),
        (("signal",), ValueError, None),
        (None, TypeError, None),
    ],
)
def test_status_errors(status, error, message):
    r = CommandRecord("x", status=0)
    with pytest.raises(error) as info:
        r.status = status
    if message is not None:
        assert str(info.value) == message
    assert r.status == 0
    with pytest.raises(AttributeError):
        del r.status


def test_push_duration_and_errors():
    r = CommandRecord("x")
    r.push("STDERR", "x")
    r.push("StdOut", "y\r\nz\n")
    assert r.lines == [("stderr", "x"), ("stdout", "y"), ("stdout", "z")]
    with pytest.raises(ValueError) as info:
        r.push("err", "x")
    assert str(info.value) == 'invalid stream "err"; expected stdout, stderr'
    with pytest.raises(ValueError, match="invalid stream"):
        r.output("both")
    with pytest.raises(TypeError):
        r.push("stdout", b"x")
    r.duration = 1.5
    assert r.duration == 1.5
    with pytest.raises(ValueError, match="a duration must be a finite number of seconds, at least 0, got -1"):
        r.duration = -1
    assert r.duration == 1.5
    with pytest.raises(TypeError):
        CommandRecord("x", [1])
    with pytest.raises(TypeError):
        CommandRecord("x", cwd=3)
    with pytest.raises(ValueError, match="a duration"):
        CommandRecord("x", duration=float("nan"))


def test_status_setter_refuses_reentrant_reads():
    r = CommandRecord("x")

    class Number:
        def __index__(self):
            return len(r.program)

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        r.status = ("signal", Number())
    assert r.status == "running"


def test_diagnostic():
    r = CommandRecord("make", ["all"], status=2, stderr="warning: old\nerror: missing file\n\n")
    d = r.diagnostic()
    assert isinstance(d, native.Diagnostic)
    assert d.message == "`make all` exited with code 2"
    assert d.causes == ["error: missing file"]
    assert CommandRecord("true", status=0).diagnostic() is None
    assert CommandRecord("x", status=("signal", 9)).diagnostic().message == "`x` was terminated by signal 9"
    assert CommandRecord("x", status="cancelled").diagnostic() is None


# ---- CommandView


def view_lines(obj, width=60):
    return printed(obj, width).rstrip("\n").split("\n")


def test_view_options_and_errors():
    r = CommandRecord("seq", ["20"], stdout="".join(f"{i}\n" for i in range(1, 21)), status=0, duration=0.012)
    default = view_lines(r.view())
    assert default[0] == "✔ ok $ seq 20  12ms"
    assert default[1:3] == ["  … 10 lines hidden", "  │ 11"] and default[-1] == "  │ 20"
    assert len(view_lines(r.view(tail=None))) == 21
    assert len(view_lines(r.view(tail=2))) == 4
    assert view_lines(r.view(symbols="ascii", tail=0))[0] == "[OK] $ seq 20  12ms"
    with pytest.raises(ValueError, match='^invalid symbols "braille"; expected unicode, ascii, words$'):
        r.view(symbols="braille")
    with pytest.raises(TypeError):
        r.view(full_on_failure=1)
    with pytest.raises(OverflowError):
        r.view(tail=-1)
    with pytest.raises(TypeError, match="AccessibilityPolicy"):
        r.view(policy="reader")
    with pytest.raises(TypeError):
        r.view(help=[1])
    with pytest.raises(TypeError):
        CommandView()


def test_view_is_a_copy():
    r = CommandRecord("echo", stdout="one\n", status=0)
    v = r.view(tail=None)
    r.push("stdout", "two")
    assert "two" not in printed(v) and "two" in printed(r.view(tail=None))


def test_record_prints_like_its_default_view():
    r = CommandRecord("false", status=1, stderr="bad\n", duration=0.5, cwd="/tmp")
    assert printed(r) == printed(r.view())
    assert "in /tmp" in printed(r) and "in /tmp" not in printed(r.view(show_cwd=False))
    assert "help: try again" in printed(r.view(help="try again"))
    assert "exited with code 1" not in printed(r.view(show_diagnostic=False))


def test_outside_text_is_inert_when_printed():
    r = CommandRecord("ev\x1bil", ["\u202e"], cwd="/tmp/\x07", status=1,
                      stdout="\x1b]0;title\x07\x1b[31mred\x1b[0m \x1b[2J\n", stderr="\x1b]8;;http://x\x07link\n")
    console = Console(file=io.StringIO(), width=80, color_system="truecolor", force_terminal=True)
    console.print(r.view(tail=None))
    out = console.file.getvalue()
    assert "\x1b]" not in out and "\x07" not in out and "\x1b[2J" not in out and "\u202e" not in out
    assert "red" in out and "link" in out


def test_command_view_goldens():
    r = CommandRecord(
        "pytest", ["-q", "tests/unit"], cwd="/srv/app", status=1, duration=3.25,
        stdout="".join(f"tests/unit/test_{i}.py .\n" for i in range(12)),
        stderr="E   assert 2 == 3\nFAILED tests/unit/test_math.py::test_add\n",
    )
    golden("command_view.txt", printed(r.view(tail=4, help="run `pytest -x` to stop at the first failure")))
    console = Console(file=io.StringIO(), width=60, color_system="standard", force_terminal=True)
    console.print(r.view(tail=4, symbols="ascii", full_on_failure=False))
    golden("command_view_color.txt", console.file.getvalue())
    ok = CommandRecord("make", ["all"], status=0, duration=0.0125, stdout="done\n")
    golden("command_view_ok.txt", printed(ok.view(symbols="words", animate=False)))


# ---- run_command


def test_run_mixed_output_and_exit_code():
    r = sh("echo a; echo b >&2; exit 3")
    assert sorted(r.lines) == [("stderr", "b"), ("stdout", "a")]
    assert (r.returncode, r.state, r.detail, r.program, r.args) == (3, "failed", "exit 3", "sh", ["-c", "echo a; echo b >&2; exit 3"])
    assert r.duration > 0
    assert isinstance(r, CommandRecord)


def test_run_missing_program_and_one_word():
    r = run_command("echo hi")
    kind, reason = r.status
    assert kind == "failed_to_start" and reason.endswith("(os error 2)")
    assert r.state == "failed" and r.detail == "failed to start" and r.lines == []
    r = run_command(["/nonexistent/program", "x"])
    assert r.status[0] == "failed_to_start"


def test_run_environment_and_cwd(tmp_path):
    r = run_command(["env"], env={"A": 1})
    assert r.lines == [("stdout", "A=1")]
    r = run_command(["env"], env=[("B", "x y"), ("C", None)])
    assert r.lines == [("stdout", "B=x y"), ("stdout", "C=None")]
    r = run_command(["pwd"], cwd=tmp_path)
    assert r.output() == str(tmp_path) and r.cwd == tmp_path
    r = run_command(["pwd"], cwd=str(tmp_path / "missing"))
    assert r.status[0] == "failed_to_start"


class Unprintable:
    def __str__(self):
        raise LookupError("no str")


@pytest.mark.parametrize(
    "kw, error, message",
    [
        (dict(args=[]), ValueError, "run_command needs a program"),
        (dict(args=["true"], tick=-1), ValueError, "a duration must be"),
        (dict(args=["true"], cancel=object()), TypeError, "CancelToken"),
        (dict(args=["true"], cwd=3), TypeError, None),
        (dict(args=[3]), TypeError, None),
        (dict(args=["true"], env={"A": Unprintable()}), LookupError, "no str"),
        (dict(args=["true"], env=[1]), TypeError, None),
        (dict(args=["true", "a\0b"]), ValueError, "embedded null byte"),
        (dict(args=["true"], env={"A=B": "1"}), ValueError, "illegal environment variable name"),
        (dict(args=["true"], env={"A": "x\0y"}), ValueError, "embedded null byte"),
    ],
)
def test_run_refuses_bad_arguments_before_starting(kw, error, message, tmp_path):
    marker = tmp_path / "ran"
    args = kw.pop("args")
    if args == ["true"]:
        args = ["sh", "-c", f"touch {marker}"] + args[1:]
    with pytest.raises(error) as info:
        run_command(args, **kw)
    if message:
        assert message in str(info.value)
    assert not marker.exists()


def test_run_already_cancelled_token():
    token = CancelToken()
    token.cancel()
    started = time.monotonic()
    r = run_command(["sleep", "30"], cancel=token)
    assert r.status == "cancelled" and r.state == "cancelled"
    assert time.monotonic() - started < 10


def test_run_cancelled_from_another_thread(tmp_path):
    token = CancelToken()
    pidfile = tmp_path / "pid"
    threading.Timer(0.3, token.cancel).start()
    started = time.monotonic()
    r = sh(f"echo $$ > {pidfile}; exec sleep 30", cancel=token)
    assert r.status == "cancelled" and time.monotonic() - started < 10
    with pytest.raises(ProcessLookupError):
        os.kill(int(pidfile.read_text()), 0)


def test_run_releases_the_interpreter_lock():
    count = 0
    stop = threading.Event()

    def spin():
        nonlocal count
        while not stop.is_set():
            count += 1
            time.sleep(0.001)

    t = threading.Thread(target=spin)
    t.start()
    try:
        run_command(["sleep", "0.3"])
    finally:
        stop.set()
        t.join()
    assert count > 20


def test_on_update_snapshots():
    seen = []
    r = sh("echo one; sleep 0.2; echo two; sleep 0.2", on_update=seen.append, tick=0.05)
    assert len(seen) >= 3
    assert len({id(s) for s in seen}) == len(seen)
    assert all(isinstance(s, CommandRecord) and s.status == "running" for s in seen)
    first_with_line = next(s for s in seen if s.lines)
    assert first_with_line.lines == [("stdout", "one")]
    assert seen[-1].lines == [("stdout", "one"), ("stdout", "two")]
    # A kept snapshot does not follow the run.
    assert seen[0].lines in ([], [("stdout", "one")])
    assert r.status == 0 and r.lines == [("stdout", "one"), ("stdout", "two")]
    assert [s.duration for s in seen] == sorted(s.duration for s in seen)


def test_on_update_raising_once_is_called_once_and_raised_after_the_end():
    calls = []

    def boom(record):
        calls.append(record)
        raise ArithmeticError("stop")

    started = time.monotonic()
    with pytest.raises(ArithmeticError, match="stop"):
        sh("echo a; sleep 0.4; echo b", on_update=boom, tick=0.01)
    assert len(calls) == 1
    # The child ran to its end.
    assert time.monotonic() - started >= 0.35


def test_on_update_not_callable_fails_at_the_first_update():
    with pytest.raises(TypeError):
        run_command(["echo", "x"], on_update=3)


def test_tick_zero_is_one_millisecond():
    calls = []
    run_command(["sleep", "0.3"], tick=0, on_update=lambda r: calls.append(r.duration))
    # About every millisecond while the child is silent (the machine may be busy).
    assert len(calls) > 30


def test_a_huge_tick_waits_instead_of_spinning():
    calls = []
    record = run_command(["sh", "-c", "sleep 0.3; echo x"], tick=1e10, on_update=calls.append)
    assert record.lines == [("stdout", "x")] and record.returncode == 0
    assert len(calls) <= 2


def test_interrupt_cancels_the_child_and_raises(tmp_path):
    pidfile = tmp_path / "pid"
    threading.Timer(0.3, _thread.interrupt_main).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        sh(f"echo $$ > {pidfile}; exec sleep 30")
    assert time.monotonic() - started < 10
    with pytest.raises(ProcessLookupError):
        os.kill(int(pidfile.read_text()), 0)


def test_interrupt_with_on_update_after_it_raised(tmp_path):
    calls = []

    def boom(record):
        calls.append(record)
        raise ArithmeticError("first")

    threading.Timer(0.3, _thread.interrupt_main).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt) as info:
        run_command(["sleep", "30"], on_update=boom)
    assert time.monotonic() - started < 10
    assert len(calls) == 1
    assert isinstance(info.value.__context__, ArithmeticError)


def test_interrupt_of_a_caller_token_leaves_it_alone():
    token = CancelToken()
    threading.Timer(0.3, _thread.interrupt_main).start()
    with pytest.raises(KeyboardInterrupt):
        run_command(["sleep", "30"], cancel=token, on_update=lambda r: None)
    assert not token.is_cancelled


CTRL_C_SCRIPT = """
import sys, time
from pyvorn.ext.workflow import run_command
print("ready", flush=True)
started = time.monotonic()
try:
    run_command(["sh", "-c", "echo $$ > " + sys.argv[1] + "; exec sleep 30"],
                on_update=(lambda r: None) if sys.argv[2] == "callback" else None)
except KeyboardInterrupt:
    print("interrupted", round(time.monotonic() - started), flush=True)
"""


@pytest.mark.parametrize("mode", ["plain", "callback"])
def test_ctrl_c_reaches_run_command_in_a_real_process(tmp_path, mode):
    pidfile = tmp_path / "pid"
    script = tmp_path / "run.py"
    script.write_text(CTRL_C_SCRIPT)
    child = subprocess.Popen([sys.executable, str(script), str(pidfile), mode], stdout=subprocess.PIPE, text=True,
                             env=child_env(), start_new_session=True)
    try:
        assert child.stdout.readline() == "ready\n"
        end = time.monotonic() + 10
        while not (pidfile.exists() and pidfile.read_text().strip()) and time.monotonic() < end:
            time.sleep(0.05)
        os.killpg(child.pid, signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        if child.poll() is None:
            child.kill()
    assert out.startswith("interrupted") and int(out.split()[1]) < 10
    with pytest.raises(ProcessLookupError):
        os.kill(int(pidfile.read_text()), 0)


def test_run_from_a_worker_thread_calls_back_on_that_thread():
    threads = []
    out = {}

    def work():
        out["record"] = sh("echo a; echo b", on_update=lambda r: threads.append(threading.get_ident()))
        out["ident"] = threading.get_ident()

    t = threading.Thread(target=work)
    t.start()
    t.join(30)
    assert out["record"].lines == [("stdout", "a"), ("stdout", "b")]
    assert threads and set(threads) == {out["ident"]}


def test_names_the_file_system_could_not_decode_reach_the_command(tmp_path):
    # A name from os.listdir keeps its undecodable bytes as surrogate escapes:
    # as an argument and as the working directory it must name the same file.
    folder = os.path.join(str(tmp_path), os.fsdecode(b"dir\xff"))
    os.mkdir(os.fsencode(folder))
    name = os.path.join(folder, os.fsdecode(b"caf\xe9.txt"))
    with open(os.fsencode(name), "wb") as f:
        f.write(b"hello\n")
    record = run_command(["cat", name])
    assert record.status == 0 and record.output() == "hello"
    record = run_command(["sh", "-c", "cat *.txt"], cwd=folder)
    assert record.status == 0 and record.output() == "hello"
    record = run_command(["cat", os.path.basename(name)], cwd=pathlib.Path(folder))
    assert record.status == 0 and record.output() == "hello"
