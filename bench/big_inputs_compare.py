"""Large inputs beside the peers a user would pick, 1x, 10x and 100x, the two
commands alternated in one run (run on purpose):

    /usr/bin/python3 bench/big_inputs_compare.py [VORN] [ROUNDS]

- `vorn filter --value needle` on log lines from standard input beside
  `fzf --filter needle`, and the same with a blank query (every line
  printed) (1, 10 and 100 MB);
- the coloured `vorn --force-terminal diff OLD NEW` of two INI files that
  differ on every 101st line beside `git diff --no-index --color` (0.09, 0.9
  and 9 MB each).

Each line reads
    CASE SIZE: CPU C s (user + system, best of N), peak M MiB, M/input x
`VORN` is the program to measure (default: the build's native program,
BUILD_DIR/vorn), so that an older build can be run for the figures before.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def timed(command, stdin=None):
    """(CPU seconds, peak KiB) of one run of COMMAND under /usr/bin/time."""
    with tempfile.NamedTemporaryFile("r") as report:
        with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
            subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *command], stdin=source,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, COLUMNS="100"))
        user, system, peak = report.read().split()[-3:]
    return float(user) + float(system), int(peak)


def log_lines(path, size):
    block = b"".join(b"2026-12-29 21:%02d:%02d host service[%d]: a log line of the day, request %d done\n"
                     % (i // 60 % 60, i % 60, i % 977, i) for i in range(12000))
    with open(path, "wb") as out:
        for _ in range(max(size // len(block), 1)):
            out.write(block)
        out.write(b"the needle line\n")


def ini_pair(folder, size):
    count = size // 30
    lines = [f"key_{i} = value {i * 7} text" for i in range(count)]
    old, new = folder / f"old{size}.ini", folder / f"new{size}.ini"
    old.write_text("\n".join(lines) + "\n")
    new.write_text("\n".join(line + " changed" if i % 101 == 0 else line for i, line in enumerate(lines)) + "\n")
    return str(old), str(new)


def row(name, size, runs, total):
    cpu = min(r[0] for r in runs)
    peak = min(r[1] for r in runs)
    print(f"{name} {size / 1e6:g} MB: CPU {cpu:.2f} s (best of {len(runs)}), peak {peak / 1024:.1f} MiB, "
          f"{peak * 1024 / total:.1f}x input", flush=True)


def main():
    vorn = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / os.environ.get("BUILD_DIR", "build") / "vorn")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print(f"ours: {vorn}")
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        for size in (1_000_000, 10_000_000, 100_000_000):
            path = folder / "log.txt"
            log_lines(path, size)
            for query in ("needle", ""):
                ours, peer = [], []
                for _ in range(rounds):
                    ours.append(timed([vorn, "filter", "--value", query], stdin=path))
                    if shutil.which("fzf"):
                        peer.append(timed(["fzf", "--filter", query], stdin=path))
                row(f"vorn filter --value '{query}'", size, ours, path.stat().st_size)
                if peer:
                    row(f"fzf --filter '{query}'", size, peer, path.stat().st_size)
        for size in (90_000, 900_000, 9_000_000):
            old, new = ini_pair(folder, size)
            total = os.path.getsize(old) + os.path.getsize(new)
            ours, peer = [], []
            for _ in range(rounds):
                ours.append(timed([vorn, "--force-terminal", "diff", old, new]))
                peer.append(timed(["git", "diff", "--no-index", "--color=always", old, new]))
            row("vorn diff (coloured)", size, ours, total)
            row("git diff --color", size, peer, total)


if __name__ == "__main__":
    main()
