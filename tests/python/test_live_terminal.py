"""A live table in a real terminal (tmux): redrawn in place, prints above it,
nothing left behind."""
import os
import pathlib
import shutil
import subprocess
import sys
import time
import uuid

import pytest
from consoles import runtime_env

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tests" / "fixtures" / "live" / "live_prints.py"

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")


class Tmux:
    def __init__(self):
        self.socket = f"pyvorn-test-{uuid.uuid4().hex[:12]}"

    def run(self, *args, check=True):
        return subprocess.run(
            ["tmux", "-L", self.socket, "-f", "/dev/null", *args],
            capture_output=True,
            text=True,
            timeout=30,
            check=check,
        )

    def capture(self):
        return self.run("capture-pane", "-p", "-t", "live").stdout

    def finished_lines(self, seconds=60):
        """The screen's lines, trailing blanks trimmed, once EXIT= shows."""
        end = time.monotonic() + seconds
        screen = ""
        while time.monotonic() < end:
            screen = self.capture()
            if "EXIT=" in screen:
                break
            time.sleep(0.2)
        lines = [line.rstrip() for line in screen.rstrip("\n").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def close(self):
        self.run("kill-server", check=False)


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def test_live_redraws_in_place_with_prints_above(tmux):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "TERM": "xterm-256color",
        **runtime_env(),
        "LANG": "C.UTF-8",
    }
    env_args = [f"{k}={v}" for k, v in env.items()]
    command = ["env", "-i", *env_args, sys.executable, str(SCRIPT)]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    tmux.run("new-session", "-d", "-s", "live", "-x", "60", "-y", "30", f"sh -c '{shell}; echo EXIT=$?; sleep 120'")
    lines = tmux.finished_lines()
    screen = "\n".join(lines)
    assert lines == [
        "line 1",
        "line 2",
        "line 3",
        "line 4",
        "printed through the console",
        "to standard error",
        "line 5",
        "line 6",
        "line 7",
        "line 8",
        "┏━━━━━━━┳━━━━━━┓",
        "┃ step  ┃ tick ┃",
        "┡━━━━━━━╇━━━━━━┩",
        "│ count │ 040  │",
        "│ half  │ 020  │",
        "└───────┴──────┘",
        "DONE",
        "EXIT=0",
    ], screen


RESIZED = """
import os, sys, time
from pyvorn.console import Console
from pyvorn.live import Live
from pyvorn.panel import Panel
console = Console()
print("FIRST", console.width, flush=True)
with Live(Panel("tick 0"), console=console, refresh_per_second=20) as live:
    for n in range(1, 1000):
        live.update(Panel(f"tick {n}"))
        time.sleep(0.02)
        if os.path.exists(sys.argv[1]):
            break
    time.sleep(0.3)
print("AFTER", console.width, console.height, flush=True)
"""


def test_a_live_display_follows_the_terminal_when_it_narrows(tmux, tmp_path):
    # The pane narrows from 80 to 50 columns while a panel as wide as the
    # console is live: Console.width follows (SIGWINCH) and the panel is drawn
    # at 50 columns where it was, over the rows tmux rewrapped the wider frame
    # into (TMUX tells it rewraps).
    script = tmp_path / "resized.py"
    script.write_text(RESIZED)
    stop = tmp_path / "stop"
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", **runtime_env(), "LANG": "C.UTF-8"}
    command = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, str(script), str(stop)]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command).replace("env -i", 'env -i TMUX="$TMUX"', 1)
    tmux.run("new-session", "-d", "-s", "live", "-x", "80", "-y", "20", f"sh -c '{shell}; echo EXIT=$?; sleep 120'")
    end = time.monotonic() + 30
    while "tick" not in tmux.capture() and time.monotonic() < end:
        time.sleep(0.1)
    tmux.run("resize-window", "-t", "live", "-x", "50", "-y", "20")
    time.sleep(0.8)
    stop.write_text("")
    lines = tmux.finished_lines(30)
    screen = "\n".join(lines)
    assert lines[-2:] == ["AFTER 50 20", "EXIT=0"], screen
    panel = lines[-5:-2]
    assert [line[0] for line in panel] == ["\u256d", "\u2502", "\u2570"], screen
    assert all(len(line) == 50 for line in panel), screen
    assert sum(line.startswith("\u256d") for line in lines) == 1, screen
    assert not any(line.startswith("\u2502") for line in lines[:-4]), screen
