"""The live coordinator from Python: the exact bytes written on an
interactive 80x24 terminal and on a capture target, the error ladder, the
writer's failures, and countdowns with an injected sleep."""
import gc
import io
import re
import signal
import threading
import time

import pytest

import pyvorn._native as native
from pyvorn.ext.live import LiveCoordinator, LiveCoordinatorError, RegionId
from pyvorn.ext.notify import Notification, Notifications
from pyvorn.segment import Segment
from pyvorn.style import Style
from pyvorn.text import Text

HIDE, SHOW = "\x1b[?25l", "\x1b[?25h"


class Recorder(io.StringIO):
    """A file that keeps each write and counts flushes."""

    def __init__(self):
        super().__init__()
        self.writes = []
        self.flushes = 0

    def write(self, text):
        self.writes.append(text)
        return super().write(text)

    def flush(self):
        self.flushes += 1

    def take(self):
        out = "".join(self.writes)
        self.writes.clear()
        return out


def coordinator():
    out = Recorder()
    return LiveCoordinator(out), out


def test_classes():
    assert RegionId.__module__ == LiveCoordinator.__module__ == "pyvorn.ext.live"
    assert issubclass(LiveCoordinatorError, native.ExtError)
    with pytest.raises(TypeError):
        RegionId()
    assert LiveCoordinator.countdown.__text_signature__ == (
        "($self, total, frame, *, tick=None, cancel=None, animate=True, policy=None, sleep=None)"
    )
    assert LiveCoordinator.__text_signature__ == "(file=None, *, target=None)"
    assert gc.is_tracked(LiveCoordinator(io.StringIO()))


# ---- the bytes on an interactive 80x24 terminal


def test_interactive_byte_stream():
    live, out = coordinator()
    a = live.add("hello")
    b = live.add(Text("second"))
    assert isinstance(a, RegionId) and a is not b
    assert out.take() == ""
    live.refresh()
    assert out.take() == HIDE + "\r\x1b[2Khello\n\r\r\x1b[2Ksecond\n\r"
    live.refresh()
    assert out.take() == ""  # nothing changed
    live.update(a, "help!")
    live.refresh()
    assert out.take() == "\r\x1b[2A\x1b[4Gp!\r\x1b[2B"
    live.print("printed")
    assert out.take() == (
        "\r\x1b[2A\x1b[2K\n\r\x1b[2K\n\r\x1b[2A" "printed\n\r" "\r\x1b[2Khelp!\n\r\r\x1b[2Ksecond\n\r"
    )
    live.remove(b)
    live.refresh()
    assert out.take() == "\r\x1b[2A\x1b[2K\n\r\x1b[2K\n\r\x1b[2A\r\x1b[2Khelp!\n\r"
    live.finish()
    assert out.take() == "\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW
    live.finish()
    assert out.take() == ""


def test_regions_are_cropped_to_the_width_and_height():
    live, out = coordinator()
    live.resize(6, 3)
    live.add("abcdefgh\nline 2\nline 3")
    live.refresh()
    assert out.take() == HIDE + "\r\x1b[2Kabcde\n\r\r\x1b[2Kline \n\r"
    live.finish()


def test_resize_to_one_by_one_forgets_and_shows_the_cursor():
    live, out = coordinator()
    live.add("x")
    live.refresh()
    out.take()
    flushes = out.flushes
    live.resize(1, 1)
    assert out.take() == SHOW
    assert out.flushes == flushes + 1
    live.refresh()
    assert out.take() == ""
    live.resize(80, 24)
    assert out.take() == HIDE + "\r\x1b[2Kx\n\r"


def test_styles_and_links_are_written():
    live, out = coordinator()
    live.add("[bold red]hot[/] [link=https://example.com]site[/link]")
    live.refresh()
    written = out.take()
    assert "\x1b[1;31mhot\x1b[0m" in written
    assert "\x1b]8;" in written and "https://example.com" in written


# ---- a capture target (not interactive)


def test_capture_target_byte_stream():
    out = Recorder()
    live = LiveCoordinator(out, target=native.RenderTarget("capture", width=20, height=5))
    a = live.add("region one")
    live.add("region two")
    live.refresh()
    assert out.take() == ""
    live.print("a printed line that wraps")
    assert out.take() == "a printed line that \nwraps\n"
    live.update(a, "region one, final")
    live.finish()
    assert out.take() == "region one, final\nregion two\n"
    with pytest.raises(LiveCoordinatorError, match="^live region error: Closed$"):
        live.refresh()


