"""Peak memory and time of `vorn` showing generated CSV files of 10 MB and
100 MB, written to /dev/null (run on purpose: python3 bench/cli_csv_memory.py).

A named file is streamed from disk (its peak stays flat, near the floor of
the interpreter and the module); the same bytes on standard input are read
whole. --tail reads the file once more to count its rows.

Then one line of 10,000, 100,000 and 1,000,000 fields (1x, 10x, 100x; 10
bytes a field): the fields past what 80 cells can show are read past, not
kept, so the peak stays at the floor and the time grows with the bytes."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ENV = dict(os.environ, PYTHONPATH=str(ROOT / "python"), COLUMNS="80")
# The peak of a child run: what the runner process itself reports.
PROBE = ("import resource, subprocess, sys;"
         "stdin = open(sys.argv[1], 'rb') if sys.argv[1] != '-' else subprocess.DEVNULL;"
         "subprocess.run([sys.executable, '-m', 'pyvorn', *sys.argv[2:]], stdin=stdin,"
         " stdout=subprocess.DEVNULL, check=True);"
         "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")


def generate(path, megabytes):
    with open(path, "w") as f:
        f.write("id,name,score,city\n")
        size, i = 0, 0
        while size < megabytes * 1000 * 1000:
            line = "%d,name%d,%d.%d,city %d\n" % (i, i % 977, i % 100, i % 10, i % 50)
            f.write(line)
            size += len(line)
            i += 1


def run(stdin, *words):
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-c", PROBE, str(stdin), *words], env=ENV, capture_output=True,
                          text=True, check=True)
    return time.monotonic() - start, int(done.stdout.strip()) / 1024


def main():
    seconds, floor = run("-", "--version")
    print("interpreter and module alone: peak RSS %6.1f MB" % floor)
    with tempfile.TemporaryDirectory() as tmp:
        for megabytes in (10, 100):
            path = Path(tmp) / ("rows%d.csv" % megabytes)
            generate(path, megabytes)
            for label, stdin, words in (("file", "-", [str(path)]),
                                        ("file --tail 5", "-", ["--tail", "5", str(path)]),
                                        ("stdin", path, ["--csv", "-"])):
                if stdin != "-" and megabytes > 64:
                    continue  # standard input is refused past 64 MiB
                seconds, peak = run(stdin, *words)
                print("%4d MB CSV, %-13s: %6.1f s, peak RSS %7.1f MB (%+.1f MB over the floor)" % (
                    megabytes, label, seconds, peak, peak - floor))
        for fields in (10_000, 100_000, 1_000_000):
            path = Path(tmp) / ("wide%d.csv" % fields)
            path.write_text(",".join("v%08d" % i for i in range(fields)) + "\n")
            for label, stdin, words in (("file", "-", [str(path)]), ("stdin", path, ["--csv", "-"])):
                seconds, peak = run(stdin, *words)
                print("one line of %9d fields, %-5s: %6.2f s, peak RSS %7.1f MB (%+.1f MB over the floor)" % (
                    fields, label, seconds, peak, peak - floor))


if __name__ == "__main__":
    main()
