#!/usr/bin/env python3
"""Generates cmake/vorn_program.order: the functions of the vorn program that
its start and its common commands run, and the data they read and write, for
the link to lay out next to each other (CMakeLists.txt,
--symbol-ordering-file).

Usage: tools/gen_program_order.py [BUILD_DIR] [OUTPUT]

BUILD_DIR (default build) holds the built program, `vorn`; OUTPUT defaults to
cmake/vorn_program.order. Each run below goes under valgrind's lackey, which
reports every instruction fetched and every load and store. The runs are
taken in turn, and each adds what it touches that no run before it did, in
the order it first touched them: first its functions (the program's own
code), then its objects in the constant data (.rodata), the data (.data) and
the zeroed data (.bss). So the first run lays out the start and each later
one its own command next to it, and a short run of any of them faults in a
few windows of pages, of each kind, instead of one for every function or
object spread over them.

Why not the functions most runs share first, then fewer and fewer: a
`vorn diff` of two empty files then touches 15 windows of the program's code
(64 KB each, what the kernel maps on one fault) where this layout touches
10, and each window costs a fault, the mapping of its 16 pages and their
unmapping at the exit.

The libraries are compiled with a section per function and per object
(cmake/vorn.cmake), so the link places them in this order; a name the
program no longer has is passed over. The relocated data (.data.rel.ro) is
all written at every start anyway, and string literals share sections no
name can place.

Regenerate after changes to what a start or a common command runs; a stale
list only places some functions and objects less well.
"""
import bisect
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
    # A module of some 10 KB, as the pairs a user compares are, with lines
    # holding a tab or a letter beyond ASCII, which are drawn otherwise.
    text = ('\tname = "Zoë"\n' + (EXAMPLES / "greet.py").read_text() * 10) * 12
    old.write_text(text, encoding="utf-8")
    new.write_text(text.replace("hello", "hi", 7), encoding="utf-8")
    pairs = [str(EXAMPLES / "greet_old.py"), str(EXAMPLES / "greet.py")]
    # In this order: the start, then the shortest commands, whose time is
    # mostly their start, `vorn diff` first.
    return [
        ["--version"],
        ["diff", os.devnull, os.devnull],
        ["diff", *pairs],
        ["diff", str(old), str(new)],
        ["--force-terminal", "diff", *pairs],
        ["--help"],
        [str(EXAMPLES / "notes.md")],
        [str(EXAMPLES / "release.json")],
        [str(EXAMPLES / "planets.csv")],
        ["--force-terminal", str(EXAMPLES / "greet.py")],
    ]


# Functions every start runs that the runs under valgrind do not show, placed
# first: the C runtime's start-up code (its symbols have no size, which the
# table of symbols passes over), and the heap's reserve being noted for the
# grammar compiler (main.cpp's prepare_memory, which valgrind's own heap keeps
# from taking its branch).
START_FUNCTIONS = ("frame_dummy", "register_tm_clones", "_ZN4vorn8textmate26set_before_grammar_compileEPFvvE")

# Every run's environment: the caller's less a terminal size, which a user's
# shell does not export either. Each run then asks the terminal for its size
# as a user's run does, and (its output going nowhere) takes 80 x 25.
RUN_ENVIRONMENT = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}

# The program's sections whose objects a link places by this list.
DATA_SECTIONS = (".rodata", ".data", ".bss")


def symbols(program):
    """(sorted starts, [(start, size, is_function, name)]) of the program's
    functions in .text and objects in DATA_SECTIONS, at their link addresses,
    and its entry point."""
    sections = {}
    listing = subprocess.run(["readelf", "-SW", str(program)], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split("]", 1)[1].split() if line.strip().startswith("[") and "]" in line else []
        if len(fields) >= 5 and (fields[0] in DATA_SECTIONS or fields[0] == ".text"):
            sections[fields[0]] = (int(fields[2], 16), int(fields[4], 16))
    text = sections.pop(".text")
    table = []
    listing = subprocess.run(["nm", "-S", "--defined-only", str(program)], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) != 4 or not int(parts[1], 16):
            continue
        start, size, kind = int(parts[0], 16), int(parts[1], 16), parts[2]
        if kind in "tTwW" and text[0] <= start < text[0] + text[1]:
            table.append((start, size, True, parts[3]))
        elif kind in "bBdDrRuVv" and any(s <= start < s + n for s, n in sections.values()):
            table.append((start, size, False, parts[3]))
    table.sort()
    header = subprocess.run(["readelf", "-hW", str(program)], capture_output=True, text=True, check=True).stdout
    entry = int(re.search(r"Entry point address:\s*(0x[0-9a-f]+)", header).group(1), 16)
    return [t[0] for t in table], table, entry


def touched(program, args, scratch, known):
    """The program's functions and objects (symbols) that one run executes,
    reads or writes: two lists of names, each in the order of first touch."""
    starts, table, entry = known
    log = scratch / "lackey.log"
    env = dict(RUN_ENVIRONMENT, LD_SHOW_AUXV="1")
    # The loader shows where it put the entry point: the program's load address
    # is that less the entry's link address. (Valgrind's own start shows its
    # entry points first: the program's is the last.)
    run = subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}", str(program), *args],
                         stdin=subprocess.DEVNULL, capture_output=True, env=env, check=False)
    found = re.findall(rb"AT_ENTRY:\s*0x([0-9a-f]+)", run.stdout)
    functions, objects, seen = [], [], set()
    if not found:
        log.unlink(missing_ok=True)
        return functions, objects
    base = int(found[-1], 16) - entry
    with log.open(errors="replace") as lines:
        for line in lines:
            if line[:2] not in ("I ", " L", " S", " M"):
                continue
            address = int(line[3:].split(",", 1)[0], 16) - base
            i = bisect.bisect_right(starts, address) - 1
            if i < 0 or address >= table[i][0] + table[i][1] or i in seen:
                continue
            seen.add(i)
            (functions if table[i][2] else objects).append(table[i][3])
    log.unlink(missing_ok=True)
    return functions, objects


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "cmake" / "vorn_program.order"
    program = (build / "vorn").resolve()
    if not program.is_file():
        raise SystemExit(f"{program}: not built")
    known = symbols(program)
    functions, objects = dict.fromkeys(START_FUNCTIONS), {}
    with tempfile.TemporaryDirectory() as tmp:
        scratch = pathlib.Path(tmp)
        all_runs = runs(scratch)
        for args in all_runs:
            run_functions, run_objects = touched(program, args, scratch, known)
            # (A dict keeps the order names were first added in.)
            functions.update(dict.fromkeys(run_functions))
            objects.update(dict.fromkeys(run_objects))
    header = ("# The functions of the vorn program its start and common commands run, then the data they\n"
              "# touch, each run adding what the runs before it did not, in the order it first touched them\n"
              "# (tools/gen_program_order.py; the link's --symbol-ordering-file, CMakeLists.txt).\n")
    output.write_text(header + "".join(n + "\n" for n in [*functions, *objects]))
    print(f"{output}: {len(functions)} functions and {len(objects)} objects from {len(all_runs)} runs")


if __name__ == "__main__":
    main()