def test_target_of_the_wrong_type():
    with pytest.raises(TypeError):
        LiveCoordinator(io.StringIO(), target="capture")


# ---- the error ladder


def test_closed():
    live, out = coordinator()
    a = live.add("x")
    live.finish()
    assert live.finish() is None
    for call in (
        lambda: live.add("y"),
        lambda: live.update(a, "y"),
        lambda: live.remove(a),
        lambda: live.refresh(),
        lambda: live.resize(10, 10),
        lambda: live.print("y"),
        lambda: live.countdown(0, lambda s: "x"),
    ):
        with pytest.raises(LiveCoordinatorError) as e:
            call()
        assert str(e.value) == "live region error: Closed"


def test_invalid_region():
    live, _ = coordinator()
    other, _ = coordinator()
    a = live.add("x")
    foreign = other.add("y")
    live.remove(a)
    for call in (lambda: live.remove(a), lambda: live.update(a, "z"), lambda: live.remove(foreign)):
        with pytest.raises(LiveCoordinatorError, match="^live region error: InvalidRegion$"):
            call()
    with pytest.raises(TypeError):
        live.remove("region")
    with pytest.raises(TypeError):
        live.update(5, "x")


class Segments:
    """A renderable that yields the given segments unchanged."""

    def __init__(self, *segments):
        self.segments = segments

    def __vorn_console__(self, console, options):
        yield from self.segments


def linked(text, url):
    return Segment(text, Style(link=url))


@pytest.mark.parametrize(
    "segment, accepted",
    [
        (Segment("bell\a here"), False),
        (Segment("escape \x1b[31m"), False),
        (Segment("nul \x00"), False),
        (Segment("del \x7f"), False),
        (Segment("c1 \x9b"), False),
        (Segment("tab\there"), True),
        (Segment("two\nlines"), True),
        (Segment("wide 中 and é"), True),
        (linked("tab in link", "https://a.example/\tx"), False),
        (linked("newline in link", "https://a.example/\nx"), False),
        (linked("c1 in link", "https://a.example/\x85"), False),
        (linked("fine link", "https://a.example/x"), True),
    ],
)
def test_unsupported_control(segment, accepted):
    live, out = coordinator()
    content = Segments(segment)
    if accepted:
        live.update(live.add(content), content)
        live.print(content)
        return
    for call in (lambda: live.add(content), lambda: live.print(content)):
        with pytest.raises(LiveCoordinatorError, match="^live region error: UnsupportedControl$"):
            call()
    a = live.add("ok")
    with pytest.raises(LiveCoordinatorError, match="^live region error: UnsupportedControl$"):
        live.update(a, content)
    assert out.take() == ""


def test_text_control_characters_are_refused_or_dropped():
    live, out = coordinator()
    with pytest.raises(LiveCoordinatorError, match="UnsupportedControl"):
        live.print(Text("escape \x1b[31m red"))
    live.print(Text("bell\a dropped"))
    assert out.take() == "bell dropped\n\r"


def test_control_segment_is_unsupported():
    class Controls:
        def __vorn_console__(self, console, options):
            yield Segment("\x1b[2J", None, [(1,)])

    live, _ = coordinator()
    with pytest.raises(LiveCoordinatorError, match="UnsupportedControl"):
        live.add(Controls())


class Failing:
    def __init__(self, exc):
        self.exc = exc

    def write(self, text):
        raise self.exc


@pytest.mark.parametrize(
    "exc, message",
    [
        (ValueError("closed"), "live output: ValueError: closed"),
        (OSError(5, "Input/output error"), "live output: OSError: [Errno 5] Input/output error"),
        (KeyError("k"), "live output: KeyError: 'k'"),
    ],
)
def test_failing_writer_finishes_the_coordinator(exc, message):
    live = LiveCoordinator(Failing(exc))
    with pytest.raises(LiveCoordinatorError) as e:
        live.print("x")
    assert str(e.value) == message
    with pytest.raises(LiveCoordinatorError, match="^live region error: Closed$"):
        live.refresh()


