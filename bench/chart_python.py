"""Scaling of the Python chart classes: values read from Python and drawn.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/chart_python.py
For 10k, 100k and 1M values (and 1x, 10x, 100x bars: 100, 1k, 10k), best of
three rounds, CPU and wall time of building each chart from a list and of
printing it to an 80-column console writing to nowhere: a sparkline averaged
to 80 cells, a histogram of 10 bins, a horizontal bar chart. Each line ends
with the growth per 10x, which stays near 10 when the path is linear.
"""
import io
import random
import time

from pyvorn._native import Console
from pyvorn.chart import BarChart, Histogram, Sparkline

SIZES = (10_000, 100_000, 1_000_000)


def best(fn, rounds=3):
    cpu = wall = float("inf")
    for _ in range(rounds):
        c0, w0 = time.process_time(), time.perf_counter()
        fn()
        cpu, wall = min(cpu, time.process_time() - c0), min(wall, time.perf_counter() - w0)
    return cpu, wall


def console():
    return Console(file=io.StringIO(), width=80, color_system=None)


def row(name, figures):
    cells = "  ".join(f"{cpu * 1e3:9.2f} ms cpu {wall * 1e3:9.2f} ms wall" for cpu, wall in figures)
    growth = "  ".join(f"x{figures[i + 1][0] / max(figures[i][0], 1e-9):.1f}" for i in range(len(figures) - 1))
    print(f"{name:<22} {cells}  growth {growth}")


def main():
    rng = random.Random(7)
    values = {n: [rng.gauss(50, 15) for _ in range(n)] for n in SIZES}
    bars = {n: [(f"bar {i}", rng.uniform(-10, 100)) for i in range(n // 100)] for n in SIZES}
    c = console()
    for name, make in (
        ("sparkline build", lambda n: lambda: Sparkline(values[n])),
        ("sparkline print", lambda n: (lambda s: lambda: c.print(s))(Sparkline(values[n]))),
        ("histogram build", lambda n: lambda: Histogram(values[n])),
        ("histogram print", lambda n: (lambda h: lambda: c.print(h))(Histogram(values[n]))),
        ("bar chart build", lambda n: lambda: BarChart(bars[n])),
        ("bar chart print", lambda n: (lambda b: lambda: c.print(b))(BarChart(bars[n]))),
    ):
        row(name, [best(make(n)) for n in SIZES])


if __name__ == "__main__":
    main()
