"""The interactive `vorn filter` on standard input beside fzf, each in a tmux
pane of its own, 1, 10 and 100 MB of log lines, the two alternated in one run
(run on purpose):

    /usr/bin/python3 bench/filter_stream_compare.py [ROOT ...]

For each size the input is piped in from `cat` (so it arrives as fast as the
reader takes it) and, separately, from a producer that writes the first 100
lines and then waits two seconds before the rest. Measured: the time from the
start to the first screen (the first input line shown), the time until every
line is in (the count shows them all), then the query "needle" is typed and
its one match picked; the child's CPU (user + system) and peak memory come
from /usr/bin/time. ROOT is a pyvorn checkout whose python/ holds a built
module (default: this one); give two to compare builds side by side. A row
"whole input first" runs the first build with `--selected`, which reads the
whole input before the list starts (the road every run took before).

With `--log FILE` the input is FILE's lines (a real log) repeated to 10,000,
100,000 and 1,000,000 lines, the last one "the zqxjvk line", which the typed
query "zqxjvk" then finds.

Each line reads
    WHO SIZE FEED: first screen F s, all in A s, CPU C s, peak M MiB (M/input x)
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

HERE = Path(__file__).resolve().parents[1]
FIRST = "2026-12-29 21:00:00 host service[0]: a log line of the day, request 0 done"


def log_lines(path, size):
    block = b"".join(b"2026-12-29 21:%02d:%02d host service[%d]: a log line of the day, request %d done\n"
                     % (i // 60 % 60, i % 60, i % 977, i) for i in range(12000))
    with open(path, "wb") as out:
        for _ in range(max(1, size // len(block))):
            out.write(block)
        out.write(b"the needle line\n")
    return sum(1 for _ in open(path, "rb"))


class Pane:
    def __init__(self):
        self.socket = f"filter-bench-{uuid.uuid4().hex[:10]}"

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True, timeout=30)

    def start(self, command, cwd):
        self.tmux("new-session", "-d", "-s", "b", "-x", "120", "-y", "20",
                  f"cd {shlex.quote(str(cwd))} && {command}; echo EXIT=$?; sleep 60")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "b").stdout.decode("utf-8", "replace")

    def wait(self, test, limit=300):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            screen = self.screen()
            if test(screen):
                return time.monotonic()
            time.sleep(0.01)
        raise SystemExit("timed out:\n" + self.screen())

    def close(self):
        self.tmux("kill-server")


def counted(screen, lines):
    # vorn's footer "N/N ·", fzf's "N/N" after its spinner.
    return re.search(rf"\b{lines}/{lines}\b", screen) is not None


def real_lines(path, source, count):
    text = Path(source).read_bytes()
    lines = [line + b"\n" for line in text[:-1 if text.endswith(b"\n") else None].split(b"\n")]
    with open(path, "wb") as out:
        for i in range(count - 1):
            out.write(lines[i % len(lines)])
        out.write(b"the zqxjvk line\n")
    return lines[0].decode("utf-8", "replace").strip()[:40]


def one_run(program, feed, folder, lines, needle="needle", first_line=FIRST):
    pane = Pane()
    try:
        report = folder / "time.txt"
        command = f"{feed} | /usr/bin/time -f '%U %S %M' -o {report} {program} > picked.txt"
        started = time.monotonic()
        pane.start(command, folder)
        first = pane.wait(lambda s: first_line in s) - started
        everything = pane.wait(lambda s: counted(s, lines)) - started
        pane.tmux("send-keys", "-t", "b", "-l", needle)
        pane.wait(lambda s: re.search(rf"\b1/{lines}\b", s) is not None)
        pane.tmux("send-keys", "-t", "b", "Enter")
        pane.wait(lambda s: "EXIT=" in s)
        picked = (folder / "picked.txt").read_text()
        if picked != f"the {needle} line\n":
            raise SystemExit(f"{program} picked {picked!r}")
        user, system, peak = report.read_text().split()[-3:]
        return first, everything, float(user) + float(system), int(peak) * 1024
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None or shutil.which("/usr/bin/time") is None:
        print("filter stream: peer missing (tmux, /usr/bin/time)")
        return
    args = sys.argv[1:]
    log = None
    if args[:1] == ["--log"]:
        log, args = args[1], args[2:]
    roots = [Path(a) for a in args] or [HERE]
    programs = [(f"vorn {root}", f"env PYTHONPATH={shlex.quote(str(root / 'python'))} /usr/bin/python3 -m pyvorn "
                 f"--no-config filter") for root in roots]
    # A preselected value needs every line first: the list then starts after
    # the whole input is read, as it always did before it took lines in as
    # they came.
    programs.append(("vorn, whole input first", programs[0][1] + " --selected 'no such line'"))
    if shutil.which("fzf"):
        programs.append(("fzf", "fzf"))
    with tempfile.TemporaryDirectory() as work:
        folder = Path(work)
        for size in ((10_000, 100_000, 1_000_000) if log else (1_000_000, 10_000_000, 100_000_000)):
            needle, first_line = "needle", FIRST
            if log:
                first_line = real_lines(folder / "in.log", log, size)
                needle, lines = "zqxjvk", size
                size = (folder / "in.log").stat().st_size
            else:
                lines = log_lines(folder / "in.log", size)
            (folder / "slow.sh").write_text("head -n 100 in.log; sleep 2; tail -n +101 in.log\n")
            for feed_name, feed in (("cat", "cat in.log"), ("slow", "sh slow.sh")):
                for who, program in programs:
                    first, everything, cpu, peak = one_run(program, feed, folder, lines, needle, first_line)
                    mb = size / 1e6
                    print(f"{who} {mb:.1f} MB ({lines} lines) {feed_name}: first screen {first:.2f} s, "
                          f"all in {everything:.2f} s, CPU {cpu:.2f} s, peak {peak / 2**20:.0f} MiB "
                          f"({peak / size:.2f}x)", flush=True)


if __name__ == "__main__":
    main()
