"""Large files in a real terminal (tmux): `vorn pager` over 100,000 lines shows
its first screen and status, and `vorn view` paged shows the notes that
standard error carries (only part of the file shown, the matches of --search)
at the top of the pager, where they are seen while paging."""
import re
import time

import pytest

from consoles import SANITIZED
from test_cli_memory import started_module_address_space
from test_cli_mends import VORN, needs_tmux, tmux_factory  # noqa: F401  (the fixture)


def wait_for(tmux, wanted, seconds=60):
    end = time.monotonic() + seconds
    screen = ""
    while time.monotonic() < end:
        screen = tmux.screen()
        if all(w in screen for w in wanted):
            return screen
        time.sleep(0.1)
    raise AssertionError(f"{wanted!r} never showed:\n{screen}")


@needs_tmux
def test_the_pager_opens_a_large_file_on_its_first_screen(tmux_factory, tmp_path):
    (tmp_path / "big.txt").write_text("".join(f"row {i}\n" for i in range(1, 100_001)))
    tmux = tmux_factory(60, 12)
    tmux.start(f"{VORN} pager big.txt", tmp_path)
    screen = wait_for(tmux, ["lines 1\u201311 of 100000"])
    assert screen.splitlines()[0] == "row 1"
    tmux.run("send-keys", "-t", "t", "G")
    screen = wait_for(tmux, ["lines 99990\u2013100000 of 100000"])
    assert "row 100000" in screen
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()


@needs_tmux
@pytest.mark.parametrize("args, header", [
    ([], ["vorn: showing the first 20000 lines of long.c; use a pager or vorn --syntax for the whole file"]),
    (["--search", "needle"], ["vorn: showing the first 20000 lines of long.c; use a pager or vorn --syntax "
                              "for the whole file", '2 matches for "needle" on lines 3, 19999']),
])
def test_view_notes_head_the_paged_output(tmux_factory, tmp_path, args, header):
    lines = [f"int value_{i} = {i};" for i in range(1, 20_101)]
    lines[2] = "int needle = 3;"
    lines[19_998] = "int needle_too = 19999;"
    lines[20_050] = "int needle_unseen = 20051;"
    (tmp_path / "long.c").write_text("\n".join(lines) + "\n")
    tmux = tmux_factory(200, 20)
    tmux.start(f"PAGER='less -R' {VORN} view --pager {' '.join(args)} long.c", tmp_path)
    screen = wait_for(tmux, ["int value_1 = 1;"])
    rows = screen.splitlines()
    assert rows[:len(header)] == header, screen
    assert "int value_1 = 1;" in rows[len(header)]
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()


# ---- the pager on inputs of any size, within a bounded address space

# What the pager may hold besides the started module: the screen, the index
# of lines and a window of the file; less than the inputs below.
PAGER_ROOM = 48 << 20


def limited(command):
    """COMMAND run with its address space limited to the started module's
    and PAGER_ROOM, its stream kept in this test's folder."""
    limit = (started_module_address_space() + PAGER_ROOM) // 1024
    return f"ulimit -v {limit}; MALLOC_ARENA_MAX=1 TMPDIR=. {command}"


