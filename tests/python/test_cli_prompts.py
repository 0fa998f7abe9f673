"""The prompt commands of the vorn command line (choose, filter, input, confirm,
pager, write, file, color, asset, explore) without a terminal: through
cli_main for their words, through `python -m pyvorn` for their input."""
import fcntl
import json
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time

import pytest

from pyvorn import _native
from consoles import child_env


def vorn(*args, stdin=b"", **env_changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    env.update(env_changes)
    return subprocess.run([sys.executable, "-m", "pyvorn", *args], input=stdin, capture_output=True, env=env,
                          timeout=60)


@pytest.mark.parametrize("argv, status, err", [
    (["choose", "--height=0", "a"], 2, 'vorn: --height: "0" is not a positive number (try --help)\n'),
    (["confirm", "--default", "maybe"], 2, 'vorn: --default: "maybe" is not yes or no (try --help)\n'),
    (["input", "-p", "x"], 2, "vorn: unknown option -p for `vorn input` (try --help)\n"),
    (["choose", "--value", "x", "a"], 2, "vorn: unknown option --value for `vorn choose` (try --help)\n"),
    (["write", "extra"], 2, "vorn: `vorn write` takes no arguments; the prompt is --header (try --help)\n"),
    (["color", "x"], 2, "vorn: `vorn color` takes no arguments; the prompt is --header (try --help)\n"),
    (["asset", "--kind", "spinner", "--selected", ":nope:"], 2,
     'vorn: --selected: ":nope:" is not a spinner name (try --help)\n'),
    (["file", "--extension"], 2, "vorn: --extension needs a value (try --help)\n"),
    (["--report", "json", "choose", "--height", "x", "a"], 2,
     '{"ok":false,"code":"usage","exit_code":2,"message":"--height: \\"x\\" is not a positive number (try --help)",'
     '"error":{"message":"--height: \\"x\\" is not a positive number (try --help)"}}\n'),
    (["choose", "--help", "--bogus"], 0, ""),
])
def test_words_through_cli_main(capfd, argv, status, err):
    capfd.readouterr()
    assert _native.cli_main(["vorn"], argv) == status
    captured = capfd.readouterr()
    assert captured.err == err
    if status == 0:
        assert "Usage" in captured.out and "choose" in captured.out


def test_json_render_flag_first_is_no_prompt_command(capfd):
    capfd.readouterr()
    # The render-mode flag comes first: "choose" is the resource to read.
    assert _native.cli_main(["vorn"], ["--json", "choose"]) == 3
    assert capfd.readouterr().err == "vorn: cannot read choose: No such file or directory (os error 2)\n"


@pytest.mark.parametrize("args, stdin, status, out", [
    (["filter"], b"a\n\n  \nb\n", 0, b"a\n\n  \nb\n"),
    (["filter", "--value", "rr"], b"error one\nok\nwarning: err\n", 0, b"error one\nwarning: err\n"),
    (["filter", "--value", "a"], b"\xffa\n", 0, "\ufffda\n".encode()),
    (["filter"], b"a\r\nb\xe2\x82\r\nlast\r", 0, "a\nb\ufffd\ufffd\nlast\r\n".encode()),
    (["choose", "--selected", "b"], b"a\n\n \nb\n", 0, b"b\n"),
    (["choose", "--multi", "--selected", "b", "--selected", "a"], b"a\nb\nc\n", 0, b"a\nb\n"),
    (["choose", "x", "y"], b"y\n", 0, b"y\n"),
    (["input", "--prompt", "Name"], b"Qel Varrow\n", 0, b"Qel Varrow\n"),
    (["confirm", "Deploy?"], b"yes\n", 0, b""),
    (["confirm", "Deploy?"], b"no\n", 1, b""),
    (["confirm", "--affirmative", "Да", "--negative", "Нет"], "да\n".encode(), 0, b""),
    (["confirm", "--affirmative", "Да", "--negative", "Нет"], "\u3000НЕТ\n".encode(), 1, b""),
    (["write"], b"one\r\ntwo\r\n", 0, b"one\r\ntwo\n"),
    (["pager"], b"\x1b[31mred\x1b[0m\xfe\n", 0, b"\x1b[31mred\x1b[0m\xfe\n"),
    (["file", "--selected", "src/main.c"], b"", 0, b"src/main.c\n"),
    (["asset", "--kind", "box", "--selected", ":heavy:"], b"\n", 0, b"heavy\n"),
    (["color", "--format", "rgb", "--default", "red"], b"\n", 0, None),
])
def test_answers_without_a_terminal(args, stdin, status, out):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == status, done.stderr
    if out is not None:
        assert done.stdout == out
    assert b"\x1b" not in done.stderr


# Standard input is ranked a few MB at a time as it is read: the answer is
# still the ranking of every line at once (equal lines far apart keep their
# input order, a shorter line goes first), from a file and from a pipe.
@pytest.mark.parametrize("query", ["needle", "nd", "", "  "])
def test_filter_ranks_a_long_input_as_one(tmp_path, query):
    from pyvorn.interact import rank

    lines = []
    for i in range(400_000):
        lines.append(f"request {i} of the day, {'a needle' if i % 50_000 == 7 else 'nothing'} here")
        if i % 90_000 == 3:
            lines += ["needle", "the needle line", ""]
    (tmp_path / "in.txt").write_bytes("\r\n".join(lines).encode() + b"\n")
    expected = "".join(lines[i] + "\n" for i, _ in rank(query, lines)).encode()
    for command in (f"{sys.executable} -m pyvorn filter --value '{query}' < in.txt",
                    f"cat in.txt | {sys.executable} -m pyvorn filter --value '{query}'"):
        done = subprocess.run(command, shell=True, cwd=tmp_path, env=child_env(), capture_output=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout == expected


def test_color_answers_in_the_chosen_notation():
    done = vorn("color", "--format", "rgb", "--default", "#ff0000", stdin=b"\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(b"rgb(255")


def test_report_json_success_and_cancel_lines():
    done = vorn("filter", "--report", "json", stdin=b"a\nb\n")
    assert done.returncode == 0
    assert done.stdout == b"a\nb\n"
    report = json.loads(done.stderr)
    assert (report["ok"], report["code"], report["exit_code"]) == (True, "success", 0)
    no = vorn("confirm", "--report", "json", stdin=b"n\n")
    assert no.returncode == 1
    assert b'"ok"' not in no.stderr


# Read from a pipe the answer is not echoed: the prompt's line is ended after
# the read, so the report line and the messages after it are lines of their
# own ('Input: {"ok":true,...}' was no JSON line).
@pytest.mark.parametrize("args, stdin, status, err", [
    (["input", "--report", "json"], b"Ada\n", 0,
     b'Input: \n{"ok":true,"code":"success","exit_code":0,"result":{}}\n'),
    (["input", "--required", "--prompt", "Name"], b"  \n", 3, b"Name: \nvorn: an answer is required\n"),
    (["input", "--password", "--required"], b"\n", 3, b"Input: \nvorn: an answer is required\n"),
    (["confirm", "Go on?"], b"maybe", 3, b'Go on? [y=Yes, n=No]: \nvorn: not one of the choices: "maybe"\n'),
    (["confirm", "Go on?", "--report", "json"], b"y\n", 0,
     b'Go on? [y=Yes, n=No]: \n{"ok":true,"code":"success","exit_code":0,"result":{}}\n'),
    (["write"], b"", 0, b""),
])
def test_a_line_prompt_without_a_terminal_ends_its_line(args, stdin, status, err):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == status
    assert done.stderr == err


def test_answer_to_a_closed_pipe_is_success():
    done = subprocess.run(f"printf 'a\\nb\\n' | {sys.executable} -m pyvorn filter | head -c0", shell=True,
                          env=child_env(), capture_output=True, timeout=60, executable="/bin/bash")
    assert done.returncode == 0
    assert done.stderr == b""


# Standard input closed when the program starts: its reads fail at once.
# The pipe that Ctrl+C writes to (and, on a terminal, the line reader's own
# wake pipe) took descriptor 0, and the read of the input waited on it for
# ever.
CLOSED_INPUT = b"vorn: could not read standard input: Bad file descriptor (os error 9)\n"


@pytest.mark.parametrize("args, err, terminal", [
    *[(args, CLOSED_INPUT, terminal) for terminal in (False, True)
      for args in (["choose"], ["filter", "--value", "x"], ["choose", "--selected", "x"], ["write"])],
    # Items from arguments ask on the line prompt without a terminal (a list
    # on one reads its keys there).
    (["choose", "a", "b"], b"vorn: cannot read the answer: Bad file descriptor (os error 9)\n", False),
])
def test_a_closed_standard_input_fails_at_once(args, err, terminal):
    master = None
    if terminal:
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def closed():
        if terminal:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.dup2(slave, 2)
        os.close(0)

    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdout=subprocess.PIPE,
                             stderr=None if terminal else subprocess.PIPE, env=env, preexec_fn=closed)
    shown = b""
    try:
        if terminal:
            os.close(slave)
            end = time.monotonic() + 20
            while child.poll() is None and time.monotonic() < end:
                if select.select([master], [], [], 0.1)[0]:
                    try:
                        shown += os.read(master, 65536)
                    except OSError:
                        break
            # What the child wrote just before it ended is still to be read.
            while select.select([master], [], [], 0)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        out, errors = child.communicate(timeout=20)
    finally:
        if child.poll() is None:
            child.kill()
        if master is not None:
            os.close(master)
    assert child.returncode == 3
    assert out == b""
    if terminal:
        assert err in shown.replace(b"\r\n", b"\n"), shown
    else:
        assert errors.endswith(err), errors


def test_explore_prints_the_tree_and_refuses_bad_documents(tmp_path):
    doc = tmp_path / "config.yaml"
    doc.write_text("name: vorn\nflags:\n  fast: true\n")
    done = vorn("explore", "--no-color", str(doc))
    assert done.returncode == 0, done.stderr
    assert b"fast" in done.stdout and b"\x1b" not in done.stdout
    bad = vorn("explore", "--format", "json", stdin=b"{oops")
    assert bad.returncode == 3
    assert bad.stderr.startswith(b"vorn: invalid JSON")


@pytest.mark.parametrize("argv, status, err", [
    (["doctor", "--report", "text"], 2, "vorn: doctor: --report requires json\n"),
    (["--demo", "--demo-section", "Art"], 2, 'vorn: unknown demo section "Art"; choose core, workflows, art\n'),
    (["--demo-list", "--demo"], 2, "vorn: --demo-list cannot be combined with --demo or --demo-section\n"),
    (["--demo-list"], 0, ""),
])
def test_doctor_and_demo_words_through_cli_main(capfd, argv, status, err):
    capfd.readouterr()
    assert _native.cli_main(["vorn"], argv) == status
    assert capfd.readouterr().err == err


def test_doctor_json_document_order():
    done = vorn("doctor", "--report", "json", MANPAGER="", PAGER=" most ")
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    assert list(document) == ["package", "features", "terminal", "image", "micro", "config", "pager", "plugins",
                              "code_highlighters", "capabilities"]
    assert document["pager"] == {"source": "PAGER", "program": "most", "availability": "not checked",
                                 "terminal_eligible": False, "explicit": False, "automatic": False}
    assert document["terminal"]["detection"] == "local terminal and environment; no probe"
