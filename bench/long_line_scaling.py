"""Scaling of `vorn -p -` (markup printed from standard input, the repr
highlighter over it) on one line of 600 KB, 6 MB and 60 MB, with `--syntax -`
on the same line beside it, and of `--jsonl` on one record of the same sizes
with `--json` on the same document beside it (run on purpose:
/usr/bin/python3 bench/long_line_scaling.py [--instructions] [case...]).

Each cell is the run's peak resident size, its CPU time (user + system) and
its wall time, output to /dev/null (measured as bench/cli_hostile_memory.py
measures). VORN_BENCH_PYTHONPATH names the build to measure, and
VORN_BENCH_BEFORE another build (an older one) whose `-p -` and `--jsonl`
rows are put beside in the same run. With --instructions, the instructions
each run takes at 1x are counted under valgrind's callgrind as well.

Two rows have another program beside them: the coloured diff of two
minified scripts of one line each (`--force-terminal diff OLD NEW`, the
changed words of the line pair found) beside `diff -u OLD NEW`, and
`filter --value` over one line on standard input beside `fzf --filter`."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cli_hostile_memory  # noqa: E402
from cli_hostile_memory import run  # noqa: E402

SIZES = (600_000, 6_000_000, 60_000_000)


def repeated(unit):
    return lambda size: (unit * (size // len(unit) + 1))[:size]


def words_of_readme(size):
    text = (Path(__file__).resolve().parent.parent / "README.md").read_text().replace("\n", " ")
    return (text * (size // len(text) + 1))[:size]


def record(size):
    unit = '{"id": 12345, "name": "n12345", "v": [12345, 2.5, null, true]}'
    return '{"items": [' + ",".join([unit] * (size // (len(unit) + 1))) + "]}\n"


# name, make(size), the measured arguments, the peer's arguments
CASES = [
    ("prose, -p -", repeated("The quick brown fox jumps over the lazy dog, and then it runs into the forest. "),
     ["-p", "-"], ["--syntax", "-"]),
    ("README words, -p -", words_of_readme, ["-p", "-"], ["--syntax", "-"]),
    ("repr tokens, -p -", repeated("Some words, a call(x=1, y='two'), None and 3.5 at /usr/lib/x.so; "),
     ["-p", "-"], ["--syntax", "-"]),
    ("numbers, -p -", repeated("123456, "), ["-p", "-"], ["--syntax", "-"]),
    ("one record, --jsonl", record, ["--jsonl", "-"], ["--json", "-"]),
]


def measured(words, path, python_path=None):
    saved = cli_hostile_memory.ENV.get("PYTHONPATH")
    if python_path:
        cli_hostile_memory.ENV["PYTHONPATH"] = python_path
    try:
        with open(path, "rb") as stdin:
            peak, cpu, wall = run(*words, stdin=stdin)
    finally:
        cli_hostile_memory.ENV["PYTHONPATH"] = saved
    return "%6.0f MB %6.2fs/%6.2fs" % (peak / 1e6, cpu, wall)


def instructions(words, path, python_path=None):
    env = dict(cli_hostile_memory.ENV)
    if python_path:
        env["PYTHONPATH"] = python_path
    with open(path, "rb") as stdin:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
                               "-m", "pyvorn", *words], stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, env=env)
    found = re.search(r"Collected : (\d+)", done.stderr)
    return "%.2f G instructions" % (int(found.group(1)) / 1e9) if found else "(no count)"


# The peak and CPU time of another program's run, as cli_hostile_memory.PROBE
# measures the module's.
COMMAND_PROBE = ("import resource, subprocess, sys;"
                 "done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL);"
                 "u = resource.getrusage(resource.RUSAGE_CHILDREN);"
                 "print(u.ru_maxrss, u.ru_utime + u.ru_stime, done.returncode)")


def command_measured(argv, stdin_path=None):
    start = time.monotonic()
    with open(stdin_path or os.devnull, "rb") as stdin:
        done = subprocess.run([sys.executable, "-c", COMMAND_PROBE, *argv], env=cli_hostile_memory.ENV,
                              capture_output=True, text=True, check=True, stdin=stdin)
    peak, cpu, _ = done.stdout.split()
    return "%6.0f MB %6.2fs/%6.2fs" % (int(peak) * 1024 / 1e6, float(cpu), time.monotonic() - start)


def minified(size):
    parts, total, i = [], 0, 0
    while total < size:
        parts.append(f"function f{i}(a,b){{return a*{i}+b-{i * 7 % 999}}}")
        total += len(parts[-1]) + 1
        i += 1
    changed = [p.replace("return", "return  ") if k % 2003 == 0 else p for k, p in enumerate(parts)]
    return ";".join(parts) + "\n", ";".join(changed) + "\n"


def with_peers(wanted, tmp):
    """The rows measured beside another program."""
    if not wanted or any(w in "one-line pair, coloured diff" for w in wanted):
        rows = {"one-line pair, coloured diff": [], "  beside: diff -u": []}
        for size in SIZES:
            old, new = Path(tmp) / "old.min.js", Path(tmp) / "new.min.js"
            a, b = minified(size)
            old.write_text(a)
            new.write_text(b)
            rows["one-line pair, coloured diff"].append(measured(["--force-terminal", "diff", str(old), str(new)],
                                                                os.devnull))
            rows["  beside: diff -u"].append(command_measured(["diff", "-u", str(old), str(new)]))
        for label, cells in rows.items():
            print("%-34s %28s %28s %28s" % (label, *cells), flush=True)
    if shutil.which("fzf") and (not wanted or any(w in "one line, filter --value" for w in wanted)):
        rows = {"one line, filter --value": [], "  beside: fzf --filter": []}
        for size in SIZES:
            path = Path(tmp) / "line.txt"
            path.write_text(("w" * (size // 2)) + " a needle " + ("\u00e9" * (size // 4)) + "\n")
            rows["one line, filter --value"].append(measured(["filter", "--value", "needle"], path))
            rows["  beside: fzf --filter"].append(command_measured(["fzf", "--filter", "needle"], path))
        for label, cells in rows.items():
            print("%-34s %28s %28s %28s" % (label, *cells), flush=True)


def main():
    args = sys.argv[1:]
    count = "--instructions" in args
    wanted = [a for a in args if a != "--instructions"]
    before = os.environ.get("VORN_BENCH_BEFORE")
    print("%-34s %28s %28s %28s" % ("case", *("%g MB" % (n / 1e6) for n in SIZES)))
    with tempfile.TemporaryDirectory() as tmp:
        for name, make, words, peer in CASES:
            if wanted and not any(w in name for w in wanted):
                continue
            rows = {name: [], "  beside: " + " ".join(peer): []}
            if before:
                rows["  before: " + " ".join(words)] = []
            counts = {}
            for size in SIZES:
                path = Path(tmp) / "line.txt"
                path.write_text(make(size))
                rows[name].append(measured(words, path))
                rows["  beside: " + " ".join(peer)].append(measured(peer, path))
                if before:
                    rows["  before: " + " ".join(words)].append(measured(words, path, before))
                if count and size == SIZES[0]:
                    counts[name] = instructions(words, path)
                    counts["  beside: " + " ".join(peer)] = instructions(peer, path)
                    if before:
                        counts["  before: " + " ".join(words)] = instructions(words, path, before)
            for label, cells in rows.items():
                print("%-34s %28s %28s %28s" % (label, *cells), flush=True)
            for label, told in counts.items():
                print("%-34s %28s (1x)" % (label, told), flush=True)
        with_peers(wanted, tmp)


if __name__ == "__main__":
    main()
