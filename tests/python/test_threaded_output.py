"""Output of a concurrent program: prints from other threads while a live
display runs, changes its frame or stops."""
import io
import threading

import pytest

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
