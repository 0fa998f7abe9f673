"""Animations from Python: AnimatedArt, GifFrame, Stage and playback on a
console, in memory and in a real terminal (tmux)."""
import io
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import time
import uuid

import pytest
from consoles import runtime_env

from pyvorn._native import Console
from pyvorn.art import AnimatedArt, ArtError, AsciiArt, GifFrame, ImageDecodeError, Stage, show_cursor_sequence

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures" / "python" / "art"
sys.path.insert(0, str(FIXTURES))
from gif_bytes import blinking, gif  # noqa: E402

THREE = blinking(8, 4, 3, 10)  # three frames of 100 ms


def notes(exc):
    return getattr(exc, "__notes__", [])


def test_animated_art_members(tmp_path):
    path = tmp_path / "a.gif"
    path.write_bytes(THREE)
    for source in (THREE, bytearray(THREE), memoryview(THREE), str(path), path):
        a = AnimatedArt(source, width=8)
        assert (len(a), a.frame_count, repr(a)) == (3, 3, "<AnimatedArt frames=3>")
    assert a.duration == pytest.approx(0.3)
    assert [d for _, d in a.frames()] == [pytest.approx(0.1)] * 3
    frames = a.frames()
    assert all(isinstance(f, GifFrame) for f, _ in frames)
    assert [f.index for f, _ in frames] == [0, 1, 2] and repr(frames[2][0]) == "<GifFrame 2>"
    assert isinstance(a.frame(0), AsciiArt) and a.frame(3) is None
    assert a.render_frame(1).index == 1 and a.render_frame(3) is None
    assert a.frame_delay(0) == pytest.approx(0.1) and a.frame_delay(3) is None
    with pytest.raises(OverflowError):
        a.frame(-1)
    with pytest.raises(TypeError):
        a.frame_delay("0")
    assert AnimatedArt.MAX_DECODED_BYTES == 536870912
    assert (a.color, a.blocks, a.color_mode, a.dither, a.color_distance) == (False, False, "truecolor", None, "rgb")
    for cls in (AnimatedArt, GifFrame, Stage):
        assert cls.__module__ == "pyvorn.art"
    with pytest.raises(TypeError):
        GifFrame()


@pytest.mark.parametrize("repeat, value", [(None, 1), (1, 1), ("once", 1), (5, 5), (0, 0), ("forever", "forever")])
def test_repeat_values(repeat, value):
    assert AnimatedArt(THREE, repeat=repeat).repeat == value


@pytest.mark.parametrize("kwargs, error, message", [
    ({"repeat": "Forever"}, ValueError, "invalid repeat 'Forever'; expected a number of passes, 'once' or 'forever'"),
    ({"repeat": -1}, OverflowError, None),
    ({"repeat": 1.5}, TypeError, None),
    ({"color_mode": "x"}, ValueError, "invalid color mode 'x'; expected truecolor, ansi256, ansi16 or grayscale"),
    ({"dither": "x"}, ValueError, "invalid dither 'x'; expected none, floyd-steinberg, bayer4x4 or atkinson"),
    ({"width": -1}, OverflowError, None),
    ({"blocks": 1}, TypeError, None),
])
def test_animated_art_argument_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        AnimatedArt(THREE, **kwargs)
    if message:
        assert str(info.value) == message
    if error is not ValueError:
        assert any(n.startswith("while processing '") for n in notes(info.value))


def test_animated_art_sources():
    with pytest.raises(TypeError, match="^expected a GIF: a path or the file's bytes$"):
        AnimatedArt(42)
    with pytest.raises(ImageDecodeError, match="^could not decode the image: "):
        AnimatedArt(b"not a gif at all")
    with pytest.raises(FileNotFoundError):
        AnimatedArt("/nonexistent/x.gif")


# Two GIFs cut short after claiming a screen of hundreds of megabytes: 33
# bytes with a 7400 x 7400 frame and two bytes of its data, 24 bytes with an
# 8192 x 8192 frame and none. Each is refused in a child whose address space
# leaves 64 MiB over what it holds when it starts decoding.
def truncated_gifs():
    def screen(width, height, packed=0):
        return b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") + bytes([packed, 0, 0])

    def frame(width, height):
        return b"\x2c\0\0\0\0" + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0"

    return [screen(7400, 7400, 0x80) + b"\0\0\0\xff\xff\xff" + frame(7400, 7400) + b"\x02\x02\x44\x01",
            screen(8192, 8192) + frame(8192, 8192) + b"\x08"]


