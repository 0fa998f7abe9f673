"""Output of a concurrent program: prints from other threads while a live
display runs, changes its frame or stops."""
import io
import os
import subprocess
import sys
import threading

import pytest

from consoles import runtime_env
from pyvorn.console import Console
from pyvorn.live import Live

ESC = "\x1b"


def interactive():
    out = io.StringIO()
    console = Console(file=out, width=40, force_terminal=True, force_interactive=True, color_system=None)
    return console, out


class Paused:
    """Renders one line, waiting in the middle of its render until let go:
    the print it is part of has been through the display's render hook."""

    def __init__(self):
        self.rendering = threading.Event()
        self.go = threading.Event()

    def __vorn_console__(self, console, options):
        self.rendering.set()
        self.go.wait(10)
        yield "worker line"


# What the display does on another thread while a worker's print is between
# its render hook and its write, and the output that shows the print whole
# above the frame it was assembled with, then the change.
@pytest.mark.parametrize(
    "change, expected",
    [
        (
            lambda live: live.stop(),
            f"{ESC}[?25lframe\r{ESC}[2Kworker line\nframe\n{ESC}[?25h",
        ),
        (
            lambda live: live.update("one\ntwo\nthree", refresh=True),
            f"{ESC}[?25lframe\r{ESC}[2Kworker line\nframe\r{ESC}[2Kone\ntwo\nthree",
        ),
    ],
    ids=["stop", "taller frame"],
)
def test_a_print_under_way_is_written_before_the_display_changes(change, expected):
    console, out = interactive()
    live = Live("frame", console=console, auto_refresh=False)
    live.start(refresh=True)
    paused = Paused()
    printer = threading.Thread(target=console.print, args=(paused,))
    printer.start()
    assert paused.rendering.wait(10)
    changer = threading.Thread(target=change, args=(live,))
    changer.start()
    # The change waits for the print; give it the time to get ahead if it
    # could (it then wrote its frame or stopped before the worker's line).
    changer.join(0.3)
    paused.go.set()
    printer.join()
    changer.join()
    if live.is_started:
        live.stop()
    assert out.getvalue().startswith(expected)


class PausingAtExit(Console):
    """A console whose `with` block, on the thread named "worker", waits
    before it writes what the block held back."""

    paused = threading.Event()
    go = threading.Event()

    def __exit__(self, *args):
        if threading.current_thread().name == "worker":
            self.paused.set()
            self.go.wait(10)
        return super().__exit__(*args)


def test_a_line_printed_through_the_stream_proxy_is_written_before_the_display_stops():
    out = io.StringIO()
    console = PausingAtExit(file=out, width=40, force_terminal=True, force_interactive=True, color_system=None)
    live = Live("frame", console=console, auto_refresh=False)
    live.start(refresh=True)
    proxy = sys.stdout
    assert type(proxy).__name__ == "_FileProxy"
    worker = threading.Thread(target=proxy.write, args=("worker line\n",), name="worker")
    worker.start()
    assert console.paused.wait(10)
    stopper = threading.Thread(target=live.stop)
    stopper.start()
    stopper.join(0.3)
    console.go.set()
    worker.join()
    stopper.join()
    assert out.getvalue() == f"{ESC}[?25lframe\r{ESC}[2Kworker line\nframe\n{ESC}[?25h"


def test_a_print_that_finds_the_display_stopped_draws_no_frame():
    console, out = interactive()
    live = Live("frame", console=console, auto_refresh=False)
    live.start(refresh=True)
    # Holding the display's lock keeps the print from its hook until the
    # display has stopped; it then prints as if no display had run.
    live._lock.acquire()
    printer = threading.Thread(target=console.print, args=("late",))
    printer.start()
    printer.join(0.3)
    live.stop()
    live._lock.release()
    printer.join()
    assert out.getvalue() == f"{ESC}[?25lframe\n{ESC}[?25hlate\n"



# ---- displays of different threads stopped in any order


def test_the_first_display_stopping_hands_the_drawing_to_the_next():
    console, out = interactive()
    first = Live("first", console=console, auto_refresh=False)
    second = Live("second", console=console, auto_refresh=False)
    first.start(refresh=True)
    second.start()
    first.stop()
    assert console._live_stack == [second]
    second.update("second 2", refresh=True)
    console.print("above")
    second.stop()
    assert console._live_stack == []
    assert out.getvalue() == (
        f"{ESC}[?25lfirst\n{ESC}[?25h"
        # The second display takes over below the first one's last frame.
        f"{ESC}[?25lsecond\r{ESC}[2Ksecond 2\r{ESC}[2Kabove\nsecond 2\n{ESC}[?25h"
    )


def test_a_middle_display_stopping_leaves_the_others_on_the_stack():
    console, out = interactive()
    displays = [Live(name, console=console, auto_refresh=False) for name in ("a", "b", "c")]
    for live in displays:
        live.start()
    displays[1].stop()
    assert console._live_stack == [displays[0], displays[2]]
    displays[2].stop()
    displays[0].stop()
    assert console._live_stack == []
    # Each stopped display's last frame is printed once; none is shown twice.
    assert out.getvalue().count("b") == 1 and out.getvalue().count("c") == 1


