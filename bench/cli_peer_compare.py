"""Times `vorn` beside the tool a user would otherwise run, on the same input.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/cli_peer_compare.py [rounds] [row...]

Rows (all by default):
  hex       `vorn hex FILE --length 10485760` beside `xxd -l 10485760 FILE` (10 MiB of random bytes)
  select    `vorn --inspect --select '$.records[*].name' FILE` beside `jq '.records[].name' FILE`
            (a 5 MB document of 17,500 records)
  markdown  `vorn --markdown -w 100 FILE` beside `cmark FILE` (3 MB with code fences; cmark
            writes HTML and lays nothing out, so it is a floor rather than a peer)
  inspect   `vorn --force-terminal --inspect FILE` (the whole tree, coloured, 100 columns) beside
            `jq -C . FILE`, at about 0.6, 6 and 60 MB of real JSON (the iso-codes tables of
            /usr/share/iso-codes/json as one document, repeated; generated records where they
            are missing), then the instruction counts of both at 0.5 MB under callgrind

`vorn` is the command a user runs: the build's native program (BUILD_DIR/vorn,
default build) when it is built, else the python/vorn script
(bench/vorn_command.py); the first line says which.

The inputs are generated into a temporary folder. Each round runs ours and the peer
one after the other (alternating which goes first), writing to a file; each figure
is the median over the rounds of the child's CPU time (user + system) and wall
time, with the largest peak resident size. Each row ends with the line
  NAME: ours X s CPU (Y s wall, Z MB), PEER X s CPU (Y s wall, Z MB), ratio R
where the ratio is the peer's CPU time over ours (above 1: ours is faster), followed
by the row's goal where it has one. A
peer that is not installed gives "NAME: peer missing (PEER)".
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from vorn_command import vorn_command

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
# The `vorn` command as a user runs it, not `python -m pyvorn`: the
# interpreter's module runner that -m starts costs some 14 M instructions of
# its own imports before pyvorn is reached.
VORN, VORN_KIND = vorn_command(python=PYTHON)
# The goal printed after a row's ratio.
GOALS = {"markdown": "goal: ratio at least 0.50", "inspect": "goal: ratio at least 1"}
# The sizes of the inspected documents (1x, 10x, 100x).
INSPECT_SIZES = (500_000, 5_000_000, 50_000_000)
# A terminal of 100 columns in truecolor for the inspected tree.
INSPECT_ENV = dict(os.environ, COLORTERM="truecolor", TERM="xterm-256color", COLUMNS="100")


def markdown_document(size):
    """A Markdown document of about `size` characters: sections of a heading, a
    paragraph with emphasis, inline code and a link, a list and two code fences."""
    parts = []
    total = 0
    i = 0
    while total < size:
        i += 1
        block = (
            f"## Section {i}\n\n"
            + f"Some *emphasis* and **strong** text with `code` and a [link](https://example.com/{i}). " * 2
            + "\n\n- item one\n- item two with `x`\n- item three\n\n"
            + f"```python\ndef f{i}(x, y=2):\n    \"\"\"Doc.\"\"\"\n"
            + "    return [a * y for a in range(x) if a % 3 == 0]  # comment\n\n"
            + f"class C{i}(object):\n    def m(self):\n        return {{'k': 1, 'v': \"s\"}}\n```\n\n"
            + f"```c\n#include <stdio.h>\nint main(void) {{ printf(\"%d\\n\", {i}); return 0; }}\n```\n\n"
        )
        parts.append(block)
        total += len(block)
    return "".join(parts)


def make_inputs(folder):
    rng = random.Random(1)
    paths = {}
    paths["bin"] = os.path.join(folder, "random.bin")
    with open(paths["bin"], "wb") as f:
        f.write(rng.randbytes(10 * 1024 * 1024))
    records = [
        {"id": i, "name": f"user-{i}", "email": f"u{i}@example.com", "tags": ["a", "b", str(i % 7)],
         "score": rng.random() * 100, "active": i % 3 == 0,
         "address": {"city": f"Town{i % 50}", "zip": f"{i:05d}"}}
        for i in range(17500)
    ]
    paths["json"] = os.path.join(folder, "records.json")
    with open(paths["json"], "w") as f:
        json.dump({"records": records}, f, indent=2)
    paths["md"] = os.path.join(folder, "document.md")
    with open(paths["md"], "w") as f:
        f.write(markdown_document(3_000_000))
    return paths


def inspect_documents(folder):
    """JSON documents of about each of INSPECT_SIZES bytes: {"documents": [...]}
    of the entries of the iso-codes tables in pieces of 100 ({"3166-2": [...]}),
    in turn, indented by two as such files are written (generated records where
    the tables are missing). Their paths by size."""
    import glob
    pieces = []
    for path in sorted(glob.glob("/usr/share/iso-codes/json/*.json")):
        with open(path, encoding="utf-8") as f:
            for key, entries in json.load(f).items():
                if isinstance(entries, list):
                    pieces += [{key: entries[i:i + 100]} for i in range(0, len(entries), 100)]
                else:
                    pieces.append({key: entries})
    if not pieces:
        rng = random.Random(2)
        pieces = [{"records": [{"id": i, "name": f"entry {i}", "code": f"{rng.randrange(1 << 30):x}",
                                "ok": i % 2 == 0} for i in range(j, j + 100)]} for j in range(0, 10000, 100)]
    sizes = [len(json.dumps(p, indent=2, ensure_ascii=False).encode()) for p in pieces]
    paths = {}
    for size in INSPECT_SIZES:
        docs, total = [], 0
        while total < size:
            docs.append(pieces[len(docs) % len(pieces)])
            total += sizes[(len(docs) - 1) % len(pieces)]
        paths[size] = os.path.join(folder, f"inspect-{size}.json")
        with open(paths[size], "w", encoding="utf-8") as f:
            json.dump({"documents": docs}, f, indent=2, ensure_ascii=False)
    return paths


def instructions(args, env=None):
    """The instructions a run executes, counted by callgrind (None without valgrind)."""
    if shutil.which("valgrind") is None:
        return None
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *args],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    for line in done.stderr.splitlines():
        if "refs:" in line:
            return int(line.split("refs:")[1].replace(",", ""))
    return None


def run_once(args, out_path, env=None, peak=True):
    """CPU seconds, wall seconds and peak resident MB of one run. The CPU time
    is the command's own, to the microsecond (os.wait4 of the child, which the
    interpreter starts without copying itself); /usr/bin/time gives only
    hundredths of a second, as much as a small row's whole difference. The
    peak comes from a second run through /usr/bin/time, whose own small
    process forks the command, so that it is the command's and not that of
    this interpreter it was started from (0 with `peak` false)."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{args[0]} failed with status {os.waitstatus_to_exitcode(status)}: {' '.join(args)}")
    peak_mb = 0.0
    if peak:
        with tempfile.NamedTemporaryFile("r", suffix=".time") as figures, open(out_path, "wb") as out:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", figures.name, *args],
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, env=env)
            peak_mb = int(figures.read().split()[-1]) / 1024
    return usage.ru_utime + usage.ru_stime, wall, peak_mb


