"""The demo tour's workflows section through `python -m pyvorn`: without a
terminal as a golden file, and on a terminal (tmux) with its watch child."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

from consoles import SANITIZED, child_env

ROOT = Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "fixtures" / "cli" / "golden"
LIMIT = 60.0


def tour(*args, tmpdir):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color", TMPDIR=str(tmpdir))
    for name in ("NO_COLOR", "PYVORN_BATCH_TERMINAL", "VORN_CONFIG"):
        env.pop(name, None)
    return subprocess.run([sys.executable, "-m", "pyvorn", "--demo", *args], capture_output=True, env=env,
                          timeout=LIMIT)


def normalised(out, tmpdir):
    """The temporary directory's random name and the capture's run time vary
    from run to run."""
    text = out.decode("utf-8")
    text = re.sub(re.escape(str(tmpdir)) + r"/vorn-demo-[A-Za-z0-9]{6}", "<tmp>", text)
    return re.sub(r"╰─+ exit 0 · \d+ms ─+╯", "╰─ exit 0 · <time> ─╯", text)


@pytest.fixture
def short_tmp():
    """A temporary directory whose path always has the same length, so that
    the lines that show sample paths wrap at the same places on every run."""
    path = Path(tempfile.mkdtemp(prefix="vd", dir="/tmp"))
    yield path
    shutil.rmtree(path, ignore_errors=True)


def test_workflows_without_a_terminal_match_the_golden_file(short_tmp):
    tmp_path = short_tmp
    done = tour("--demo-section", "workflows", tmpdir=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    text = normalised(done.stdout, tmp_path)
    path = GOLDEN / "demo_workflows.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")
    # The capture's redaction masked the fake token; the directory is gone.
    assert "token=********" in text
    assert list(tmp_path.iterdir()) == []


def test_workflows_redirected_run_no_child_and_keep_the_second_edit(tmp_path):
    text = normalised(tour("--demo-section", "workflows", "--no-color", tmpdir=tmp_path).stdout, tmp_path)
    watch = text[text.index("Watch updates"):text.index("Inspect structured data")]
    assert watch.count("$ vorn --watch first.json second.json (one snapshot each when redirected)") == 2
    assert watch.index('"live_update": 1') < watch.index('"live_update": 2')
    assert "\x1b" not in text


def tmux_session(tmp_path, command):
    server = f"pyvorn-demo-{os.getpid()}-{time.monotonic_ns()}"
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    env = child_env(TERM="xterm-256color", TMPDIR=str(tmp_path))
    for name in ("NO_COLOR", "COLUMNS", "LINES", "PYVORN_BATCH_TERMINAL"):
        env.pop(name, None)
    subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "40", command], env=env, check=True, timeout=10)
    return tmux


def history(tmux):
    done = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-"], capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", "replace")


def eventually(check, what):
    deadline = time.monotonic() + LIMIT
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting for {what}")
        time.sleep(0.05)


def processes_of_this_tour(tmp_path, wanted):
    """The processes still alive whose command line `wanted` accepts and that
    belong to this test's tour, read from /proc (a child tool would inherit
    the sanitizer runtime of a sanitized run); the tour's TMPDIR tells them
    from those of another run of the tests."""
    mine = b"TMPDIR=" + os.fsencode(str(tmp_path))
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            if not wanted(words):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if mine in environment:
            found.append(int(entry))
    return found


def watch_children(tmp_path):
    """The watch children of this test's tour still alive."""
    return processes_of_this_tour(
        tmp_path, lambda words: b"--watch-exit-on-error" in words and b"first.json" in words and b"second.json" in words)


needs_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is needed (scripts/setup.sh installs it)")


@pytest.mark.skipif(SANITIZED, reason="the tour edits the watched file every 700 ms, and a sanitized watch child takes longer than that to draw")
@needs_tmux
def test_watch_step_on_a_terminal_ends_on_the_invalid_edit(tmp_path):
    command = (f"{shlex.quote(sys.executable)} -m pyvorn --demo --demo-section workflows --demo-delay 0; "
               f"echo EXIT=$?; sleep 600")
    tmux = tmux_session(tmp_path, command)
    try:
        eventually(lambda: "EXIT=" in history(tmux), "the tour to end")
        screen = history(tmux)
        assert "EXIT=0" in screen
        watch = screen[screen.index("Watch updates"):screen.index("Inspect structured data")]
        assert "$ vorn --watch --watch-exit-on-error first.json second.json" in watch
        # The child's last frame: first.json no longer parses, second.json drawn.
        assert "invalid JSON" in watch and '"features"' in watch
        assert "Tour complete" in screen
        assert watch_children(tmp_path) == []
        assert list(tmp_path.iterdir()) == []
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)


@pytest.mark.skipif(SANITIZED, reason="the tour edits the watched file every 700 ms, and a sanitized watch child takes longer than that to draw")
@needs_tmux
def test_ctrl_c_during_the_watch_step_kills_the_child_and_removes_the_directory(tmp_path):
    command = (f"{shlex.quote(sys.executable)} -m pyvorn --demo --demo-section workflows --demo-delay 0; "
               f"echo EXIT=$?; sleep 600")
    tmux = tmux_session(tmp_path, command)
    try:
        eventually(lambda: '"live_update"' in history(tmux), "the watch child's first redraw")
        subprocess.run(tmux + ["send-keys", "C-c"], check=True, timeout=10)
        eventually(lambda: "EXIT=" in history(tmux), "the tour to end")
        screen = history(tmux)
        assert "EXIT=130" in screen
        assert "vorn: interrupted" in screen
        assert "Tour complete" not in screen
        eventually(lambda: watch_children(tmp_path) == [], "no watch child left")
        assert list(tmp_path.iterdir()) == []
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)


