"""`vorn filter` and `vorn choose` on a terminal (tmux) over standard input
that is still arriving: the list shows the first lines at once and takes in
the rest as it comes (the count grows, a typed query ranks the new lines
too), and the answer is the line picked. Before, the whole input was read
before the first screen."""
import re
import shlex
import subprocess
import sys
import time

import pytest

from consoles import SANITIZED
from test_cli_mends import VORN, needs_tmux, tmux_factory  # noqa: F401  (the fixture)

VORN_WORDS = shlex.split(VORN)
FOOTER = re.compile(r"(\d+)/(\d+) \u00b7")


def wait_for(tmux, test, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        screen = tmux.screen()
        if test(screen):
            return screen
        time.sleep(0.05)
    raise AssertionError("not shown in time:\n" + tmux.screen())


def counts(screen):
    found = FOOTER.findall(screen)
    return tuple(int(n) for n in found[-1]) if found else None


def rows(screen):
    """The list's rows, the pointer's row marked with '>'."""
    out = []
    for line in screen.splitlines():
        if line.startswith("\u276f "):
            out.append(">" + line[2:].rstrip())
        elif line.startswith("  ") and not FOOTER.search(line) and line.strip():
            out.append(line[2:].rstrip())
    return out


# A producer that pauses: the first screen and a typed query come before the
# pause ends, then the rest arrives and the matches follow.
SLOW = "(seq 1 100; sleep {pause}; seq 101 200)"


@needs_tmux
@pytest.mark.parametrize("command", ["filter", "choose"])
def test_the_list_shows_the_first_lines_and_takes_in_the_rest(tmux_factory, tmp_path, command):
    tmux = tmux_factory(60, 16)
    tmux.start(f"{SLOW.format(pause=6)} | {VORN} {command} > picked.txt", tmp_path)
    # 100 of 100: shown while the producer pauses, not after the whole input.
    screen = wait_for(tmux, lambda s: counts(s) == (100, 100))
    assert rows(screen)[:3] == [">1", "2", "3"]
    # The query ranks what has arrived, then the lines that arrive after.
    tmux.run("send-keys", "-t", "t", "-l", "15")
    assert rows(wait_for(tmux, lambda s: counts(s) == (1, 100))) == [">15"]
    screen = wait_for(tmux, lambda s: counts(s) == (20, 200))
    assert rows(screen)[:3] == [">15", "150", "151"]
    tmux.run("send-keys", "-t", "t", "Down", "Enter")
    assert "EXIT=0" in tmux.finished()
    assert (tmp_path / "picked.txt").read_text() == "150\n"


@needs_tmux
def test_a_row_moved_to_keeps_its_line_while_lines_arrive(tmux_factory, tmp_path):
    tmux = tmux_factory(60, 16)
    tmux.start(f"(printf 'b1\\nb2\\nb3\\n'; sleep 2; printf 'bb0\\nb\\n') | {VORN} filter > picked.txt", tmp_path)
    wait_for(tmux, lambda s: counts(s) == (3, 3))
    tmux.run("send-keys", "-t", "t", "b", "Down", "Down")
    wait_for(tmux, lambda s: ">b3" in rows(s))
    # "b" ranks first when it comes; the pointer stays on b3.
    screen = wait_for(tmux, lambda s: counts(s) == (5, 5))
    assert rows(screen)[0] == "b" and ">b3" in rows(screen)
    tmux.run("send-keys", "-t", "t", "Enter")
    assert "EXIT=0" in tmux.finished()
    assert (tmp_path / "picked.txt").read_text() == "b3\n"


@needs_tmux
@pytest.mark.parametrize("keys, status", [("C-c", 130), ("Escape", 1)])
def test_leaving_while_lines_arrive(tmux_factory, tmp_path, keys, status):
    # The producer writes on and on: the command ends at once, and the
    # producer with it, its pipe closed.
    tmux = tmux_factory(60, 16)
    tmux.start(f"(seq 1 5; while :; do sleep 0.2; echo more; done) | {VORN} filter > picked.txt", tmp_path)
    wait_for(tmux, lambda s: counts(s) is not None and counts(s)[1] >= 5)
    tmux.run("send-keys", "-t", "t", keys)
    wait_for(tmux, lambda s: f"EXIT={status}" in s, seconds=10)
    assert (tmp_path / "picked.txt").read_text() == ""


@needs_tmux
@pytest.mark.parametrize("command", ["choose", "choose --selected 'no such line'"])
def test_lines_as_read_are_the_answer(tmux_factory, tmp_path, command):
    # Blank lines are no choices; a line with escapes is shown inert and
    # answered as read; a last line without a line feed counts; a carriage
    # return before the line feed goes. A preselected value has the whole
    # input read first: the same list and answer.
    (tmp_path / "in.txt").write_bytes(b"a\r\n\n  \n\x1b[31mred\nlast")
    tmux = tmux_factory(60, 16)
    tmux.start(f"{VORN} {command} < in.txt > picked.txt", tmp_path)
    screen = wait_for(tmux, lambda s: counts(s) == (3, 3))
    assert rows(screen) == [">a", "\u241b[31mred", "last"]
    tmux.run("send-keys", "-t", "t", "Down", "Enter")
    assert "EXIT=0" in tmux.finished()
    assert (tmp_path / "picked.txt").read_bytes() == b"\x1b[31mred\n"


@needs_tmux
def test_an_answer_written_to_the_terminal_shows_its_escapes(tmux_factory, tmp_path):
    # Nothing captures it: the chosen line's escapes (a title, a screen
    # clear) are shown as the list shows them, not obeyed.
    (tmp_path / "in.txt").write_bytes(b"one\x1b]2;pwned\x07two\x1b[2J\n")
    tmux = tmux_factory(60, 16)
    tmux.start(f"{VORN} choose < in.txt", tmp_path)
    wait_for(tmux, lambda s: counts(s) == (1, 1))
    tmux.run("send-keys", "-t", "t", "Enter")
    screen = tmux.finished()
    assert "EXIT=0" in screen
    assert "one\u241b]2;pwned\u2407two\u241b[2J" in screen


@needs_tmux
@pytest.mark.parametrize("command, status, message", [
    ("printf '\\n  \\n' | {vorn} choose", 2, "no items to choose from"),
    (": | {vorn} filter", 2, "no items to choose from"),
])
def test_an_input_without_items(tmux_factory, tmp_path, command, status, message):
    tmux = tmux_factory(80, 16)
    tmux.start(command.format(vorn=VORN), tmp_path)
    screen = tmux.finished()
    assert f"EXIT={status}" in screen and message in screen


# What the list holds besides a small run's: the lines once, with their ends
# and an item index each, also when a preselected value has the whole input
# read first: at most what fzf takes here, 1.7 times its input (the list's
# peak varies from run to run, 1.26 to 1.47 times on a busy machine).
PEAK = ("import resource, subprocess, sys\n"
        "done = subprocess.run(sys.argv[2:], stdin=open(sys.argv[1], 'rb'))\n"
        "open('peak.txt', 'w').write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024))\n"
        "sys.exit(done.returncode)\n")


@needs_tmux
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
def test_the_list_takes_100_mb_of_standard_input_within_its_bound(tmux_factory, tmp_path):
    block = b"".join(b"2026-12-29 21:%02d:%02d host service[%d]: a log line of the day, request %d done\n"
                     % (i // 60 % 60, i % 60, i % 977, i) for i in range(12000))
    (tmp_path / "small.log").write_bytes(block + b"the needle line\n")
    with open(tmp_path / "big.log", "wb") as out:
        for _ in range(100_000_000 // len(block)):
            out.write(block)
        out.write(b"the needle line\n")
    (tmp_path / "peak.py").write_text(PEAK)
    lines = 100_000_000 // len(block) * 12000 + 1
    peaks = {}
    for name, total, options in [("small", 12001, ""), ("big", lines, ""), ("big", lines, " --selected nothing")]:
        tmux = tmux_factory(80, 16)
        tmux.start(f"python3 peak.py {name}.log {VORN} filter{options} > picked.txt", tmp_path)
        wait_for(tmux, lambda s: counts(s) == (total, total), seconds=120)
        tmux.run("send-keys", "-t", "t", "-l", "needle")
        wait_for(tmux, lambda s: counts(s) == (1, total), seconds=60)
        tmux.run("send-keys", "-t", "t", "Enter")
        assert "EXIT=0" in tmux.finished()
        assert (tmp_path / "picked.txt").read_text() == "the needle line\n"
        peaks[name + options] = int((tmp_path / "peak.txt").read_text())
    size = (tmp_path / "big.log").stat().st_size
    for name in ("big", "big --selected nothing"):
        assert peaks[name] - peaks["small"] <= 1.7 * size, f"{name}: {peaks[name] / 1e6:.0f} MB against " \
                                                          f"{peaks['small'] / 1e6:.0f} MB"


# Standard input that fails after its first lines: a socket whose writer
# resets the connection once the file "go" exists (at once without a file
# name). The command's status is the feeder's.
RESET_FEEDER = ("import os, socket, struct, subprocess, sys, time\n"
                "listener = socket.create_server(('127.0.0.1', 0))\n"
                "writer = socket.create_connection(listener.getsockname())\n"
                "reader, _ = listener.accept()\n"
                "listener.close()\n"
                "child = subprocess.Popen(sys.argv[2:], stdin=reader.fileno())\n"
                "reader.close()\n"
                "writer.sendall(b'one\\ntwo\\nthree\\n')\n"
                "while sys.argv[1] != '-' and not os.path.exists(sys.argv[1]):\n"
                "    time.sleep(0.05)\n"
                "writer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
                "writer.close()\n"
                "sys.exit(child.wait())\n")


@needs_tmux
@pytest.mark.parametrize("command", ["filter", "choose --multi"])
def test_a_read_failure_after_the_first_screen_ends_the_command(tmux_factory, tmp_path, command):
    # The list used to go on with the lines it had, and answer as if they
    # were all; now the session ends with the failure and nothing is printed.
    (tmp_path / "feed.py").write_text(RESET_FEEDER)
    tmux = tmux_factory(80, 16)
    tmux.start(f"python3 feed.py go {VORN} {command} > picked.txt", tmp_path)
    wait_for(tmux, lambda s: counts(s) == (3, 3))
    (tmp_path / "go").write_text("")
    screen = tmux.finished()
    assert "EXIT=3" in screen and "vorn: could not read standard input: Connection reset by peer" in screen
    assert (tmp_path / "picked.txt").read_text() == ""


@pytest.mark.parametrize("command", [["filter"], ["filter", "--value", "t"], ["choose"]])
def test_a_read_failure_without_a_terminal_prints_nothing(tmp_path, command):
    (tmp_path / "feed.py").write_text(RESET_FEEDER)
    done = subprocess.run([sys.executable, str(tmp_path / "feed.py"), "-", *VORN_WORDS, *command],
                          capture_output=True, cwd=tmp_path, timeout=60, stdin=subprocess.DEVNULL)
    assert done.returncode == 3, done.stderr
    assert done.stdout == b""
    assert done.stderr.decode().startswith("vorn: could not read standard input: ")