def alternating(name, ours, peer, rounds, folder, env=None):
    """The figures of `ours` and `peer` run one after the other, alternating which
    goes first, each writing to FOLDER/NAME.ours.out or NAME.peer.out: (CPU,
    wall, peak) of each, the median CPU and wall times with the largest peak."""
    figures = {"ours": [], "peer": []}
    for k in range(rounds):
        order = [("ours", ours), ("peer", peer)]
        if k % 2:
            order.reverse()
        for who, args in order:
            # The peak once, in the first round.
            figures[who].append(run_once(args, os.path.join(folder, f"{name}.{who}.out"), env, peak=k == 0))

    def summary(rows):
        return (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows), max(r[2] for r in rows))

    return summary(figures["ours"]), summary(figures["peer"])


def compare(name, ours, peer, rounds, folder, env=None, goal=None):
    if shutil.which(peer[0]) is None:
        print(f"{name}: peer missing ({peer[0]})")
        return
    o, p = alternating(name.replace(" ", "_"), ours, peer, rounds, folder, env)
    goal = goal or name
    print(f"{name}: ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall, {o[2]:.0f} MB), "
          f"{peer[0]} {p[0]:.3f} s CPU ({p[1]:.3f} s wall, {p[2]:.0f} MB), ratio {p[0] / o[0]:.2f}"
          + (f" ({GOALS[goal]})" if goal in GOALS else ""), flush=True)


def compare_inspect(rounds, folder):
    """The inspect row at each size, then the instruction counts at the smallest."""
    if shutil.which("jq") is None:
        print("inspect: peer missing (jq)")
        return
    documents = inspect_documents(folder)
    for size, path in documents.items():
        compare(f"inspect {os.path.getsize(path) / 1e6:.1f} MB", VORN + ["--force-terminal", "--inspect", path], ["jq", "-C", ".", path],
                rounds, folder, INSPECT_ENV, "inspect")
    small = documents[INSPECT_SIZES[0]]
    ours = instructions(VORN + ["--force-terminal", "--inspect", small], INSPECT_ENV)
    peer = instructions(["jq", "-C", ".", small], INSPECT_ENV)
    if ours and peer:
        print(f"inspect {os.path.getsize(small) / 1e6:.1f} MB instructions: ours {ours / 1e6:.1f} M, jq {peer / 1e6:.1f} M, "
              f"ratio {peer / ours:.2f}")


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 5
    rows = args or ["hex", "select", "markdown", "inspect"]
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    with tempfile.TemporaryDirectory() as folder:
        paths = make_inputs(folder)
        table = {
            "hex": (VORN + ["hex", paths["bin"], "--length", str(10 * 1024 * 1024)], ["xxd", "-l", str(10 * 1024 * 1024), paths["bin"]]),
            "select": (VORN + ["--inspect", "--select", "$.records[*].name", paths["json"]],
                       ["jq", ".records[].name", paths["json"]]),
            "markdown": (VORN + ["--markdown", "-w", "100", paths["md"]], ["cmark", paths["md"]]),
        }
        for name in rows:
            if name == "inspect":
                compare_inspect(rounds, folder)
                continue
            ours, peer = table[name]
            compare(name, ours, peer, rounds, folder)


if __name__ == "__main__":
    main()
