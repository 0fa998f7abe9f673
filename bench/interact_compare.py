"""`fuzzy_rank` from Python against the engine's own ranking, and its growth.

Run by hand, after building the benchmarks (`-DVORN_BUILD_BENCH=ON`):
    PYTHONPATH=python /usr/bin/python3 bench/interact_compare.py [BENCH_BUILD_DIR]
(default build-bench). Ranks the path-like lines of the engine benchmark
`BM_Rank` of interact_bench (the same generator) for its three patterns:

- `fuzzy_rank` over 1,000, 10,000 and 100,000 str (1x, 10x, 100x: the sizes
  of `BM_Rank`'s arguments 1, 10 and 100), wall and
  CPU time (the best of seven rounds), with the growth per 10x;
- the engine's `BM_Rank/.../100` (100,000 lines, ranking only, in C++) run
  side by side, with the ratio ours / engine of CPU time: on a busy machine the
  load changes from one second to the next, so five turns alternate the engine
  (three repetitions) and ours at 100,000 (three rounds), and the best of each
  side is compared.

Each line reads
    PATTERN LINES: wall W ms cpu C ms (N matched)
and per pattern
    PATTERN growth per 10x: A, B; engine wall W ms cpu C ms; cpu ratio R

Then a composition's cost by its number of children: a `Stack` of 100, 1,000
and 10,000 `Input`s built (each child checked as it is added) and run headless
for one frame at 80 x 24 (the walk, the engine tree, the layout and the
paint), the best of five rounds, with the growth per 10x:
    stack CHILDREN: build wall W ms cpu C ms; headless wall W ms cpu C ms
    stack growth per 10x: build A, B; headless A, B

Last, typing into a list of 300,000 paths on a real terminal (tmux), against
fzf on the same list in the same run: `vorn choose` and `fzf` each read the
list (the first 300,000 paths of `find / -xdev`, padded with generated ones),
then "libc.so" is sent in one write and the time until the pane shows the
final match count is taken, with the CPU time the program spent meanwhile
(from /proc), the best of five alternating turns:
    typing libc.so into 300000 paths: vorn wall W ms cpu C ms; fzf wall W ms cpu C ms; wall ratio R
It needs tmux and fzf and is skipped without them.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from pyvorn._native import InteractInput, InteractStack, fuzzy_rank

PATTERNS = [("word", "main"), ("scattered", "srcfzm"), ("terms", "tests json")]
DIRS = ["src", "tests", "vorn", "interact", "bench", "docs", "lib", "core", "json", "markdown", "python",
        "fixtures", "util", "cli", "ext"]
NAMES = ["main", "fuzzyMatch", "event_loop", "parser", "readme", "layout", "textBuffer", "scroll", "table",
         "segment", "mainTest", "config"]
EXTS = [".cpp", ".h", ".py", ".md", ".json", ".txt"]
MASK = (1 << 64) - 1


def paths(count):
    x = 88172645463325252
    out = []

    def nxt(n):
        nonlocal x
        x ^= (x << 13) & MASK
        x ^= x >> 7
        x ^= (x << 17) & MASK
        return x % n

    for _ in range(count):
        depth = 1 + nxt(4)
        line = "".join(DIRS[nxt(15)] + "/" for _ in range(depth))
        out.append(line + NAMES[nxt(12)] + str(nxt(1000)) + EXTS[nxt(6)])
    return out


def best_run(pattern, lines, rounds=7):
    walls, cpus = [], []
    matched = 0
    for _ in range(rounds):
        w0, c0 = time.perf_counter(), time.process_time()
        matched = len(fuzzy_rank(pattern, lines))
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
    return min(walls) * 1e3, min(cpus) * 1e3, matched


def engine(build_dir, figures):
    bench = os.path.join(build_dir, "interact_bench")
    if not os.access(bench, os.X_OK):
        return None
    out = subprocess.run([bench, "--benchmark_filter=^BM_Rank/.*/100$", "--benchmark_format=json",
                          "--benchmark_repetitions=3"], capture_output=True, text=True, check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["name"].split("/")[1]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
        wall, cpu = b["real_time"] * scale, b["cpu_time"] * scale
        old = figures.get(name, (float("inf"), float("inf")))
        figures[name] = (min(old[0], wall), min(old[1], cpu))
    return figures


def best_of(work, rounds=5):
    walls, cpus = [], []
    for _ in range(rounds):
        w0, c0 = time.perf_counter(), time.process_time()
        work()
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
    return min(walls) * 1e3, min(cpus) * 1e3


def stack_series():
    builds, runs = [], []
    for n in (100, 1_000, 10_000):
        children = [InteractInput(f"field {i}") for i in range(n)]
        made = []
        build = best_of(lambda: made.append(InteractStack(*children)))
        stack = made[-1]
        assert len(stack) == n
        run = best_of(lambda: stack.headless("", width=80, height=24))
        builds.append(build[1])
        runs.append(run[1])
        print(f"stack {n}: build wall {build[0]:.1f} ms cpu {build[1]:.1f} ms; "
              f"headless wall {run[0]:.1f} ms cpu {run[1]:.1f} ms")
    growth = lambda cpus: ", ".join(f"{b / a:.1f}" for a, b in zip(cpus, cpus[1:]))
    print(f"stack growth per 10x: build {growth(builds)}; headless {growth(runs)}")


QUERY = "libc.so"
LIST_SIZE = 300_000


def list_file(directory):
    found = subprocess.run("find / -xdev 2>/dev/null | head -300000", shell=True, capture_output=True,
                           text=True, errors="replace").stdout.splitlines()
    found += paths(LIST_SIZE - len(found))
    path = os.path.join(directory, "paths.txt")
    with open(path, "w") as f:
        f.write("\n".join(found[:LIST_SIZE]) + "\n")
    return path, found[:LIST_SIZE]


def cpu_seconds(pid):
    """The CPU time of `pid` and every process below it."""
    ticks = os.sysconf("SC_CLK_TCK")
    children, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        times[int(entry)] = (int(fields[11]) + int(fields[12])) / ticks
    total, todo = 0.0, [pid]
    while todo:
        p = todo.pop()
        total += times.get(p, 0.0)
        todo += children.get(p, [])
    return total


class Pane:
    def __init__(self, socket, name, command):
        self.socket, self.name = socket, name
        self.tmux("new-session", "-d", "-s", name, "-x", "100", "-y", "30", command)
        self.pid = int(self.tmux("display-message", "-p", "-t", name, "#{pane_pid}").strip())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, check=True).stdout

    def wait_for(self, pattern, seconds=60):
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            screen = self.tmux("capture-pane", "-p", "-t", self.name)
            if re.search(pattern, screen):
                return time.perf_counter()
            time.sleep(0.002)
        raise RuntimeError(f"{self.name}: {pattern!r} never showed")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-session", "-t", self.name], capture_output=True)


def typed(socket, name, command, count, total):
    """Wall and CPU seconds from sending QUERY to the pane showing `count`."""
    pane = Pane(socket, name, command)
    try:
        pane.wait_for(rf"\b{total}/{total}\b")
        time.sleep(0.5)  # let it settle after reading the list
        cpu0 = cpu_seconds(pane.pid)
        start = time.perf_counter()
        pane.tmux("send-keys", "-t", name, "-l", QUERY)
        shown = pane.wait_for(rf"\b{count}/{total}\b")
        return shown - start, cpu_seconds(pane.pid) - cpu0
    finally:
        pane.close()


def typing_series():
    if shutil.which("tmux") is None or shutil.which("fzf") is None:
        print("typing: skipped (needs tmux and fzf)")
        return
    with tempfile.TemporaryDirectory() as directory:
        path, lines = list_file(directory)
        ours_count = len(fuzzy_rank(QUERY, lines))
        subsequence = re.compile(".*".join(re.escape(c) for c in QUERY), re.IGNORECASE)
        fzf_count = sum(1 for line in lines if subsequence.search(line))
        env = f"env PYTHONPATH={os.environ.get('PYTHONPATH', 'python')} TERM=xterm-256color LANG=C.UTF-8"
        vorn = f"{env} {sys.executable} -m pyvorn choose < {path}"
        fzf = f"{env} fzf < {path}"
        socket = f"vorn-bench-{os.getpid()}"
        best = {"vorn": (float("inf"), float("inf")), "fzf": (float("inf"), float("inf"))}
        try:
            for turn in range(5):
                for name, command, count in (("vorn", vorn, ours_count), ("fzf", fzf, fzf_count)):
                    wall, cpu = typed(socket, f"{name}{turn}", command, count, LIST_SIZE)
                    best[name] = (min(best[name][0], wall), min(best[name][1], cpu))
        finally:
            subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        (vw, vc), (fw, fc) = best["vorn"], best["fzf"]
        print(f"typing {QUERY} into {LIST_SIZE} paths: vorn wall {vw * 1e3:.0f} ms cpu {vc * 1e3:.0f} ms; "
              f"fzf wall {fw * 1e3:.0f} ms cpu {fc * 1e3:.0f} ms; wall ratio {vw / fw:.2f}")


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    lines = {n: paths(n) for n in (1_000, 10_000, 100_000)}
    theirs, ours = {}, {}
    for _ in range(5):
        if engine(build_dir, theirs) is None:
            break
        for _, pattern in PATTERNS:
            wall, cpu, _ = best_run(pattern, lines[100_000], rounds=3)
            old = ours.get(pattern, (float("inf"), float("inf")))
            ours[pattern] = (min(old[0], wall), min(old[1], cpu))
    for label, pattern in PATTERNS:
        cpus = []
        for n, batch in lines.items():
            wall, cpu, matched = best_run(pattern, batch)
            if n == 100_000 and pattern in ours:
                wall, cpu = min(wall, ours[pattern][0]), min(cpu, ours[pattern][1])
            cpus.append(cpu)
            print(f"{pattern!r} {n}: wall {wall:.1f} ms cpu {cpu:.1f} ms ({matched} matched)")
        growth = ", ".join(f"{b / a:.1f}" for a, b in zip(cpus, cpus[1:]))
        if theirs and label in theirs:
            ew, ec = theirs[label]
            print(f"{pattern!r} growth per 10x: {growth}; engine wall {ew:.1f} ms cpu {ec:.1f} ms; "
                  f"cpu ratio {cpus[2] / ec:.2f}")
        else:
            print(f"{pattern!r} growth per 10x: {growth}; engine missing (build interact_bench in {build_dir})")
    stack_series()
    typing_series()


if __name__ == "__main__":
    main()