@needs_tmux
@pytest.mark.skipif(SANITIZED, reason="the address sanitizer reserves its own address space")
def test_the_pager_pages_a_file_past_64_mib_as_it_reads_it(tmux_factory, tmp_path):
    # 80 MiB: numbered rows at each end, filler between, one needle near the
    # end. Before, a file over 64 MiB was refused (and a smaller one read
    # and laid out whole before its first screen).
    filler = b"a filler line of the big file\n" * 32768
    with open(tmp_path / "big.txt", "wb") as out:
        out.write(b"".join(b"row %d\n" % i for i in range(1, 101)))
        for _ in range(80 * (1 << 20) // len(filler)):
            out.write(filler)
        out.write(b"".join(b"tail %d%s\n" % (i, b" needle here" if i == 50 else b"") for i in range(1, 101)))
    total = 200 + 80 * (1 << 20) // len(filler) * 32768
    tmux = tmux_factory(60, 12)
    tmux.start(limited(f"{VORN} pager big.txt"), tmp_path)
    screen = wait_for(tmux, ["row 11", f"lines 1\u201311 of {total}"])
    assert screen.splitlines()[0].rstrip() == "row 1"
    # The search reads on to the one match, near the end.
    tmux.run("send-keys", "-t", "t", "/")
    tmux.run("send-keys", "-t", "t", "-l", "NEEDLE")
    tmux.run("send-keys", "-t", "t", "Enter")
    screen = wait_for(tmux, ["tail 50 needle here", "match 1/1"])
    tmux.run("send-keys", "-t", "t", "g")
    wait_for(tmux, [f"lines 1\u201311 of {total} \u00b7 match 1/1"])
    tmux.run("send-keys", "-t", "t", "G")
    screen = wait_for(tmux, ["tail 100", f"lines {total - 10}\u2013{total} of {total}"])
    assert screen.splitlines()[10].rstrip() == "tail 100"
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()


ENDLESS = ("import sys\n"
           "i = 0\n"
           "while True:\n"
           "    sys.stdout.write(''.join(f'line {j}\\n' for j in range(i, i + 1000)))\n"
           "    if i == 200000:\n"
           "        sys.stdout.write('the marker\\n')\n"
           "    i += 1000\n")


@needs_tmux
@pytest.mark.skipif(SANITIZED, reason="the address sanitizer reserves its own address space")
def test_the_pager_pages_an_endless_stream(tmux_factory, tmp_path):
    (tmp_path / "endless.py").write_text(ENDLESS)
    tmux = tmux_factory(60, 12)
    tmux.start(limited(f"python3 endless.py 2>/dev/null | {VORN} pager"), tmp_path)
    screen = wait_for(tmux, ["line 10", "lines 1\u201311 of"])
    assert screen.splitlines()[0].rstrip() == "line 0"
    # The search reads on until it finds the marker.
    tmux.run("send-keys", "-t", "t", "/")
    tmux.run("send-keys", "-t", "t", "-l", "marker")
    tmux.run("send-keys", "-t", "t", "Enter")
    wait_for(tmux, ["the marker", "match 1/"])
    # The end follows the stream as it comes, until a key stops it.
    tmux.run("send-keys", "-t", "t", "G")
    end = time.monotonic() + 60
    last = 0
    while time.monotonic() < end and last < 1_000_000:
        shown = [int(m) for m in re.findall(r"^line (\d+) *$", tmux.screen(), re.M)]
        last = max(shown, default=0)
        time.sleep(0.2)
    assert last >= 1_000_000, tmux.screen()
    tmux.run("send-keys", "-t", "t", "k")
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()


# ---- the pager on a pseudo-terminal: resizes and links

class Pty:
    """A child on a pseudo-terminal of its own, its output read as it comes."""

    def __init__(self, argv, cwd, columns, rows):
        import fcntl, os, pty, struct, sys, termios  # noqa: E401
        from consoles import child_env
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            env = child_env(TERM="xterm-256color", LANG="C.UTF-8")
            env.pop("COLUMNS", None)
            env.pop("LINES", None)
            os.execve(sys.executable, [sys.executable, *argv], env)
        self.output = b""
        self.resize(columns, rows)

    def resize(self, columns, rows):
        import fcntl, struct, termios  # noqa: E401
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def send(self, data):
        import os
        os.write(self.fd, data)

    def read_until(self, wanted, seconds=30):
        import os, select  # noqa: E401
        start = len(self.output)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if wanted in self.output[start:]:
                return self.output[start:]
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    break
        raise AssertionError(f"{wanted!r} never came:\n{self.output[start:]!r}")

    def settle(self, quiet=0.5, seconds=30):
        """Reads until nothing comes for QUIET seconds."""
        import os, select  # noqa: E401
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return
            self.output += os.read(self.fd, 65536)

    def close(self):
        import os, signal  # noqa: E401
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def test_the_pager_redraws_the_whole_screen_after_a_resize_at_the_top_line(tmp_path):
    # 200 lines of 40 characters; two pages down at 20 rows the top line is
    # line 39. The window narrows to 30 columns (lines now take two rows) and
    # shrinks to 19 rows: the cursor goes home, the screen is cleared, the
    # top line stays line 39 and the status names the lines shown (the file's
    # lines, not the rows they wrap to).
    (tmp_path / "big.txt").write_text("".join(f"{n:06} line {n} of the big file {'.' * (20 - len(str(n)))}\n"
                                              for n in range(1, 201)))
    pty = Pty(["-m", "pyvorn", "--no-config", "pager", "big.txt"], tmp_path, 60, 20)
    try:
        pty.read_until("lines 1\u201319 of 200".encode())
        for _ in range(2):
            pty.send(b"\x1b[6~")
            pty.settle()
        pty.resize(30, 19)
        after = pty.read_until("lines 39\u201347 of 200".encode())
        assert b"\x1b[H\x1b[2J" in after
        redraw = after[after.rindex(b"\x1b[H\x1b[2J"):]
        assert redraw.index(b"000039 line 39") < redraw.index(b"000040 line 40")
        assert "lines 39\u201347 of 200".encode() in redraw
    finally:
        pty.close()


def test_the_pager_keeps_links_and_drops_other_sequences(tmp_path):
    (tmp_path / "linked.txt").write_bytes(b"see \x1b]8;;https://example.com\x1b\\the link\x1b]8;;\x1b\\ here\n"
                                          b"a \x1b[2Jclear and a \x07bell\n")
    pty = Pty(["-m", "pyvorn", "--no-config", "pager", "linked.txt"], tmp_path, 60, 10)
    try:
        out = pty.read_until("all 2 lines".encode())
        assert b"\x1b]8;;https://example.com\x1b\\the link" in out
        assert b"]8;;" not in out.replace(b"\x1b]8;;", b"")
        # The clear is dropped as from_ansi drops it; the bell is shown inert.
        assert b"\x1b[2J" not in out.replace(b"\x1b[H\x1b[2J", b"")
        assert b"a clear and a \xe2\x90\x87bell" in out
        pty.send(b"q")
    finally:
        pty.close()


def test_the_pager_shows_a_manual_page_bold_and_underlined(tmp_path):
    # As man writes a page for its pager: a letter struck twice is bold, one
    # struck over "_" underlined. Shown inert, the page read "N␈NA␈A...".
    (tmp_path / "ls.1.txt").write_bytes(b"N\bNA\bAM\bME\bE\n       l\bls\bs [_\bf_\bi_\bl_\be]...\n")
    pty = Pty(["-m", "pyvorn", "--no-config", "pager", "ls.1.txt"], tmp_path, 60, 10)
    try:
        out = pty.read_until("all 2 lines".encode())
        assert "\u2408".encode() not in out
        assert re.search(rb"\x1b\[(?:\d+;)*1(?:;\d+)*mNAME", out), out
        assert re.search(rb"\x1b\[(?:\d+;)*4(?:;\d+)*mfile", out), out
        pty.send(b"/ls\r")
        pty.read_until("match 1/1".encode())
        pty.send(b"q")
    finally:
        pty.close()


def test_the_pager_goes_to_what_was_written_to_a_file_since(tmp_path):
    # A log still written to: G goes to its end as it is now, as less does.
    log = tmp_path / "app.log"
    log.write_text("".join(f"entry {n}\n" for n in range(1, 101)))
    pty = Pty(["-m", "pyvorn", "--no-config", "pager", "app.log"], tmp_path, 60, 10)
    try:
        pty.read_until("lines 1\u20139 of 100".encode())
        with open(log, "a") as out:
            out.write("entry 101 written later\n")
        pty.send(b"G")
        # (The screen is updated where it changed: the rows' ends are written.)
        out = pty.read_until("of 101 \u00b7".encode())
        assert b"101 written later" in out
        pty.send(b"q")
    finally:
        pty.close()


def test_the_pager_refuses_a_folder(tmp_path):
    # Read as it pages, a folder would have shown as an empty text.
    (tmp_path / "folder").mkdir()
    pty = Pty(["-m", "pyvorn", "--no-config", "pager", "folder"], tmp_path, 60, 10)
    try:
        pty.read_until(b"vorn: could not read folder: Is a directory")
    finally:
        pty.close()
