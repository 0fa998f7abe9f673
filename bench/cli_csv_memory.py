"""Peak memory and time of `vorn` streaming generated CSV files of 10 MB and
100 MB to /dev/null (run on purpose: python3 bench/cli_csv_memory.py)."""
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def generate(path, megabytes):
    with open(path, "w") as f:
        f.write("id,name,score,city\n")
        size, i = 0, 0
        while size < megabytes * 1000 * 1000:
            line = "%d,name%d,%d.%d,city %d\n" % (i, i % 977, i % 100, i % 10, i % 50)
            f.write(line)
            size += len(line)
            i += 1


def run(path):
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"), COLUMNS="80")
    code = ("import resource, subprocess, sys;"
            "subprocess.run([sys.executable, '-m', 'pyvorn', sys.argv[1]], stdout=subprocess.DEVNULL, check=True);"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-c", code, str(path)], env=env, capture_output=True, text=True, check=True)
    return time.monotonic() - start, int(done.stdout.strip())


def main():
    with tempfile.TemporaryDirectory() as tmp:
        baseline = None
        for megabytes in (10, 100):
            path = Path(tmp) / ("rows%d.csv" % megabytes)
            generate(path, megabytes)
            seconds, peak_kb = run(path)
            line = "%4d MB CSV: %6.1f s, peak RSS %7.1f MB (%.1fx the input)" % (
                megabytes, seconds, peak_kb / 1024, peak_kb * 1024 / path.stat().st_size)
            if baseline:
                line += ", %.1fx the 10 MB peak" % (peak_kb / baseline)
            baseline = baseline or peak_kb
            print(line)


if __name__ == "__main__":
    main()
