"""Compares pretty_repr with the standard library's pprint.pformat on the same
nested structure of 100,000 elements (dicts of lists of numbers, strings and
tuples), at width 80.

Run by hand: PYTHONPATH=python python3 bench/pretty_compare.py
Prints the best of several runs for each and the ratio.
"""
import pprint
import time

from pyvorn.pretty import pretty_repr


def build(total=100_000):
    """About `total` elements in all: a list of records, each a dict holding a
    list of numbers, a string, a float and a tuple."""
    records = []
    count = 0
    i = 0
    while count < total:
        record = {
            "id": i,
            "name": f"item-{i}",
            "values": list(range(i % 7, i % 7 + 10)),
            "point": (i * 0.5, -i),
            "tags": {"even": i % 2 == 0, "label": None},
        }
        records.append(record)
        count += 1 + 5 + 10 + 2 + 2
        i += 1
    return records


def best(fn, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    data = build()
    ours = best(lambda: pretty_repr(data, max_width=80))
    theirs = best(lambda: pprint.pformat(data, width=80), runs=3)
    print(f"pretty_repr     {ours * 1000:9.1f} ms")
    print(f"pprint.pformat  {theirs * 1000:9.1f} ms")
    print(f"ratio           {theirs / ours:9.1f}x faster")


if __name__ == "__main__":
    main()