DECODE_UNDER_A_CEILING = """
import resource, sys
from pyvorn.art import AnimatedArt, ArtImage, ImageDecodeError
data = sys.stdin.buffer.read()
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), size + (64 << 20)))
for load in (AnimatedArt, ArtImage):
    try:
        load(data)
    except ImageDecodeError as e:
        print(type(e).__name__, e)
"""


@pytest.mark.parametrize("data", truncated_gifs(), ids=["33 bytes", "24 bytes"])
def test_a_truncated_gif_is_refused_before_its_screen_is_allocated(data):
    assert len(data) in (33, 24)
    done = subprocess.run([sys.executable, "-c", DECODE_UNDER_A_CEILING], input=data, capture_output=True,
                          env={**os.environ, **runtime_env()}, timeout=60)
    message = "ImageDecodeError could not decode the image: GIF: the file ends before the image data it announces"
    assert done.stdout.decode().splitlines() == [message, message], done.stderr.decode()


def test_options_and_max_fps():
    a = AnimatedArt(THREE, color=True, blocks=True, color_mode="ANSI256", dither="floyd_steinberg",
                    color_distance="oklab", max_fps=2.0)
    assert (a.color, a.blocks, a.color_mode, a.dither, a.color_distance) == (True, True, "ansi256",
                                                                            "floyd-steinberg", "oklab")
    assert a.frame_delay(0) == pytest.approx(0.5) and a.duration == pytest.approx(1.5)
    for fps in (0.0, -1.0, float("nan"), 1e-30):
        assert AnimatedArt(THREE, max_fps=fps).duration == pytest.approx(0.3)


def test_play_off_a_terminal_writes_the_first_frame_once():
    f = io.StringIO()
    a = AnimatedArt(THREE, width=8)
    assert a.play(Console(file=f, width=20, color_system=None)) is None
    first = io.StringIO()
    Console(file=first, width=20, color_system=None).print(a)
    # The frame as printed: its lines, then one line feed.
    assert f.getvalue() == first.getvalue() == "MMMMMMMM\nMMMMMMMM\n"


class Recorder:
    """A terminal's file: every write kept; optionally failing from some write on."""

    def __init__(self, fail_at=None, error=OSError("disk full")):
        self.writes, self.flushes, self.fail_at, self.error = [], 0, fail_at, error

    def write(self, text):
        if self.fail_at is not None and len(self.writes) >= self.fail_at:
            raise self.error
        self.writes.append(text)
        return len(text)

    def flush(self):
        self.flushes += 1


def terminal(file, width=20):
    return Console(file=file, width=width, height=20, force_terminal=True, color_system=None)


def test_play_in_place_on_a_terminal():
    rec = Recorder()
    started = time.monotonic()
    AnimatedArt(THREE, width=8, ramp="ab").play(terminal(rec))
    took = time.monotonic() - started
    text = "".join(rec.writes)
    assert 0.25 <= took < 10  # the frames' 300 ms, and no hang
    assert text.startswith("\x1b[?25l") and text.endswith(show_cursor_sequence())
    # The first drawing goes where the cursor is, erasing nothing above it.
    assert rec.writes[0][len("\x1b[?25l")] in "ab"
    # Each frame after the first goes back over the previous drawing.
    assert text.count("\x1b[2K") >= 2 and "\x1b[1A" in text
    assert rec.flushes >= 1


def test_a_failing_write_stops_playback_and_shows_the_cursor():
    rec = Recorder(fail_at=1)
    with pytest.raises(OSError, match="disk full"):
        AnimatedArt(THREE, width=8, repeat="forever").play(terminal(rec))
    # The failed write was the first redraw; only the show-cursor attempt follows it.
    assert len(rec.writes) == 1


def test_a_failing_write_off_a_terminal():
    rec = Recorder(fail_at=0, error=ValueError("closed file"))
    with pytest.raises(ValueError, match="closed file"):
        AnimatedArt(THREE).play(Console(file=rec, width=20, color_system=None))
    assert rec.writes == []


