"""A refresh rewrites only the lines that changed: the terminal shows what a
whole redraw shows, with far fewer bytes written."""
import io
import random
import shutil
import subprocess
import time
import uuid

import pytest

from pyvorn import _native as native
from pyvorn import progress as P

WIDTH, HEIGHT = 60, 40


def terminal_console(out, **kw):
    return native.Console(file=out, width=WIDTH, height=HEIGHT, force_terminal=True, color_system="truecolor", **kw)


def frame(rows):
    return native.Text("\n".join(rows), style="bold" if len(rows) % 2 else "")


def run_live(steps, seed):
    """Live output of `steps` random edits (rows changed, added, removed,
    lines printed above), and the bytes a fresh console shows for the same
    end: the printed lines, then the last frame."""
    rng = random.Random(seed)
    out = io.StringIO()
    console = terminal_console(out)
    rows = ["first", "second", "third"]
    printed = []
    with native.Live(frame(rows), console=console, auto_refresh=False) as live:
        for i in range(steps):
            pick = rng.random()
            if pick < 0.05 and len(rows) < 8:
                rows.insert(rng.randrange(len(rows) + 1), f"new {i}")
            elif pick < 0.1 and len(rows) > 1:
                rows.pop(rng.randrange(len(rows)))
            elif pick < 0.13:
                printed.append(f"printed {i}")
                console.print(printed[-1])
            elif pick < 0.25:
                # Every row at once, some as wide as the terminal.
                rows = [f"all {at} step {i} " + "y" * rng.randrange(WIDTH) for at in range(len(rows))]
            else:
                at = rng.randrange(len(rows))
                rows[at] = "" if rng.random() < 0.1 else f"row {at} step {i} " + "x" * rng.randrange(WIDTH - 20)
            live.update(frame(rows), refresh=True)
    expected = io.StringIO()
    reference = terminal_console(expected)
    for line in printed:
        reference.print(line)
    reference.print(frame(rows))
    return out.getvalue(), expected.getvalue()


@pytest.fixture
def tmux(tmp_path):
    if shutil.which("tmux") is None:
        pytest.skip("needs tmux")
    socket = f"pyvorn-redraw-{uuid.uuid4().hex[:12]}"
    base = ["tmux", "-L", socket, "-f", "/dev/null"]

    def shown(data, name):
        """What a terminal shows (with its styles) after `data` is written."""
        path = tmp_path / name
        path.write_text(data, encoding="utf-8")
        subprocess.run(base + ["new-session", "-d", "-s", name, "-x", str(WIDTH), "-y", str(HEIGHT + 10),
                               f"cat {path}; echo; echo END-OF-OUTPUT; sleep 60"], check=True, timeout=30)
        end = time.monotonic() + 30
        screen = ""
        while time.monotonic() < end:
            screen = subprocess.run(base + ["capture-pane", "-p", "-e", "-t", name], capture_output=True,
                                    text=True, timeout=30).stdout
            if "END-OF-OUTPUT" in screen:
                break
            time.sleep(0.1)
        return screen

    yield shown
    subprocess.run(base + ["kill-server"], capture_output=True, timeout=30)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_the_terminal_shows_what_a_whole_redraw_shows(tmux, seed):
    live, expected = run_live(400, seed)
    shown = tmux(live, "live")
    assert "END-OF-OUTPUT" in shown
    assert shown == tmux(expected, "expected")


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


def progress_run(console, clock, updates):
    with P.Progress(console=console, auto_refresh=False, get_time=clock) as p:
        ids = [p.add_task(f"task {i}", total=updates) for i in range(4)]
        for _ in range(updates):
            clock.now += 0.01
            for t in ids:
                p.update(t, advance=1, refresh=True)
    return p


def test_refreshed_progress_writes_a_fraction_of_whole_redraws(tmux):
    out = io.StringIO()
    clock = Clock()
    p = progress_run(terminal_console(out), clock, 1_000)
    # A whole redraw of the four bars on each of the 4,000 updates writes
    # about 3.5 MB.
    assert len(out.getvalue().encode()) < 1_500_000
    expected = io.StringIO()
    terminal_console(expected).print(p.get_renderable())
    assert tmux(out.getvalue(), "progress") == tmux(expected.getvalue(), "expected")


@pytest.mark.parametrize("kw", [{"record": True}, {"force_terminal": False}])
def test_recorded_and_plain_output_keep_whole_frames(kw):
    def run(**options):
        out = io.StringIO()
        console = native.Console(file=out, width=WIDTH, height=HEIGHT, color_system=None, **options)
        with native.Live(frame(["a", "b"]), console=console, auto_refresh=False) as live:
            live.update(frame(["a", "c"]), refresh=True)
            live.update(frame(["a", "d"]), refresh=True)
        return out.getvalue(), console

    options = dict({"force_terminal": True}, **kw)
    text, console = run(**options)
    if kw.get("record"):
        # Each frame whole: the unchanged first line is written each time;
        # the export shows the last one, as the terminal does.
        assert text.count("a") == 4
        assert console.export_text() == "a\nd\n"
    else:
        assert text == "a\nd\n"
