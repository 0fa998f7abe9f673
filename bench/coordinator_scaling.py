#!/usr/bin/env python3
"""Times the paths of the live coordinator and the cell frame that take
outside text, at 1x, 10x and 100x, with CPU time beside wall time:

- LiveCoordinator.print of a text of N lines (wrapped, written above the
  regions) to an in-memory file;
- LiveCoordinator.refresh after update of a region of N lines (only the last
  24 rows are shown; the rest is laid out and cropped);
- RenderFrame.from_segments, diff and encode over N rows;
- fit_segments of one N-word paragraph.

    PYTHONPATH=python python3 bench/coordinator_scaling.py [--repeat N]

The growth per 10x should stay near 10 (linear).
"""
import argparse
import io
import time

from pyvorn.ext.frame import RenderFrame
from pyvorn.ext.layout import fit_segments
from pyvorn.ext.live import LiveCoordinator
from pyvorn.segment import Segment
from pyvorn.style import Style
from pyvorn.text import Text

BASE = 1000


def timed(work, repeat):
    best = None
    for _ in range(repeat):
        wall0, cpu0 = time.perf_counter(), time.process_time()
        work()
        took = (time.perf_counter() - wall0, time.process_time() - cpu0)
        best = took if best is None or took[1] < best[1] else best
    return best


def lines(n):
    return Text("\n".join(f"line {i}: the quick brown fox jumps over the lazy dog {i * 7}" for i in range(n)))


def print_case(n):
    text = lines(n)

    def work():
        live = LiveCoordinator(io.StringIO())
        live.add("status")
        live.print(text)
        live.finish()

    return work


def refresh_case(n):
    first, second = lines(n), Text(str(lines(n)).replace("fox", "cat"))

    def work():
        live = LiveCoordinator(io.StringIO())
        region = live.add(first)
        live.refresh()
        live.update(region, second)
        live.refresh()
        live.finish()

    return work


def frame_case(n):
    bold = Style.parse("bold red")
    segments = []
    for i in range(n):
        segments += [Segment(f"row {i} ", bold), Segment("plain text 中文 here\n")]
    other = list(segments)
    other[1::4] = [Segment("changed text here\n")] * len(other[1::4])

    def work():
        a = RenderFrame.from_segments(segments)
        b = RenderFrame.from_segments(other)
        a.diff(b)
        a.encode()

    return work


def fit_case(n):
    segments = [Segment(" ".join(f"word{i}" for i in range(n)))]
    return lambda: fit_segments(segments, 60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    cases = [("print", print_case), ("refresh", refresh_case), ("frame", frame_case), ("fit_segments", fit_case)]
    print(f"{'case':<14}{'size':>8}{'wall s':>10}{'cpu s':>10}{'growth (cpu)':>14}")
    for name, make in cases:
        previous = None
        for scale in (1, 10, 100):
            n = BASE * scale
            wall, cpu = timed(make(n), args.repeat)
            growth = f"{cpu / previous:.1f}x" if previous else "-"
            previous = cpu
            print(f"{name:<14}{n:>8}{wall:>10.4f}{cpu:>10.4f}{growth:>14}")


if __name__ == "__main__":
    main()
