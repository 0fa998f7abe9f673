#!/usr/bin/env python3
"""The start of the vorn program beside GNU diff and `true`: short runs whose
cost is mostly the start (`--version`, `--help`, a diff of two empty files,
and the diffs of small real pairs), each command writing to a pipe, all of
them alternating round by round.

For each row: the median CPU time (user and system of the child), its minor
page faults, and with `--instructions` its instruction count (valgrind's
callgrind, the whole process from its first instruction).

    PYTHONPATH=python /usr/bin/python3 bench/vorn_startup_compare.py [--rounds N] [--instructions] [--baseline OLD_VORN]

`vorn` is the build's native program (bench/vorn_command.py). `--baseline`
names another vorn program (an older build) run in the same rounds, so that a
change is measured before -> after beside the peer in one run.

The real pairs are standard library modules of Python 3.12 and 3.13 under
pyenv (argparse.py, typing.py, _pydecimal.py), when both are installed.

    ROW: ours C ms CPU, F faults[, I M instr] | baseline ... | peer ... | true ...
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys

from vorn_command import vorn_command
from vorn_diff_compare import instructions

VORN, VORN_KIND = vorn_command()


def run(argv):
    """(CPU seconds, minor page faults) of one child writing to a pipe."""
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    while proc.stdout.read(1 << 16):
        pass
    _, status, usage = os.wait4(proc.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{' '.join(argv)} failed with status {code}")
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt


def real_pairs():
    roots = sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[23]*/lib/python3.1[23]")))
    if len(roots) < 2:
        return []
    old, new = roots[-2], roots[-1]
    return [(name, os.path.join(old, name), os.path.join(new, name))
            for name in ("argparse.py", "typing.py", "_pydecimal.py")
            if os.path.isfile(os.path.join(old, name)) and os.path.isfile(os.path.join(new, name))]


def rows():
    """(label, vorn words after the program, peer argv)."""
    out = [("--version", ["--version"], ["diff", "--version"]),
           ("--help", ["--help"], ["diff", "--help"]),
           ("diff, empty pair", ["diff", os.devnull, os.devnull], ["diff", "-u", os.devnull, os.devnull])]
    for name, old, new in real_pairs():
        size = (os.path.getsize(old) + os.path.getsize(new)) / 1e3
        out.append((f"diff {name} ({size:.0f} KB)", ["diff", old, new], ["diff", "-u", old, new]))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--baseline", help="another vorn program, run in the same rounds")
    args = parser.parse_args()
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})" + (f"; baseline: {args.baseline}" if args.baseline else ""))
    for label, words, peer in rows():
        commands = [("ours", [*VORN, *words])]
        if args.baseline:
            commands.append(("baseline", [args.baseline, *words]))
        commands += [("peer " + peer[0], peer), ("true", ["true"])]
        samples = {name: [] for name, _ in commands}
        for k in range(args.rounds):
            # Each round in another order, so that no command always runs
            # just after the same one.
            for name, argv in commands[k % len(commands):] + commands[:k % len(commands)]:
                samples[name].append(run(argv))
        parts = []
        for name, argv in commands:
            cpu = statistics.median(s[0] for s in samples[name]) * 1e3
            faults = statistics.median(s[1] for s in samples[name])
            part = f"{name} {cpu:.2f} ms CPU, {faults:.0f} faults"
            if args.instructions:
                part += f", {instructions(argv) / 1e6:.2f} M instr"
            parts.append(part)
        print(f"{label}: " + " | ".join(parts), flush=True)


if __name__ == "__main__":
    sys.exit(main())
