#!/usr/bin/env python3
"""Generates cmake/vorn_program.order: the functions of the vorn program that
its start and its common commands run, and the data they read and write, for
the link to lay out next to each other (CMakeLists.txt,
--symbol-ordering-file).

Usage: tools/gen_program_order.py [BUILD_DIR] [OUTPUT]

BUILD_DIR (default build) holds the built program, `vorn`; OUTPUT defaults to
cmake/vorn_program.order. Each run below goes under valgrind's callgrind, and
every function of the program's own code that it executes is kept: first the
functions every run executes (the start), then those of fewer and fewer
runs, each group by name. The libraries are compiled with a section per
function (cmake/vorn.cmake), so the link places these functions at the head
of the program's code, in this order; a name the program no longer has is
passed over.

The data are found the same way, under valgrind's lackey, which reports every
load and store: the program's own objects in its constant data (.rodata), its
data (.data) and its zeroed data (.bss) that a run touches, placed after the
functions in the same order. (Its relocated data, .data.rel.ro, is all
written at every start anyway, and string literals share sections no name
can place.) A start then faults in a few pages of each instead of one for
every object spread over them.

Regenerate after changes to what a start or a common command runs; a stale
list only places some functions and objects less well.
"""
import bisect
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


# The terminal size every run sees.
RUN_ENVIRONMENT = {"COLUMNS": "100", "LINES": "25"}


def executed(program, args, scratch):
    """The program's own functions that one run executes (mangled names)."""
    out = scratch / "callgrind.out"
    env = dict(os.environ, **RUN_ENVIRONMENT)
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


# The program's sections whose objects a link places by this list.
DATA_SECTIONS = (".rodata", ".data", ".bss")


def data_symbols(program):
    """(sorted starts, [(start, size, name)]) of the program's objects in
    DATA_SECTIONS, at their link addresses, and its entry point."""
    sections = []
    listing = subprocess.run(["readelf", "-SW", str(program)], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split("]", 1)[1].split() if line.strip().startswith("[") and "]" in line else []
        if len(fields) >= 5 and fields[0] in DATA_SECTIONS:
            sections.append((int(fields[2], 16), int(fields[4], 16)))
    objects = []
    table = subprocess.run(["nm", "-S", "--defined-only", str(program)], capture_output=True, text=True,
                           check=True).stdout
    for line in table.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "bBdDrR":
            start, size = int(parts[0], 16), int(parts[1], 16)
            if size and any(s <= start < s + n for s, n in sections):
                objects.append((start, size, parts[3]))
    objects.sort()
    header = subprocess.run(["readelf", "-hW", str(program)], capture_output=True, text=True, check=True).stdout
    entry = int(re.search(r"Entry point address:\s*(0x[0-9a-f]+)", header).group(1), 16)
    return [o[0] for o in objects], objects, entry


def touched(program, args, scratch, objects):
    """The names of the program's objects (data_symbols) that one run reads or
    writes."""
    starts, table, entry = objects
    log = scratch / "lackey.log"
    env = dict(os.environ, **RUN_ENVIRONMENT, LD_SHOW_AUXV="1")
    # The loader shows where it put the entry point: the program's load address
    # is that less the entry's link address. (Valgrind's own start shows its
    # entry points first: the program's is the last.)
    run = subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}", str(program), *args],
                         stdin=subprocess.DEVNULL, capture_output=True, env=env, check=False)
    found = re.findall(rb"AT_ENTRY:\s*0x([0-9a-f]+)", run.stdout)
    names = set()
    if not found:
        log.unlink(missing_ok=True)
        return names
    base = int(found[-1], 16) - entry
    with log.open(errors="replace") as lines:
        for line in lines:
            if line[:2] not in (" L", " S", " M"):
                continue
            address = int(line[3:].split(",", 1)[0], 16) - base
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < table[i][0] + table[i][1]:
                names.add(table[i][2])
    log.unlink(missing_ok=True)
    return names


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "cmake" / "vorn_program.order"
    program = (build / "vorn").resolve()
    if not program.is_file():
        raise SystemExit(f"{program}: not built")
    counts = collections.Counter()
    data_counts = collections.Counter()
    objects = data_symbols(program)
    with tempfile.TemporaryDirectory() as tmp:
        scratch = pathlib.Path(tmp)
        all_runs = runs(scratch)
        for args in all_runs:
            counts.update(executed(program, args, scratch))
            data_counts.update(touched(program, args, scratch, objects))
    # Only names a link can place: the program's own symbols.
    symbols = set(subprocess.run(["nm", "--defined-only", "--format=just-symbols", str(program)],
                                 capture_output=True, text=True, check=True).stdout.split())
    kept = sorted((n for n in counts if n in symbols), key=lambda n: (-counts[n], n))
    data = sorted(data_counts, key=lambda n: (-data_counts[n], n))
    header = ("# The functions of the vorn program its start and common commands run, most shared first, then\n"
              "# the data they touch (tools/gen_program_order.py; the link's --symbol-ordering-file,\n"
              "# CMakeLists.txt).\n")
    output.write_text(header + "".join(n + "\n" for n in kept + data))
    print(f"{output}: {len(kept)} functions and {len(data)} objects from {len(all_runs)} runs")


if __name__ == "__main__":
    main()
