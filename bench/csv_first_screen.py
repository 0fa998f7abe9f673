"""Time to the first screen of a CSV file: `vorn FILE | head -50` on
generated files of 1 MB and 100 MB, run alternating, CPU beside wall (the
best of the runs; page faults of the `vorn` child beside them), with the
ratio of the 100 MB file to the 1 MB one. The goal is at most 2x: the table
is drawn from the first rows on, whatever the size of the file.

    /usr/bin/python3 bench/csv_first_screen.py [runs]

`vorn` is the command a user runs: the build's native program (BUILD_DIR/vorn,
default build) when it is built, else the python/vorn script
(bench/vorn_command.py); the first line says which.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
ENV = dict(os.environ, PYTHONPATH=str(ROOT / "python"), COLUMNS="80")
sys.path.insert(0, str(ROOT / "bench"))
from vorn_command import vorn_command  # noqa: E402

VORN, VORN_KIND = vorn_command(python=PYTHON)


def generate(path, size):
    with open(path, "w") as f:
        f.write("id,name,score,city,note\n")
        written, i = 0, 0
        while written < size:
            line = "%d,name%d,%d.%d,city %d,%s\n" % (i, i % 977, i % 100, i % 10, i % 50, "ok" if i % 3 else "late")
            f.write(line)
            written += len(line)
            i += 1


def first_screen(path):
    """Wall and CPU seconds and the major+minor page faults of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    vorn = subprocess.Popen([*VORN, path], stdout=subprocess.PIPE, env=ENV)
    head = subprocess.run(["head", "-50"], stdin=vorn.stdout, stdout=subprocess.DEVNULL)
    vorn.stdout.close()
    vorn.wait()
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    faults = after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt
    assert head.returncode == 0
    return wall, cpu, faults


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    with tempfile.TemporaryDirectory() as tmp:
        small, big = os.path.join(tmp, "small.csv"), os.path.join(tmp, "big.csv")
        generate(small, 1_000_000)
        generate(big, 100_000_000)
        best = {small: [float("inf")] * 3, big: [float("inf")] * 3}
        for _ in range(runs):
            for path in (small, big):
                best[path] = [min(a, b) for a, b in zip(best[path], first_screen(path))]
        (sw, sc, sf), (bw, bc, bf) = best[small], best[big]
        print(f"1 MB:   {sw * 1e3:7.1f} ms wall, CPU {sc * 1e3:7.1f} ms, {sf:.0f} page faults (head and vorn)")
        print(f"100 MB: {bw * 1e3:7.1f} ms wall, CPU {bc * 1e3:7.1f} ms, {bf:.0f} page faults (head and vorn)")
        print(f"csv first screen: ours 100 MB {bw * 1e3:.0f} ms wall (CPU {bc * 1e3:.0f} ms) against 1 MB "
              f"{sw * 1e3:.0f} ms (CPU {sc * 1e3:.0f} ms): x{bw / sw:.2f} wall, x{bc / sc:.2f} CPU (goal: at most x2)")


if __name__ == "__main__":
    main()
