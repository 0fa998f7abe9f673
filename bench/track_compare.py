"""Per-iteration overhead of `track` over a 1,000,000-item loop, against
Debian's python3-tqdm (`tqdm(range(n))` writing to a file), in the same run.

Run by hand: PYTHONPATH=python python3 bench/track_compare.py [n]
Prints the time per item of a bare loop, of each tracked loop with the bare
loop's time taken off, and the ratio (below 1 means faster than tqdm).
"""
import io
import sys
import time

from pyvorn import _native as native
from pyvorn.progress import track

try:
    from tqdm import tqdm
except ImportError:  # pragma: no cover - optional comparison
    print("python3-tqdm is not installed (apt-get install python3-tqdm); skipping the comparison")
    raise SystemExit(0)


def best_of(runs, fn):
    return min(fn() for _ in range(runs))


def bare(n):
    start = time.perf_counter()
    for _ in range(n):
        pass
    return time.perf_counter() - start


def with_track(n):
    console = native.Console(file=io.StringIO(), width=80, force_terminal=True, color_system=None)
    start = time.perf_counter()
    for _ in track(range(n), console=console):
        pass
    return time.perf_counter() - start


def with_tqdm(n):
    out = io.StringIO()
    start = time.perf_counter()
    for _ in tqdm(range(n), file=out):
        pass
    return time.perf_counter() - start


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = 5
    base = best_of(runs, lambda: bare(n))
    ours = best_of(runs, lambda: with_track(n)) - base
    theirs = best_of(runs, lambda: with_tqdm(n)) - base
    ns = 1e9 / n
    print(f"items: {n}, best of {runs} runs")
    print(f"bare loop:  {base * ns:7.1f} ns/item")
    print(f"track:      {ours * ns:7.1f} ns/item overhead")
    print(f"tqdm:       {theirs * ns:7.1f} ns/item overhead")
    print(f"ratio track/tqdm: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
