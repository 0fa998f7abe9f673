"""Scaling of `Redactor.redact` called from Python over hostile lines of 10 KB,
100 KB and 1 MB (1x, 10x, 100x), beside the engine's own redact_str on the same
shapes, with CPU and wall time of each and the growth per 10x (near 10x is
linear; near 100x would be quadratic).

    PYTHONPATH=python python3 bench/redact_python.py [--engine build-bench/redact_scaling_bench] [shape...]

The engine figures come from bench/redact_scaling_bench.cpp (configure with
-DVORN_BUILD_BENCH=ON), run in the same invocation after the Python figures;
without --engine only the Python side is timed. The best of five runs per size
(three at 1 MB), as the engine bench does, after one untimed call.
"""
import argparse
import subprocess
import sys
import time

from pyvorn.ext.redact import Redactor

SIZES = (10_000, 100_000, 1_000_000)


def repeat(unit, size):
    return unit * (size // len(unit) + 1)


# The shapes of bench/redact_scaling_bench.cpp.
SHAPES = {
    "key-run": lambda n: "." + "a" * n + "=",
    "key-run-dots": lambda n: repeat(".a-b", n),
    "unclosed-quotes": lambda n: repeat("token=\"x password='y ", n),
    "escaped-quotes": lambda n: "secret=\"" + repeat("\\\" key=\"", n),
    "eyj-prefixes": lambda n: repeat("eyJabcde.eyJ", n),
    "bearer-prefixes": lambda n: repeat("bearer bearer ", n) + repeat("bearer ............", n),
    "url-at-signs": lambda n: "https://u:" + repeat("@:", n),
    "escapes": lambda n: repeat("p\x1b[1ma\x1b]8;;x\x07s", n),
    "secrets": lambda n: repeat("password=abc token=ghp_0123456789012345678901234567890123456 ", n),
    "plain": lambda n: repeat("plain words of a log line ", n),
    "token-runs": lambda n: repeat("ATBB", n // 2) + " " + repeat("aio_", n // 2),
    "code-values": lambda n: repeat("password=f('x1y2z3w4', ", n),
    "call-pairs": lambda n: repeat("(\"password\", \"", n),
    "command-words": lambda n: "mysql docker login " + repeat(" -p'x -p\" machine login password ", n),
    "list-values": lambda n: repeat("password: [\"a1b2c3\", \"", n),
    "tool-words": lambda n: "curl sshpass ssh-keygen openssl configure set ENV " + repeat("-u a: -p -N pass:'x ", n),
    "pgpass-colons": lambda n: "h:5432:d:u:" + repeat("\\:", n),
    "encoded-keys": lambda n: repeat("LS0tLS1CRUdJTi ", n),
    "name-values": lambda n: repeat("{\"name\": \"DB_PASSWORD\", \"value\": ", n),
}


def best(call, size):
    runs = 3 if size >= 1_000_000 else 5
    call()  # untimed: the allocator settles on buffers of this size first
    cpu = wall = float("inf")
    for _ in range(runs):
        c0, w0 = time.process_time(), time.perf_counter()
        call()
        cpu = min(cpu, time.process_time() - c0)
        wall = min(wall, time.perf_counter() - w0)
    return cpu, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the redact_scaling_bench program, run for the same shapes")
    parser.add_argument("shapes", nargs="*")
    args = parser.parse_args()
    shapes = args.shapes or list(SHAPES)
    redactor = Redactor(secrets=True)
    redactor.redact("warm up: password=x")
    print(f"{'Redactor.redact (Python)':<24} {'10 KB cpu/wall':>18} {'100 KB cpu/wall':>18} {'1 MB cpu/wall':>18}"
          f" {'100K/10K':>9} {'1M/100K':>8}")
    for shape in shapes:
        cpu, wall = [], []
        for size in SIZES:
            text = SHAPES[shape](size)
            c, w = best(lambda: redactor.redact(text), size)
            cpu.append(c)
            wall.append(w)
        cells = " ".join(f"{c:8.4f}s/{w:7.4f}s" for c, w in zip(cpu, wall))
        print(f"{shape:<24} {cells} {cpu[1] / cpu[0]:8.1f}x {cpu[2] / cpu[1]:7.1f}x", flush=True)
    if args.engine:
        print("\nengine (redact_scaling_bench, process CPU time):", flush=True)
        done = subprocess.run([args.engine, *shapes], capture_output=True, text=True, check=True)
        for line in done.stdout.splitlines():
            if line.startswith("shape") or "redact_str" in line:
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
