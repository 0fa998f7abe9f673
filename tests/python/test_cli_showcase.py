"""The tour and the doctor on a terminal (a pseudo-terminal here): Ctrl+C
ends the tour during a pause, and the doctor gives one colour answer, the
one output uses, for terminals known to show 24-bit colour."""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

import pytest

from consoles import child_env

ROOT_ENV = {"COLUMNS": "100", "LINES": "40"}


def on_a_terminal(args, **env_changes):
    """Starts `python -m pyvorn ARGS` with a pseudo-terminal as its standard
    output and error; returns the process and the terminal's reading end."""
    reader, writer = pty.openpty()
    env = child_env(**ROOT_ENV)
    for name in ("COLORTERM", "NO_COLOR", "FORCE_COLOR", "KITTY_WINDOW_ID", "TERM_PROGRAM", "VTE_VERSION",
                 "WT_SESSION", "VORN_COLOR"):
        env.pop(name, None)
    env.update(env_changes)
    proc = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdin=subprocess.DEVNULL, stdout=writer,
                            stderr=writer, env=env, start_new_session=True)
    os.close(writer)
    return proc, reader


def read_until(reader, proc, pattern=None, timeout=30):
    seen = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ready, _, _ = select.select([reader], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(reader, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if pattern and re.search(pattern, seen):
                return seen
        elif proc.poll() is not None and not ready:
            break
    return seen


def test_ctrl_c_ends_the_tour_during_a_long_pause():
    proc, reader = on_a_terminal(["--demo", "--demo-delay", "60", "--no-color"], TERM="xterm-256color")
    try:
        # The tour is in its first pause once its intro is out.
        read_until(reader, proc, rb"Ctrl\+C stops", timeout=30)
        time.sleep(0.5)
        os.killpg(proc.pid, signal.SIGINT)
        # Ended at once, long before the 60-second pause would be over.
        assert proc.wait(timeout=10) == 130
        assert b"interrupted" in read_until(reader, proc, timeout=2)
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(reader)


@pytest.mark.parametrize("env", [
    {"TERM": "xterm-kitty"},
    {"TERM": "xterm-256color", "KITTY_WINDOW_ID": "1"},
    {"TERM": "xterm-256color", "TERM_PROGRAM": "WezTerm"},
    {"TERM": "xterm-256color", "VTE_VERSION": "7600"},
    {"TERM": "xterm-256color"},
], ids=lambda env: ",".join(f"{k}={v}" for k, v in env.items()))
def test_the_doctor_gives_one_colour_answer(env):
    proc, reader = on_a_terminal(["doctor"], **env)
    try:
        shown = read_until(reader, proc, timeout=60).decode("utf-8", "replace")
        assert proc.wait(timeout=10) == 0, shown
    finally:
        os.close(reader)
    console = re.search(r"colour=(\w+)", shown)
    report = re.search(r"color\W+(truecolor|256|16|none)\b", shown)
    assert console and report, shown
    expected = "eightbit" if env == {"TERM": "xterm-256color"} else "truecolor"
    assert console.group(1) == expected, shown
    assert {"eightbit": "256"}.get(console.group(1), console.group(1)) == report.group(1), shown
