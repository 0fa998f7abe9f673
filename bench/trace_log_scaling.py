"""Scaling of stack-trace parsing and of `vorn --log` on streams that mix
records with text: each shape at 1x, 10x and 100x, CPU time of the best of
three runs and the growth per 10x (near 10x is linear).

    /usr/bin/python3 bench/trace_log_scaling.py [--vorn build/vorn] [--python python]

Shapes: a Python exception group with a member per unit, a JVM trace with a
suppressed exception per unit, a Node AggregateError with an error per unit,
Rust panics of many threads, a RecursionError; for --log, records with a
traceback between every ten of them, and a plain-text log. `cat` on the same
log file stands beside it as the floor a pager starts from.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def group(n):
    lines = ["  + Exception Group Traceback (most recent call last):",
             '  |   File "/app/main.py", line 9, in <module>',
             "  | ExceptionGroup: many (%d sub-exceptions)" % n]
    for i in range(n):
        lines.append(("  +-+" if i == 0 else "    +") + "---------------- %d ----------------" % (i + 1))
        lines += ["    | Traceback (most recent call last):", '    |   File "/app/main.py", line 3, in f',
                  "    |     raise ValueError(%d)" % i, "    | ValueError: %d" % i]
    lines.append("    +------------------------------------")
    return "\n".join(lines) + "\n"


def java(n):
    lines = ['Exception in thread "main" java.lang.Exception: top', "\tat a.B.main(B.java:1)"]
    for i in range(n):
        lines += ["\tSuppressed: java.lang.IllegalStateException: close %d" % i, "\t\tat a.R.close(R.java:%d)" % i,
                  "\t\t... 1 more"]
    return "\n".join(lines) + "\n"


def node(n):
    lines = ["AggregateError: all failed", "    at check (/app/a.js:1:1) {", "  [errors]: ["]
    for i in range(n):
        lines += ["    Error: e%d" % i, "        at check (/app/a.js:%d:2)," % (i + 1)]
    lines += ["  ]", "}"]
    return "\n".join(lines) + "\n"


def rust(n):
    lines = []
    for i in range(n):
        lines += ["thread 'worker-%d' panicked at src/main.rs:%d:5:" % (i, i + 1), "boom %d" % i,
                  "stack backtrace:", "   0: app::work", "             at ./src/main.rs:%d:5" % (i + 1)]
    return "\n".join(lines) + "\n"


def recursion(n):
    lines = ["Traceback (most recent call last):"]
    for i in range(n):
        lines += ['  File "/app/r.py", line %d, in walk' % i, "    return walk(n + 1)",
                  "  [Previous line repeated 996 more times]"]
    lines.append("RecursionError: maximum recursion depth exceeded")
    return "\n".join(lines) + "\n"


def mixed_log(n):
    out = []
    for i in range(n):
        for k in range(10):
            out.append('{"time": "12:00:%02d", "level": "info", "msg": "request %d"}' % (k, i * 10 + k))
        out += ["Traceback (most recent call last):", '  File "/app/s.py", line %d, in handle' % i,
                "    run()", "KeyError: 'k%d'" % i]
    return "\n".join(out) + "\n"


def plain_log(n):
    return "".join("Dec 29 12:00:%02d host app[%d]: notice: line %d\n" % (i % 60, i, i) for i in range(n * 10))


PARSE = """
import sys, time
sys.path.insert(0, sys.argv[1])
from pyvorn.ext.stacktrace import StackTrace
text = open(sys.argv[2]).read()
best = None
for _ in range(3):
    t0 = time.process_time(); StackTrace.parse(text); t = time.process_time() - t0
    best = t if best is None else min(best, t)
print(best)
"""


def child_cpu(cmd, stdin_path):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        with open(stdin_path, "rb") as f:
            subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, COLUMNS="100"))
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = t if best is None else min(best, t)
    return best


def row(name, times):
    growth = "  ".join("x%.1f" % (b / a) if a > 0 else "-" for a, b in zip(times, times[1:]))
    print("%-28s %s   %s" % (name, "  ".join("%9.4fs" % t for t in times), growth))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "vorn"))
    ap.add_argument("--python", default=os.path.join(ROOT, "python"))
    ap.add_argument("--base", type=int, default=200)
    a = ap.parse_args()
    sizes = [a.base, a.base * 10, a.base * 100]
    with tempfile.TemporaryDirectory() as tmp:
        print("%-28s %10s %10s %10s   growth per 10x" % ("shape", "1x", "10x", "100x"))
        for name, make in [("parse python group", group), ("parse java suppressed", java),
                           ("parse node AggregateError", node), ("parse rust thread panics", rust),
                           ("parse python recursion", recursion)]:
            times = []
            for n in sizes:
                path = os.path.join(tmp, "t.txt")
                with open(path, "w") as f:
                    f.write(make(n))
                out = subprocess.run([sys.executable, "-c", PARSE, a.python, path], capture_output=True, text=True)
                times.append(float(out.stdout.strip() or "nan"))
            row(name, times)
        for name, make in [("--log records + tracebacks", mixed_log), ("--log plain-text log", plain_log)]:
            vt, ct = [], []
            for n in sizes:
                path = os.path.join(tmp, "l.txt")
                with open(path, "w") as f:
                    f.write(make(n))
                vt.append(child_cpu([a.vorn, "--log", "-"], path))
                ct.append(child_cpu(["cat"], path))
            row(name, vt)
            row("  cat, same file", ct)


if __name__ == "__main__":
    main()
