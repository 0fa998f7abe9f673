#!/usr/bin/env python3
"""Peak memory of large patches drawn by `vorn diff PATCH` and by the Python
`PatchView`, at 1x, 10x and 100x: git patches of many small files (a few lines
each, as a large refactoring or vendoring commit gives), 100x being about
8.8 MB of 60,000 files; then, drawn by `vorn diff PATCH` alone, the smallest
file sections git writes (one changed line each, about 3 MB at 100x) and one
file of as many one-line hunks; then one hunk of as many lines, a Python
file added whole, and one rewritten whole (as many lines removed, then
added).

Each run is a child process; its peak resident set (ru_maxrss of that child)
less the peak of the same program doing nothing with the input (`vorn
--version`, or the interpreter importing pyvorn) is the memory the input
cost, printed beside the input's size and as a multiple of it, with the
child's CPU time beside its wall time. The output goes to a pipe that is read
and dropped.

    PYTHONPATH=python python3 bench/patch_memory.py [--files N] [--only vorn|python]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def patch_text(files):
    """A git patch of `files` small files, one hunk of a few lines each."""
    out = []
    for i in range(files):
        path = f"p{i % 97}/f{i}.py"
        out.append(f"diff --git a/{path} b/{path}\nindex {i:07x}..{i + 1:07x} 100644\n"
                   f"--- a/{path}\n+++ b/{path}\n@@ -1,2 +1,2 @@\n x = {i}\n-y = {i}\n+y = {i + 1}\n")
    return "".join(out)


def tiny_sections(files):
    """A git patch of `files` sections of one changed line, no index line."""
    return "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n" * files


def one_file_of_hunks(hunks):
    """A git patch of one file of `hunks` one-line hunks."""
    return "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n" + "".join(
        f"@@ -{i * 10 + 1} +{i * 10 + 1} @@\n-a = {i}\n+a = {i + 1}\n" for i in range(hunks))


def one_hunk(lines, shape="added"):
    """A git patch of one hunk of `lines` lines of a Python file: the file
    added whole, or rewritten (every old line removed, then every new one
    added)."""
    line = "    value = compute(alpha, beta[{}])  # note\n"
    head = "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n"
    if shape == "added":
        return head + f"@@ -0,0 +1,{lines} @@\n" + "".join("+" + line.format(i) for i in range(lines))
    return (head + f"@@ -1,{lines} +1,{lines} @@\n" + "".join("-" + line.format(i) for i in range(lines))
            + "".join("+" + line.format(i + 1) for i in range(lines)))


def rewritten(lines):
    return one_hunk(lines, "rewritten")


def child(argv, stdin=None):
    """(peak RSS in bytes, CPU seconds, wall seconds) of one child run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL if stdin is None else stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    while proc.stdout.read(1 << 16):
        pass
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{argv} failed ({proc.returncode}): {err.decode(errors='replace')}")
    return usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime, wall


PATCH_VIEW = """
import sys
from pyvorn.console import Console
from pyvorn.ext.diff import PatchView
text = open(sys.argv[1], encoding="utf-8").read()
console = Console(file=sys.stdout, width=100, force_terminal=False)
console.print(PatchView(text))
"""

IMPORT_ONLY = """
import sys
from pyvorn.console import Console
from pyvorn.ext.diff import PatchView
text = open(sys.argv[1], encoding="utf-8").read()
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=600, help="files at 1x (default 600)")
    parser.add_argument("--only", choices=["vorn", "python"])
    args = parser.parse_args()
    py = sys.executable
    env_cols = {"COLUMNS": "100", "LINES": "25"}
    os.environ.update(env_cols)
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'workload':<34} {'input':>9} {'peak over start':>16} {'x input':>8} {'CPU':>8} {'wall':>8}")
        for scale in (1, 10, 100):
            path = os.path.join(tmp, f"p{scale}.patch")
            with open(path, "w", encoding="utf-8") as f:
                f.write(patch_text(args.files * scale))
            size = os.path.getsize(path)
            rows = []
            if args.only in (None, "vorn"):
                base, _, _ = child([py, "-m", "pyvorn", "--version"])
                rows.append(("vorn diff PATCH", [py, "-m", "pyvorn", "diff", path], base))
            if args.only in (None, "python"):
                base, _, _ = child([py, "-c", IMPORT_ONLY, path])
                rows.append(("PatchView printed", [py, "-c", PATCH_VIEW, path], base))
            for name, argv, base in rows:
                peak, cpu, wall = child(argv)
                over = max(peak - base, 0)
                print(f"{name + f' {scale}x ({args.files * scale} files)':<34} {size / 1e6:8.2f}MB "
                      f"{over / 1e6:15.1f}MB {over / size:7.1f}x {cpu:7.2f}s {wall:7.2f}s", flush=True)
        if args.only == "python":
            return
        for label, make, unit in (("tiny sections", tiny_sections, "files"),
                                  ("one file of hunks", one_file_of_hunks, "hunks"),
                                  ("one hunk adding a file", one_hunk, "lines"),
                                  ("one hunk rewriting a file", rewritten, "pairs")):
            # Over the same program drawing ten of them.
            small = os.path.join(tmp, f"{unit}-small.patch")
            with open(small, "w", encoding="utf-8") as f:
                f.write(make(10))
            base, _, _ = child([py, "-m", "pyvorn", "diff", small])
            for scale in (1, 10, 100):
                count = args.files * scale
                path = os.path.join(tmp, f"{unit}{scale}.patch")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(make(count))
                size = os.path.getsize(path)
                peak, cpu, wall = child([py, "-m", "pyvorn", "diff", path])
                over = max(peak - base, 0)
                print(f"{f'{label} {scale}x ({count} {unit})':<46} {size / 1e6:8.2f}MB "
                      f"{over / 1e6:15.1f}MB {over / size:7.1f}x {cpu:7.2f}s {wall:7.2f}s", flush=True)


if __name__ == "__main__":
    main()