def test_failing_writer_in_refresh_and_finish():
    live = LiveCoordinator(Failing(ValueError("gone")))
    live.add("x")
    with pytest.raises(LiveCoordinatorError, match="^live output: ValueError: gone$"):
        live.refresh()
    live = LiveCoordinator(Failing(ValueError("gone")))
    live.resize(1, 1)  # nothing hidden, nothing written
    live = LiveCoordinator(Failing(ValueError("gone")))
    live.add("x")
    live.finish()  # nothing painted, the cursor never hidden: nothing to write


def test_failing_writer_in_finish_still_finishes():
    class BreaksLater(Recorder):
        broken = False

        def write(self, text):
            if self.broken:
                raise ValueError("gone")
            return super().write(text)

    out = BreaksLater()
    live = LiveCoordinator(out)
    live.add("x")
    live.refresh()
    out.broken = True
    with pytest.raises(LiveCoordinatorError, match="^live output: ValueError: gone$"):
        live.finish()
    assert live.finish() is None
    with pytest.raises(LiveCoordinatorError, match="^live region error: Closed$"):
        live.add("y")


def test_unprintable_exception_text():
    class Odd(Exception):
        def __str__(self):
            raise RuntimeError("no text")

    live = LiveCoordinator(Failing(Odd()))
    with pytest.raises(LiveCoordinatorError, match=r"^live output: Odd: <exception str\(\) failed>$"):
        live.print("x")


def test_file_without_flush_and_default_stdout(capsys):
    class NoFlush:
        def __init__(self):
            self.parts = []

        def write(self, text):
            self.parts.append(text)

    f = NoFlush()
    live = LiveCoordinator(f)
    live.add("x")
    live.refresh()
    live.finish()
    assert "".join(f.parts) == HIDE + "\r\x1b[2Kx\n\r" + "\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW
    live = LiveCoordinator()
    live.print("to stdout")
    live.finish()
    assert capsys.readouterr().out == "to stdout\n\r"


def test_render_errors_come_before_any_write():
    live, out = coordinator()
    with pytest.raises(native.NotRenderableError):
        live.add(object())
    with pytest.raises(native.NotRenderableError):
        live.print(object())
    live.finish()
    with pytest.raises(native.NotRenderableError):
        live.add(object())  # the render comes before the closed check

    class Raises:
        def __vorn_console__(self, console, options):
            raise ZeroDivisionError

    live, out = coordinator()
    with pytest.raises(ZeroDivisionError):
        live.add(Raises())
    assert out.take() == ""


def test_reentrant_use_is_refused():
    live, _ = coordinator()

    class Reenters:
        def write(self, text):
            live.add("again")

    live = LiveCoordinator(Reenters())
    with pytest.raises(LiveCoordinatorError, match="Already borrowed"):
        live.print("x")


def test_context_manager_finishes_also_on_error():
    out = Recorder()
    with pytest.raises(KeyError):
        with LiveCoordinator(out) as live:
            live.add("x")
            live.refresh()
            raise KeyError("boom")
    assert out.take().endswith(SHOW)
    with pytest.raises(LiveCoordinatorError, match="Closed"):
        live.refresh()
    with LiveCoordinator(out) as live:
        pass
    assert live.__exit__(None, None, None) is False


def test_dropping_an_open_coordinator_finishes_it():
    out = Recorder()
    live = LiveCoordinator(out)
    live.add("x")
    live.refresh()
    out.take()
    del live
    gc.collect()
    assert out.take() == "\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW

    # a coordinator in a reference cycle with its file is finished by the
    # collector before the file is let go
    sink = []

    class Cycle:
        def write(self, text):
            sink.append(text)

    f = Cycle()
    live = LiveCoordinator(f)
    f.live = live
    live.add("x")
    live.refresh()
    sink.clear()
    del live, f
    gc.collect()
    assert "".join(sink) == "\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW


def test_present_needs_notifications():
    live, _ = coordinator()
    with pytest.raises(TypeError):
        live.present("not notifications", 0)


# ---- countdowns


def test_countdown_of_zero_seconds():
    live, out = coordinator()
    seen = []
    assert live.countdown(0, lambda s: seen.append(s) or f"left {s}") == "elapsed"
    assert seen == [0.0, 0.0]
    assert out.take() == HIDE + "\r\x1b[2Kleft 0.0\n\r" + "\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW


