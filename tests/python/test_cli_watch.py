"""`vorn --watch` on a terminal: redraws after edits, Ctrl+C inside the Python host.

Waits poll for what the screen shows with a generous limit; no test asserts a time.
"""
import fcntl
import os
import pty
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

import pytest
from consoles import child_env

ROOT = Path(__file__).resolve().parents[2]
LIMIT = 30.0


def eventually(check, what):
    deadline = time.monotonic() + LIMIT
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting for {what}")
        time.sleep(0.02)


def watch_env():
    env = child_env(TERM="xterm-256color")
    for name in ("NO_COLOR", "COLUMNS", "LINES", "PYVORN_BATCH_TERMINAL"):
        env.pop(name, None)
    return env


class Collected:
    """Everything a descriptor yields, gathered on a thread."""

    def __init__(self, fd):
        self.fd = fd
        self.data = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return self.data.decode("utf-8", "replace")


CHILD = r"""
import os, signal, sys, time
from pyvorn import _native
program = [sys.executable, "-m", "pyvorn"]
statuses = []
for words in (["--watch", "a.md"], ["--watch", "a.md", "b.json"]):
    statuses.append(_native.cli_main(program, ["--no-config", "--no-color"] + words))
    print("status", statuses[-1], file=sys.stderr, flush=True)
restored = signal.getsignal(signal.SIGINT) is signal.default_int_handler
caught = False
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(30)
except KeyboardInterrupt:
    caught = True
print("done", statuses, restored, caught, file=sys.stderr, flush=True)
"""


def test_ctrl_c_stops_each_watch_inside_the_python_host(tmp_path):
    (tmp_path / "a.md").write_text("alpha words\n")
    (tmp_path / "b.json").write_text('{"beta": "marker"}\n')
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=subprocess.PIPE, cwd=tmp_path, env=watch_env())
    os.close(slave)
    screen, err = Collected(master), Collected(child.stderr.fileno())
    try:
        # One file: the viewport. The route is open before the first render.
        eventually(lambda: "alpha words" in screen.text(), "the single-file watch")
        child.send_signal(signal.SIGINT)
        eventually(lambda: "status 130" in err.text(), "the first watch to end")
        # A second watch in the same process, of two files: its own route.
        eventually(lambda: '"marker"' in screen.text(), "the two-file watch")
        child.send_signal(signal.SIGINT)
        eventually(lambda: "done" in err.text(), "the child to finish")
        assert child.wait(timeout=LIMIT) == 0
        # Both watches ended with 130, and Python's own Ctrl+C handling is back.
        assert "done [130, 130] True True" in err.text(), err.text()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(master)


def test_a_watched_file_that_becomes_a_fifo_is_refused_and_the_watch_goes_on(tmp_path):
    watched = tmp_path / "notes.md"
    watched.write_text("first words\n")
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", "--no-config", "--no-color", "--watch", "--watch-poll",
                              "--watch-interval", "0.05", "notes.md"],
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, cwd=tmp_path,
                             env=watch_env())
    os.close(slave)
    screen, err = Collected(master), Collected(child.stderr.fileno())
    try:
        eventually(lambda: "first words" in screen.text(), "the first render")
        # A FIFO in its place would wait for a writer for ever: it is refused.
        watched.unlink()
        os.mkfifo(watched)
        eventually(lambda: "not a regular file" in err.text(), "the refusal")
        assert "vorn: cannot read notes.md: not a regular file\n" in err.text()
        # The watch goes on: a file back in its place is shown.
        watched.unlink()
        watched.write_text("second words\n")
        eventually(lambda: "second words" in screen.text(), "the render after the FIFO")
        assert child.poll() is None
        child.send_signal(signal.SIGINT)
        assert child.wait(timeout=LIMIT) == 130
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(master)


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed (scripts/setup.sh installs it)")
def test_watch_redraws_an_edited_file_in_a_tmux_pane(tmp_path):
    server = f"pyvorn-watch-{os.getpid()}"
    watched = tmp_path / "watched.md"
    watched.write_text("# Watched\n\nthe first text\n")
    command = (f"cd {shlex.quote(str(tmp_path))} && {shlex.quote(sys.executable)} -m pyvorn --no-config "
               f"--watch watched.md; echo EXIT=$?; sleep 600")
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", command], env=watch_env(), check=True,
                   timeout=LIMIT)

    def pane():
        done = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, timeout=LIMIT)
        return done.stdout.decode("utf-8", "replace")

    try:
        eventually(lambda: "the first text" in pane(), "the first rendering")
        assert "Watched" in pane()
        watched.write_text("# Watched\n\nthe second text\n")
        eventually(lambda: "the second text" in pane() and "the first text" not in pane(), "the redraw")
        subprocess.run(tmux + ["send-keys", "C-c"], check=True, timeout=LIMIT)
        eventually(lambda: "EXIT=130" in pane(), "Ctrl+C to end the watch")
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=LIMIT)
