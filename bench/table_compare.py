"""Compares drawing a 1,000-row by 6-column table of mixed data as text with
Debian's python3-tabulate (tablefmt="grid"), from Python and in the engine.

Run by hand: /usr/bin/python3 bench/table_compare.py [BUILD_DIR]
(BUILD_DIR defaults to build; the engine figure needs the table_bench target,
built with -DVORN_BUILD_BENCH=ON).

Both sides start from the same Python rows (str, int, float, None). From
Python, pyvorn's time covers converting every cell to a string, building the
Table and printing it through a Console into an io.StringIO; tabulate's covers
its own conversion and formatting. The engine figure is table_bench's
BM_TableText on the same rows: the table built from the strings and drawn as
text by the engine alone. Ratios are the peer's time over ours. Ends with the
lines "table: ours X ms, peer Y ms, ratio Z" and "table (engine): ...".
"""
import io
import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

from pyvorn._native import Console, Table  # noqa: E402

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


def engine_ms(data, build_dir):
    """BM_TableText's best time in ms on these rows (the best of 10 runs, as
    the Python figures are best of 15), or None without the bench."""
    bench = build_dir / "table_bench"
    if not os.access(bench, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as f:
        f.write("\t".join(HEADERS) + "\n")
        for row in data:
            f.write("\t".join("" if v is None else str(v) for v in row) + "\n")
        path = f.name
    try:
        run = subprocess.run(
            [str(bench), "--benchmark_filter=BM_TableText$", "--benchmark_format=json",
             "--benchmark_repetitions=10"],
            env=dict(os.environ, VORN_TABLE_BENCH_ROWS=path), capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(path)
    if run.returncode != 0:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = [b["real_time"] * scale[b["time_unit"]] for b in json.loads(run.stdout)["benchmarks"]
             if b.get("run_type") == "iteration"]
    return min(times) if times else None


def summary(name, ours, peer):
    def ms(v):
        return "n/a" if v is None else f"{v:.2f} ms"
    ratio = "n/a" if ours is None or peer is None else f"{peer / ours:.1f}"
    return f"{name}: ours {ms(ours)}, peer {ms(peer)}, ratio {ratio}"


def main():
    build_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    data = rows()
    ours = best_of(with_pyvorn, data) * 1000
    print(f"pyvorn   Table through Console:  {ours:8.2f} ms")
    print(f"  of which building the Table:   {best_of(build_table, data) * 1000:8.2f} ms")
    engine = engine_ms(data, build_dir)
    if engine is not None:
        print(f"engine   table built and drawn:  {engine:8.2f} ms  (table_bench BM_TableText, best run)")
    else:
        print(f"engine: no {build_dir / 'table_bench'} (configure with -DVORN_BUILD_BENCH=ON)")
    peer = None
    if tabulate is not None:
        peer = best_of(with_tabulate, data) * 1000
        print(f"tabulate grid:                   {peer:8.2f} ms")
    else:
        print("python3-tabulate is not installed (apt-get install python3-tabulate)")
    print(summary("table", ours, peer))
    print(summary("table (engine)", engine, peer))


if __name__ == "__main__":
    main()
