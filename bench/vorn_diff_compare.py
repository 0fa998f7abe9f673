#!/usr/bin/env python3
"""`vorn diff OLD NEW` beside GNU `diff -u OLD NEW` on the same pair, both
writing to a pipe, run side by side in alternating rounds: CPU time (user and
system of the child) beside wall time, the median of the rounds, and each
one's peak resident set.

The pair is a 100,000-line code-like file with 1% of its lines edited, or the
two files given.

    PYTHONPATH=python python3 bench/vorn_diff_compare.py [--rounds N] [OLD NEW]

Prints `vorn diff: ours ... , peer ... , ratio R` (R = peer CPU / ours; above
1 means faster than diff).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def pair(directory, lines=100_000, edited=0.01, seed=3):
    rng = random.Random(seed)
    words = ["value", "count", "index", "name", "items", "result", "total", "self", "data", "key"]
    old = [f"{'    ' * (i % 4)}{rng.choice(words)}_{i} = {rng.choice(words)}({i}, {rng.randint(0, 999)})\n"
           for i in range(lines)]
    new = list(old)
    for at in rng.sample(range(lines), int(lines * edited)):
        new[at] = new[at].replace("=", "==", 1)
    paths = os.path.join(directory, "old.py"), os.path.join(directory, "new.py")
    for path, text in zip(paths, (old, new)):
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(text))
    return paths


def run(argv):
    """(CPU seconds, wall seconds, peak RSS bytes, output bytes) of one child."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    size = 0
    while chunk := proc.stdout.read(1 << 16):
        size += len(chunk)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{argv[0]} failed with status {code}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss * 1024, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    env = dict(os.environ, COLUMNS="100", LINES="25")
    os.environ.update(env)
    with tempfile.TemporaryDirectory() as tmp:
        old, new = args.files if len(args.files) == 2 else pair(tmp)
        ours_argv = [sys.executable, "-m", "pyvorn", "diff", old, new]
        peer_argv = ["diff", "-u", old, new]
        start_argv = [sys.executable, "-m", "pyvorn", "--version"]
        have_peer = shutil.which("diff") is not None
        ours, peer, start = [], [], []
        for _ in range(args.rounds):
            ours.append(run(ours_argv))
            start.append(run(start_argv))
            if have_peer:
                peer.append(run(peer_argv))
        size = os.path.getsize(old) + os.path.getsize(new)

        def med(rows, i):
            return statistics.median(r[i] for r in rows)

        base = med(start, 2)
        print(f"pair: {old} and {new}, {size / 1e6:.1f} MB together; vorn start-up alone "
              f"{med(start, 0):.3f} s CPU, {base / 1e6:.0f} MB")
        line = (f"vorn diff: ours {med(ours, 0):.3f} s CPU / {med(ours, 1):.3f} s wall, "
                f"{med(ours, 2) / 1e6:.0f} MB ({(med(ours, 2) - base) / 1e6:.0f} MB over start-up, "
                f"{(med(ours, 2) - base) / size:.1f}x the files)")
        if not have_peer:
            print(line + ", peer missing")
            return
        print(line + f", peer diff -u {med(peer, 0):.3f} s CPU / {med(peer, 1):.3f} s wall, "
              f"{med(peer, 2) / 1e6:.0f} MB, ratio {med(peer, 0) / med(ours, 0):.2f}")


if __name__ == "__main__":
    main()
