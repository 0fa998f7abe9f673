"""Peak memory of `vorn` on hostile input at 100 KB, 1 MB and 10 MB, written to
/dev/null (run on purpose: python3 bench/cli_hostile_memory.py [case...]).

Each figure is the peak resident size of the run above that of a run on a small
input of the same kind, as a multiple of the input's size, with the run's CPU
and wall time. Proportional paths stay at a small constant across the sizes.
VORN_BENCH_PYTHONPATH names another build's python folder to measure instead
(a base build, for figures side by side)."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ENV = dict(os.environ, PYTHONPATH=os.environ.get("VORN_BENCH_PYTHONPATH", str(ROOT / "python")), COLUMNS="80",
           LINES="25", TERM="xterm-256color")
ENV.pop("NO_COLOR", None)
# The peak and CPU time of a child run, as the runner process reports them.
PROBE = ("import resource, subprocess, sys;"
         "done = subprocess.run([sys.executable, '-m', 'pyvorn', *sys.argv[1:]], stdout=subprocess.DEVNULL,"
         " stderr=subprocess.DEVNULL);"
         "u = resource.getrusage(resource.RUSAGE_CHILDREN);"
         "print(u.ru_maxrss, u.ru_utime + u.ru_stime, done.returncode)")

SIZES = (100_000, 1_000_000, 10_000_000)


def repeated(unit, size):
    return unit * (size // len(unit))


def table(size):
    head = "| name | value | note |\n|------|------:|:----:|\n"
    row = "| cell %d | %d | *some* text |\n"
    rows, total, i = [head], len(head), 0
    while total < size:
        line = row % (i, i * 7)
        rows.append(line)
        total += len(line)
        i += 1
    return "".join(rows)


def document(path):
    text = (ROOT / path).read_text() + "\n"
    return lambda size: text * max(1, size // len(text))


def rst_simple_table(size):
    return "=====  =====\n" + repeated("a      b\n", size) + "=====  =====\n"


def rst_grid_table(size):
    row = "| cell a | cell b | cell c |\n+--------+--------+--------+\n"
    return "+--------+--------+--------+\n" + repeated(row, size)


def ansi_mix(size):
    return repeated("\x1b[31mred\x1b[0m \x1b]8;;http://e.com/\x1b\\link\x1b]8;;\x1b\\ ", size)


# name, arguments, input of a given size
CASES = [
    ("[a](< repeated", [], lambda n: repeated("[a](<", n)),
    ("*a **b repeated", [], lambda n: repeated("*a **b ", n)),
    ("*a **b repeated, closed", [], lambda n: repeated("*a **b ", n) + "c*"),
    ("3-column table", [], table),
    ("README repeated", [], document("README.md")),
    ("sample document repeated", [], document("tests/fixtures/cli/README.md")),
    ("rst simple table", ["--rst"], rst_simple_table),
    ("rst grid table", ["--rst"], rst_grid_table),
    ("--ansi-explain text", ["--ansi-explain"], lambda n: repeated("a line of plain text\n", n)),
    ("--ansi-explain SGR + OSC 8", ["--ansi-explain"], ansi_mix),
    ("--ansi-explain one-char lines", ["--ansi-explain"], lambda n: repeated("a\n", n)),
    ("--ansi-explain --escapes-only one-char lines", ["--ansi-explain", "--escapes-only"],
     lambda n: repeated("a\n", n)),
    ("--ansi-explain --ansi-inline one-char lines", ["--ansi-explain", "--ansi-inline"],
     lambda n: repeated("a\n", n)),
    ("--ansi-explain one SGR of many parameters", ["--ansi-explain"], lambda n: "\x1b[" + repeated("1;", n) + "1m"),
]


def run(*words, status=0, stdin=None):
    """The peak, CPU and wall time of a run that ends with exit `status` (reading
    `stdin`, an open file, when given)."""
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-c", PROBE, *words], env=ENV, capture_output=True, text=True,
                          check=True, stdin=stdin)
    peak, cpu, code = done.stdout.split()
    if int(code) != status:
        raise RuntimeError(f"vorn {' '.join(words)}: exit {code}, not {status}")
    return int(peak) * 1024, float(cpu), time.monotonic() - start


def main():
    wanted = sys.argv[1:]
    print("%-44s %24s %24s %24s" % ("case (growth / input)", *("%g MB" % (n / 1e6) for n in SIZES)))
    with tempfile.TemporaryDirectory() as tmp:
        for name, words, make in CASES:
            if wanted and not any(w in name for w in wanted):
                continue
            small = Path(tmp) / "small.md"
            small.write_text(make(200))
            floor, _, _ = run(*words, str(small))
            cells = []
            for size in SIZES:
                path = Path(tmp) / "input.md"
                path.write_text(make(size))
                peak, cpu, wall = run(*words, str(path))
                grown = max(0, peak - floor) / path.stat().st_size
                cells.append("%6.1fx %5.2fs/%5.2fs" % (grown, cpu, wall))
            print("%-44s %24s %24s %24s" % (name, *cells), flush=True)


if __name__ == "__main__":
    main()
