"""The progress display as drawn: golden frames from a fake clock, and redrawing in place under tmux."""
import io
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import time
import uuid

import pytest

from pyvorn import _native as native
from pyvorn import progress as P
from consoles import runtime_env

ROOT = pathlib.Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "fixtures" / "progress"


def golden(name, text):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_bytes(text.encode("utf-8"))
    assert text == path.read_bytes().decode("utf-8")


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


def four_tasks(console, clock):
    columns = (
        P.SpinnerColumn(),
        "[progress.description]{task.description}",
        P.BarColumn(bar_width=20),
        P.TaskProgressColumn(),
        P.MofNCompleteColumn(),
        P.DownloadColumn(),
        P.TransferSpeedColumn(),
        P.TimeElapsedColumn(),
        P.TimeRemainingColumn(),
    )
    p = P.Progress(*columns, console=console, get_time=clock, auto_refresh=False)
    ids = [
        p.add_task("download", total=2_000_000),
        p.add_task("scan", total=None),
        p.add_task("build", total=40),
        p.add_task("queued", total=10, start=False),
    ]
    return p, ids


def step(p, ids, clock):
    download, scan, build, _ = ids
    clock.now += 2.5
    p.advance(download, 450_000)
    p.advance(scan, 7)
    p.advance(build, 20)


def test_four_tasks_golden_frames():
    frames = []
    for color_system in ("truecolor", None):
        clock = Clock()
        out = io.StringIO()
        c = native.Console(file=out, width=100, color_system=color_system, force_terminal=True)
        p, ids = four_tasks(c, clock)
        for _ in range(3):
            c.print(p)
            step(p, ids, clock)
        c.print(p)
        frames.append(out.getvalue())
    golden("four_tasks.ansi", frames[0])
    golden("four_tasks.txt", frames[1])


def test_live_redraws_the_region_in_place():
    clock = Clock()
    out = io.StringIO()
    c = native.Console(file=out, width=100, height=20, color_system=None, force_terminal=True)
    p, ids = four_tasks(c, clock)
    with p:
        for _ in range(2):
            step(p, ids, clock)
            p.refresh()
        p.print("a line printed above the display")
        step(p, ids, clock)
        p.refresh()
    golden("four_tasks_live.txt", out.getvalue())


# ---- a real terminal


DRIVER = textwrap.dedent("""
    import sys, time
    from pyvorn import _native as native
    from pyvorn import progress as P

    console = native.Console(force_terminal=True, color_system=None)
    with P.Progress(console=console, refresh_per_second=20) as p:
        ids = [p.add_task(name, total=40) for name in ("alpha", "bravo", "charlie", "delta")]
        for i in range(40):
            for n, t in enumerate(ids):
                p.advance(t, 1 if n % 2 == 0 or i % 2 == 0 else 0)
            time.sleep(0.01)
        for t in ids:
            p.update(t, completed=40)
    print("DRIVER-DONE")
    sys.stdout.flush()
    time.sleep(30)
""")


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_redraws_in_place_under_tmux(tmp_path):
    script = tmp_path / "driver.py"
    script.write_text(DRIVER)
    socket = f"pyvorn-progress-{uuid.uuid4().hex[:8]}"
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": str(tmp_path),
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        **runtime_env(),
    }
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", "-s", "t",
                           f"{sys.executable} {script}"], env=env, check=True, timeout=30)
    try:
        screen = ""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], env=env, capture_output=True,
                                    text=True, timeout=30).stdout
            if "DRIVER-DONE" in screen:
                break
            time.sleep(0.2)
        assert "DRIVER-DONE" in screen, screen
        lines = [line for line in screen.splitlines() if line.strip()]
        # Every task has exactly one row: the display was redrawn in place, never appended.
        for name in ("alpha", "bravo", "charlie", "delta"):
            rows = [line for line in lines if line.startswith(name)]
            assert len(rows) == 1, screen
            assert "100%" in rows[0]
        assert lines[-1] == "DRIVER-DONE"
        assert len(lines) == 5, screen
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, timeout=30)
