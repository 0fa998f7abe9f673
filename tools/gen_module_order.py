#!/usr/bin/env python3
"""Generates cmake/pyvorn_native.order: the functions of the Python extension
that a redraw of a live display runs over and over, for the link to lay out
next to each other (src/pyvorn_native/CMakeLists.txt, --symbol-ordering-file).

Usage: tools/gen_module_order.py [ROOT] [OUTPUT]

ROOT (default this checkout) holds the built extension in python/pyvorn;
OUTPUT defaults to cmake/pyvorn_native.order. Each workload below runs under
valgrind's callgrind twice, with a few steps and with many; a function whose
own instructions grow with the steps is part of the loop. The functions of
the loops come first, those costing most first, then the rest of what the
workloads run, each group by name. The sources are compiled with a section
per function, so the link places these functions at the head of the
extension's code, in this order: a refresh then runs through a few dense
pages of code instead of small pieces of hundreds of them. A name the
extension no longer has is passed over.

Regenerate after larger changes to what a refresh runs; a stale list only
places some functions less well.
"""
import collections
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]

PROGRESS = """
import sys
from pyvorn import _native as native
from pyvorn import progress as P
n = int(sys.argv[1])
out = open(sys.argv[2], "w")
console = native.Console(file=out, width=100, height=40, force_terminal=True, color_system="truecolor")
columns = list(P.Progress.get_default_columns()) + [P.TransferSpeedColumn(), P.MofNCompleteColumn(),
                                                    P.TimeElapsedColumn(), P.SpinnerColumn()]
with P.Progress(*columns, console=console, auto_refresh=False) as p:
    ids = [p.add_task(f"task {i}", total=n) for i in range(4)]
    for _ in range(n):
        for t in ids:
            p.update(t, advance=1, refresh=True)
"""

PRINT = """
import sys
from pyvorn import _native as native
n = int(sys.argv[1])
out = open(sys.argv[2], "w")
console = native.Console(file=out, width=100, force_terminal=True, color_system="truecolor")
for i in range(n):
    console.print(f"[bold]step[/] {i}: [green]ok[/] {i * 3.5} items", style="blue")
    table = native.Table("name", "value", title="t")
    table.add_row("a", str(i))
    table.add_row("[red]b[/]", "x" * (i % 7))
    console.print(table)
"""

WORKLOADS = [PROGRESS, PRINT]


def costs(module, code, steps, scratch):
    """Own instructions of each function of `module` in one run (mangled names)."""
    out = scratch / "callgrind.out"
    env = dict(os.environ, PYTHONPATH=str(module.parents[1]))
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    sys.executable, "-c", code, str(steps), str(scratch / "written")],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   check=True)
    objects, functions, found = {}, {}, collections.Counter()
    current_object = current = None
    skip = False
    for line in out.read_text(errors="replace").splitlines():
        if skip:  # the inclusive cost of a call, not the caller's own
            skip = False
            continue
        if line.startswith(("ob=", "cob=")):
            m = re.match(r"c?ob=\((\d+)\)(?: (.*))?", line)
            if m and m.group(2):
                objects[m.group(1)] = m.group(2)
            if line.startswith("ob=") and m:
                current_object = objects.get(m.group(1))
        elif line.startswith(("fn=", "cfn=")):
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
            if not m:
                continue
            if m.group(2):
                functions[m.group(1)] = m.group(2).split("'")[0]
            if line.startswith("fn="):
                current = functions.get(m.group(1)) if current_object == str(module) else None
        elif line.startswith("calls="):
            skip = True
        elif current and line[:1] in "0123456789+-*":
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                found[current] += int(parts[1])
    out.unlink(missing_ok=True)
    return found


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "cmake" / "pyvorn_native.order"
    module = (root / "python" / "pyvorn" / "_native.abi3.so").resolve()
    if not module.is_file():
        raise SystemExit(f"{module}: not built")
    loop, rest = collections.Counter(), set()
    with tempfile.TemporaryDirectory() as tmp:
        scratch = pathlib.Path(tmp)
        for code in WORKLOADS:
            few, many = costs(module, code, 2, scratch), costs(module, code, 60, scratch)
            rest.update(few)
            rest.update(many)
            for name, cost in many.items():
                if cost > few.get(name, 0):
                    loop[name] += cost - few.get(name, 0)
    # Only names a link can place: the extension's own symbols.
    symbols = set(subprocess.run(["nm", "--defined-only", "--format=just-symbols", str(module)],
                                 capture_output=True, text=True, check=True).stdout.split())
    first = sorted((n for n in loop if n in symbols), key=lambda n: (-loop[n], n))
    then = sorted(n for n in rest if n in symbols and n not in loop)
    header = ("# The functions of the extension a live display's redraw runs, costliest first, then the rest\n"
              "# of what its workloads run (tools/gen_module_order.py; the link's --symbol-ordering-file,\n"
              "# src/pyvorn_native/CMakeLists.txt).\n")
    output.write_text(header + "".join(n + "\n" for n in first + then))
    print(f"{output}: {len(first)} functions of the loops, {len(then)} others")


if __name__ == "__main__":
    main()
