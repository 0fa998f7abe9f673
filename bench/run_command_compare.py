#!/usr/bin/env python3
"""Times `run_command` on a child printing 1x, 10x and 100x lines, without
and with an `on_update` callback, beside Python's own `subprocess.run` with
captured output on the same child, all in one run, CPU time (this process
and its children) beside wall time, and the growth per 10x.

    PYTHONPATH=python python3 bench/run_command_compare.py [--lines N] [--repeat N]

`on_update` receives a snapshot of the whole record on every line, so its
cost grows with the square of the output; without it the record is copied
once, at the end. After the child exits the runner keeps calling `on_update`
for at most one more second, then takes the lines still queued without
calling it, so a slow callback caps the run; the number of calls is printed.
"""
import argparse
import resource
import subprocess
import time

from pyvorn.ext.workflow import run_command


def cpu():
    me = resource.getrusage(resource.RUSAGE_SELF)
    kids = resource.getrusage(resource.RUSAGE_CHILDREN)
    return me.ru_utime + me.ru_stime + kids.ru_utime + kids.ru_stime


def timed(work, repeat):
    best = None
    for _ in range(repeat):
        c0, w0 = cpu(), time.perf_counter()
        work()
        c1, w1 = cpu(), time.perf_counter()
        if best is None or w1 - w0 < best[0]:
            best = (w1 - w0, c1 - c0)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, default=500, help="lines at 1x")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    sizes = [args.lines, args.lines * 10, args.lines * 100]

    def child(n):
        return ["seq", "-f", "line %g of the child's standard output", str(n)]

    calls = []

    def with_update(n):
        calls.clear()
        r = run_command(child(n), on_update=calls.append)
        assert len(r.lines) == n, len(r.lines)

    def without_update(n):
        r = run_command(child(n))
        assert len(r.lines) == n

    def peer(n):
        out = subprocess.run(child(n), capture_output=True, text=True, check=True).stdout.splitlines()
        assert len(out) == n

    rows = [("subprocess.run (peer)", peer), ("run_command", without_update), ("run_command + on_update", with_update)]
    print(f"{'lines':>8}  {'case':<26} {'wall s':>9} {'cpu s':>9}  {'wall/line us':>12}")
    results = {}
    for n in sizes:
        for name, work in rows:
            wall, c = timed(lambda: work(n), args.repeat)
            results[(name, n)] = (wall, c)
            extra = f"  ({len(calls)} calls)" if work is with_update else ""
            print(f"{n:>8}  {name:<26} {wall:>9.4f} {c:>9.4f}  {wall / n * 1e6:>12.2f}{extra}")
    print()
    print("growth per 10x (wall, cpu):")
    for name, _ in rows:
        parts = []
        for a, b in zip(sizes, sizes[1:]):
            wa, ca = results[(name, a)]
            wb, cb = results[(name, b)]
            parts.append(f"{a}->{b}: {wb / wa:.1f}x wall, {cb / max(ca, 1e-9):.1f}x cpu")
        print(f"  {name:<26} " + "; ".join(parts))


if __name__ == "__main__":
    main()
