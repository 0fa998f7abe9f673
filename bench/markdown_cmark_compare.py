"""Times `vorn FILE.md` beside `cmark-gfm -t plaintext FILE.md` on real Markdown.

Run by hand: /usr/bin/python3 bench/markdown_cmark_compare.py [rounds] [--no-instructions] [row...]

The documents are the machine's own: every *.md, *.md.gz and *.markdown under
/usr/share/doc, /usr/lib/node_modules and /usr/lib (READMEs, change logs, API
references), read in path order.
  1x      about 1 MB: the files under 60 KB, in order, until 1 MB
  10x     the 1x document ten times, 100x a hundred times
  debian  about 3 MB of /usr/share/doc and npm's READMEs (no change logs), with
          their code fences (mostly JavaScript, shell and JSON)
Rows (all by default): plain-1x plain-10x plain-100x colour-1x colour-10x
colour-100x plain-debian colour-debian.
  plain   `vorn --no-color FILE` (to a file, so width 80)
  colour  `vorn --force-terminal FILE` (code fences highlighted)
The peer is always `cmark-gfm -t plaintext FILE` (no layout, no colour).

Both run one after the other (alternating which goes first), writing to a
file; each figure is the median over the rounds of the child's own CPU time
(user + system, to the microsecond) and wall time, with the peak resident size
of a run under /usr/bin/time (see cli_peer_compare.run_once).
For the 1x and debian rows each command is then run once under
`valgrind --tool=callgrind` for its instruction count (whole process). Each row:
  NAME: ours X s CPU (Y s wall, Z MB), cmark-gfm X s CPU (Y s wall, Z MB), ratio R [instructions]
where the ratio is ours over cmark-gfm's CPU (the goal: plain at most 1, colour
at most 2).
"""
import gzip
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_peer_compare import alternating, instructions  # noqa: E402
from vorn_command import vorn_command  # noqa: E402

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
VORN, VORN_KIND = vorn_command(python=PYTHON)
PEER = "cmark-gfm"
ROOTS = ["/usr/share/doc", "/usr/lib/node_modules", "/usr/lib"]


def real_files():
    seen, files = set(), []
    for root in ROOTS:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith((".md", ".md.gz", ".markdown")):
                    continue
                path = os.path.join(folder, name)
                real = os.path.realpath(path)
                if real in seen or not os.path.isfile(real):
                    continue
                seen.add(real)
                files.append(path)
    return files


def read(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                return f.read()
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def documents(folder):
    files = real_files()
    one, size = [], 0
    for path in files:
        data = read(path)
        if 0 < len(data) <= 60_000 and size + len(data) <= 1_000_000:
            one.append(data + b"\n")
            size += len(data) + 1
    debian, size = [], 0
    for path in files:
        if not (path.startswith("/usr/share/doc/") or "/node_modules/" in path) or "/changelogs/" in path:
            continue
        data = read(path)
        if data and size + len(data) <= 3_000_000:
            debian.append(data + b"\n")
            size += len(data) + 1
    paths = {}
    for name, data in (("1x", b"".join(one)), ("10x", b"".join(one) * 10), ("100x", b"".join(one) * 100),
                       ("debian", b"".join(debian))):
        paths[name] = os.path.join(folder, f"{name}.md")
        with open(paths[name], "wb") as f:
            f.write(data)
    return paths


def main():
    args = sys.argv[1:]
    if "-h" in args or "--help" in args:
        print(__doc__)
        return
    count = "--no-instructions" not in args
    args = [a for a in args if a != "--no-instructions"]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 5
    rows = args or ["plain-1x", "plain-10x", "plain-100x", "colour-1x", "colour-10x", "colour-100x",
                    "plain-debian", "colour-debian"]
    if shutil.which(PEER) is None:
        print(f"peer missing ({PEER})")
        return
    os.environ.setdefault("COLORTERM", "truecolor")
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    with tempfile.TemporaryDirectory() as folder:
        paths = documents(folder)
        for name in rows:
            mode, _, size = name.partition("-")
            if mode not in ("plain", "colour") or size not in paths:
                print(f"unknown row {name!r} (rows: plain-SIZE or colour-SIZE, SIZE one of {', '.join(paths)})")
                continue
            path = paths[size]
            flag = "--no-color" if mode == "plain" else "--force-terminal"
            ours = VORN + [flag, path]
            peer = [PEER, "-t", "plaintext", path]
            o, p = alternating(name, ours, peer, 1 if size == "100x" else rounds, folder)
            line = (f"{name} ({os.path.getsize(path) / 1e6:.1f} MB): ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall, "
                    f"{o[2]:.0f} MB), {PEER} {p[0]:.3f} s CPU ({p[1]:.3f} s wall, {p[2]:.0f} MB), "
                    f"ratio {o[0] / p[0]:.2f} (goal: at most {1 if mode == 'plain' else 2})")
            if count and size in ("1x", "debian"):
                ours_i, peer_i = instructions(ours), instructions(peer)
                if ours_i and peer_i:
                    line += f", instructions {ours_i / 1e6:.0f} M vs {peer_i / 1e6:.0f} M ({ours_i / peer_i:.2f})"
            print(line, flush=True)


if __name__ == "__main__":
    main()
