#!/usr/bin/env python3
"""Peak memory of large test reports and stack traces read and printed from
Python, at 1x, 10x and 100x (100x about the size of a real CI run's output):

- a JUnit report of failing cases through `TestRun.from_junit` and a printed
  `TestReport` (100x: 40,000 cases, about 6.8 MB);
- test-runner (libtest) JSON events of failed tests through
  `TestRun.from_libtest` and a printed `TestReport` (100x: about 9 MB);
- a Python traceback of a deep recursion through `parse_stacktrace` and the
  printed `StackTrace` (100x: about 4 MB).

Each run is a child process: its peak resident set less the peak of the same
child that reads the input and imports pyvorn but parses nothing is the memory
the input cost, printed beside the input's size and as a multiple of it, with
the child's CPU time beside its wall time.

    PYTHONPATH=python python3 bench/report_memory.py [--only junit|libtest|trace]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def junit(cases):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n<testsuite name="suite" tests="%d">\n' % cases]
    for i in range(cases):
        out.append(f'<testcase classname="pkg.mod{i % 50}" name="test_{i}" time="0.01">'
                   f'<failure message="assert {i} == {i + 1}">Traceback (most recent call last):\n'
                   f'  File "t.py", line {i % 90 + 1}, in test_{i}\nAssertionError: assert {i} == {i + 1}'
                   f'</failure></testcase>\n')
    out.append("</testsuite>\n</testsuites>\n")
    return "".join(out)


def libtest(tests):
    out = ['{ "type": "suite", "event": "started", "test_count": %d }\n' % tests]
    for i in range(tests):
        out.append('{ "type": "test", "event": "started", "name": "m%d::t%d" }\n' % (i % 40, i))
        out.append('{ "type": "test", "name": "m%d::t%d", "event": "failed", "stdout": "thread \'m%d::t%d\' '
                   'panicked at src/lib.rs:%d:5:\\nassertion `left == right` failed\\n  left: %d\\n right: %d\\n'
                   'note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace\\n" }\n'
                   % (i % 40, i, i % 40, i, i % 300, i, i + 1))
    out.append('{ "type": "suite", "event": "failed", "passed": 0, "failed": %d, "ignored": 0, "measured": 0, '
               '"filtered_out": 0, "exec_time": 1.5 }\n' % tests)
    return "".join(out)


def trace(frames):
    out = ["Traceback (most recent call last):\n"]
    for i in range(frames):
        out.append(f'  File "/srv/app/pkg/module_{i % 37}.py", line {i % 500 + 1}, in handler_{i % 91}\n'
                   f"    return handler_{(i + 1) % 91}(request, depth + 1)\n")
    out.append("RecursionError: maximum recursion depth exceeded\n")
    return "".join(out)


READ = """
import sys
from pyvorn.console import Console
from pyvorn.ext.diff import TestReport, TestRun
from pyvorn.ext.stacktrace import parse_stacktrace
text = open(sys.argv[1], encoding="utf-8").read()
console = Console(file=sys.stdout, width=100, force_terminal=False)
"""

WORK = {
    "junit": (junit, 400, "TestReport(TestRun.from_junit(text))"),
    "libtest": (libtest, 400, "TestReport(TestRun.from_libtest(text))"),
    "trace": (trace, 300, "parse_stacktrace(text)"),
}


def child(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    while proc.stdout.read(1 << 16):
        pass
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[:3]} failed: {err.decode(errors='replace')[-2000:]}")
    return usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", choices=sorted(WORK))
    args = parser.parse_args()
    py = sys.executable
    print(f"{'workload':<28} {'input':>9} {'peak over start':>16} {'x input':>8} {'CPU':>8} {'wall':>8}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, (make, unit, expr) in WORK.items():
            if args.only and name != args.only:
                continue
            for scale in (1, 10, 100):
                path = os.path.join(tmp, f"{name}{scale}.txt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(make(unit * scale))
                size = os.path.getsize(path)
                base, _, _ = child([py, "-c", READ, path])
                peak, cpu, wall = child([py, "-c", READ + f"console.print({expr})\n", path])
                over = max(peak - base, 0)
                print(f"{name + f' {scale}x':<28} {size / 1e6:8.2f}MB {over / 1e6:15.1f}MB {over / size:7.1f}x "
                      f"{cpu:7.2f}s {wall:7.2f}s", flush=True)


if __name__ == "__main__":
    main()
