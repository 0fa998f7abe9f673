#!/usr/bin/env python3
"""Times the data layer beside Python's json module on one 10 MB document,
run side by side in one run, with CPU time beside wall time:

- `DataNode.from_python(v).to_json()` beside `json.dumps(v)` (and the
  compact `json.dumps(v, separators=(",", ":"))`, the form `to_json` writes);
- `parse_data(text, "json")` beside `json.loads(text)`;
- a scaling series (1x, 10x, 100x of a 100 KB document) of both conversions
  and of `walk()`, which shares the document's subtrees with the nodes it
  hands out;
- a 100,000-deep Python list, refused with RecursionError without native
  recursion.

    PYTHONPATH=python python3 bench/data_python_compare.py [--repeat N] [--warm-heap]

A document node costs 48 bytes (its source metadata, which JSON nodes never
have, is held out of line), so a 10 MB document is a tree of about 50 MB.
Between two runs glibc hands the freed tree back to the system and the next
run faults it in again, a large part of the cost at this size; `--warm-heap` runs the same measurements with
glibc keeping freed memory (GLIBC_TUNABLES trim and mmap thresholds raised)
to show the conversion itself.

The texts of both sides are checked for the same JSON value once.
"""
import argparse
import json
import os
import random
import sys
import time

from pyvorn.ext.data import DataNode, parse_data


def document(target_bytes, seed=1):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    records = []
    size = 0
    i = 0
    while size < target_bytes:
        rec = {
            "id": i,
            "name": f"{rng.choice(words)}-{i}",
            "score": rng.random() * 1000,
            "active": rng.random() < 0.5,
            "tags": rng.sample(words, 3),
            "owner": {"user": rng.choice(words), "uid": rng.randint(0, 2**40), "note": None},
        }
        records.append(rec)
        size += len(json.dumps(rec))
        i += 1
    return {"records": records, "count": len(records)}


def timed(fn, repeat):
    best = None
    for _ in range(repeat):
        c0, w0 = time.process_time(), time.perf_counter()
        fn()
        c1, w1 = time.process_time(), time.perf_counter()
        if best is None or c1 - c0 < best[0]:
            best = (c1 - c0, w1 - w0)
    return best


def pair(ours_fn, peer_fn, repeat):
    """Best CPU (with its wall time) of each side, the two run alternately so
    that both meet the same load on a busy machine."""
    ours = peer = None
    for _ in range(repeat):
        for which, fn in (("ours", ours_fn), ("peer", peer_fn)):
            c0, w0 = time.process_time(), time.perf_counter()
            fn()
            c1, w1 = time.process_time(), time.perf_counter()
            t = (c1 - c0, w1 - w0)
            if which == "ours":
                ours = t if ours is None or t[0] < ours[0] else ours
            else:
                peer = t if peer is None or t[0] < peer[0] else peer
    return ours, peer


def row(label, times):
    ours, peer = times
    print(f"  {label:<44} ours {ours[0] * 1000:8.1f} ms CPU {ours[1] * 1000:8.1f} ms wall | "
          f"peer {peer[0] * 1000:8.1f} ms CPU {peer[1] * 1000:8.1f} ms wall | "
          f"peer/ours {peer[0] / ours[0]:5.2f}x CPU")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--warm-heap", action="store_true")
    args = ap.parse_args()
    tunables = "glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=33554432"
    if args.warm_heap and os.environ.get("GLIBC_TUNABLES") != tunables:
        os.execve(sys.executable, [sys.executable, *sys.argv], {**os.environ, "GLIBC_TUNABLES": tunables})
    print("heap: " + ("warm (freed memory kept)" if args.warm_heap else "glibc defaults"))

    value = document(10_000_000)
    text = json.dumps(value)
    assert json.loads(DataNode.from_python(value).to_json()) == value
    assert parse_data(text, "json").to_python() == value
    print(f"document: {len(text) / 1e6:.1f} MB of JSON, {len(value['records'])} records")
    row("from_python(v).to_json() vs json.dumps(v)",
        pair(lambda: DataNode.from_python(value).to_json(), lambda: json.dumps(value), args.repeat))
    row("... vs json.dumps(v, separators=(',', ':'))",
        pair(lambda: DataNode.from_python(value).to_json(), lambda: json.dumps(value, separators=(",", ":")),
             args.repeat))
    row("parse_data(text, 'json') vs json.loads(text)",
        pair(lambda: parse_data(text, "json"), lambda: json.loads(text), args.repeat))
    node = DataNode.from_python(value)
    row("to_python() vs json.loads(text)", pair(node.to_python, lambda: json.loads(text), args.repeat))

    print("scaling (CPU ms; growth per 10x in brackets):")
    last = {}
    for scale in (1, 10, 100):
        v = document(100_000 * scale)
        t = json.dumps(v)
        n = DataNode.from_python(v)
        cells = {
            "from_python+to_json": timed(lambda: DataNode.from_python(v).to_json(), args.repeat)[0],
            "parse_data": timed(lambda: parse_data(t, "json"), args.repeat)[0],
            "walk": timed(n.walk, args.repeat)[0],
        }
        parts = []
        for k, c in cells.items():
            growth = f" [{c / last[k]:.1f}x]" if k in last else ""
            parts.append(f"{k} {c * 1000:8.1f}{growth}")
            last[k] = c
        print(f"  {scale:>3}x ({len(t) / 1e3:>6.0f} KB): " + " | ".join(parts))

    deep = []
    for _ in range(100_000):
        deep = [deep]
    c0, w0 = time.process_time(), time.perf_counter()
    try:
        DataNode.from_python(deep)
        outcome = "converted"
    except RecursionError as e:
        outcome = f"RecursionError: {e}"
    c1, w1 = time.process_time(), time.perf_counter()
    print(f"100,000-deep list: {outcome} ({(c1 - c0) * 1000:.2f} ms CPU, {(w1 - w0) * 1000:.2f} ms wall)")


if __name__ == "__main__":
    main()
