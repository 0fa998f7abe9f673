"""Times `import pyvorn` over a bare interpreter start.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/import_time.py [runs]
Starts the interpreter given by $PYTHON (default /usr/bin/python3, called by
its absolute path so that no version-manager shim adds to the start-up) `runs`
times (default 20) with `-c pass` and with `-c "import pyvorn"`, and ends
with the line `import: +X ms over bare interpreter` (best run against best
run). `-X importtime` shows which modules the import loads.
"""
import os
import subprocess
import sys
import time

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")


def best_ms(code, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([PYTHON, "-c", code], check=True)
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    best_ms("import pyvorn", 1)  # warm the file cache
    bare = best_ms("pass", runs)
    loaded = best_ms("import pyvorn", runs)
    print(f"{PYTHON}: bare start {bare:.1f} ms, with import pyvorn {loaded:.1f} ms (best of {runs})")
    print(f"import: +{loaded - bare:.1f} ms over bare interpreter")


if __name__ == "__main__":
    main()
