"""Progress redrawn on every update: pyvorn's Progress with refresh=True
beside tqdm (one bar per task, mininterval=0 so every update draws), 4 tasks
x N updates, each in its own child process writing to a file. Prints CPU
seconds of the child and the bytes it wrote.

    /usr/bin/python3 bench/progress_refresh_compare.py [--rounds R] [--sizes N,N] [ROOT ...]

ROOT is a pyvorn checkout whose python/ holds a built module (default: this
one); give two to compare builds side by side. With --rounds, every size is
run R times, the programs taking turns within each round, and the lowest and
the median CPU of each are printed: on a shared machine single runs spread
too widely to rank.
"""
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parents[1]

PYVORN = """
import sys
from pyvorn import _native as native
from pyvorn import progress as P
n = int(sys.argv[1])
out = open(sys.argv[2], "w")
console = native.Console(file=out, width=100, height=40, force_terminal=True, color_system="truecolor")
with P.Progress(console=console, auto_refresh=False) as p:
    ids = [p.add_task(f"task {i}", total=n) for i in range(4)]
    for _ in range(n):
        for t in ids:
            p.update(t, advance=1, refresh=True)
"""

TQDM = """
import sys
from tqdm import tqdm
n = int(sys.argv[1])
out = open(sys.argv[2], "w")
bars = [tqdm(total=n, desc=f"task {i}", position=i, file=out, mininterval=0, miniters=1, ncols=100)
        for i in range(4)]
for _ in range(n):
    for b in bars:
        b.update(1)
for b in bars:
    b.close()
"""


def run(code, n, env):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["/usr/bin/python3", "-c", code, str(n), path], env=env, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return cpu, os.path.getsize(path)


def main():
    args = sys.argv[1:]
    rounds, sizes = 1, (100, 1_000, 10_000)
    while args and args[0].startswith("--"):
        flag, value = args[0], args[1]
        args = args[2:]
        if flag == "--rounds":
            rounds = int(value)
        elif flag == "--sizes":
            sizes = tuple(int(v) for v in value.split(","))
        else:
            sys.exit(f"unknown option {flag}")
    roots = [pathlib.Path(a) for a in args] or [HERE]
    base = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/tmp"), "LANG": "C.UTF-8"}
    programs = [(f"pyvorn {root}", PYVORN, dict(base, PYTHONPATH=str(root / "python"))) for root in roots]
    programs.append(("tqdm", TQDM, base))
    if rounds == 1:
        print(f"{'updates/task':>12} {'who':<40} {'CPU s':>7} {'bytes':>10}")
    else:
        print(f"{'updates/task':>12} {'who':<40} {'lowest':>7} {'median':>7} {'bytes':>10}")
    for n in sizes:
        cpus = {who: [] for who, _, _ in programs}
        sizes_written = {}
        for _ in range(rounds):
            for who, code, env in programs:
                cpu, size = run(code, n, env)
                cpus[who].append(cpu)
                sizes_written[who] = size
        for who, _, _ in programs:
            if rounds == 1:
                print(f"{n:>12} {who:<40} {cpus[who][0]:>7.3f} {sizes_written[who]:>10}")
            else:
                print(f"{n:>12} {who:<40} {min(cpus[who]):>7.3f} {statistics.median(cpus[who]):>7.3f} "
                      f"{sizes_written[who]:>10}")


if __name__ == "__main__":
    main()
