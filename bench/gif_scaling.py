"""`vorn --gif` on screen-sized animations, 1x, 10x and 100x the frames (run on
purpose, after building):

    /usr/bin/python3 bench/gif_scaling.py [WIDTH HEIGHT]

Animations of a WIDTHxHEIGHT screen (default 1920x1080, a screen recording's
size) of 10, 100 and 1,000 frames, written as optimising encoders store them
(a whole first frame, then the patch that changes), played once at 80
columns on a terminal (PYVORN_BATCH_TERMINAL=1: every frame decoded and
drawn) and drawn off one (the first frame only). Each line reads

    FRAMES frames, MODE: status S, CPU C s, wall W s, peak M MiB

`VORN` in the environment names the command to measure (default: this
checkout's `python -m pyvorn`), so that an older build can be measured too.
"""
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "python" / "art"))
from gif_bytes import screen_animation  # noqa: E402


def vorn_command():
    if os.environ.get("VORN"):
        return shlex.split(os.environ["VORN"])
    return ["env", f"PYTHONPATH={ROOT / 'python'}", "/usr/bin/python3", "-m", "pyvorn"]


def timed(command, env):
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *command],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        wall = time.perf_counter() - start
        user, system, peak = report.read().split()[-3:]
    return done.returncode, float(user) + float(system), wall, int(peak)


def main():
    width, height = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else (1920, 1080)
    vorn = vorn_command()
    print("vorn:", " ".join(vorn))
    with tempfile.TemporaryDirectory() as folder:
        for frames in (10, 100, 1000):
            path = Path(folder) / f"screen{frames}.gif"
            path.write_bytes(screen_animation(width, height, frames, delay=1))
            for mode, terminal in (("played", "1"), ("first frame", "0")):
                env = dict(os.environ, PYVORN_BATCH_TERMINAL=terminal)
                status, cpu, wall, peak = timed([*vorn, "--no-config", "--gif", str(path), "--width", "80",
                                                 "--loop", "1"], env)
                print(f"{frames} frames of {width}x{height}, {mode}: status {status}, CPU {cpu:.2f} s, "
                      f"wall {wall:.2f} s, peak {peak / 1024:.0f} MiB", flush=True)


if __name__ == "__main__":
    main()
