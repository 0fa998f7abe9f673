"""How soon a large file shows in a terminal: `vorn pager` beside `less`, and
`vorn view --pager` beside `batcat --paging=always` (Debian's bat), side by
side in one run (run on purpose: python3 bench/pager_compare.py [ROUNDS]).

Each command runs in a tmux pane of 120 x 40 under /usr/bin/time. The first
screen is the moment capture-pane shows the file's first line (for the pagers
also their status or prompt line); then "q" is sent and the run's CPU time
(user and system, the whole run, the pager program included) and peak resident
size are read. The files, written once:

- pager: 100,000 lines of about 67 bytes (6.8 MB), every 100th line longer
  than the pane, so that it wraps;
- view: 50,000 lines of C headers from /usr/include (the first 50,000 lines of
  its *.h files, one level deep), of which the view shows its first 20,000.

After the scaling, standard input: the file through `cat`, 1x and 10x with one line
holding "needle" at its end, the time from "G" to its last line shown with
the count of lines (less: "(END)"), and from "/needle" Enter to the match;
and a file of a million coloured lines, from "G" to its last line shown
(less -R: with "(END)"), and to the count of its lines in the status line.
Each of those lines reads "CASE: after the keys W s".

Then a manual page as man writes it for a pager (overstruck), 100, 1,000 and
10,000 copies with "needle" on the last line: the time of a search for it.

Then the pager's scaling: the same 100,000 lines repeated 1, 10 and 100 times
(6.8 MB, 68 MB and 680 MB, written once in the temporary folder), `vorn
pager` beside `less` on each; the first screen and the peak stay flat for
both, as the file is read where it is looked at.

Each line reads
    CASE: first screen W s (best of N), CPU C s, peak M MiB
and per pair the ratio of first-screen times, ours / peer (the peer taken as at
least 0.1 s, the resolution of a person waiting). `vorn pager` over the first
100 lines of the file shows the fixed cost of starting the interpreter and the
extension (or of the native program), which the 100,000 lines add to. `vorn`
is the command a user runs: the build's native program (BUILD_DIR/vorn,
default build) when it is built, else the python/vorn script
(bench/vorn_command.py), under this interpreter: run it with the interpreter
itself (/usr/bin/python3, not a version manager's shim, which alone takes
seconds). The first line says which.
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PYTHONPATH = os.environ.get("VORN_BENCH_PYTHONPATH", str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "bench"))
from vorn_command import vorn_command  # noqa: E402

VORN_WORDS, VORN_KIND = vorn_command()
VORN = " ".join(shlex.quote(w) for w in [*VORN_WORDS, "--no-config"])


def pager_file(path):
    with open(path, "w") as f:
        for i in range(1, 100_001):
            word = f"line {i:06d} of the pager benchmark, some words to search through:"
            tail = " and more words to make it wrap" * 4 if i % 100 == 0 else ""
            f.write(f"{word}{tail}\n")


def header_file(path):
    lines = []
    for name in sorted(glob.glob("/usr/include/*.h") + glob.glob("/usr/include/*/*.h")):
        try:
            with open(name, encoding="utf-8", errors="replace") as f:
                lines.extend(f.read().splitlines())
        except OSError:
            continue
        if len(lines) >= 50_000:
            break
    with open(path, "w") as f:
        f.write("\n".join(lines[:50_000]) + "\n")
    return lines[0] if lines else ""


class Pane:
    def __init__(self):
        self.socket = f"vorn-bench-{uuid.uuid4().hex[:10]}"

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, timeout=60, check=check)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "b", check=False).stdout

    def close(self):
        self.tmux("kill-server", check=False)


def first_screen(command, cwd, first, last, keys=(), done=None):
    """(seconds to the first screen, CPU seconds, peak KiB) of one run; with
    KEYS, sent once the first screen shows, also the seconds from them until
    DONE(screen) holds."""
    times = os.path.join(cwd, f"time-{uuid.uuid4().hex[:8]}")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", "LANG": "C.UTF-8", "PYTHONPATH": PYTHONPATH, "PAGER": "less -R",
           "LESS": "", "BAT_PAGER": "less -R"}
    words = " ".join(shlex.quote(f"{k}={v}") for k, v in env.items())
    line = (f"cd {shlex.quote(str(cwd))} && env -i {words} /usr/bin/time -f '%U %S %M' -o {times} "
            f"sh -c {shlex.quote(command)}; echo BENCH-END; sleep 60")
    pane = Pane()
    try:
        pane.tmux("new-session", "-d", "-s", "b", "-x", "120", "-y", "40", "sh -c 'read x; " +
                  line.replace("'", "'\\''") + "'")
        start = time.perf_counter()
        pane.tmux("send-keys", "-t", "b", "Enter")
        seen = None
        while time.perf_counter() - start < 60:
            screen = pane.screen()
            if first in screen and last(screen):
                seen = time.perf_counter() - start
                break
            time.sleep(0.005)
        if seen is None:
            raise RuntimeError(f"{command}: the first screen never showed:\n{pane.screen()}")
        then = None
        if keys:
            sent = time.perf_counter()
            for key in keys:
                pane.tmux("send-keys", "-t", "b", *key)
            while time.perf_counter() - sent < 120:
                if done(pane.screen()):
                    then = time.perf_counter() - sent
                    break
                time.sleep(0.005)
            if then is None:
                raise RuntimeError(f"{command}: {keys} never got done:\n{pane.screen()}")
        pane.tmux("send-keys", "-t", "b", "q")
        end = time.perf_counter() + 60
        while "BENCH-END" not in pane.screen() and time.perf_counter() < end:
            time.sleep(0.02)
        for _ in range(100):
            if os.path.exists(times) and os.path.getsize(times) > 0:
                break
            time.sleep(0.02)
        user, system, peak = open(times).read().split()[-3:]
        if keys:
            return then, float(user) + float(system), int(peak)
        return seen, float(user) + float(system), int(peak)
    finally:
        pane.close()


def measure(name, command, cwd, first, last, rounds, keys=(), done=None):
    runs = [first_screen(command, cwd, first, last, keys, done) for _ in range(rounds)]
    wall = min(r[0] for r in runs)
    cpu = min(r[1] for r in runs)
    peak = min(r[2] for r in runs)
    what = "after the keys" if keys else "first screen"
    print(f"{name}: {what} {wall:.3f} s (best of {rounds}), CPU {cpu:.2f} s, peak {peak / 1024:.1f} MiB",
          flush=True)
    return wall


def stream_rows(tmp, unit, rounds):
    """The file on standard input (through cat), 1x and 10x: the end (G) and
    a search for the one line that holds "needle", the last, from the first
    screen; and a file of coloured lines, its end (G) shown and counted."""
    for factor in (1, 10):
        name = f"stream{factor}.txt"
        with open(os.path.join(tmp, name), "wb") as out:
            for _ in range(factor):
                out.write(unit)
            out.write(b"the needle line\n")
        lines = 100_000 * factor + 1
        ours = measure(f"cat | vorn pager {factor}x, G", f"cat {name} | {VORN} pager", tmp, "line 000001",
                       lambda s: "lines 1" in s, rounds, [["G"]],
                       lambda s, n=lines: f"of {n} \u00b7" in s and "the needle line" in s)
        less = measure(f"cat | less {factor}x, G", f"cat {name} | less", tmp, "line 000001",
                       lambda s: True, rounds, [["G"]], lambda s: "the needle line" in s and "(END)" in s)
        print(f"stream {factor}x G ratio: {ours / max(less, 0.1):.2f}x less")
        search = [["/"], ["-l", "needle"], ["Enter"]]
        ours = measure(f"cat | vorn pager {factor}x, /needle", f"cat {name} | {VORN} pager", tmp,
                       "line 000001", lambda s: "lines 1" in s, rounds, search,
                       lambda s: "match 1/" in s and "the needle line" in s)
        less = measure(f"cat | less {factor}x, /needle", f"cat {name} | less", tmp, "line 000001",
                       lambda s: True, rounds, search, lambda s: s.startswith("the needle line"))
        print(f"stream {factor}x search ratio: {ours / max(less, 0.1):.2f}x less")
        os.remove(os.path.join(tmp, name))
    with open(os.path.join(tmp, "coloured.txt"), "w") as out:
        for i in range(1, 1_000_001):
            out.write(f"\x1b[32m{i:07d}\x1b[0m \x1b[1mINFO\x1b[0m a coloured line of the pager benchmark\n")
    ours = measure("vorn pager coloured 1M lines, G", f"{VORN} pager coloured.txt", tmp, "0000001",
                   lambda s: "lines 1" in s, rounds, [["G"]], lambda s: "1000000 INFO" in s)
    measure("vorn pager coloured 1M lines, G and every line counted", f"{VORN} pager coloured.txt", tmp,
            "0000001", lambda s: "lines 1" in s, rounds, [["G"]],
            lambda s: "of 1000000 \u00b7" in s and "1000000 INFO" in s)
    less = measure("less -R coloured 1M lines, G", "less -R coloured.txt", tmp, "0000001", lambda s: True, rounds,
                   [["G"]], lambda s: "1000000 INFO" in s and "(END)" in s)
    print(f"coloured G ratio: {ours / max(less, 0.1):.2f}x less")


def manual_rows(tmp, rounds):
    """A manual page as man writes it for a pager (overstruck for bold and
    underline), repeated 100, 1,000 and 10,000 times with "needle" on its
    last line: from the first screen, the time to that line found by a
    search, ours beside less (which shows the overstrikes as styles too)."""
    page = subprocess.run(["man", "ls"], capture_output=True,
                          env=dict(os.environ, MAN_KEEP_FORMATTING="1", MANWIDTH="80")).stdout
    if b"\b" not in page:
        print("manual: skipped (man ls gave no overstruck page)")
        return
    search = [["/"], ["-l", "needle"], ["Enter"]]
    for factor in (1, 10, 100):
        name = f"manual{factor}.txt"
        with open(os.path.join(tmp, name), "wb") as out:
            for _ in range(100 * factor):
                out.write(page)
            out.write(b"the n\bne\bee\bed\bdl\ble\be line\n")
        mb = os.path.getsize(os.path.join(tmp, name)) / 1e6
        ours = measure(f"vorn pager manual {factor}x ({mb:.1f} MB), /needle", f"{VORN} pager {name}", tmp, "NAME",
                       lambda s: "lines 1" in s, rounds, search, lambda s: "match 1/" in s and "the needle line" in s)
        less = measure(f"less manual {factor}x, /needle", f"less {name}", tmp, "NAME", lambda s: True, rounds,
                       search, lambda s: s.startswith("the needle line"))
        print(f"manual {factor}x search ratio: {ours / max(less, 0.1):.2f}x less")
        os.remove(os.path.join(tmp, name))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print(f"ours: {VORN} ({VORN_KIND})")
    if shutil.which("tmux") is None:
        sys.exit("needs tmux")
    with tempfile.TemporaryDirectory() as tmp:
        pager_file(os.path.join(tmp, "big.txt"))
        first_header = header_file(os.path.join(tmp, "headers.h"))
        size = os.path.getsize(os.path.join(tmp, "big.txt"))
        print(f"pager file: 100,000 lines, {size / 1e6:.1f} MB; view file: 50,000 lines of C headers")
        status = lambda screen: "lines 1" in screen or "big.txt" in screen or ":" in screen.splitlines()[-1]
        with open(os.path.join(tmp, "big.txt")) as f, open(os.path.join(tmp, "small.txt"), "w") as out:
            out.writelines(next(f) for _ in range(100))
        measure("vorn pager, 100 lines (the start)", f"{VORN} pager small.txt", tmp, "line 000001",
                lambda s: "lines 1" in s, rounds)
        ours = measure("vorn pager", f"{VORN} pager big.txt", tmp, "line 000001", lambda s: "lines 1" in s, rounds)
        less = measure("less", "less big.txt", tmp, "line 000001", status, rounds)
        print(f"pager ratio: {ours / max(less, 0.1):.2f}x less")
        with open(os.path.join(tmp, "big.txt"), "rb") as f:
            unit = f.read()
        for factor in (1, 10, 100):
            name = f"big{factor}.txt"
            with open(os.path.join(tmp, name), "wb") as out:
                for _ in range(factor):
                    out.write(unit)
            ours = measure(f"vorn pager {factor}x", f"{VORN} pager {name}", tmp, "line 000001",
                           lambda s: "lines 1" in s, rounds)
            less = measure(f"less {factor}x", f"less {name}", tmp, "line 000001",
                           lambda screen, name=name: name in screen or "lines 1" in screen, rounds)
            print(f"pager {factor}x ratio: {ours / max(less, 0.1):.2f}x less")
            os.remove(os.path.join(tmp, name))
        stream_rows(tmp, unit, rounds)
        if shutil.which("man") is not None:
            manual_rows(tmp, rounds)
        if shutil.which("batcat") is None:
            print("view: batcat is not installed (apt-get install bat)")
            return
        probe = first_header.strip()[:20] or "/*"
        shown = lambda screen: "vorn: showing the first 20000 lines" in screen or "\u2502" in screen
        view = measure("vorn view --pager", f"{VORN} view --pager headers.h", tmp, probe, shown, rounds)
        bat = measure("batcat --paging=always", "batcat --paging=always headers.h", tmp, probe,
                      lambda s: "\u2502" in s, rounds)
        print(f"view ratio: {view / max(bat, 0.1):.2f}x bat")


if __name__ == "__main__":
    main()
