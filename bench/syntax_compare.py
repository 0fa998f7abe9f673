"""Prints a real Python module through `Syntax` to a truecolor console and
compares it, in the same run, with Pygments (`-f terminal16m`) and
bat, and with the engine alone (the `vorn syntax` command line, which runs
entirely in native code).

Run by hand: python3 bench/syntax_compare.py [file] [rounds]
The peers come from Debian's python3-pygments (run as /usr/bin/python3 -m
pygments) and bat (/usr/bin/batcat); a missing one is skipped. Times are the best of `rounds` runs.
"""
import io
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

from pyvorn._native import Console, Syntax, cli_main  # noqa: E402

PATH = sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/python3.11/_pydecimal.py"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
WIDTH = 200
THEME = "monokai"


def best(fn):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def through_syntax():
    out = io.StringIO()
    console = Console(file=out, width=WIDTH, force_terminal=True, color_system="truecolor")
    console.print(Syntax.from_path(PATH, theme=THEME))
    return out


def engine_alone():
    # The command line writes to the process's standard output: point it at
    # /dev/null for the run.
    sys.stdout.flush()
    saved = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    try:
        cli_main([], ["syntax", PATH, "--width", str(WIDTH), "--code-theme", THEME])
    finally:
        os.dup2(saved, 1)
        os.close(null)
        os.close(saved)


def run_peer(argv, env=None):
    def go():
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    return go


def main():
    lines = sum(1 for _ in open(PATH, encoding="utf-8"))
    print(f"file: {PATH} ({lines} lines), width {WIDTH}, theme {THEME}, best of {ROUNDS}")
    size = len(through_syntax().getvalue())
    ours = best(through_syntax)
    print(f"Syntax through Console: {ours * 1000:8.1f} ms  ({size} bytes written)")

    env = dict(os.environ, COLORTERM="truecolor", FORCE_COLOR="1", TERM="xterm-256color")
    os.environ.update({"COLORTERM": "truecolor", "FORCE_COLOR": "1"})
    engine = best(engine_alone)
    print(f"engine alone (vorn syntax): {engine * 1000:8.1f} ms  -> Python layer {100 * (ours / engine - 1):+.1f}%")

    # Debian's Pygments by absolute path (never a version manager's shim).
    if subprocess.run(["/usr/bin/python3", "-c", "import pygments"], capture_output=True).returncode == 0:
        t = best(run_peer(["/usr/bin/python3", "-m", "pygments", "-f", "terminal16m", "-O", f"style={THEME}",
                           "-l", "python", PATH]))
        print(f"pygmentize -f terminal16m: {t * 1000:8.1f} ms  -> {t / ours:.1f}x slower than Syntax (target 5x)")
    else:
        print("pygmentize: not installed (apt-get install python3-pygments); skipped")

    bat = "/usr/bin/batcat" if os.access("/usr/bin/batcat", os.X_OK) else None
    if bat:
        t = best(run_peer([bat, "--color=always", "--style=plain", "--paging=never", "--theme=Monokai Extended",
                           "-l", "python", PATH], env))
        print(f"bat: {t * 1000:8.1f} ms  -> {t / ours:.1f}x slower than Syntax (target 2x)")
    else:
        print("bat: not installed (apt-get install bat); skipped")


if __name__ == "__main__":
    main()
