"""pyvorn.interact.ask on a real terminal (tmux): driven by keys to an answer
printed on standard output, with the terminal's modes given back."""
import os
import shutil
import subprocess
import sys
import time
import uuid

import pytest
from consoles import runtime_env

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")

PROGRAM = """
import pyvorn.interact as i
try:
    print("ANSWER", repr(i.ask(i.Select("Pick a fruit", ["apple", "banana", "cherry"]))))
except i.Cancelled as e:
    print("CANCELLED", e)
"""


class Tmux:
    def __init__(self):
        self.socket = f"pyvorn-test-{uuid.uuid4().hex[:12]}"

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, timeout=30, check=check)

    def capture(self):
        return self.run("capture-pane", "-p", "-t", "ask").stdout

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        screen = ""
        while time.monotonic() < end:
            screen = self.capture()
            if text in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError(f"{text!r} never appeared:\n{screen}")

    def close(self):
        self.run("kill-server", check=False)


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def start(tmux):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", "LANG": "C.UTF-8", **runtime_env()}
    command = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, "-c", PROGRAM]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    # After the program: the terminal's modes, to see that they were restored.
    modes = 'stty -a | tr " ;" "\\n\\n" | grep -x -e -icanon -e -echo -e icanon -e echo | tr "\\n" " "'
    tmux.run("new-session", "-d", "-s", "ask", "-x", "70", "-y", "20",
             f"sh -c '{shell}; echo EXIT=$?; echo MODES $({modes}) END; sleep 120'")
    tmux.wait_for("Pick a fruit")


@pytest.mark.parametrize("keys, answer", [
    (["Down", "Down", "Enter"], "ANSWER 'cherry'"),
    (["b", "a", "n", "Enter"], "ANSWER 'banana'"),
    (["Escape"], "CANCELLED cancelled"),
])
def test_ask_select_in_a_terminal(tmux, keys, answer):
    start(tmux)
    for key in keys:
        tmux.run("send-keys", "-t", "ask", key)
        time.sleep(0.15)
    screen = tmux.wait_for(" END")
    assert answer in screen, screen
    assert "EXIT=0" in screen
    modes = screen.split("MODES", 1)[1].split("END", 1)[0].split()
    assert sorted(modes) == ["echo", "icanon"], screen
