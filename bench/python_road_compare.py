"""Times printing from Python beside the command line on the same document.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/python_road_compare.py [rounds] [row...]

Rows (all by default):
  mdpython      `Console(file=f, force_terminal=True).print(Markdown(text))` beside
                `vorn --force-terminal doc.md` (4 MB with code fences, headings, lists,
                links and emphasis)
  mdplain       `Console(file=f, color_system=None).print(Markdown(text))` beside
                `vorn doc.md` writing to a file (no colour on either side), the same 4 MB
  syntaxpython  `Console(file=f, force_terminal=True).print(Syntax(code, "python", word_wrap=True))`
                beside `vorn --force-terminal --syntax --code-theme monokai code.py` (2 MB of
                Python; the two write the same bytes, which is checked)

Both sides run one after the other (alternating which goes first), writing
to a file (the Python side prints to sys.stdout, which is
that file); the Python side reads the document itself, as a user's program
would. Each figure is the median over the rounds of the child's own CPU time
(user + system) and wall time, with the peak resident size of a run under
/usr/bin/time (see cli_peer_compare.run_once).
Each row ends with the line
  NAME: ours X s CPU (Y s wall, Z MB), vorn X s CPU (Y s wall, Z MB), CPU ratio R, memory ratio M (goal: both at most 1.25)
where the ratios are the Python road's figures over the command line's.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_peer_compare import alternating, markdown_document  # noqa: E402

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
VORN = [PYTHON, "-m", "pyvorn"]

PRINT = """
import sys
from pyvorn.console import Console
from pyvorn.{module} import {cls}
text = open(sys.argv[1], encoding="utf-8").read()
Console(file=sys.stdout, {console}width=100).print({cls}(text{extra}))
"""
COLOUR = "force_terminal=True, "
PLAIN = "color_system=None, "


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


def compare(name, ours, cli, rounds, folder, same_output=False):
    o, c = alternating(name, ours, cli, rounds, folder)
    if same_output:
        with open(os.path.join(folder, f"{name}.ours.out"), "rb") as a, open(os.path.join(folder, f"{name}.peer.out"), "rb") as b:
            if a.read() != b.read():
                raise SystemExit(f"{name}: the Python road and the command line wrote different output")
    print(f"{name}: ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall, {o[2]:.0f} MB), "
          f"vorn {c[0]:.3f} s CPU ({c[1]:.3f} s wall, {c[2]:.0f} MB), "
          f"CPU ratio {o[0] / c[0]:.2f}, memory ratio {o[2] / c[2]:.2f} (goal: both at most 1.25)")


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 5
    rows = args or ["mdpython", "mdplain", "syntaxpython"]
    with tempfile.TemporaryDirectory() as folder:
        md = os.path.join(folder, "document.md")
        with open(md, "w", encoding="utf-8") as f:
            f.write(markdown_document(4_000_000))
        py = os.path.join(folder, "code.py")
        with open(py, "w", encoding="utf-8") as f:
            f.write(python_code(2_000_000))
        table = {
            "mdpython": ([PYTHON, "-c", PRINT.format(module="markdown", cls="Markdown", extra="", console=COLOUR), md],
                         VORN + ["--force-terminal", "-w", "100", md]),
            "mdplain": ([PYTHON, "-c", PRINT.format(module="markdown", cls="Markdown", extra="", console=PLAIN), md],
                        VORN + ["-w", "100", md]),
            "syntaxpython": ([PYTHON, "-c", PRINT.format(module="syntax", cls="Syntax", extra=', "python", word_wrap=True', console=COLOUR),
                              py],
                             VORN + ["--force-terminal", "-w", "100", "--syntax", "--code-theme", "monokai", py]),
        }
        for name in rows:
            ours, cli = table[name]
            compare(name, ours, cli, rounds, folder, same_output=name == "syntaxpython")


if __name__ == "__main__":
    main()