# ---- a fork while other threads print

# A thread of the parent is stopped half-way (CAUGHT) when the process forks;
# the child, which has only the forking thread, prints through the same
# console and reports what its file got. The alarm only ends a child that
# hangs.
FORKED = """
import os, signal, sys, threading
from pyvorn.console import Console
from pyvorn.live import Live

def stop_if_caught():
    if threading.current_thread().name == "caught":
        caught.set()
        release.wait()

class File:
    def __init__(self):
        self.parts = []
    def write(self, text):
        stop_if_caught()
        self.parts.append(text)
    def flush(self):
        pass
    def isatty(self):
        return True

caught, release = threading.Event(), threading.Event()
file = File()
console = Console(file=file, width=30, color_system=None, force_terminal=True, force_interactive=False)
CAUGHT
thread = threading.Thread(target=target, name="caught", daemon=True)
thread.start()
caught.wait()
pid = os.fork()
if pid == 0:
    signal.alarm(30)
    file.parts.clear()
    console.print("child prints")
    os.write(1, "".join(file.parts).encode())
    os._exit(0)
release.set()
thread.join()
os.waitpid(pid, 0)
"""


@pytest.mark.parametrize(
    "caught",
    [
        # The thread is writing: it holds the console's printing turn.
        "target = lambda: console.print('parent prints')",
        # The thread is drawing a display's frame: it holds the display's lock
        # (not yet the printing turn).
        "live = Live(console=console, auto_refresh=False, get_renderable=lambda: stop_if_caught() or 'f')\n"
        "live.start()\n"
        "target = live.refresh",
    ],
    ids=["writing", "drawing a display"],
)
def test_a_forked_child_prints_through_a_console_another_thread_was_using(caught):
    code = FORKED.replace("CAUGHT", caught)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, env={**os.environ, **runtime_env()},
                          timeout=60)
    assert done.stdout.decode() == "child prints\n", done.stderr.decode()


# ---- interpreter exit while daemon threads print

# A daemon thread is inside a print (its file's write waits) when the
# program ends; it is let go at exit and the interpreter, being torn down by
# then, ends it as it asks for the interpreter lock back. Under -X dev,
# Python memory touched without the lock is a fatal error.
ENDING = """
import atexit, os, threading
from pyvorn.console import Console
from pyvorn.live import Live

inside, release = threading.Event(), threading.Event()

class File:
    def write(self, text):
        if threading.current_thread().daemon:
            inside.set()
            release.wait()
        return len(text)
    def flush(self):
        pass

console = Console(file=File(), width=30, force_terminal=True, force_interactive=True)
DISPLAY
threading.Thread(target=lambda: console.print("daemon " * 20), daemon=True).start()
inside.wait()
atexit.register(release.set)
os.write(1, b"main ends\\n")
"""


@pytest.mark.parametrize("display", ["", "Live('shown', console=console, auto_refresh=False).start()"],
                         ids=["plain", "under a display"])
def test_a_daemon_thread_inside_a_print_at_exit_does_not_crash_the_interpreter(display):
    code = ENDING.replace("DISPLAY", display)
    done = subprocess.run([sys.executable, "-X", "dev", "-c", code], capture_output=True,
                          env={**os.environ, **runtime_env()}, timeout=60)
    assert (done.returncode, done.stdout) == (0, b"main ends\n"), done.stderr.decode()[-2000:]


# ---- a program that ends with its display still drawing

LEFT_DRAWING = """
import sys
from pyvorn.console import Console
from pyvorn.live import Live
console = Console(file=sys.stdout, width=30, force_terminal=True, force_interactive=True, color_system=None)
Live("frame", console=console, auto_refresh=False).start(refresh=True)
END
"""


@pytest.mark.parametrize(
    "end, status",
    [
        ("pass", 0),
        ("raise SystemExit(3)", 3),
        ("1 / 0", 1),
        # A child of a fork that exits leaves the display to its parent.
        ("import os\nif os.fork() == 0:\n    sys.exit(0)\nos.wait()", 0),
    ],
    ids=["ends", "exits", "uncaught exception", "forked child exits"],
)
def test_a_display_left_drawing_at_exit_gives_the_cursor_back(end, status):
    code = LEFT_DRAWING.replace("END", end)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, env={**os.environ, **runtime_env()},
                          timeout=60)
    assert done.returncode == status, done.stderr.decode()
    # The traceback of an uncaught exception is printed above the frame
    # (standard error is redirected through the display while it draws).
    out = done.stdout.decode()
    assert out.startswith(f"{ESC}[?25lframe") and out.endswith(f"frame\n{ESC}[?25h")
    assert out.count(f"{ESC}[?25h") == 1
    assert ("ZeroDivisionError" in out) == (status == 1)
