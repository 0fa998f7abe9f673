#!/usr/bin/env python3
"""Times the Python QA checks that run over many cases, at 1x, 10x and 100x,
with CPU time beside wall time and the growth per 10x (1.0 is linear):

- `qa_fuzz(seed, cases)` over 100, 1000 and 10000 cases (the whole run
  without the interpreter lock);
- `qa_matrix(fixtures, width=80)` over 10, 100 and 1000 fixtures under the
  sixteen standard capability profiles, half of them zero-argument factories.

    PYTHONPATH=python python3 bench/qa_python_scaling.py [--repeat N]

The best of N runs is reported for each size.
"""
import argparse
import time

import pyvorn._native as native
from pyvorn.table import Table


def fixtures(count):
    made = {}
    for i in range(count):
        if i % 2:
            made[f"text {i}"] = f"[bold]fixture[/bold] {i} " + "word " * (i % 13)
        else:
            def table(i=i):
                t = Table("name", "value")
                t.add_row(f"row {i}", str(i * 7))
                return t
            made[f"table {i}"] = table
    return made


def timed(run, repeat):
    best = None
    for _ in range(repeat):
        wall, cpu = time.perf_counter(), time.process_time()
        run()
        spent = (time.perf_counter() - wall, time.process_time() - cpu)
        best = spent if best is None or spent[1] < best[1] else best
    return best


def series(title, sizes, make_run, repeat):
    print(title)
    previous = None
    for size in sizes:
        wall, cpu = timed(make_run(size), repeat)
        # CPU time of this size over ten times that of the one before.
        growth = "" if previous is None else f"  growth per 10x: {cpu / (10 * previous):.2f}"
        print(f"  {size:>6}: wall {wall * 1000:9.1f} ms  CPU {cpu * 1000:9.1f} ms{growth}")
        previous = cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    series("qa_fuzz(0, cases)", [100, 1000, 10000], lambda n: lambda: native.qa_fuzz(0, n), args.repeat)
    series("qa_matrix(fixtures)", [10, 100, 1000],
           lambda n: (lambda f: lambda: native.qa_matrix(f))(fixtures(n)), args.repeat)


if __name__ == "__main__":
    main()