def test_countdown_live_with_injected_sleep():
    live, out = coordinator()
    frames, sleeps = [], []
    result = live.countdown(1, lambda s: frames.append(s) or f"{s:.2f}s", sleep=sleeps.append)
    assert result == "elapsed"
    assert frames == [1.0, 1.0, 0.75, 0.5, 0.25, 0.0]
    assert sleeps == [0.25] * 4
    written = out.take()
    assert written.startswith(HIDE + "\r\x1b[2K1.00s\n\r")
    assert written.endswith("\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW)


def test_countdown_static_prints_once():
    live, out = coordinator()
    frames, sleeps = [], []
    result = live.countdown(1, lambda s: frames.append(s) or f"{s:.2f}s", sleep=sleeps.append, animate=False)
    assert result == "elapsed"
    assert frames == [1.0]
    assert sleeps == [0.25] * 4
    assert out.take() == "1.00s\n\r"


def test_countdown_on_a_capture_target_is_static():
    out = Recorder()
    live = LiveCoordinator(out, target=native.RenderTarget("capture", width=20, height=5))
    frames, sleeps = [], []
    assert live.countdown(0.5, lambda s: frames.append(s) or f"{s:.2f}s", sleep=sleeps.append) == "elapsed"
    assert (frames, sleeps) == ([0.5], [0.25, 0.25])
    assert out.take() == "0.50s\n"


def test_countdown_tick_and_durations():
    live, _ = coordinator()
    sleeps = []
    live.countdown(0.5, lambda s: "x", tick=0.2, sleep=sleeps.append)
    assert sleeps == pytest.approx([0.2, 0.2, 0.1])
    sleeps.clear()
    live.countdown(0.003, lambda s: "x", tick=0, sleep=sleeps.append)
    assert sleeps == pytest.approx([0.001] * 3)

    class Delta:
        def total_seconds(self):
            return 0.5

    sleeps.clear()
    live.countdown(Delta(), lambda s: "x", sleep=sleeps.append)
    assert sleeps == [0.25, 0.25]
    for bad in (-1, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="a duration must be a finite number of seconds, at least 0"):
            live.countdown(bad, lambda s: "x")
    with pytest.raises(ValueError):
        live.countdown(1, lambda s: "x", tick=-0.5)
    with pytest.raises(TypeError):
        live.countdown(1, lambda s: "x", animate=1)


def test_countdown_frame_error_stops_at_once_and_removes_the_region():
    live, out = coordinator()
    frames, sleeps = [], []

    def frame(s):
        frames.append(s)
        if len(frames) == 3:
            raise KeyError("frame")
        return f"{s:.2f}"

    with pytest.raises(KeyError):
        live.countdown(10, frame, sleep=sleeps.append)
    assert frames == [10.0, 10.0, 9.75]
    assert sleeps == [0.25]
    assert out.take().endswith("\r\x1b[1A\x1b[2K\n\r\x1b[1A" + SHOW)
    live.add("still open")


def test_countdown_first_frame_error_adds_nothing():
    live, out = coordinator()
    with pytest.raises(ZeroDivisionError):
        live.countdown(5, lambda s: 1 / 0)
    assert out.take() == ""
    with pytest.raises(native.NotRenderableError):
        live.countdown(5, lambda s: object())


def test_countdown_sleep_error_stops_at_once():
    for animate in (True, False):
        live, out = coordinator()
        frames, sleeps = [], []

        def sleep(seconds):
            sleeps.append(seconds)
            if len(sleeps) == 2:
                raise KeyboardInterrupt

        with pytest.raises(KeyboardInterrupt):
            live.countdown(100, lambda s: frames.append(s) or "x", sleep=sleep, animate=animate)
        assert sleeps == [0.25, 0.25]
        assert len(frames) == (3 if animate else 1)
        if animate:
            assert out.take().endswith(SHOW)


def test_countdown_update_failure_ends_at_once():
    live, out = coordinator()
    frames, sleeps = [], []

    def frame(s):
        frames.append(s)
        return Segments(Segment("bell \a")) if len(frames) == 3 else "fine"

    with pytest.raises(LiveCoordinatorError, match="^live region error: UnsupportedControl$"):
        live.countdown(100, frame, sleep=sleeps.append)
    assert len(frames) == 3 and sleeps == [0.25]


def test_countdown_refresh_failure_ends_at_once():
    class FailsLater(Recorder):
        def write(self, text):
            if len(self.writes) >= 3:
                raise ValueError("gone")
            return super().write(text)

    out = FailsLater()
    live = LiveCoordinator(out)
    sleeps = []
    with pytest.raises(LiveCoordinatorError, match="^live output: ValueError: gone$"):
        live.countdown(100, lambda s: f"{s:.2f}", sleep=sleeps.append)
    assert len(sleeps) < 5
    with pytest.raises(LiveCoordinatorError, match="Closed"):
        live.refresh()


def test_countdown_reentrant_use_is_refused():
    live, _ = coordinator()

    def frame(s):
        live.refresh()
        return "x"

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        live.countdown(1, frame, sleep=lambda s: None)


def test_countdown_native_sleep_stops_on_a_signal():
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    live, out = coordinator()
    previous = signal.signal(signal.SIGALRM, lambda *a: (_ for _ in ()).throw(TimeoutError("alarm")))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        import time

        start = time.monotonic()
        with pytest.raises(TimeoutError):
            live.countdown(30, lambda s: f"{s:.1f}")
        assert time.monotonic() - start < 3
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert out.take().endswith(SHOW)


def test_countdown_native_sleep_releases_the_interpreter():
    live, _ = coordinator()
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.01)

    t = threading.Thread(target=spin)
    t.start()
    try:
        assert live.countdown(0.3, lambda s: "x", tick=0.1) == "elapsed"
    finally:
        stop.set()
        t.join()
    assert len(ticks) > 5


