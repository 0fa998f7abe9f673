#!/usr/bin/env python3
"""`vorn diff OLD NEW` beside GNU `diff -u OLD NEW` on the same pair, both
writing to a pipe, run side by side in alternating rounds: CPU time (user and
system of the child) beside wall time, the median of the rounds, and each
one's peak resident set.

The pair is a 100,000-line code-like file with 1% of its lines edited, or the
two files given.

    PYTHONPATH=python python3 bench/vorn_diff_compare.py [--rounds N] [OLD NEW]

`vorn` is the command a user runs: the build's native program (BUILD_DIR/vorn,
default build) when it is built, else the python/vorn script (bench/vorn_command.py);
the first line says which.

Prints `vorn diff: ours ... , peer ... , ratio R` (R = peer CPU / ours; above
1 means faster than diff).

With `--pairs`, real pairs of 100 KB to 0.8 MB (standard library modules of
two Python releases under pyenv) are each taken beside diff -u in 300 or more
short rounds, after the start of both commands (see below).

With `--scaling`, the pair (given, or two releases of Python's
`pydoc_data/topics.py` when two are installed side by side under pyenv) is
also taken 1x, 2x, 8x, 10x and 50x (each file repeated; 100x of topics.py is over
the 64 MiB that `vorn diff` reads), the two commands
alternating at every size, and with `--instructions` each one's instruction
count (valgrind's callgrind, whole process, start-up included; 1x to 10x
only) is printed beside its CPU time, after the start of both commands
(`--version`, and a diff of two empty files):
    start-up, --version: ours C ms CPU, I M instr; diff C ms CPU, I M instr
    scaling Nx (S MB): ours C s CPU, I M instr; diff -u C s CPU, I M instr; ratio R
"""
import argparse
import glob
import os
import re
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


from vorn_command import vorn_command

VORN, VORN_KIND = vorn_command()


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


# Rounds of the runs of a few milliseconds: on a busy machine one run's CPU
# time varies by a tenth from the next, as much as the margins measured.
SHORT_ROUNDS = 300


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


def alternated(rounds, ours_argv, peer_argv):
    """The CPU seconds of each command over `rounds` rounds, which of the two
    goes first alternating from one round to the next."""
    ours, peer = [], []
    for k in range(rounds):
        for argv, into in ((ours_argv, ours), (peer_argv, peer))[::(-1 if k % 2 else 1)]:
            into.append(run(argv)[0])
    return ours, peer


def instructions(argv):
    """Instructions of one child under callgrind (the whole process)."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"refs:\s+([\d,]+)", run.stderr)
    return int(found.group(1).replace(",", "")) if found else float("nan")


def release_pair():
    """Two releases of pydoc's topics table, when pyenv has them."""
    found = sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[23]*/lib/python3.1[23]/pydoc_data/topics.py")))
    return found[-2:] if len(found) >= 2 else None


def startup(rounds, count_instructions):
    """The start of both commands beside each other: `--version`, and a diff
    of two empty files (the diff's own set-up without any lines)."""
    for label, ours_argv, peer_argv in (
            ("--version", [*VORN, "--version"], ["diff", "--version"]),
            ("empty pair", [*VORN, "diff", os.devnull, os.devnull], ["diff", "-u", os.devnull, os.devnull])):
        ours, peer = alternated(rounds, ours_argv, peer_argv)
        line = f"start-up, {label}: ours {statistics.median(ours) * 1e3:.2f} ms CPU"
        if count_instructions:
            line += f", {instructions(ours_argv) / 1e6:.2f} M instr"
        line += f"; diff {statistics.median(peer) * 1e3:.2f} ms CPU"
        if count_instructions:
            line += f", {instructions(peer_argv) / 1e6:.2f} M instr"
        print(line, flush=True)


def scaling(old, new, rounds, directory, count_instructions):
    for factor in (1, 2, 8, 10, 50):
        paths = []
        for source, name in ((old, "old"), (new, "new")):
            with open(source, "rb") as f:
                data = f.read()
            path = os.path.join(directory, f"{name}{factor}{os.path.splitext(source)[1]}")
            with open(path, "wb") as f:
                f.write(data * factor)
            paths.append(path)
        ours_argv = [*VORN, "diff", *paths]
        peer_argv = ["diff", "-u", *paths]
        ours, peer = [], []
        for _ in range(rounds):
            ours.append(run(ours_argv)[0])
            peer.append(run(peer_argv)[0])
        size = sum(os.path.getsize(p) for p in paths) / 1e6
        line = (f"scaling {factor}x ({size:.1f} MB): ours {statistics.median(ours):.3f} s CPU")
        oi = pi = None
        if count_instructions and factor <= 10:  # 100x under callgrind takes minutes
            oi, pi = instructions(ours_argv), instructions(peer_argv)
            line += f", {oi / 1e6:.0f} M instr"
        line += f"; diff -u {statistics.median(peer):.3f} s CPU"
        if pi is not None:
            line += f", {pi / 1e6:.0f} M instr"
        line += f"; ratio {statistics.median(peer) / statistics.median(ours):.2f}"
        if pi is not None:
            line += f" ({pi / oi:.2f} by instructions)"
        print(line, flush=True)


