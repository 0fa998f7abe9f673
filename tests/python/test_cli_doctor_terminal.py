"""`vorn doctor` on a terminal that answers the queries the program sends:
the micro-asset line tells what the program draws there."""
import os
import pty
import select
import signal
import sys
import time

import pytest

from consoles import child_env


def doctor_on_kitty(version_reply, *args):
    """`vorn doctor` on a pseudo-terminal that says it is kitty: the terminal
    answers XTVERSION with VERSION_REPLY (None: no answer, only the device
    attributes). Returns everything the doctor wrote."""
    pid, fd = pty.fork()
    if pid == 0:
        env = child_env(TERM="xterm-kitty", KITTY_WINDOW_ID="1", COLORTERM="truecolor", LANG="C.UTF-8")
        for name in ("VORN_MICRO", "VORN_GRAPHICS", "VORN_CELL_PIXELS", "COLUMNS", "LINES", "TMUX", "NO_COLOR"):
            env.pop(name, None)
        os.execve(sys.executable, [sys.executable, "-m", "pyvorn", "--no-config", "doctor", *args], env)
    out = b""
    answered = False
    end = time.monotonic() + 60
    try:
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            if not answered and b"\x1b[>0q" in out:
                answered = True
                reply = b"" if version_reply is None else b"\x1bP>|" + version_reply + b"\x1b\\"
                os.write(fd, reply + b"\x1b[?62;22c")
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    return answered, out.decode("utf-8", "replace").replace("\r\n", "\n")


def micro_line(out):
    return next(line for line in out.splitlines() if line.startswith("Micro assets:"))


@pytest.mark.parametrize("reply, mode, reason", [
    (b"kitty(0.26.5)", "text", 'kitty graphics without Unicode placeholders (XTVERSION kitty(0.26.5))'),
    (None, "text", "kitty graphics without Unicode placeholders (no XTVERSION reply)"),
    (b"kitty(0.31.0)", "kitty", None),
])
def test_the_micro_asset_line_follows_the_terminals_version(reply, mode, reason):
    asked, out = doctor_on_kitty(reply)
    assert asked, out
    line = micro_line(out)
    assert line.startswith(f"Micro assets: {mode} ("), line
    if reason is not None:
        assert f"({reason});" in line, line


def test_the_json_report_says_the_terminal_was_asked():
    import json
    asked, out = doctor_on_kitty(b"kitty(0.26.5)", "--report", "json")
    assert asked
    doc = json.loads(out[out.index("{"):])
    assert doc["micro"]["mode"] == "text"
    assert doc["micro"]["detection"] == "environment, window size and XTVERSION"
