"""Times printing from Python beside the command line on the same document.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/python_road_compare.py [rounds] [row...]

Rows (all by default):
  mdpython      `Console(file=f, force_terminal=True).print(Markdown(text))` beside
                `vorn --force-terminal doc.md` (4 MB with code fences, headings, lists,
                links and emphasis)
  syntaxpython  `Console(file=f, force_terminal=True).print(Syntax(code, "python", word_wrap=True))`
                beside `vorn --force-terminal --syntax --code-theme monokai code.py` (2 MB of
                Python; the two write the same bytes, which is checked)

Both sides run as a child of /usr/bin/time, one after the other (alternating which
goes first), writing to a file; the Python side reads the document itself, as a
user's program would. Each figure is the median over the rounds of the child's
CPU time (user + system) and wall time, with the largest peak resident size.
Each row ends with the line
  NAME: ours X s CPU (Y s wall, Z MB), vorn X s CPU (Y s wall, Z MB), CPU ratio R, memory ratio M (goal: both at most 1.25)
where the ratios are the Python road's figures over the command line's.
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_peer_compare import markdown_document  # noqa: E402

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
VORN = [PYTHON, "-m", "pyvorn"]

PRINT = """
import sys
from pyvorn.console import Console
from pyvorn.{module} import {cls}
text = open(sys.argv[1], encoding="utf-8").read()
with open(sys.argv[2], "w", encoding="utf-8") as out:
    Console(file=out, force_terminal=True, width=100).print({cls}(text{extra}))
"""


def python_code(size):
    block = (
        "def handler_{i}(request, *args, retries=3, **kwargs):\n"
        "    \"\"\"Handle request number {i}.\"\"\"\n"
        "    values = [x * 2 for x in range({i} % 17) if x % 3]  # doubled\n"
        "    return {{'id': {i}, 'name': f\"item-{{request}}\", 'values': values, 'ok': True}}\n\n"
    )
    parts, total, i = [], 0, 0
    while total < size:
        i += 1
        part = block.format(i=i)
        parts.append(part)
        total += len(part)
    return "".join(parts)


def run_once(args, stdout_path):
    """CPU seconds, wall seconds and peak resident MB of one child run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as figures, open(stdout_path, "wb") as out:
        status = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", figures.name, *args],
                                stdout=out, stderr=subprocess.DEVNULL).returncode
        wall, user, system, peak_kb = figures.read().split()[-4:]
    if status != 0:
        raise SystemExit(f"failed with status {status}: {' '.join(args)}")
    return float(user) + float(system), float(wall), int(peak_kb) / 1024


def compare(name, ours, cli, rounds, folder, same_output=None):
    figures = {"ours": [], "cli": []}
    for k in range(rounds):
        order = [("ours", ours), ("cli", cli)]
        if k % 2:
            order.reverse()
        for who, args in order:
            figures[who].append(run_once(args, os.path.join(folder, f"{name}.{who}.stdout")))

    def summary(rows):
        return (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows), max(r[2] for r in rows))

    o, c = summary(figures["ours"]), summary(figures["cli"])
    if same_output:
        with open(same_output, "rb") as a, open(os.path.join(folder, f"{name}.cli.stdout"), "rb") as b:
            if a.read() != b.read():
                raise SystemExit(f"{name}: the Python road and the command line wrote different output")
    print(f"{name}: ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall, {o[2]:.0f} MB), "
          f"vorn {c[0]:.3f} s CPU ({c[1]:.3f} s wall, {c[2]:.0f} MB), "
          f"CPU ratio {o[0] / c[0]:.2f}, memory ratio {o[2] / c[2]:.2f} (goal: both at most 1.25)")


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 5
    rows = args or ["mdpython", "syntaxpython"]
    with tempfile.TemporaryDirectory() as folder:
        md = os.path.join(folder, "document.md")
        with open(md, "w", encoding="utf-8") as f:
            f.write(markdown_document(4_000_000))
        py = os.path.join(folder, "code.py")
        with open(py, "w", encoding="utf-8") as f:
            f.write(python_code(2_000_000))
        out = os.path.join(folder, "printed.txt")
        table = {
            "mdpython": ([PYTHON, "-c", PRINT.format(module="markdown", cls="Markdown", extra=""), md, out],
                         VORN + ["--force-terminal", "-w", "100", md]),
            "syntaxpython": ([PYTHON, "-c", PRINT.format(module="syntax", cls="Syntax", extra=', "python", word_wrap=True'),
                              py, out],
                             VORN + ["--force-terminal", "-w", "100", "--syntax", "--code-theme", "monokai", py]),
        }
        for name in rows:
            ours, cli = table[name]
            compare(name, ours, cli, rounds, folder, out if name == "syntaxpython" else None)


if __name__ == "__main__":
    main()