def module_pairs():
    """Real pairs of the standard library's modules in two releases side by
    side under pyenv (3.12 and 3.13), of 100 KB to 0.8 MB."""
    roots = sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[23]*/lib/python3.1[23]")))
    if len(roots) < 2:
        return []
    old, new = roots[-2], roots[-1]
    names = ["argparse.py", "typing.py", "_pydecimal.py", "pydoc_data/topics.py"]
    return [(name, os.path.join(old, name), os.path.join(new, name)) for name in names
            if os.path.isfile(os.path.join(old, name)) and os.path.isfile(os.path.join(new, name))]


def pairs(rounds, count_instructions):
    """Each real pair beside diff -u, many short rounds alternating (the
    start of the program is much of a small pair's cost):
        pair NAME (S KB): ours C ms CPU[, I M instr]; diff -u C ms CPU[, I M instr]; ratio R"""
    found = module_pairs()
    if not found:
        print("pairs: skipped (needs pyenv's 3.12 and 3.13 side by side)")
        return
    for name, old, new in found:
        ours_argv, peer_argv = [*VORN, "diff", old, new], ["diff", "-u", old, new]
        ours, peer = alternated(rounds, ours_argv, peer_argv)
        size = (os.path.getsize(old) + os.path.getsize(new)) / 1e3
        line = f"pair {name} ({size:.0f} KB): ours {statistics.median(ours) * 1e3:.2f} ms CPU"
        oi = pi = None
        if count_instructions:
            oi, pi = instructions(ours_argv), instructions(peer_argv)
            line += f", {oi / 1e6:.1f} M instr"
        line += f"; diff -u {statistics.median(peer) * 1e3:.2f} ms CPU"
        if pi is not None:
            line += f", {pi / 1e6:.1f} M instr"
        line += f"; ratio {statistics.median(peer) / statistics.median(ours):.2f}"
        if pi is not None:
            line += f" ({pi / oi:.2f} by instructions)"
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scaling", action="store_true")
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--pairs", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    if args.pairs:
        startup(max(args.rounds, SHORT_ROUNDS), args.instructions and shutil.which("valgrind") is not None)
        pairs(max(args.rounds, SHORT_ROUNDS), args.instructions and shutil.which("valgrind") is not None)
        return
    if args.scaling:
        files = args.files if len(args.files) == 2 else release_pair()
        if not files or shutil.which("diff") is None:
            print("scaling: skipped (needs two files, or pyenv's topics.py of 3.12 and 3.13, and diff)")
            return
        count_instructions = args.instructions and shutil.which("valgrind") is not None
        startup(args.rounds, count_instructions)
        with tempfile.TemporaryDirectory() as tmp:
            scaling(*files, args.rounds, tmp, count_instructions)
        return
    env = dict(os.environ, COLUMNS="100", LINES="25")
    os.environ.update(env)
    with tempfile.TemporaryDirectory() as tmp:
        old, new = args.files if len(args.files) == 2 else pair(tmp)
        ours_argv = [*VORN, "diff", old, new]
        peer_argv = ["diff", "-u", old, new]
        start_argv = [*VORN, "--version"]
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
        line = (f"vorn diff ({VORN_KIND}): ours {med(ours, 0):.3f} s CPU / {med(ours, 1):.3f} s wall, "
                f"{med(ours, 2) / 1e6:.0f} MB ({(med(ours, 2) - base) / 1e6:.0f} MB over start-up, "
                f"{(med(ours, 2) - base) / size:.1f}x the files)")
        if not have_peer:
            print(line + ", peer missing")
            return
        print(line + f", peer diff -u {med(peer, 0):.3f} s CPU / {med(peer, 1):.3f} s wall, "
              f"{med(peer, 2) / 1e6:.0f} MB, ratio {med(peer, 0) / med(ours, 0):.2f}")


if __name__ == "__main__":
    main()