def test_countdown_cancelled_token():
    for animate in (True, False):
        live, _ = coordinator()
        token = native.CancelToken()
        token.cancel()
        frames = []
        assert live.countdown(10, lambda s: frames.append(s) or "x", cancel=token, animate=animate) == "cancelled"
        assert frames == [10.0]


@pytest.mark.parametrize("flag", ["no_animation", "reduced_motion"])
def test_countdown_reduced_motion_policy_is_static(flag):
    live, out = coordinator()
    frames = []
    policy = native.AccessibilityPolicy(**{flag: True})
    assert live.countdown(0.5, lambda s: frames.append(s) or "x", policy=policy, sleep=lambda s: None) == "elapsed"
    assert frames == [0.5]
    assert out.take() == "x\n\r"
    with pytest.raises(TypeError):
        live.countdown(0, lambda s: "x", policy="reduced")


def test_countdown_readers_refuse_other_objects():
    live, _ = coordinator()
    with pytest.raises(TypeError):
        live.countdown(0, lambda s: "x", cancel=object())
    with pytest.raises(TypeError):
        live.countdown(0, lambda s: "x", policy=object())


# ---- threads

class SlowFile:
    """A file whose write sleeps, letting other threads run in the middle."""

    def __init__(self):
        self.lock = threading.Lock()
        self.text = []

    def write(self, text):
        time.sleep(0.002)
        with self.lock:
            self.text.append(text)

    def flush(self):
        pass


def test_threads_printing_while_the_main_thread_updates_wait_their_turn():
    out = SlowFile()
    live = LiveCoordinator(out)  # interactive: refresh writes too
    region = live.add("status 0")
    errors = []

    def printer(k):
        try:
            for i in range(15):
                live.print(f"thread {k} line {i}")
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            errors.append(e)

    threads = [threading.Thread(target=printer, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    step = 0
    while any(t.is_alive() for t in threads):
        step += 1
        live.update(region, f"status {step}")
        live.refresh()
    for t in threads:
        t.join()
    live.finish()
    assert errors == []
    printed = re.findall(r"thread (\d) line (\d+)", "".join(out.text))
    for k in range(4):
        assert [int(i) for t, i in printed if t == str(k)] == list(range(15))


def test_threads_pushing_notifications_while_another_presents():
    out = SlowFile()
    live = LiveCoordinator(out, target=native.RenderTarget("capture", width=60, height=24))
    stack = Notifications(transient=False)
    errors = []

    def pusher(k):
        try:
            for i in range(10):
                stack.push(Notification(f"note {k}.{i}"), 0)
        except Exception as e:  # noqa: BLE001
            errors.append(e)

    threads = [threading.Thread(target=pusher, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        live.present(stack, 0)
    for t in threads:
        t.join()
    live.present(stack, 0)
    live.finish()
    assert errors == []
    text = "".join(out.text)
    assert all(f"note {k}.{i}" in text for k in range(3) for i in range(10))
