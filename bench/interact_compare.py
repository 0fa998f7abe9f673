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

Last, a list of 300,000 paths on a real terminal (tmux), against fzf on the
same list in the same run: `vorn filter` and `fzf` each read the list (the
first 300,000 paths of `find / -xdev`, padded with generated ones) from
standard input. Each turn takes the first screen (from starting the pane to
the full count showing, with the CPU time spent by then), then types
"libc.so" either key by key (each key its own write, sent once the pane shows
the count of the query so far) or in one write, and takes the time until the
pane shows the final count with the CPU time spent meanwhile (from /proc);
the resident memory (VmRSS) is read once the first screen has settled and after typing, the
peak (VmHWM) at the end. Ten alternating turns,
the best of each figure (the largest peak):
    list of 300000 paths, vorn filter against fzf, ...
      first screen: vorn wall W ms cpu C ms; fzf wall W ms cpu C ms; wall ratio R
      typing libc.so key by key: ...
      typing libc.so in one write: ...
      peak memory: vorn M MB; fzf M MB; ratio R
      resident memory at the first screen / after typing: vorn M / M MB; fzf M / M MB; ratio R / R
    list: ours ... (the same figures on one line, for bench/compare_all.sh)
It needs tmux and fzf and is skipped without them; `--list` runs it alone.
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


def tree(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def cpu_seconds(pid):
    """The CPU time of `pid` and every process below it."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += (int(fields[11]) + int(fields[12])) / ticks
    return total


def status_kb(pid, field):
    """The largest `field` of /proc/PID/status (VmHWM, VmRSS) of `pid` and the processes below it, in kB."""
    largest = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        largest = max(largest, int(line.split()[1]))
        except OSError:
            continue
    return largest


def peak_kb(pid):
    """The largest peak resident memory (VmHWM) of `pid` and the processes below it, in kB."""
    return status_kb(pid, "VmHWM")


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


def one_turn(socket, name, command, counts, total, together):
    """First screen (wall, CPU seconds), typing (wall, CPU seconds), peak kB and the
    resident kB at the first screen and after typing.

    The first screen is the time from starting the pane to the full count
    showing. Typing sends QUERY in one write when `together`, else one key a
    write, each after the pane shows the count of the query typed so far; it
    ends when the pane shows the final count.
    """
    start = time.perf_counter()
    pane = Pane(socket, name, command)
    try:
        shown = pane.wait_for(rf"\b{total}/{total}\b")
        first = (shown - start, cpu_seconds(pane.pid))
        time.sleep(0.5)  # let it settle after reading the list
        resident_first = status_kb(pane.pid, "VmRSS")
        cpu0 = cpu_seconds(pane.pid)
        start = time.perf_counter()
        if together:
            pane.tmux("send-keys", "-t", name, "-l", QUERY)
        else:
            for k, key in enumerate(QUERY[:-1]):
                pane.tmux("send-keys", "-t", name, "-l", key)
                pane.wait_for(rf"^(?=[\s\S]*{re.escape(QUERY[:k + 1])})(?=[\s\S]*\b{counts[k]}/{total}\b)")
            pane.tmux("send-keys", "-t", name, "-l", QUERY[-1])
        done = pane.wait_for(rf"^(?=[\s\S]*{re.escape(QUERY)})(?=[\s\S]*\b{counts[-1]}/{total}\b)")
        typing = (done - start, cpu_seconds(pane.pid) - cpu0)
        time.sleep(0.2)
        return first, typing, peak_kb(pane.pid), (resident_first, status_kb(pane.pid, "VmRSS"))
    finally:
        pane.close()


def typing_series(turns=5):
    if shutil.which("tmux") is None or shutil.which("fzf") is None:
        print("list: skipped (needs tmux and fzf)")
        return
    with tempfile.TemporaryDirectory() as directory:
        path, lines = list_file(directory)
        prefixes = [QUERY[:k] for k in range(1, len(QUERY) + 1)]
        ours = [len(fuzzy_rank(q, lines)) for q in prefixes]
        theirs = []
        for q in prefixes:
            with open(path, "rb") as f:
                found = subprocess.run(["fzf", "--filter", q], stdin=f, capture_output=True).stdout
            theirs.append(found.count(b"\n"))
        env = f"env PYTHONPATH={os.environ.get('PYTHONPATH', 'python')} TERM=xterm-256color LANG=C.UTF-8"
        programs = (("vorn", f"{env} /usr/bin/python3 -m pyvorn filter < {path}", ours),
                    ("fzf", f"{env} fzf < {path}", theirs))
        socket = f"vorn-bench-{os.getpid()}"
        inf = (float("inf"), float("inf"))
        best = {(name, what): inf for name, _, _ in programs for what in ("first", "keys", "write")}
        peak = {name: 0 for name, _, _ in programs}
        resident = {name: (0, 0) for name, _, _ in programs}
        # A session kept open all along, so that the server does not go away
        # (and race the next start) when a turn's session ends.
        subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s", "keep", "sleep 3600"],
                       check=True)
        try:
            for turn in range(turns):
                for together in (False, True):
                    for name, command, counts in programs:
                        first, typing, kb, rss = one_turn(socket, f"{name}{turn}{int(together)}", command,
                                                          counts, LIST_SIZE, together)
                        resident[name] = tuple(max(a, b) for a, b in zip(resident[name], rss))
                        what = "write" if together else "keys"
                        for key, value in (((name, "first"), first), ((name, what), typing)):
                            best[key] = min(best[key], value)
                        peak[name] = max(peak[name], kb)
        finally:
            subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        print(f"list of {LIST_SIZE} paths, vorn filter against fzf, the best of {turns * 2} turns "
              f"({ours[-1]} and {theirs[-1]} matches of {QUERY}):")
        labels = {"first": "first screen", "keys": f"typing {QUERY} key by key", "write": f"typing {QUERY} in one write"}
        for what, label in labels.items():
            (vw, vc), (fw, fc) = best[("vorn", what)], best[("fzf", what)]
            print(f"  {label}: vorn wall {vw * 1e3:.0f} ms cpu {vc * 1e3:.0f} ms; "
                  f"fzf wall {fw * 1e3:.0f} ms cpu {fc * 1e3:.0f} ms; wall ratio {vw / fw:.2f}")
        print(f"  peak memory: vorn {peak['vorn'] / 1024:.0f} MB; fzf {peak['fzf'] / 1024:.0f} MB; "
              f"ratio {peak['vorn'] / peak['fzf']:.2f}")
        (vf, vt), (ff, ft) = resident["vorn"], resident["fzf"]
        print(f"  resident memory at the first screen / after typing: vorn {vf / 1024:.0f} / {vt / 1024:.0f} MB; "
              f"fzf {ff / 1024:.0f} / {ft / 1024:.0f} MB; ratio {vf / ff:.2f} / {vt / ft:.2f}")
        (vw, vc), (fw, fc) = best[("vorn", "first")], best[("fzf", "first")]
        print(f"list: ours {vf / 1024:.0f} / {vt / 1024:.0f} MB resident (first screen / after typing), "
              f"first screen {vc:.2f} s CPU ({vw:.2f} s wall); fzf {ff / 1024:.0f} / {ft / 1024:.0f} MB, "
              f"{fc:.2f} s CPU ({fw:.2f} s wall); memory ratio {vf / ff:.2f} / {vt / ft:.2f} (goal: 2 or less)")


def main():
    if sys.argv[1:] == ["--list"]:
        typing_series()
        return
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
