#!/usr/bin/env python3
"""`vorn diff PATCH` (a patch drawn coloured: each side's code highlighted, the
changed words marked) beside Debian's bat showing the same patch coloured
(`batcat --color=always --paging=never PATCH`), both writing to a file, run
one after the other in alternating rounds: CPU time (user and system of the
child) beside wall time, the median of the rounds.

The patches are real ones from this machine:
- C++: `git log -p` of this repository's C++ sources up to a fixed commit
  (CPP_LOG_END, so that figures taken on different days read the same patch;
  the head where a clone lacks it), cut after the commit that passes 1 MB;
- Go: the Go sources of Debian's golang-1.19-src (or another installed under
  /usr/share/go-*/src, or given with --go-src DIR) against a copy of them
  with `any` written as `interface{}` (the change Go's own sources made), as
  `git diff --no-index` writes it, cut after the file that passes 1.9 MB;
  skipped when no Go sources are installed (apt-get install golang-1.19-src);
- each file given with --patch.

Each patch is taken whole, then its first ~100 KB (cut after a file or a
commit) 1x, 10x and 100x (the slice repeated), with the instruction counts
of both (valgrind's callgrind, whole process) at 1x unless
--no-instructions.

    PYTHONPATH=python /usr/bin/python3 bench/patch_compare.py [--rounds N] [--patch FILE]... [--no-instructions] [--plain] [--coloured]

With --plain both write the patch without colour, as to a file or a pipe
(ours without --force-terminal, `batcat --color=never`). With --coloured
the patches are made as git colours them (--color=always): ours reads them
without their colour codes, bat shows them as they come.

Prints one line a size:
    patch NAME Nx (S MB): ours C s CPU (W s wall[, I M instr]), batcat ..., ratio R [(instructions R2)]
where the ratios are bat's over ours (above 1: ours is faster).
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vorn_command import vorn_command  # noqa: E402

VORN, VORN_KIND = vorn_command()
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BAT = shutil.which("batcat") or shutil.which("bat")


def cut_after(text, marker, size):
    """TEXT up to the first MARKER (a line start) at or past SIZE bytes."""
    at = text.find("\n" + marker, size)
    return text if at < 0 else text[:at + 1]


COLOUR = {True: "--color=always", False: "--no-color"}
# Where a commit's and a file's header lines start, plain or as git colours them.
MARKERS = {("cpp", False): "commit ", ("cpp", True): "\x1b[33mcommit ",
           ("go", False): "diff --git ", ("go", True): "\x1b[1mdiff --git "}


# The newest commit of the C++ patch.
CPP_LOG_END = "e2709071"


def cpp_patch(coloured=False):
    known = subprocess.run(["git", "-C", ROOT, "cat-file", "-e", CPP_LOG_END + "^{commit}"],
                           capture_output=True).returncode == 0
    end = CPP_LOG_END if known else "HEAD"
    log = subprocess.run(["git", "-C", ROOT, "log", "-p", COLOUR[coloured], "-n", "600", end, "--", "*.cpp", "*.h"],
                         capture_output=True).stdout.decode("utf-8", "surrogateescape")
    return cut_after(log, MARKERS["cpp", coloured], 1_000_000) if log else None


def go_patch(folder, source, coloured=False):
    source = source or next(iter(sorted(glob.glob("/usr/share/go-*/src"))), None)
    if not source or not os.path.isdir(source):
        return None
    old, new = os.path.join(folder, "goold"), os.path.join(folder, "gonew")
    for d in ("net", "encoding", "fmt", "go", "reflect", "sync", "text", "html", "os", "crypto", "internal",
              "runtime", "cmd"):
        if os.path.isdir(os.path.join(source, d)):
            shutil.copytree(os.path.join(source, d), os.path.join(new, d), symlinks=True)
    shutil.copytree(new, old, symlinks=True)
    word = re.compile(r"\bany\b")
    for top, _, files in os.walk(old):
        for name in files:
            path = os.path.join(top, name)
            if name.endswith(".go") and os.path.isfile(path) and not os.path.islink(path):
                # (Line ends kept: a few of the tree's files end theirs in CRLF.)
                with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
                    text = f.read()
                changed = word.sub("interface{}", text)
                if changed != text:
                    with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                        f.write(changed)
    # (Read as bytes: text mode would turn carriage returns into line feeds.)
    patch = subprocess.run(["git", "diff", "--no-index", COLOUR[coloured], "goold", "gonew"], cwd=folder,
                           capture_output=True).stdout.decode("utf-8", "surrogateescape")
    shutil.rmtree(old)
    shutil.rmtree(new)
    return cut_after(patch, MARKERS["go", coloured], 1_900_000) if patch else None


def run(argv, out_path):
    """(CPU seconds, wall seconds) of one child writing to a file."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, wall


