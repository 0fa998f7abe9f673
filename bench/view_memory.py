"""Peak memory and time of `vorn view` and `vorn hex` on files of 1 MB, 10 MB
and 100 MB (run on purpose: python3 bench/view_memory.py), text and binary,
written to /dev/null. The view command reads at most 8 MiB and shows at most
20000 lines or 64 KiB of a binary file, so its peak stays flat past 8 MiB
whatever the file's size. Each line gives the peak resident size of the run,
its CPU time (user and system) and its wall time."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ENV = dict(os.environ, PYTHONPATH=os.environ.get("VORN_BENCH_PYTHONPATH", str(ROOT / "python")), COLUMNS="80",
           LINES="25")
ENV.pop("NO_COLOR", None)
PROBE = ("import resource, subprocess, sys;"
         "subprocess.run([sys.executable, '-m', 'pyvorn', *sys.argv[1:]], stdout=subprocess.DEVNULL,"
         " stderr=subprocess.DEVNULL);"
         "u = resource.getrusage(resource.RUSAGE_CHILDREN);"
         "print(u.ru_maxrss, u.ru_utime + u.ru_stime)")
SIZES = (1_000_000, 10_000_000, 100_000_000)


def write(path, size, binary):
    unit = bytes(range(256)) if binary else b"def f(x):  # a line of source text\n    return x + 1\n"
    with open(path, "wb") as f:
        left = size
        while left > 0:
            chunk = unit * max(1, min(left, 1 << 20) // len(unit))
            f.write(chunk[:left])
            left -= len(chunk[:left])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'case':<24}{'size':>12}{'peak RSS':>12}{'CPU s':>9}{'wall s':>9}")
        for kind, args in (("text", ["view"]), ("text --search", ["view", "--search", "return"]),
                           ("binary", ["view"]), ("hex", ["hex"])):
            for size in SIZES:
                path = os.path.join(tmp, f"f{size}.{'bin' if kind in ('binary', 'hex') else 'py'}")
                if not os.path.exists(path):
                    write(path, size, kind in ("binary", "hex"))
                start = time.perf_counter()
                out = subprocess.run([sys.executable, "-c", PROBE, *args, "--no-pager", path], env=ENV,
                                     capture_output=True, text=True, check=True).stdout.split()
                wall = time.perf_counter() - start
                print(f"{kind:<24}{size:>12,}{int(out[0]) // 1024:>9} MiB{float(out[1]):>9.2f}{wall:>9.2f}")


if __name__ == "__main__":
    main()
