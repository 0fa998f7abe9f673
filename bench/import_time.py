"""Times `import pyvorn` over a bare interpreter start, and `vorn --version`.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/import_time.py [runs]
Starts the interpreter given by $PYTHON (default /usr/bin/python3, called by
its absolute path so that no version-manager shim adds to the start-up) `runs`
times (default 20) with `-c pass`, with `-c "import pyvorn"`, with the source
tree's `vorn` script (python/vorn) given `--version`, and with the wrapper pip
would generate for an entry point `vorn = pyvorn.__main__:main` (which imports
`re` first), for comparison; and starts the `vorn` command a user runs (the
installed one is the native program: BUILD_DIR/vorn, default build, when it
is built, else the script; bench/vorn_command.py) as often.
Each figure is the best run, in wall time, in CPU time (user and system of
the child) and in page faults, the kinds of start alternating. The children run without PYTHONDONTWRITEBYTECODE, as an install
has its compiled modules (a first run writes them into the source tree's
__pycache__ folders when it can). Ends with the lines
  import: +X ms over bare interpreter (CPU +Y ms)
  vorn --version (COMMAND): ours X ms wall (CPU Y ms), bare interpreter Z ms
`-X importtime` shows which modules the import loads. Instruction counts
(`valgrind --tool=callgrind`, whole process) are the steadier figure on a busy
machine: when valgrind is installed the same starts are counted once each,
with `python -m pyvorn --version` beside `python -m` of an empty module (the
interpreter's own cost of `-m`: runpy and the modules it imports), ending with
  vorn --version instructions (COMMAND): ours X, bare interpreter Y: xR ...
"""
import re
import shutil
import os
import resource
import subprocess
import sys
import tempfile
import time

from vorn_command import vorn_command

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")

# The source tree's `vorn` script.
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python", "vorn")
# The `vorn` a user runs.
COMMAND, COMMAND_KIND = vorn_command(python=PYTHON)

# What pip writes for a console script entry point `vorn = pyvorn.__main__:main`.
CONSOLE_SCRIPT = """import re
import sys
from pyvorn.__main__ import main
if __name__ == "__main__":
    sys.argv[0] = re.sub(r"(-script\\.pyw|\\.exe)?$", "", sys.argv[0])
    sys.exit(main())
"""


ENV = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}


def child_usage():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime, r.ru_minflt + r.ru_majflt


def once(args):
    """Wall and CPU time in ms and the page faults of one start (of the
    interpreter with `args`, or of the words of a tuple as they are)."""
    argv = list(args) if isinstance(args, tuple) else [PYTHON, *args]
    (c0, f0), start = child_usage(), time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=ENV)
    wall = time.perf_counter() - start
    c1, f1 = child_usage()
    return wall * 1e3, (c1 - c0) * 1e3, f1 - f0


def instructions(args, env=ENV):
    """Instructions of one start under callgrind, or None."""
    argv = list(args) if isinstance(args, tuple) else [PYTHON, *args]
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", *argv],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    return int(found.group(1)) if found and done.returncode == 0 else None


def print_instructions(work):
    if shutil.which("valgrind") is None:
        return
    with open(os.path.join(work, "empty_module.py"), "w", encoding="utf-8"):
        pass
    counts = {name: instructions(args) for name, args in {
        "bare": ["-c", "pass"], "version": (*COMMAND, "--version"), "script": [LAUNCHER, "--version"],
        "module": ["-m", "pyvorn", "--version"]}.items()}
    path = os.pathsep.join(p for p in [work, ENV.get("PYTHONPATH")] if p)
    empty_env = {**ENV, "PYTHONPATH": path}
    subprocess.run([PYTHON, "-m", "empty_module"], check=True, env=empty_env)  # writes its compiled module
    counts["empty"] = instructions(["-m", "empty_module"], empty_env)
    if None in counts.values():
        print("vorn --version instructions: callgrind failed")
        return
    bare, version, script, module, empty = (counts[k] for k in ("bare", "version", "script", "module", "empty"))
    print(f"vorn --version instructions ({COMMAND_KIND}): ours {version / 1e6:.1f} M, bare interpreter "
          f"{bare / 1e6:.1f} M: x{version / bare:.2f} (goal: at most x1.4); python/vorn script "
          f"{script / 1e6:.1f} M; python -m pyvorn --version {module / 1e6:.1f} M: "
          f"x{module / bare:.2f}, against python -m of an empty module {empty / 1e6:.1f} M: x{module / empty:.2f}")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "vorn")
        with open(script, "w", encoding="utf-8") as f:
            f.write(CONSOLE_SCRIPT)
        once([LAUNCHER, "--version"])  # warm the file cache and write compiled modules
        starts = {"bare": ["-c", "pass"], "import": ["-c", "import pyvorn"], "script": [LAUNCHER, "--version"],
                  "wrapped": [script, "--version"], "version": (*COMMAND, "--version")}
        best = {name: (float("inf"),) * 3 for name in starts}
        # Alternating, so that a change of load falls on every kind alike.
        for _ in range(runs):
            for name, args in starts.items():
                best[name] = tuple(min(a, b) for a, b in zip(best[name], once(args)))
        print_instructions(work)
    (bare, bare_cpu, bare_pf), (loaded, loaded_cpu, loaded_pf) = best["bare"], best["import"]
    (script, script_cpu, script_pf), (wrapped, wrapped_cpu, _) = best["script"], best["wrapped"]
    version, version_cpu, version_pf = best["version"]
    print(f"{PYTHON}: bare start {bare:.1f} ms (CPU {bare_cpu:.1f} ms, {bare_pf} page faults), with import pyvorn "
          f"{loaded:.1f} ms (CPU {loaded_cpu:.1f} ms, {loaded_pf} page faults), python/vorn --version {script:.1f} ms "
          f"(CPU {script_cpu:.1f} ms, {script_pf} page faults), through pip's entry-point wrapper {wrapped:.1f} ms "
          f"(CPU {wrapped_cpu:.1f} ms) (best of {runs}, alternating)")
    print(f"import: +{loaded - bare:.1f} ms over bare interpreter (CPU +{loaded_cpu - bare_cpu:.1f} ms, "
          f"{loaded_pf} page faults against {bare_pf}) (goal: at most +10 ms)")
    print(f"vorn --version ({COMMAND_KIND}): ours {version:.1f} ms wall (CPU {version_cpu:.1f} ms, {version_pf} page faults), "
          f"bare interpreter {bare:.1f} ms: x{version / bare:.2f} (goal: at most x1.4)")


if __name__ == "__main__":
    main()
