"""The loops real programs run through the Python API, each beside the peer a
user would compare it with, at 1x, 10x and 100x.

Run by hand: /usr/bin/python3 bench/python_loops.py [--rounds R] [--scales 1,10,100]
             [--instructions] [--keep DIR] [--python PYTHONPATH] [ROW ...]

Each row runs as a child interpreter per side and size (ours and the peer
taking turns, the first side alternating between rounds); the child times its
loop alone with time.process_time and reports its peak resident size
(VmHWM). The figure is the median over the rounds, in
microseconds per item, and the growth from one scale to the next is given per
10x of input (near 10 is linear). With --instructions every child also runs
once under callgrind (`perf stat -e instructions` needs a hardware counter,
which a virtual machine often lacks), with the loop and with it run zero
times: the difference over the items is the instructions an item costs.
With --keep the bytes each side wrote are kept in DIR (one file per row,
side and size) to compare two builds' output.

Rows (a peer is a Debian package where one exists; a missing one is skipped):
  print_str     Console(file=f).print(line) vs builtin print(line, file=f)
  print_pipe    the same to a pipe (the child's standard output)
  print_markup  print of a markup line vs builtin print of its plain text
  print_text    print of a styled Text vs builtin print of its plain text
  log           Console.log(line) vs builtin print
  logging       VornHandler vs logging.StreamHandler with a Formatter
  logging_exc   the same, each record with exc_info
  track         for _ in track(range(n)) vs tqdm(range(n)), both drawing
  advance       Progress.advance(task) vs tqdm.update(1)
  update        Progress.update(task, completed=i) vs tqdm's n set and refresh
  table         a Table of n rows x 6 printed vs tabulate(tablefmt="grid")
  text_build    Text.append/stylize/assemble vs str pieces joined
  export        a recording of n prints, export_text + export_html vs
                html.escape of the joined lines
  pretty        Pretty of a nested structure printed vs pprint.pformat
  syntax        Syntax of an n-line Python file printed vs Pygments
                (terminal256) when Debian's python3-pygments is installed
                (the file is the standard library's _pydecimal.py, repeated)
  console_new   Console(file=f) vs logging.StreamHandler(f) with a Formatter
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"

# Text shared by the rows: a thousand different lines, cycled through.
COMMON = r'''
WORDS = "the quick brown fox jumps over the lazy dog while 3.14 and True wait at /usr/lib".split()
LINES = [f"line {i}: " + " ".join(WORDS[(i + k) % len(WORDS)] for k in range(8)) for i in range(1000)]
MARKUP = [f"[bold red]line {i}[/] [green]{WORDS[i % len(WORDS)]}[/] and [i]more[/i] words" for i in range(1000)]
PLAIN = [f"line {i} {WORDS[i % len(WORDS)]} and more words" for i in range(1000)]
f = open(OUT, "w", encoding="utf-8")
SOURCE = open("/usr/lib/python3.11/_pydecimal.py", encoding="utf-8").readlines()
'''

PYVORN_CONSOLE = "from pyvorn.console import Console\nc = Console(file=f, width=100)\n"
TERMINAL = "Console(file=f, width=100, height=30, force_terminal=True, color_system='truecolor')"

ROWS = {
    "print_str": (10_000, {
        "ours": PYVORN_CONSOLE + "def run():\n for i in range(N): c.print(LINES[i % 1000])",
        "builtin print": "def run():\n for i in range(N): print(LINES[i % 1000], file=f)",
    }),
    "print_pipe": (10_000, {
        "ours": "from pyvorn.console import Console\nimport sys\nc = Console(width=100)\n"
                "def run():\n for i in range(N): c.print(LINES[i % 1000])",
        "builtin print": "def run():\n for i in range(N): print(LINES[i % 1000])",
    }),
    "print_markup": (10_000, {
        "ours": PYVORN_CONSOLE + "def run():\n for i in range(N): c.print(MARKUP[i % 1000])",
        "builtin print": "def run():\n for i in range(N): print(PLAIN[i % 1000], file=f)",
    }),
    "print_text": (10_000, {
        "ours": PYVORN_CONSOLE + "from pyvorn.text import Text\n"
                "TEXTS = [Text(p, style='bold') for p in PLAIN]\n"
                "for t in TEXTS: t.stylize('red', 0, 4)\n"
                "def run():\n for i in range(N): c.print(TEXTS[i % 1000])",
        "builtin print": "def run():\n for i in range(N): print(PLAIN[i % 1000], file=f)",
    }),
    "log": (1000, {
        "ours": PYVORN_CONSOLE + "def run():\n for i in range(N): c.log(LINES[i % 1000])",
        "builtin print": "def run():\n for i in range(N): print(LINES[i % 1000], file=f)",
    }),
    "logging": (1000, {
        "ours": PYVORN_CONSOLE + "import logging\nfrom pyvorn.logging import VornHandler\n"
                "log = logging.getLogger('bench'); log.propagate = False; log.setLevel(logging.INFO)\n"
                "log.addHandler(VornHandler(console=c))\n"
                "def run():\n for i in range(N): log.info('request %d done in %s', i, WORDS[i % 16])",
        "StreamHandler": "import logging\n"
                         "log = logging.getLogger('bench'); log.propagate = False; log.setLevel(logging.INFO)\n"
                         "h = logging.StreamHandler(f)\n"
                         "h.setFormatter(logging.Formatter('[%(asctime)s] %(levelname)-8s %(message)s %(filename)s:%(lineno)d'))\n"
                         "log.addHandler(h)\n"
                         "def run():\n for i in range(N): log.info('request %d done in %s', i, WORDS[i % 16])",
    }),
    "logging_exc": (100, {
        "ours": PYVORN_CONSOLE + "import logging\nfrom pyvorn.logging import VornHandler\n"
                "log = logging.getLogger('bench'); log.propagate = False; log.setLevel(logging.INFO)\n"
                "log.addHandler(VornHandler(console=c))\n"
                "def fail(i):\n raise ValueError(f'bad value {i}')\n"
                "def run():\n for i in range(N):\n  try: fail(i)\n  except ValueError: log.exception('request %d failed', i)",
        "StreamHandler": "import logging\n"
                         "log = logging.getLogger('bench'); log.propagate = False; log.setLevel(logging.INFO)\n"
                         "h = logging.StreamHandler(f)\n"
                         "h.setFormatter(logging.Formatter('[%(asctime)s] %(levelname)-8s %(message)s %(filename)s:%(lineno)d'))\n"
                         "log.addHandler(h)\n"
                         "def fail(i):\n raise ValueError(f'bad value {i}')\n"
                         "def run():\n for i in range(N):\n  try: fail(i)\n  except ValueError: log.exception('request %d failed', i)",
    }),
    "track": (10_000, {
        "ours": "from pyvorn.console import Console\nfrom pyvorn.progress import track\nc = " + TERMINAL + "\n"
                "def run():\n for _ in track(range(N), console=c): pass",
        "tqdm": "from tqdm import tqdm\ndef run():\n for _ in tqdm(range(N), file=f, ncols=100): pass",
    }),
    "advance": (10_000, {
        "ours": "from pyvorn.console import Console\nfrom pyvorn.progress import Progress\nc = " + TERMINAL + "\n"
                "def run():\n with Progress(console=c) as p:\n  t = p.add_task('work', total=N)\n"
                "  for _ in range(N): p.advance(t)",
        "tqdm": "from tqdm import tqdm\ndef run():\n with tqdm(total=N, file=f, ncols=100) as bar:\n"
                "  for _ in range(N): bar.update(1)",
    }),
    "update": (1000, {
        "ours": "from pyvorn.console import Console\nfrom pyvorn.progress import Progress\nc = " + TERMINAL + "\n"
                "def run():\n with Progress(console=c) as p:\n  t = p.add_task('work', total=N)\n"
                "  for i in range(N): p.update(t, completed=i + 1)",
        "tqdm": "from tqdm import tqdm\ndef run():\n with tqdm(total=N, file=f, ncols=100) as bar:\n"
                "  for i in range(N): bar.n = i + 1; bar.refresh()",
    }),
    "table": (1_000, {
        "ours": PYVORN_CONSOLE + "from pyvorn.table import Table\n"
                "ROWS = [(i, WORDS[i % 16], i * 1.5, None if i % 7 == 0 else LINES[i % 1000][:20], True, -i) for i in range(N)]\n"
                "def run():\n t = Table('id', 'word', 'value', 'text', 'flag', 'neg')\n"
                " for r in ROWS: t.add_row(*[str(v) if v is not None else '' for v in r])\n"
                " c.print(t)",
        "tabulate": "from tabulate import tabulate\n"
                    "ROWS = [(i, WORDS[i % 16], i * 1.5, None if i % 7 == 0 else LINES[i % 1000][:20], True, -i) for i in range(N)]\n"
                    "def run():\n f.write(tabulate(ROWS, headers=['id', 'word', 'value', 'text', 'flag', 'neg'], tablefmt='grid'))",
    }),
    "text_build": (10_000, {
        "ours": "from pyvorn.text import Text\n"
                "def run():\n t = Text()\n for i in range(N):\n  t.append(WORDS[i % 16], 'bold' if i % 2 else None); t.append(' ')\n"
                "  if i % 10 == 0: t.stylize('red', len(t) - 4, len(t))\n"
                " a = Text.assemble(*[(WORDS[i % 16], 'green') if i % 2 else WORDS[i % 16] for i in range(N)])\n"
                " f.write(t.plain); f.write(a.plain)",
        "str join": "def run():\n parts = []\n for i in range(N):\n  parts.append(WORDS[i % 16]); parts.append(' ')\n"
                    " s = ''.join(parts)\n a = ''.join([WORDS[i % 16] for i in range(N)])\n f.write(s); f.write(a)",
    }),
    "export": (1_000, {
        "ours": "from pyvorn.console import Console\nc = Console(file=open(os.devnull, 'w'), width=100, record=True)\n"
                "def run():\n for i in range(N): c.print(MARKUP[i % 1000])\n"
                " f.write(c.export_text(clear=False)); f.write(c.export_html())",
        "html.escape": "import html\ndef run():\n lines = [PLAIN[i % 1000] for i in range(N)]\n"
                       " s = '\\n'.join(lines); f.write(s); f.write(html.escape(s))",
    }),
    "pretty": (100, {
        "ours": PYVORN_CONSOLE + "from pyvorn.pretty import Pretty\n"
                "DATA = [{'id': i, 'name': f'item-{i}', 'values': list(range(i % 7, i % 7 + 10)), 'point': (i * 0.5, -i),"
                " 'tags': {'even': i % 2 == 0, 'label': None}} for i in range(N)]\n"
                "def run():\n c.print(Pretty(DATA))",
        "pprint": "import pprint\n"
                  "DATA = [{'id': i, 'name': f'item-{i}', 'values': list(range(i % 7, i % 7 + 10)), 'point': (i * 0.5, -i),"
                  " 'tags': {'even': i % 2 == 0, 'label': None}} for i in range(N)]\n"
                  "def run():\n f.write(pprint.pformat(DATA, width=100))",
    }),
    "syntax": (100, {
        "ours": "from pyvorn.console import Console\nfrom pyvorn.syntax import Syntax\nc = " + TERMINAL + "\n"
                "CODE = ''.join((SOURCE * (N // len(SOURCE) + 1))[:N])\n"
                "def run():\n c.print(Syntax(CODE, 'python', theme='monokai'))",
        "pygments": "from pygments import highlight\nfrom pygments.lexers import PythonLexer\n"
                    "from pygments.formatters import Terminal256Formatter\n"
                    "CODE = ''.join((SOURCE * (N // len(SOURCE) + 1))[:N])\n"
                    "def run():\n f.write(highlight(CODE, PythonLexer(), Terminal256Formatter(style='monokai')))",
    }),
    "console_new": (1_000, {
        "ours": "from pyvorn.console import Console\ndef run():\n for _ in range(N): Console(file=f)",
        "StreamHandler": "import logging\nfmt = '%(message)s'\n"
                         "def run():\n for _ in range(N): logging.StreamHandler(f).setFormatter(logging.Formatter(fmt))",
    }),
}

PEER_MODULES = {"tqdm": "tqdm", "tabulate": "tabulate", "pygments": "pygments"}

CHILD = r'''
import os, sys, time, json
N = int(sys.argv[1]); OUT = sys.argv[2]
{common}
{setup}
start = time.process_time()
if N:
    run()
cpu = time.process_time() - start
f.flush()
sys.stdout.flush()
# The high-water mark of this process image alone (getrusage's figure keeps
# the parent's from before exec).
with open("/proc/self/status") as status:
    peak = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))
with open(sys.argv[3], "w") as r:
    json.dump({{"cpu": cpu, "peak_kb": peak}}, r)
'''


def program(row, side):
    return CHILD.format(common=COMMON, setup=ROWS[row][1][side])


def child_env(pythonpath):
    env = dict(os.environ)
    env["PYTHONPATH"] = pythonpath
    env["PYTHONHASHSEED"] = "0"
    env.pop("COLUMNS", None)
    env.pop("LINES", None)
    env["TERM"] = "xterm-256color"
    return env


def run_child(row, side, n, out, env, prefix=()):
    with tempfile.NamedTemporaryFile(suffix=".json") as result:
        args = [*prefix, PYTHON, "-c", program(row, side), str(n), out, result.name]
        with open(out if row == "print_pipe" else os.devnull, "ab") as keep:
            # The pipe row writes to a pipe that `cat` drains into the kept file.
            cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=keep)
            done = subprocess.run(args, env=env, stdout=cat.stdin, stderr=subprocess.PIPE)
            cat.stdin.close()
            cat.wait()
        if done.returncode != 0:
            raise SystemExit(f"{row} ({side}, n={n}) failed:\n{done.stderr.decode(errors='replace')[-3000:]}")
        with open(result.name) as r:
            got = json.load(r)
        got["stderr"] = done.stderr.decode(errors="replace")
        return got


def instructions(row, side, n, out, env):
    """Instructions of the whole run under callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        got = run_child(row, side, n, os.path.join(tmp, "out"), env,
                        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"])
    for line in got["stderr"].splitlines():
        if "refs:" in line:
            return int(line.split("refs:")[1].replace(",", ""))
    raise SystemExit("callgrind gave no count")


def available(side):
    module = PEER_MODULES.get(side)
    if module is None:
        return True
    return subprocess.run([PYTHON, "-c", f"import {module}"], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rows", nargs="*")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scales", default="1,10,100")
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--python", default=os.path.join(ROOT, "python"))
    opts = parser.parse_args()
    rows = opts.rows or list(ROWS)
    scales = [int(s) for s in opts.scales.split(",")]
    env = child_env(opts.python)
    if opts.instructions and shutil.which("valgrind") is None:
        raise SystemExit("--instructions needs valgrind")
    keep = opts.keep or tempfile.mkdtemp()
    os.makedirs(keep, exist_ok=True)
    print(f"{'row':13} {'side':14} {'n':>8} {'us/item':>9} {'growth/10x':>10} {'peak MB':>8}"
          + (f" {'instr/item':>11}" if opts.instructions else ""))
    for row in rows:
        base, sides = ROWS[row]
        names = [s for s in sides if available(s)]
        results = {s: {} for s in names}
        for scale in scales:
            n = base * scale
            cpu = {s: [] for s in names}
            peak = {s: 0 for s in names}
            for r in range(opts.rounds):
                order = names if r % 2 == 0 else names[::-1]
                for side in order:
                    out = os.path.join(keep, f"{row}-{side.replace(' ', '_')}-{n}.out")
                    if os.path.exists(out):
                        os.remove(out)
                    got = run_child(row, side, n, out, env)
                    cpu[side].append(got["cpu"])
                    peak[side] = max(peak[side], got["peak_kb"])
            for side in names:
                med = statistics.median(cpu[side])
                previous = results[side].get("last")
                growth = f"{med / previous[1] * 10 / (n / previous[0]):10.1f}" if previous else " " * 10
                results[side]["last"] = (n, med)
                line = f"{row:13} {side:14} {n:8} {med / n * 1e6:9.2f} {growth} {peak[side] / 1024:8.1f}"
                if opts.instructions:
                    whole = instructions(row, side, n, None, env)
                    empty = instructions(row, side, 0, None, env)
                    line += f" {(whole - empty) / n:11.0f}"
                print(line, flush=True)
    if not opts.keep:
        shutil.rmtree(keep)


if __name__ == "__main__":
    main()