@pytest.mark.skipif(SANITIZED, reason="the tour edits the watched file every 700 ms, and a sanitized watch child takes longer than that to draw")
@needs_tmux
@pytest.mark.parametrize("signal_name, failure", [
    # A hung child: killed by the tour after its wait for the invalid edit.
    ("SIGSTOP", "vorn: demo: watch did not stop on the invalid edit"),
    # A crashed child: found ended by a signal before the invalid edit.
    ("SIGKILL", "vorn: demo: watch stopped early: signal 9"),
])
def test_a_watch_child_ended_by_a_signal_leaves_the_cursor_shown(tmp_path, signal_name, failure):
    import signal
    command = (f"{shlex.quote(sys.executable)} -m pyvorn --demo --demo-section workflows --demo-delay 0; "
               f"echo EXIT=$?; sleep 600")
    tmux = tmux_session(tmp_path, command)
    try:
        eventually(lambda: '"live_update"' in history(tmux) and watch_children(tmp_path), "the watch child's first redraw")
        cursor = subprocess.run(tmux + ["display", "-p", "#{cursor_flag}"], capture_output=True, timeout=10)
        assert cursor.stdout.strip() == b"0"  # the child's live display hides it while it draws
        for pid in watch_children(tmp_path):
            os.kill(pid, getattr(signal, signal_name))
        eventually(lambda: "EXIT=" in history(tmux), "the tour to end")
        screen = history(tmux)
        assert "EXIT=3" in screen and failure in screen and "Tour complete" not in screen
        cursor = subprocess.run(tmux + ["display", "-p", "#{cursor_flag}"], capture_output=True, timeout=10)
        assert cursor.stdout.strip() == b"1"
        eventually(lambda: watch_children(tmp_path) == [], "no watch child left")
        assert list(tmp_path.iterdir()) == []
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)


def tour_processes(tmp_path):
    """This test's tour itself (the process that runs the watch children)."""
    return processes_of_this_tour(tmp_path, lambda words: b"--demo" in words and b"--demo-section" in words)


@pytest.mark.skipif(SANITIZED, reason="the tour edits the watched file every 700 ms, and a sanitized watch child takes longer than that to draw")
@needs_tmux
def test_a_tour_killed_during_the_watch_step_takes_its_child_with_it(tmp_path):
    import signal
    command = (f"{shlex.quote(sys.executable)} -m pyvorn --demo --demo-section workflows --demo-delay 0; "
               f"echo EXIT=$?; sleep 600")
    tmux = tmux_session(tmp_path, command)
    try:
        eventually(lambda: '"live_update"' in history(tmux) and watch_children(tmp_path), "the watch child's first redraw")
        tours = tour_processes(tmp_path)
        assert len(tours) == 1
        os.kill(tours[0], signal.SIGTERM)
        eventually(lambda: "EXIT=" in history(tmux) or not tour_processes(tmp_path), "the tour to end")
        # The child is told as by Ctrl+C: it undoes its drawing and exits
        # instead of watching on and redrawing over the shell.
        eventually(lambda: watch_children(tmp_path) == [], "no watch child left")
        cursor = subprocess.run(tmux + ["display", "-p", "#{cursor_flag}"], capture_output=True, timeout=10)
        assert cursor.stdout.strip() == b"1"
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)
        shutil.rmtree(tmp_path, ignore_errors=True)


PROFILES = ("standard", "xterm", "kitty", "alacritty", "mlterm", "vte")
ANSI = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78]")


def glibc_width(text):
    """The cells the C library's wcswidth gives, as terminals without a width
    table of their own draw them (a joined emoji sequence a glyph a part)."""
    import ctypes
    import locale
    libc = ctypes.CDLL(None)
    libc.wcwidth.restype = ctypes.c_int
    libc.wcwidth.argtypes = [ctypes.c_wchar]
    saved = locale.setlocale(locale.LC_CTYPE)
    locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
    try:
        return sum(max(libc.wcwidth(c), 0) for c in text)
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)


@pytest.mark.parametrize("made_for", PROFILES)
def test_no_line_of_the_tour_passes_80_columns_in_any_terminal(short_tmp, made_for):
    """The tour drawn for 80 columns as the library measures for one terminal
    (VORN_CELL_WIDTHS) fits 80 columns as every terminal draws it: each line
    by every terminal's widths and by the C library's."""
    import io
    from pyvorn import _native
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color", TMPDIR=str(short_tmp), VORN_CELL_WIDTHS=made_for)
    for name in ("NO_COLOR", "PYVORN_BATCH_TERMINAL", "VORN_CONFIG"):
        env.pop(name, None)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--demo", "--demo-delay", "0"],
                          capture_output=True, env=env, timeout=LIMIT)
    assert done.returncode == 0, done.stderr
    lines = [ANSI.sub("", line.split("\r")[-1]) for line in done.stdout.decode("utf-8").split("\n")]
    assert len(lines) > 500 and "Bytes, graphemes and escape sequences" in "\n".join(lines)
    drawn = {p: _native.Console(file=io.StringIO(), cell_widths=p, width=1000, markup=False, emoji=False,
                                highlight=False) for p in PROFILES}
    wide = []
    for line in lines:
        if line.isascii():
            assert len(line) <= 80, line
            continue
        widths = {p: c.measure(_native.Text(line)).maximum for p, c in drawn.items()}
        widths["wcswidth"] = glibc_width(line)
        if max(widths.values()) > 80:
            wide.append((line, widths))
    assert wide == []