def instructions(argv):
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"refs:\s+([\d,]+)", done.stderr)
    return int(found.group(1).replace(",", "")) if found else float("nan")


def compare(label, path, rounds, folder, count, plain=False):
    ours = [*VORN, "diff", path] if plain else [*VORN, "--force-terminal", "diff", path]
    peer = [BAT, "--color=never" if plain else "--color=always", "--paging=never", path]
    rows = {"ours": [], "peer": []}
    for k in range(rounds):
        order = [("ours", ours), ("peer", peer)]
        if k % 2:
            order.reverse()
        for who, argv in order:
            rows[who].append(run(argv, os.path.join(folder, f"out.{who}")))
    o = [statistics.median(r[i] for r in rows["ours"]) for i in (0, 1)]
    p = [statistics.median(r[i] for r in rows["peer"]) for i in (0, 1)]
    oi = pi = None
    if count:
        oi, pi = instructions(ours), instructions(peer)
    mb = os.path.getsize(path) / 1e6
    line = f"{label} ({mb:.2f} MB): ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall"
    line += f", {oi / 1e6:.0f} M instr)" if oi else ")"
    line += f", {os.path.basename(BAT)} {p[0]:.3f} s CPU ({p[1]:.3f} s wall"
    line += f", {pi / 1e6:.0f} M instr)" if pi else ")"
    line += f", ratio {p[0] / o[0]:.2f}"
    if oi and pi:
        line += f" (instructions {pi / oi:.2f})"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--patch", action="append", default=[])
    parser.add_argument("--go-src")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--plain", action="store_true", help="both without colour")
    parser.add_argument("--coloured", action="store_true", help="the patches as git colours them")
    args = parser.parse_args()
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    if BAT is None:
        print("patch: peer missing (batcat; apt-get install bat)")
        return
    count = not args.no_instructions and shutil.which("valgrind") is not None
    with tempfile.TemporaryDirectory() as folder:
        patches = []
        cpp = cpp_patch(args.coloured)
        if cpp:
            patches.append(("cpp", cpp, MARKERS["cpp", args.coloured]))
        go = go_patch(folder, args.go_src, args.coloured)
        if go:
            patches.append(("go", go, MARKERS["go", args.coloured]))
        else:
            print("patch go: skipped (no Go sources: apt-get install golang-1.19-src, or --go-src DIR)")
        for given in args.patch:
            with open(given, encoding="utf-8", errors="surrogateescape", newline="") as f:
                text = f.read()
            patches.append((os.path.basename(given), text, "diff " if "\ndiff " in text else "--- "))
        for name, text, marker in patches:
            def write(label, body):
                path = os.path.join(folder, f"{label}.patch")
                with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                    f.write(body)
                return path
            mode = (" plain" if args.plain else "") + (" coloured" if args.coloured else "")
            compare(f"patch {name}{mode} whole", write(f"{name}", text), args.rounds, folder, False, args.plain)
            piece = cut_after(text, marker, 100_000)
            for factor in (1, 10, 100):
                compare(f"patch {name}{mode} {factor}x", write(f"{name}{factor}", piece * factor),
                        args.rounds if factor < 100 else 1, folder, count and factor == 1, args.plain)


if __name__ == "__main__":
    main()
