#!/usr/bin/env python3
"""Times `TextDiff(old, new).unified()` beside GNU `diff -u` (diffutils) on
the same pairs of files, run side by side in one run, with CPU time beside
wall time:

- a 100,000-line source file with 40 scattered edits;
- a scaling series of 1x, 10x and 100x that file's first 10,000 lines with
  the same number of edits (40) at every size, so the growth shows the cost
  per line at a fixed number of changes;
- 10,000, 100,000 and 1,000,000 lines with 1% of them edited, so the number
  of edits grows with the size;
- peak memory (RSS) of a child process diffing the 100x pair.

    PYTHONPATH=python python3 bench/diff_compare.py [--repeat N]

Both sides produce the same text for these pairs (checked once per pair).
"""
import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

from pyvorn.ext.diff import TextDiff


def source_lines(count, seed=1):
    rng = random.Random(seed)
    words = ["value", "count", "index", "name", "items", "result", "total", "self", "data", "key"]
    lines = []
    for i in range(count):
        indent = "    " * (i % 4)
        lines.append(f"{indent}{rng.choice(words)}_{i} = {rng.choice(words)}({i}, {rng.randint(0, 999)})\n")
    return lines


def edited(lines, edits, seed=2):
    rng = random.Random(seed)
    out = list(lines)
    for k in range(edits):
        at = rng.randrange(len(out))
        kind = k % 3
        if kind == 0:
            out[at] = out[at].replace("=", "==", 1)
        elif kind == 1:
            out.insert(at, f"# inserted line {k}\n")
        else:
            del out[at]
    return out


def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def time_gnu(old_path, new_path, repeat):
    best = None
    for _ in range(repeat):
        c0, w0 = cpu_children(), time.perf_counter()
        out = subprocess.run(["diff", "-u", "--label", "a", "--label", "b", old_path, new_path],
                             capture_output=True).stdout
        w, c = time.perf_counter() - w0, cpu_children() - c0
        if best is None or c < best[0]:
            best = (c, w, out)
    return best


def time_ours(old_text, new_text, repeat):
    best = None
    for _ in range(repeat):
        c0, w0 = time.process_time(), time.perf_counter()
        out = TextDiff(old_text, new_text).unified("a", "b")
        w, c = time.perf_counter() - w0, time.process_time() - c0
        if best is None or c < best[0]:
            best = (c, w, out)
    return best


def compare(label, old_lines, new_lines, repeat, tmp):
    old_text, new_text = "".join(old_lines), "".join(new_lines)
    old_path, new_path = os.path.join(tmp, "old"), os.path.join(tmp, "new")
    with open(old_path, "w") as f:
        f.write(old_text)
    with open(new_path, "w") as f:
        f.write(new_text)
    gc, gw, gout = time_gnu(old_path, new_path, repeat)
    oc, ow, oout = time_ours(old_text, new_text, repeat)
    same = "same text" if oout.encode() == gout else "TEXT DIFFERS"
    print(f"{label:<28} lines {len(old_lines):>9}  diff -u cpu {gc * 1e3:8.1f} ms wall {gw * 1e3:8.1f} ms"
          f"  TextDiff cpu {oc * 1e3:8.1f} ms wall {ow * 1e3:8.1f} ms  ratio(cpu) {oc / max(gc, 1e-9):5.2f}  {same}")
    return oc, gc


# Peak memory from VmHWM (ru_maxrss is inherited across fork and exec).
CHILD = """
import sys
from pyvorn.ext.diff import TextDiff
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
old = open(sys.argv[1]).read(); new = open(sys.argv[2]).read()
base = hwm()
TextDiff(old, new).unified("a", "b")
print(base, hwm(), len(old))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        big = source_lines(100_000)
        compare("100,000 lines, 40 edits", big, edited(big, 40), args.repeat, tmp)
        base = source_lines(10_000)
        times = []
        for factor in (1, 10, 100):
            lines = base * factor
            times.append(compare(f"scaling {factor}x, 40 edits", lines, edited(lines, 40), args.repeat, tmp))
        for (o1, g1), (o2, g2), step in zip(times, times[1:], ("1x->10x", "10x->100x")):
            print(f"growth {step}: TextDiff {o2 / max(o1, 1e-9):5.1f}x  diff -u {g2 / max(g1, 1e-9):5.1f}x")
        # 1% of the lines edited at every size: the number of edits grows with
        # the file, as it does between two versions of a growing file.
        times = []
        for count in (10_000, 100_000, 1_000_000):
            lines = source_lines(count)
            changed = list(lines)
            for at in random.Random(3).sample(range(count), count // 100):
                changed[at] = changed[at].replace("=", "==", 1)
            times.append(compare(f"{count:,} lines, 1% edited", lines, changed, args.repeat, tmp))
        for (o1, g1), (o2, g2), step in zip(times, times[1:], ("10k->100k", "100k->1M")):
            print(f"growth {step}: TextDiff {o2 / max(o1, 1e-9):5.1f}x  diff -u {g2 / max(g1, 1e-9):5.1f}x")
        (o1, g1), (o2, g2) = times[0], times[1]
        print(f"textdiff unified 10k->100k lines, 1% edited: ours x{o2 / max(o1, 1e-9):.1f} "
              f"({o1 * 1e3:.1f} -> {o2 * 1e3:.1f} ms CPU), diff -u x{g2 / max(g1, 1e-9):.1f} "
              f"({g1 * 1e3:.1f} -> {g2 * 1e3:.1f} ms CPU) (goal: at most x13)")
        lines = base * 100
        old_path, new_path = os.path.join(tmp, "old"), os.path.join(tmp, "new")
        with open(old_path, "w") as f:
            f.write("".join(lines))
        with open(new_path, "w") as f:
            f.write("".join(edited(lines, 40)))
        out = subprocess.run([sys.executable, "-c", CHILD, old_path, new_path], capture_output=True, text=True,
                             check=True).stdout.split()
        before, peak, size = (int(x) for x in out)
        print(f"100x pair ({size / 1e6:.1f} MB per side): peak RSS {peak / 1024:.0f} MiB "
              f"(interpreter with both texts read: {before / 1024:.0f} MiB)")
        if os.path.exists("/usr/bin/time"):
            run = subprocess.run(["/usr/bin/time", "-f", "%M", "diff", "-u", old_path, new_path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            print(f"diff -u peak RSS on the same pair: {int(run.stderr.split()[-1]) / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
