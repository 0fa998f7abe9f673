"""Compares drawing a 1,000-row by 6-column table of mixed data as text,
through pyvorn's Console, with Debian's python3-tabulate (tablefmt="grid").

Run by hand: PYTHONPATH=python python3 bench/table_compare.py
Both sides start from the same Python rows (str, int, float, None) and include
their conversion of every cell; pyvorn's time covers building the Table,
converting it and writing it to an in-memory file. Prints the time of each and
the ratio.
"""
import io
import random
import time

from pyvorn._native import Console, Table

try:
    from tabulate import tabulate
except ImportError:  # pragma: no cover - optional comparison
    tabulate = None

HEADERS = ["id", "name", "price", "qty", "ratio", "note"]
WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]


def rows(count=1000, seed=3):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        out.append([
            i,
            rng.choice(WORDS) + "-" + str(rng.randint(0, 999)),
            round(rng.uniform(0, 1000), 2),
            rng.randint(0, 10**6),
            rng.random(),
            None if i % 7 == 0 else " ".join(rng.sample(WORDS, 2)),
        ])
    return out


def build_table(data):
    table = Table(*HEADERS)
    add = table.add_row
    for row in data:
        add(*[None if v is None else str(v) for v in row])
    return table


def with_pyvorn(data):
    f = io.StringIO()
    Console(file=f, width=200, color_system=None, markup=False, highlight=False).print(build_table(data))
    return f.getvalue()


def with_tabulate(data):
    return tabulate(data, headers=HEADERS, tablefmt="grid")


def best_of(fn, data, rounds=15):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn(data)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    data = rows()
    ours = best_of(with_pyvorn, data)
    print(f"pyvorn   Table through Console: {ours * 1000:8.2f} ms")
    print(f"  of which building the Table:  {best_of(build_table, data) * 1000:8.2f} ms")
    if tabulate is None:
        print("python3-tabulate is not installed (apt-get install python3-tabulate); no ratio")
        return
    theirs = best_of(with_tabulate, data)
    print(f"tabulate grid:                  {theirs * 1000:8.2f} ms")
    print(f"ratio (tabulate / pyvorn):      {theirs / ours:8.1f}x")


if __name__ == "__main__":
    main()
