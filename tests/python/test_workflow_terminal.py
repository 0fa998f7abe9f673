"""A live task tree (and, where this build has them, two transfer rows)
updated from a worker thread redraws in place in a real terminal (tmux)."""
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

import pyvorn._native as native
from consoles import runtime_env
from test_live_terminal import Tmux

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tests" / "fixtures" / "python" / "wfpy" / "live_tasks.py"
COMMAND_SCRIPT = ROOT / "tests" / "fixtures" / "python" / "wfpy" / "live_command.py"
TTY_SCRIPT = ROOT / "tests" / "fixtures" / "python" / "wfpy" / "tty_reader.py"

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")

TREE = [
    "Deploy",
    "├── ✔ ok build  1.5s",
    "│   ├── ✔ ok compile  500ms",
    "│   ├── ✔ ok link  500ms",
    "│   └── ✔ ok package  500ms",
    "└── ✔ ok upload  1.0s",
]


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def run_in_tmux(tmux, *args, script=SCRIPT):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "TERM": "xterm-256color",
        **runtime_env(),
        "LANG": "C.UTF-8",
    }
    command = ["env", "-i", *(f"{k}={v}" for k, v in env.items()), sys.executable, str(script), *args]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    tmux.run("new-session", "-d", "-s", "live", "-x", "70", "-y", "30", f"sh -c '{shell}; echo EXIT=$?; sleep 120'")
    end = time.monotonic() + 30
    screen = ""
    while time.monotonic() < end:
        screen = tmux.capture()
        if "EXIT=" in screen:
            break
        time.sleep(0.2)
    lines = [line.rstrip() for line in screen.rstrip("\n").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return screen, lines


def test_live_task_tree_redraws_in_place(tmux):
    screen, lines = run_in_tmux(tmux)
    assert lines == [*TREE, "DONE", "EXIT=0"], screen


@pytest.mark.skipif(not hasattr(native, "Transfer"), reason="this build has no Transfer class yet (ext/status)")
def test_live_task_tree_and_transfers_redraw_in_place(tmux):
    screen, lines = run_in_tmux(tmux, "--transfers")
    assert lines[: len(TREE)] == TREE, screen
    assert lines[-2:] == ["DONE", "EXIT=0"], screen
    rows = lines[len(TREE) : -2]
    # One row per transfer, each drawn once, finished: earlier frames were
    # overwritten, not left above.
    assert len(rows) == 2, screen
    assert "app.tar" in rows[0] and "docs.zip" in rows[1], screen
    assert all("[DONE]" in row for row in rows), screen
    assert screen.count("Deploy") == 1 and screen.count("app.tar") == 1, screen


def test_live_command_output_reaches_the_terminal_inert(tmux):
    screen, lines = run_in_tmux(tmux, script=COMMAND_SCRIPT)
    assert lines[0] == "START", screen  # nothing cleared or reset the screen
    assert lines[-2:] == ["DONE 4", "EXIT=0"], screen
    shown = "\n".join(lines)
    assert "exit 4" in shown, screen
    # The failure shows every line, each once: the frames were redrawn in place.
    assert [line.split()[-2] for line in lines if "step" in line] == [str(i) for i in range(6)], screen
    assert all("red" in line and line.endswith("link") for line in lines if "step" in line), screen
    assert any("caused by: fatal: broken" in line for line in lines), screen
    styled = tmux.run("capture-pane", "-p", "-e", "-t", "live").stdout
    assert "red" in styled and "\x1b[31m" in styled  # the child's own colour stays
    state = tmux.run("display-message", "-p", "-t", "live", "#{pane_title}|#{alternate_on}|#{cursor_flag}").stdout
    title, alternate, cursor = state.strip().split("|")
    assert "PWNED" not in title and alternate == "0" and cursor == "1", state


def test_a_command_asking_the_terminal_fails_instead_of_hanging(tmux):
    # Left on the terminal, it would be stopped in the background for good
    # (the user's keys go to the caller); without one, it fails at once.
    screen, lines = run_in_tmux(tmux, script=TTY_SCRIPT)
    assert lines[-3:] == ["STATE failed exit 2 FAST", "TTY", "EXIT=0"], screen
