"""The image diff beside ImageMagick's `compare -metric AE A B null:`, the two
commands alternated in one run, at 1x, 10x and 100x the pixels (400x400,
1265x1265, 4000x4000). Run on purpose, after building:

    /usr/bin/python3 bench/image_diff_compare.py [ROUNDS] [--callgrind]

Two pairs a size, both 8-bit RGB PNGs made with ImageMagick's `convert`: a
fractal picture beside itself with a rectangle and a disc painted over it
("similar", the usual diff of two versions), and two fractal pictures of
different seeds ("different", every pixel changed). Each line reads

    PAIR SIZE: vorn CPU C s wall W s peak M MiB | compare CPU C s wall W s peak M MiB | ratio R

CPU is user + system of the command and its threads (compare runs OpenMP
threads), the best of ROUNDS (default 3). With --callgrind the 400x400 pairs
are also counted in instructions (valgrind), compare with one thread.
`VORN` in the environment names the command to measure (default: the build's
native program, BUILD_DIR/vorn, else this checkout's `python -m pyvorn`), so
that an older build can be measured too, e.g.
VORN="env PYTHONPATH=/old/python /usr/bin/python3 -m pyvorn".
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SIZES = (400, 1265, 4000)


def vorn_command():
    if os.environ.get("VORN"):
        return shlex.split(os.environ["VORN"])
    native = ROOT / os.environ.get("BUILD_DIR", "build") / "vorn"
    if native.exists():
        return [str(native)]
    return ["env", f"PYTHONPATH={ROOT / 'python'}", "/usr/bin/python3", "-m", "pyvorn"]


def timed(command):
    """(CPU seconds, wall seconds, peak KiB) of one run."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *command], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, COLUMNS="80"))
        wall = time.perf_counter() - start
        user, system, peak = report.read().split()[-3:]
    return float(user) + float(system), wall, int(peak)


def instructions(command, env=None):
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes", f"--callgrind-out-file={out}.%p",
                        *command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, COLUMNS="80", **(env or {})))
        total = 0
        for part in Path(folder).glob("callgrind.out.*"):
            found = re.search(r"^summary: (\d+)", part.read_text(errors="replace"), re.M)
            total += int(found.group(1)) if found else 0
        return total


def make_pairs(folder):
    pairs = []
    for size in SIZES:
        a, b, c = (str(folder / f"{name}{size}.png") for name in "abc")
        subprocess.run(["convert", "-seed", "7", "-size", f"{size}x{size}", "plasma:fractal", "-blur", "0x2",
                        "-depth", "8", a], check=True)
        q = size // 4
        subprocess.run(["convert", a, "-fill", "#ff3020", "-draw", f"rectangle {q},{q} {size // 2},{size // 3}",
                        "-fill", "#2040ff", "-draw",
                        f"circle {3 * q},{3 * q} {3 * q + size // 20},{3 * q}", "-depth", "8", b], check=True)
        subprocess.run(["convert", "-seed", "99", "-size", f"{size}x{size}", "plasma:fractal", "-blur", "0x2",
                        "-depth", "8", c], check=True)
        pairs += [("similar", size, a, b), ("different", size, a, c)]
    return pairs


def main():
    rounds = int(next((a for a in sys.argv[1:] if a.isdigit()), 3))
    if not shutil.which("compare") or not shutil.which("convert"):
        sys.exit("ImageMagick's compare and convert are needed (apt-get install imagemagick)")
    vorn = vorn_command()
    print("vorn:", " ".join(vorn))
    with tempfile.TemporaryDirectory() as folder:
        for name, size, a, b in make_pairs(Path(folder)):
            ours, theirs = [], []
            for _ in range(rounds):
                ours.append(timed([*vorn, "--no-config", "diff", a, b]))
                theirs.append(timed(["compare", "-metric", "AE", a, b, "null:"]))
            best = lambda runs: (min(r[0] for r in runs), min(r[1] for r in runs), min(r[2] for r in runs))
            (oc, ow, om), (tc, tw, tm) = best(ours), best(theirs)
            print(f"{name} {size}x{size}: vorn CPU {oc:.2f} s wall {ow:.2f} s peak {om / 1024:.0f} MiB | "
                  f"compare CPU {tc:.2f} s wall {tw:.2f} s peak {tm / 1024:.0f} MiB | ratio {oc / tc:.2f}",
                  flush=True)
            if "--callgrind" in sys.argv and size == SIZES[0]:
                mine = instructions([*vorn, "--no-config", "diff", a, b])
                peer = instructions(["compare", "-metric", "AE", a, b, "null:"], {"OMP_NUM_THREADS": "1"})
                print(f"{name} {size}x{size}: instructions vorn {mine / 1e6:.0f} M | compare {peer / 1e6:.0f} M",
                      flush=True)


if __name__ == "__main__":
    main()
