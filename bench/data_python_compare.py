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

    PYTHONPATH=python python3 bench/data_python_compare.py [--repeat N]

The texts of both sides are checked for the same JSON value once.
"""
import argparse
import json
import random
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


def row(label, ours, peer):
    print(f"  {label:<44} ours {ours[0] * 1000:8.1f} ms CPU {ours[1] * 1000:8.1f} ms wall | "
          f"peer {peer[0] * 1000:8.1f} ms CPU {peer[1] * 1000:8.1f} ms wall | "
          f"peer/ours {peer[0] / ours[0]:5.2f}x CPU")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()

    value = document(10_000_000)
    text = json.dumps(value)
    assert json.loads(DataNode.from_python(value).to_json()) == value
    assert parse_data(text, "json").to_python() == value
    print(f"document: {len(text) / 1e6:.1f} MB of JSON, {len(value['records'])} records")
    row("from_python(v).to_json() vs json.dumps(v)",
        timed(lambda: DataNode.from_python(value).to_json(), args.repeat), timed(lambda: json.dumps(value), args.repeat))
    row("... vs json.dumps(v, separators=(',', ':'))",
        timed(lambda: DataNode.from_python(value).to_json(), args.repeat),
        timed(lambda: json.dumps(value, separators=(",", ":")), args.repeat))
    row("parse_data(text, 'json') vs json.loads(text)",
        timed(lambda: parse_data(text, "json"), args.repeat), timed(lambda: json.loads(text), args.repeat))
    node = DataNode.from_python(value)
    row("to_python() vs json.loads(text)", timed(node.to_python, args.repeat), timed(lambda: json.loads(text), args.repeat))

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
