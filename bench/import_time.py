"""Times `import pyvorn` over a bare interpreter start, and `vorn --version`.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/import_time.py [runs]
Starts the interpreter given by $PYTHON (default /usr/bin/python3, called by
its absolute path so that no version-manager shim adds to the start-up) `runs`
times (default 20) with `-c pass`, with `-c "import pyvorn"`, with the `vorn`
script that installing pyvorn puts on the PATH (python/vorn) given
`--version`, and with the wrapper pip would generate for an entry point
`vorn = pyvorn.__main__:main` (which imports `re` first), for comparison.
Each figure is the best run, in wall time and in CPU time (user and system of
the child). The children run without PYTHONDONTWRITEBYTECODE, as an install
has its compiled modules (a first run writes them into the source tree's
__pycache__ folders when it can). Ends with the lines
  import: +X ms over bare interpreter (CPU +Y ms)
  vorn --version: ours X ms wall (CPU Y ms), bare interpreter Z ms
`-X importtime` shows which modules the import loads; instruction counts
(`valgrind --tool=callgrind`) are the steadier figure on a busy machine.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")

# The installed `vorn` script.
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python", "vorn")

# What pip writes for a console script entry point `vorn = pyvorn.__main__:main`.
CONSOLE_SCRIPT = """import re
import sys
from pyvorn.__main__ import main
if __name__ == "__main__":
    sys.argv[0] = re.sub(r"(-script\\.pyw|\\.exe)?$", "", sys.argv[0])
    sys.exit(main())
"""


ENV = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def best_ms(args, runs):
    """The best wall and the best CPU time of `runs` runs, in ms."""
    wall = cpu = float("inf")
    for _ in range(runs):
        c0 = child_cpu()
        start = time.perf_counter()
        subprocess.run([PYTHON, *args], check=True, stdout=subprocess.DEVNULL, env=ENV)
        wall = min(wall, time.perf_counter() - start)
        cpu = min(cpu, child_cpu() - c0)
    return wall * 1e3, cpu * 1e3


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "vorn")
        with open(script, "w", encoding="utf-8") as f:
            f.write(CONSOLE_SCRIPT)
        best_ms([LAUNCHER, "--version"], 1)  # warm the file cache and write compiled modules
        bare, bare_cpu = best_ms(["-c", "pass"], runs)
        loaded, loaded_cpu = best_ms(["-c", "import pyvorn"], runs)
        version, version_cpu = best_ms([LAUNCHER, "--version"], runs)
        wrapped, wrapped_cpu = best_ms([script, "--version"], runs)
    print(f"{PYTHON}: bare start {bare:.1f} ms (CPU {bare_cpu:.1f} ms), with import pyvorn {loaded:.1f} ms "
          f"(CPU {loaded_cpu:.1f} ms), vorn --version {version:.1f} ms (CPU {version_cpu:.1f} ms), "
          f"through pip's entry-point wrapper {wrapped:.1f} ms (CPU {wrapped_cpu:.1f} ms) (best of {runs})")
    print(f"import: +{loaded - bare:.1f} ms over bare interpreter (CPU +{loaded_cpu - bare_cpu:.1f} ms)")
    print(f"vorn --version: ours {version:.1f} ms wall (CPU {version_cpu:.1f} ms), bare interpreter {bare:.1f} ms")


if __name__ == "__main__":
    main()