def test_keyboard_interrupt_during_play_restores_the_cursor():
    rec = Recorder()
    timer = threading.Timer(0.15, lambda: __import__("_thread").interrupt_main())
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            AnimatedArt(THREE, width=8, repeat="forever").play(terminal(rec))
    finally:
        timer.cancel()
    assert rec.writes[-1] == show_cursor_sequence()


def test_other_threads_run_during_playback():
    ticks = []
    stop = threading.Event()

    def work():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    t = threading.Thread(target=work)
    t.start()
    try:
        AnimatedArt(THREE, width=8).play(terminal(Recorder()))
    finally:
        stop.set()
        t.join()
    assert len(ticks) >= 10


def test_ramp_controls_are_made_visible():
    text = AnimatedArt(THREE, width=8, ramp="\x1b\x07").frame(0).to_text(8)
    assert "\x1b" not in text and "\x07" not in text and set(text) <= {"\u241b", "\u2407", "\n"}


def test_utf8_is_sent_whole():
    rec = Recorder()
    AnimatedArt(THREE, width=8, ramp="éè✓").play(terminal(rec))
    assert "✓" in "".join(rec.writes) or "é" in "".join(rec.writes)
    for w in rec.writes:
        w.encode("utf-8")


# ---- Stage

def test_stage_members():
    a, b = AnimatedArt(THREE, width=4), AnimatedArt(THREE, width=6)
    s = Stage()
    assert (len(s), repr(s), s.gap, s.until) == (0, "<Stage animations=0>", 2, None)
    assert s.add(a).add(b) is s and len(s) == 2
    s.gap, s.until = 0, 1.5
    assert (s.gap, s.until) == (0, 1.5)
    s.until = None
    assert s.until is None
    assert len(Stage(a, b, a, gap=3, until=-0.0)) == 3
    with pytest.raises(TypeError) as info:
        Stage(a, "b")
    assert "while processing 'arts'" in notes(info.value)
    with pytest.raises(TypeError) as info:
        s.add(3)
    assert "while processing 'art'" in notes(info.value)
    with pytest.raises(OverflowError):
        s.gap = -1


@pytest.mark.parametrize("until", [-1, float("nan"), float("inf"), 2.0**64, 1e10])
def test_stage_until_errors(until):
    with pytest.raises(ValueError, match="^until must be a finite, non-negative number of seconds$"):
        Stage(until=until)
    s = Stage()
    with pytest.raises(ValueError, match="^until must be a finite, non-negative number of seconds$"):
        s.until = until


def test_stage_off_a_terminal_composes_first_frames():
    tall = gif([[1] * 16, [2] * 16], 4, 4, [10, 10])
    short = gif([[3] * 8], 8, 1, [10])
    f = io.StringIO()
    Stage(AnimatedArt(tall, width=4, ramp="ab"), AnimatedArt(short, width=8, ramp="xy"), gap=1).play(
        Console(file=f, width=40, color_system=None))
    lines = f.getvalue().split("\n")
    assert lines[-1] == ""
    rows = lines[:-1]
    assert len(rows) == 2
    assert all(len(r) == 4 + 1 + 8 for r in rows[:1])
    # The shorter art's missing line is spaces of its width: the right-hand column is kept.
    assert rows[1].rstrip() == rows[1][:4].rstrip() or rows[1][5:].strip() == ""
    f0 = io.StringIO()
    Stage(AnimatedArt(tall, width=4), AnimatedArt(short, width=8), gap=0).play(
        Console(file=f0, width=40, color_system=None))
    assert len(f0.getvalue().split("\n")[0]) == 12
    # A gap wider than the console leaves the left art alone on its lines, however wide.
    wide = []
    for gap in (40, 2**63, 2**64 - 1):
        fw = io.StringIO()
        Stage(AnimatedArt(tall, width=4), AnimatedArt(short, width=8), gap=gap).play(
            Console(file=fw, width=40, color_system=None))
        wide.append(fw.getvalue())
    assert wide[0].split("\n")[0] == f0.getvalue()[:4] + " " * 36
    assert wide[1] == wide[2] == wide[0]


