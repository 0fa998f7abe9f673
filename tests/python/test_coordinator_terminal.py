"""The live coordinator in a real terminal (tmux): two regions, a printed
line and a countdown; the final frame, then the cursor shown again after the
script ends, also when Ctrl+C stops the countdown."""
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
SCRIPT = ROOT / "tests" / "fixtures" / "python" / "framepy" / "coordinator_script.py"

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

    def start(self, *command):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/tmp"),
            "TERM": "xterm-256color",
            **runtime_env(),
            "LANG": "C.UTF-8",
        }
        argv = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, *command]
        shell = " ".join(subprocess.list2cmdline([a]) for a in argv)
        # The shell traps Ctrl+C (its children get the default handling back),
        # so that it lives on to report the program's status.
        self.run("new-session", "-d", "-s", "live", "-x", "80", "-y", "24",
                 f"sh -c 'trap : INT; {shell}; echo EXIT=$?; sleep 120'")

    def lines(self):
        screen = self.run("capture-pane", "-p", "-t", "live").stdout
        lines = [line.rstrip() for line in screen.rstrip("\n").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            lines = self.lines()
            if any(text in line for line in lines):
                return lines
            time.sleep(0.05)
        raise AssertionError(f"{text!r} never showed:\n" + "\n".join(self.lines()))

    def cursor_visible(self):
        return self.run("display-message", "-p", "-t", "live", "#{cursor_flag}").stdout.strip() == "1"

    def close(self):
        self.run("kill-server", check=False)


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def test_regions_print_and_countdown_then_the_cursor_comes_back(tmux, tmp_path):
    go = tmp_path / "go"
    tmux.start(str(SCRIPT), "0.5", str(go))
    lines = tmux.wait_for("region B done")
    assert lines == [
        "printed above the regions",
        "countdown elapsed",
        "region A done",
        "region B done",
    ]
    assert not tmux.cursor_visible()
    go.touch()
    lines = tmux.wait_for("EXIT=")
    assert lines == ["printed above the regions", "countdown elapsed", "FINISHED", "EXIT=0"]
    assert tmux.cursor_visible()


def test_ctrl_c_mid_countdown_stops_at_once(tmux, tmp_path):
    tmux.start(str(SCRIPT), "60", str(tmp_path / "never"))
    lines = tmux.wait_for("countdown 5")
    assert lines[:3] == ["printed above the regions", "region A 3", "region B 6"]
    assert lines[3].startswith("countdown 5")
    assert not tmux.cursor_visible()
    pressed = time.monotonic()
    tmux.run("send-keys", "-t", "live", "C-c")
    lines = tmux.wait_for("EXIT=")
    assert time.monotonic() - pressed < 5
    assert lines[:2] == ["printed above the regions", "Traceback (most recent call last):"]
    assert "KeyboardInterrupt" in lines
    # the countdown's region and the two others are gone
    assert not any(line.startswith(("countdown", "region")) for line in lines)
    assert lines[-1] == "EXIT=130"
    assert tmux.cursor_visible()
