"""Ctrl+C and a failed allocation through the real program and from Python:
a long render stops within a fraction of a second with "vorn: interrupted"
and status 130, a print raises KeyboardInterrupt promptly, and running out of
memory is a failure of the run (status 3), never a traceback."""
import fcntl
import os
import pty
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import textwrap
import threading
import time

import pytest

from consoles import SANITIZED, child_env
from test_cli_memory import large_png, started_module_address_space


# The time a stopped render may take to end, on a busy machine.
PROMPT = 1.0


def environment(**changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    env.update(changes)
    return env


def big_markdown(path, megabytes):
    section = ("## Section {i}\n\nSome *emphasis*, a `code span`, a [link](https://example.com/{i}) and\n"
               "enough words to wrap the paragraph over a couple of lines at eighty cells.\n\n"
               "- item one\n- item **two**\n\n")
    text = "".join(section.format(i=i) for i in range(megabytes * 1_000_000 // len(section)))
    path.write_text(text)
    return path


def drain(fd, sink):
    try:
        while chunk := os.read(fd, 65536):
            sink.append(chunk)
    except OSError:
        pass


def interrupt_after(child, delay, master=None, shown=None):
    """Sends SIGINT after `delay` seconds, or `shown` seconds after the first
    output read from `master` when that comes sooner; returns (seconds to
    exit, status, stderr)."""
    output = []
    reader = threading.Thread(target=drain, args=(master, output), daemon=True) if master is not None else None
    if reader:
        reader.start()
    if shown is None:
        time.sleep(delay)
    else:
        end = time.monotonic() + delay
        while not output and time.monotonic() < end and child.poll() is None:
            time.sleep(0.01)
        time.sleep(min(shown, max(0.0, end - time.monotonic())))
    assert child.poll() is None, "the render ended before Ctrl+C: make the input bigger"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=60)
    return time.monotonic() - sent, child.returncode, err


@pytest.fixture(scope="module")
def huge_md(tmp_path_factory):
    """A document that takes longer than two seconds to draw, to /dev/null, a
    pipe or a terminal, and more room than the input alone to run: the
    command line draws a document block by block, so 40 MB go through in
    about two seconds and within 48 MB."""
    return big_markdown(tmp_path_factory.mktemp("interrupt") / "huge.md", 100)


@pytest.mark.parametrize("terminal", [True, False], ids=["terminal", "pipe"])
def test_ctrl_c_stops_a_long_markdown_render(huge_md, terminal):
    master = None
    if terminal:
        master, slave = pty.openpty()
        stdout = slave
    else:
        stdout = subprocess.PIPE
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", str(huge_md)], stdout=stdout,
                             stderr=subprocess.PIPE, env=environment(), start_new_session=True)
    if terminal:
        os.close(slave)
    else:
        master = child.stdout.fileno()
    try:
        took, status, err = interrupt_after(child, 2.0, master)
    finally:
        if terminal:
            os.close(master)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after Ctrl+C"


def test_ctrl_c_report_in_json(huge_md):
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", "--report", "json", str(huge_md)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
    took, status, err = interrupt_after(child, 2.0)
    assert status == 130, err
    assert err == (b'{"ok":false,"code":"interrupted","exit_code":130,"message":"interrupted",'
                   b'"error":{"message":"interrupted"}}\n')


TABLE_SCRIPT = textwrap.dedent("""
    import io, sys, time
    from pyvorn.console import Console
    from pyvorn.table import Table

    table = Table("index", "name", "value")
    for i in range(600_000):
        table.add_row(str(i), f"row {i}", f"{i * 7}")
    console = Console(file=io.StringIO(), width=80)
    print("printing", flush=True)
    try:
        # Printed over and over, so that the Ctrl+C lands inside a print
        # however fast one print of it is.
        for _ in range(40):
            console.print(table)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")


def test_ctrl_c_stops_a_python_print_of_a_big_table(tmp_path):
    child = subprocess.Popen([sys.executable, "-c", TABLE_SCRIPT], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment(), cwd=tmp_path)
    assert child.stdout.readline() == b"printing\n"
    time.sleep(0.5)
    assert child.poll() is None, "the print ended before Ctrl+C: make the table bigger"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    caught = child.stdout.readline()
    took = time.monotonic() - sent
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert caught + out == b"interrupted\n"
    # Until the exception is caught: freeing the table at exit takes a while.
    assert took < PROMPT, f"KeyboardInterrupt {took:.2f}s after Ctrl+C"


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under the address sanitizer")
def test_running_out_of_memory_is_a_failure_of_the_run(huge_md):
    limit = started_module_address_space() + 48 * 1024 * 1024

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([sys.executable, "-m", "pyvorn", str(huge_md)], capture_output=True,
                          env=environment(), preexec_fn=cap, timeout=300)
    assert done.returncode == 3, done.stderr
    assert done.stderr == b"vorn: out of memory\n"


# ---- SIGINT from outside, in modes that wait or compute without drawing


def on_pty(args):
    """The program on a new terminal of 80x24, its controlling one and all
    three of its streams; returns (child, master)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def controlling():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdin=slave, stdout=slave, stderr=slave,
                             env=environment(), preexec_fn=controlling)
    os.close(slave)
    return child, master


def read_until(fd, marker, limit=20.0):
    seen = b""
    end = time.monotonic() + limit
    while marker not in seen and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
    assert marker in seen, seen[-500:]
    return seen


@pytest.mark.parametrize("args, shown", [
    (["choose", "apple", "banana", "cherry"], b"cherry"),
    (["pager", "PAGED"], b"q quit"),
], ids=["choose", "pager"])
def test_external_sigint_ends_an_interactive_command(tmp_path, args, shown):
    paged = tmp_path / "paged.txt"
    paged.write_text("".join(f"line {i}\n" for i in range(1, 400)))
    args = [str(paged) if a == "PAGED" else a for a in args]
    child, master = on_pty(args)
    try:
        read_until(master, shown)
        took, status, _ = interrupt_after(child, 0.0, master)
    finally:
        os.close(master)
    assert status == 130
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


# Ctrl+C on a terminal also ends the producer of a list's lines (one process
# group): the input then ends with no line, which is no reason to report "no
# items to choose from"; the command was interrupted (130, nothing printed).
@pytest.mark.parametrize("command", ["choose", "filter"])
def test_ctrl_c_with_the_end_of_an_empty_input_is_an_interrupt(command):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def controlling():
        os.setsid()
        fcntl.ioctl(2, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([sys.executable, "-m", "pyvorn", command], stdin=subprocess.PIPE, stdout=slave,
                             stderr=slave, env=environment(), preexec_fn=controlling)
    os.close(slave)
    output = []
    reader = threading.Thread(target=drain, args=(master, output), daemon=True)
    reader.start()
    try:
        # Waiting for its first line: the thread that reads the input is up.
        end = time.monotonic() + 20
        while time.monotonic() < end and len(os.listdir(f"/proc/{child.pid}/task")) < 2:
            time.sleep(0.02)
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        child.stdin.close()
        child.wait(timeout=20)
    finally:
        os.close(master)
    assert child.returncode == 130, b"".join(output)
    assert b"no items" not in b"".join(output)


@pytest.fixture(scope="module")
def short_lines(tmp_path_factory):
    folder = tmp_path_factory.mktemp("lines")
    (folder / "lines.txt").write_text("a\n" * 8_000_000)
    for name in ("lines.py", "lines"):
        os.link(folder / "lines.txt", folder / name)
    # Markdown draws such a paragraph about twice as fast as the source view.
    (folder / "lines.md").write_text("a\n" * 24_000_000)
    return folder


# 8,000,000 one-character lines (24,000,000 as Markdown) take seconds in each
# mode; the highlighting and drawing were stopped only between stages before
# (a second or more late).
@pytest.mark.parametrize("name, args", [("lines.txt", []), ("lines.py", ["--syntax"]), ("lines.md", ["--markdown"]),
                                        ("lines", [])])
def test_sigint_stops_a_long_render_of_many_short_lines(short_lines, name, args):
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args, str(short_lines / name)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment())
    # Once the first lines are out the render is under way; a fixed delay
    # alone lost the race on a machine that drew them faster.
    took, status, err = interrupt_after(child, 1.5, child.stdout.fileno(), shown=0.2)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


@pytest.mark.parametrize("args", [["--jsonl", "-"], ["--log", "-"], ["pager"]], ids=["jsonl", "log", "pager"])
def test_sigint_ends_a_read_from_a_pipe_held_open(args):
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    child.stdin.write(b'{"level": "info", "message": "first"}\n')
    child.stdin.flush()
    shown = b""
    while b"first" not in shown and (line := child.stdout.readline()):
        shown += line
    assert b"first" in shown
    took, status, err = interrupt_after(child, 0.2)
    child.stdin.close()
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


def test_sigint_ends_an_image_diff(tmp_path):
    # The blur and the comparison of two such pictures, different in every
    # pixel, take seconds (the parts two pictures share are compared once).
    picture, other = tmp_path / "a.png", tmp_path / "b.png"
    picture.write_bytes(large_png(5000, 5000))
    other.write_bytes(large_png(5000, 5000, green=60))
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", "diff", str(picture), str(other)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    took, status, err = interrupt_after(child, 1.0)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


# Without a terminal the interactive commands ask on the standard streams; a
# SIGINT while they wait for the answer (its writer holding the pipe open)
# ends them as the Ctrl+C key does, the prompt's line ended so that what
# follows (the shell's prompt) starts a line of its own.
@pytest.mark.parametrize("args, asked", [
    (["input", "--prompt", "Name"], b"Name: "),
    (["confirm", "Go on?"], b"[y=Yes, n=No]: "),
    (["choose", "apple", "banana"], b"Number or name: "),
], ids=["input", "confirm", "choose"])
def test_sigint_ends_a_line_prompt_without_a_terminal(args, asked):
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    try:
        seen = read_until(child.stderr.fileno(), asked)
        took, status, err = interrupt_after(child, 0.2)
    finally:
        child.stdin.close()
    assert status == 130
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"
    assert seen.endswith(asked) and err == b"\n", seen + err


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_of_run(args, stdin=None):
    """The CPU time (user and system) of one whole run of `args`, standard
    input read from the file `stdin`."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(stdin or os.devnull, "rb") as given:
        subprocess.run(args, stdin=given, stdout=subprocess.DEVNULL, env=environment(), check=True, timeout=300)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def interrupted_halfway(args, stdin=None):
    """Runs `args` once whole to learn its CPU time, then again, and presses
    Ctrl+C once the second run has spent half of it: (how long it took to
    end, its status, its standard error)."""
    whole = cpu_of_run(args, stdin)
    with open(stdin or os.devnull, "rb") as given:
        child = subprocess.Popen(args, stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 env=environment())
    while child.poll() is None and cpu_seconds(child.pid) < whole / 2:
        time.sleep(0.02)
    return interrupt_after(child, 0.0)


def one_line_of_prose(path, megabytes):
    unit = "The quick brown fox jumps over the lazy dog, and then it runs away into the forest. "
    path.write_text(unit * (megabytes * 1_000_000 // len(unit)))
    return path


# Markup printed from standard input as one line of 30 MB: each of the
# highlighter's patterns went over the whole line in one search, so a SIGINT
# waited for the pattern's pass (seconds).
def test_sigint_ends_printed_markup_of_one_long_line(tmp_path):
    source = one_line_of_prose(tmp_path / "line.txt", 30)
    took, status, err = interrupted_halfway([sys.executable, "-m", "pyvorn", "-p", "-"], stdin=source)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


# One JSON Lines record of 10 MB: its drawing was made whole and written in
# one piece, and only then was the SIGINT seen.
def test_sigint_ends_a_long_json_lines_record(tmp_path):
    source = tmp_path / "record.jsonl"
    items = ",".join(f'{{"id": {i}, "name": "n{i}", "v": [{i}, 2.5, null, true]}}' for i in range(150_000))
    source.write_text('{"items": [' + items + "]}\n")
    took, status, err = interrupted_halfway([sys.executable, "-m", "pyvorn", "--jsonl", str(source)])
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


# One paragraph of 4,000,000 lines: its inline events (8 M) were handed on
# with no stop check, so a SIGINT halfway through the run took seconds. The
# signal goes at half the CPU time a whole run takes (a stage, whatever the
# machine's speed).
def test_sigint_ends_a_markdown_paragraph_of_millions_of_lines(tmp_path):
    source = tmp_path / "lines.md"
    source.write_text("a\n" * 4_000_000)
    took, status, err = interrupted_halfway([sys.executable, "-m", "pyvorn", str(source)])
    assert status == 130, err
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


# A CSV table whose one cell holds millions of lines was drawn to its end
# whatever came (status 0): the rows were the only stopping points.
def test_sigint_ends_a_csv_cell_of_millions_of_lines(tmp_path):
    source = tmp_path / "cell.csv"
    source.write_text('a,b\n1,"' + "x\n" * 1_500_000 + '"\n')
    took, status, err = interrupted_halfway([sys.executable, "-m", "pyvorn", "--csv", str(source)])
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


def stalled(pid, limit=30.0):
    """Waits until the process spends no CPU for a moment (it waits on a
    write nobody reads); False when it ended or kept working past `limit`."""
    end = time.monotonic() + limit
    before = cpu_seconds(pid)
    while time.monotonic() < end:
        time.sleep(0.4)
        try:
            now = cpu_seconds(pid)
        except OSError:
            return False
        if now == before:
            return True
        before = now
    return False


# The drawing is done and goes out to a terminal that reads nothing: Ctrl+C
# used to be lost in the write, which went on to the end once the terminal
# read again, and the run ended with status 0. Now the write stops, the
# styles are reset and the run reports the interruption.
@pytest.mark.parametrize("name, args, text", [
    ("doc.md", [], "# Title {i}\n\nSome **bold** and *italic* words, a `span` and a [link](https://e.com/{i}).\n\n"),
    ("code.py", ["-x"], "def f{i}(x):\n    return x + {i}  # note\n"),
    ("data.json", [], None),
    ("notes.txt", [], "line {i} of plain notes, nothing special in it\n"),
], ids=["markdown", "source", "json", "text"])
def test_ctrl_c_stops_a_write_to_a_terminal_that_waits(tmp_path, name, args, text):
    path = tmp_path / name
    if text is None:
        path.write_text("[" + ",".join(f'{{"key": {i}, "value": "text {i}"}}' for i in range(40_000)) + "]")
    else:
        path.write_text("".join(text.format(i=i) for i in range(40_000)))
    master, slave = pty.openpty()
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args, str(path)], stdout=slave,
                             stderr=subprocess.PIPE, env=environment(), start_new_session=True)
    os.close(slave)
    output = []
    try:
        assert stalled(child.pid), "the run did not come to wait on its output"
        child.send_signal(signal.SIGINT)
        reader = threading.Thread(target=drain, args=(master, output), daemon=True)
        reader.start()
        _, err = child.communicate(timeout=60)
        reader.join(timeout=10)
    finally:
        os.close(master)
    shown = b"".join(output)
    assert child.returncode == 130, err
    assert err == b"vorn: interrupted\n"
    assert len(shown) < 1_000_000, "the output went on after Ctrl+C"
    if b"\x1b[" in shown:
        assert shown.rstrip(b"\r\n").endswith(b"\x1b[0m"), shown[-200:]


# A SIGINT for the program alone (no terminal passes it on to the captured
# command) stops the command too: one that ends at SIGINT, one that ignores it
# and one that has closed its output first; the run ends with 130 and no
# command is left running.
@pytest.mark.parametrize("script", [
    "echo $$ > {pid}; echo started; exec sleep 30",
    "trap '' INT; echo $$ > {pid}; echo started; exec sleep 30",
    "trap '' INT; echo $$ > {pid}; echo started; exec >&- 2>&-; exec sleep 30",
], ids=["ends", "ignores", "closed-output"])
def test_sigint_stops_a_captured_command(tmp_path, script):
    pid_file = tmp_path / "pid"
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", "capture", "--", "sh", "-c",
                              script.format(pid=pid_file)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    end = time.monotonic() + 20
    while not (pid_file.exists() and pid_file.read_text().strip()) and time.monotonic() < end:
        time.sleep(0.02)
    captured = int(pid_file.read_text())
    took, status, err = interrupt_after(child, 0.2)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    # A command that ignores the SIGINT is killed a second later.
    assert took < 1.0 + PROMPT, f"ended {took:.2f}s after SIGINT"
    with pytest.raises(ProcessLookupError):
        os.kill(captured, 0)


# The viewers that read standard input whole wait for its end: on a terminal
# or a pipe kept open with nothing written, a SIGINT ends that wait.
@pytest.mark.parametrize("command", ["unicode", "hex"])
@pytest.mark.parametrize("terminal", [True, False], ids=["terminal", "pipe"])
def test_sigint_ends_a_viewer_waiting_for_standard_input(command, terminal):
    master = writer = None
    if terminal:
        child, master = on_pty([command])
    else:
        reader, writer = os.pipe()
        child = subprocess.Popen([sys.executable, "-m", "pyvorn", command], stdin=reader,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
        os.close(reader)
    try:
        # Long enough for the interpreter to start and the read to begin.
        took, status, err = interrupt_after(child, 1.0, master)
    finally:
        for fd in (master, writer):
            if fd is not None:
                os.close(fd)
    assert status == 130, err
    assert took < PROMPT, f"ended {took:.2f}s after SIGINT"


@pytest.mark.parametrize("words", [[], ["view"], ["hex"], ["--json"], ["--jsonl"], ["--inspect"], ["pager"]],
                         ids=["render", "view", "hex", "json", "jsonl", "inspect", "pager"])
def test_ctrl_c_ends_the_wait_for_a_named_pipe_without_a_writer(tmp_path, words):
    # Opening a named pipe waits for a writer; Ctrl+C must end that wait as it
    # ends a read, whatever reads the file.
    fifo = tmp_path / "stream.txt"
    os.mkfifo(fifo)
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *words, str(fifo)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
    try:
        took, status, err = interrupt_after(child, 0.5)
    finally:
        if child.poll() is None:
            # Still waiting: a writer that comes and goes lets it end.
            os.close(os.open(fifo, os.O_WRONLY))
            child.wait(timeout=60)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after Ctrl+C"


def test_a_named_pipe_is_read_whole_from_a_writer_that_comes_later(tmp_path):
    fifo = tmp_path / "stream.txt"
    os.mkfifo(fifo)
    lines = [f"line {i}\n" for i in range(50_000)]

    def write():
        time.sleep(0.3)
        with open(fifo, "w") as f:
            for k in range(0, len(lines), 1000):
                f.write("".join(lines[k:k + 1000]))
                f.flush()

    writer = threading.Thread(target=write)
    writer.start()
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-color", str(fifo)], stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment(), timeout=60)
    writer.join()
    assert done.returncode == 0, done.stderr
    # As the same text from a regular file.
    regular = tmp_path / "regular.txt"
    regular.write_text("".join(lines))
    expected = subprocess.run([sys.executable, "-m", "pyvorn", "--no-color", str(regular)], stdin=subprocess.DEVNULL,
                              capture_output=True, env=environment(), timeout=60)
    assert done.stdout == expected.stdout
    assert done.stdout.startswith(b"line 0\nline 1\n") and b"line 49999\n" in done.stdout
