#!/usr/bin/env python3
"""Generates cmake/vorn_program.order: the functions of the vorn program that
its start and its common commands run, for the link to lay out next to each
other (CMakeLists.txt, --symbol-ordering-file).

Usage: tools/gen_program_order.py [BUILD_DIR] [OUTPUT]

BUILD_DIR (default build) holds the built program, `vorn`; OUTPUT defaults to
cmake/vorn_program.order. Each run below goes under valgrind's callgrind, and
every function of the program's own code that it executes is kept: first the
functions every run executes (the start), then those of fewer and fewer
runs, each group by name. The libraries are compiled with a section per
function (cmake/vorn.cmake), so the link places these functions at the head
of the program's code, in this order; a name the program no longer has is
passed over.

Regenerate after changes to what a start or a common command runs; a stale
list only places some functions less well.
"""
import collections
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
EXAMPLES = ROOT / "examples"


def runs(scratch):
    old, new = scratch / "old.py", scratch / "new.py"
    text = (EXAMPLES / "greet.py").read_text() * 40
    old.write_text(text)
    new.write_text(text.replace("hello", "hi", 7))
    pairs = [str(EXAMPLES / "greet_old.py"), str(EXAMPLES / "greet.py")]
    return [
        ["--version"],
        ["--help"],
        ["diff", os.devnull, os.devnull],
        ["diff", *pairs],
        ["diff", str(old), str(new)],
        ["--force-terminal", "diff", *pairs],
        [str(EXAMPLES / "notes.md")],
        [str(EXAMPLES / "release.json")],
        [str(EXAMPLES / "planets.csv")],
        ["--force-terminal", str(EXAMPLES / "greet.py")],
    ]


def executed(program, args, scratch):
    """The program's own functions that one run executes (mangled names)."""
    out = scratch / "callgrind.out"
    env = dict(os.environ, COLUMNS="100", LINES="25")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    str(program), *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, check=False)
    names, objects, functions, current = set(), {}, {}, None
    for line in out.read_text(errors="replace").splitlines():
        # An object is named where it first appears, as the object of a cost
        # (ob=) or of a call (cob=); later lines give its number alone.
        if line.startswith(("ob=", "cob=")):
            m = re.match(r"c?ob=\((\d+)\)(?: (.*))?", line)
            if m and m.group(2):
                objects[m.group(1)] = m.group(2)
            if line.startswith("ob="):
                current = objects.get(m.group(1)) if m else None
        # Functions likewise (fn=, cfn=); a function runs in the object of
        # the fn= line that names it as the one whose costs follow.
        elif line.startswith(("fn=", "cfn=")):
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
            if not m:
                continue
            if m.group(2):
                functions[m.group(1)] = m.group(2).split("'")[0]
            if line.startswith("fn=") and current == str(program) and m.group(1) in functions:
                names.add(functions[m.group(1)])
    out.unlink(missing_ok=True)
    return names


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "cmake" / "vorn_program.order"
    program = (build / "vorn").resolve()
    if not program.is_file():
        raise SystemExit(f"{program}: not built")
    counts = collections.Counter()
    with tempfile.TemporaryDirectory() as tmp:
        scratch = pathlib.Path(tmp)
        all_runs = runs(scratch)
        for args in all_runs:
            counts.update(executed(program, args, scratch))
    # Only names a link can place: the program's own symbols.
    symbols = set(subprocess.run(["nm", "--defined-only", "--format=just-symbols", str(program)],
                                 capture_output=True, text=True, check=True).stdout.split())
    kept = sorted((n for n in counts if n in symbols), key=lambda n: (-counts[n], n))
    header = ("# The functions of the vorn program its start and common commands run, most shared first\n"
              "# (tools/gen_program_order.py; the link's --symbol-ordering-file, CMakeLists.txt).\n")
    output.write_text(header + "".join(n + "\n" for n in kept))
    print(f"{output}: {len(kept)} functions from {len(all_runs)} runs")


if __name__ == "__main__":
    main()