def test_stage_timing_on_a_terminal():
    once = AnimatedArt(THREE, width=4)
    started = time.monotonic()
    full = Recorder()
    Stage(once).play(terminal(full))
    assert 0.25 <= time.monotonic() - started < 10  # the frames' 300 ms, and no hang
    assert len(full.writes) == 4  # three frames, then the cursor shown again
    rec = Recorder()
    Stage(once, until=0).play(terminal(rec))
    # The first frame only, drawn again as the play ends: no wait for the others.
    assert len(rec.writes) == 2 and rec.writes[1].startswith("\r\x1b[2K" + rec.writes[0][len("\x1b[?25l"):])
    assert rec.writes[0].startswith("\x1b[?25l") and rec.writes[-1].endswith(show_cursor_sequence())
    started = time.monotonic()
    Stage(once, AnimatedArt(THREE, width=4), until=0.6).play(terminal(Recorder()))
    assert 0.55 <= time.monotonic() - started < 10  # held until 0.6 s, and no hang


def test_stage_failing_write_and_interrupt():
    with pytest.raises(OSError, match="disk full"):
        Stage(AnimatedArt(THREE, width=4, repeat="forever")).play(terminal(Recorder(fail_at=1)))
    rec = Recorder()
    timer = threading.Timer(0.15, lambda: __import__("_thread").interrupt_main())
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            Stage(AnimatedArt(THREE, width=4, repeat="forever")).play(terminal(rec))
    finally:
        timer.cancel()
    assert rec.writes[-1] == show_cursor_sequence()


def test_stage_is_borrowed_while_playing():
    s = Stage(AnimatedArt(THREE, width=4))
    errors = []

    def add_later():
        time.sleep(0.1)
        try:
            s.add(AnimatedArt(THREE))
        except RuntimeError as e:
            errors.append(str(e))

    t = threading.Thread(target=add_later)
    t.start()
    s.play(terminal(Recorder()))
    t.join()
    assert errors == ["Already borrowed"]


def test_empty_stage_writes_nothing():
    rec = Recorder()
    Stage().play(terminal(rec))
    assert rec.writes == []


def test_playback_without_a_console_attribute():
    with pytest.raises(AttributeError):
        AnimatedArt(THREE).play(object())
    with pytest.raises(AttributeError):
        Stage(AnimatedArt(THREE)).play(object())


# ---- a real terminal

pytest_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")


class Tmux:
    def __init__(self):
        self.socket = f"pyvorn-test-{uuid.uuid4().hex[:12]}"

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True, text=True,
                              timeout=30, check=check)

    def capture(self):
        return self.run("capture-pane", "-p", "-t", "art").stdout

    def lines(self):
        lines = [line.rstrip() for line in self.capture().rstrip("\n").split("\n")]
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


def wait_for(predicate, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


@pytest_tmux
def test_animation_plays_in_place_and_ctrl_c_shows_the_cursor(tmux):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", **runtime_env(), "LANG": "C.UTF-8"}
    command = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, str(FIXTURES / "play_forever.py")]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    tmux.run("new-session", "-d", "-s", "art", "-x", "40", "-y", "20", f"sh -c 'trap : INT; {shell}; echo EXIT=$?; sleep 120'")
    # The shell's trap keeps it (and the pane) alive after Ctrl+C; the child
    # gets the default handler back and Python installs its own.
    # "before", then the two rows of the animation, drawn over and over in place.
    assert wait_for(lambda: len(tmux.lines()) == 3 and tmux.lines()[0] == "before"), tmux.lines()
    seen = set()
    end = time.monotonic() + 5
    while time.monotonic() < end and len(seen) < 3:
        lines = tmux.lines()
        assert lines[0] == "before" and len(lines) <= 3, lines
        seen.add(tuple(lines[1:]))
        time.sleep(0.03)
    assert len(seen) >= 3
    cursor = tmux.run("display-message", "-p", "-t", "art", "#{cursor_flag}").stdout.strip()
    assert cursor == "0"
    tmux.run("send-keys", "-t", "art", "C-c")
    assert wait_for(lambda: "EXIT=0" in tmux.capture())
    lines = tmux.lines()
    # The tty echoes ^C where the cursor was: at the end of the last frame.
    assert lines[0] == "before" and lines[2].endswith("^CSTOPPED") and lines[3] == "EXIT=0"
    assert tmux.run("display-message", "-p", "-t", "art", "#{cursor_flag}").stdout.strip() == "1"
