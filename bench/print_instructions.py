"""Instructions of one short markup print beside the builtin print.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/print_instructions.py [prints]
Each case runs a loop of `prints` calls (default 20,000) writing to a StringIO
in a child interpreter under `valgrind --tool=callgrind`, once with the loop
and once with it run zero times; the difference over `prints` is the cost of
one call (the child's hash seed is fixed, so the counts repeat exactly). The
cases are the builtin `print(TEXT, file=f)`, `Console(file=f,
width=80).print(TEXT)` and the same print with keywords that ask for no more
work (`markup=True`, `highlight=False`, both, `end="\\n"`), and the bare call on
a truecolor terminal console (no row of its own in the goal), for the text
"[bold]hi[/] there". Ends with the line
  short print: ours X instructions a call, builtin print Y (ratio R; slowest keyword K at +P%)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
TEXT = "[bold]hi[/] there"

SETUP = """
import io
from pyvorn.console import Console
f = io.StringIO()
console = Console(file=f, width=80)
p = console.print
pt = Console(file=f, width=80, force_terminal=True, color_system="truecolor").print
text = {text!r}
"""

CASES = {
    "builtin": "print(text, file=f)",
    "bare": "p(text)",
    "markup=True": "p(text, markup=True)",
    "highlight=False": "p(text, highlight=False)",
    "markup=True, highlight=False": "p(text, markup=True, highlight=False)",
    'end="\\n"': 'p(text, end="\\n")',
    "terminal console": "pt(text)",
}


def instructions(code):
    # A fixed hash seed: with a random one the interpreter's own dictionary
    # lookups (the loop's global names) cost a little more or less from run to
    # run, by as much as a keyword costs.
    env = dict(os.environ, PYTHONHASHSEED="0")
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", PYTHON, "-c", code],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        raise SystemExit(f"the child failed: {done.stderr[-2000:]}")
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    if not found:
        raise SystemExit("callgrind gave no count")
    return int(found.group(1))


def per_call(call, prints):
    def program(n):
        return SETUP.format(text=TEXT) + f"for _ in range({n}):\n    {call}\n"

    return (instructions(program(prints)) - instructions(program(0))) / prints


def main():
    prints = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    if shutil.which("valgrind") is None:
        print("short print: peer missing (valgrind)")
        return
    costs = {}
    for name, call in CASES.items():
        costs[name] = per_call(call, prints)
        print(f"{name}: {costs[name]:,.0f} instructions a call")
    bare, builtin = costs["bare"], costs["builtin"]
    keywords = {k: v for k, v in costs.items() if k not in ("builtin", "bare", "terminal console")}
    slowest = max(keywords, key=keywords.get)
    print(f"short print: ours {bare:,.0f} instructions a call, builtin print {builtin:,.0f} "
          f"(ratio {bare / builtin:.2f}; slowest keyword {slowest} at {100 * (keywords[slowest] / bare - 1):+.0f}%) "
          f"(goal: ratio at most 4, no keyword above the bare call)")


if __name__ == "__main__":
    main()
