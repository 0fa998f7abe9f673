"""Upserts into a StreamingTable with a capacity: 10k, 100k and 1M upserts of
fresh keys (each one evicting the oldest row once the table is full), with
CPU time beside wall time and the growth per 10x. Linear growth means each
upsert forgets its evicted key without visiting every key held.

    PYTHONPATH=python python3 bench/streaming_table_bench.py [capacity]
"""
import sys
import time

from pyvorn._native import StreamingTable


def run(n, capacity):
    t = StreamingTable(["key", "value"], capacity=capacity)
    upsert = t.upsert
    wall, cpu = time.perf_counter(), time.process_time()
    for i in range(n):
        upsert(i, [i, "x"])
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    assert len(t) == min(n, capacity) and t.evicted == max(0, n - capacity)
    return wall, cpu


def main():
    capacity = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    print(f"capacity {capacity}")
    print(f"{'upserts':>10} {'cpu s':>9} {'wall s':>9} {'cpu x':>7} {'wall x':>7} {'us/upsert':>10}")
    last = None
    for n in (10_000, 100_000, 1_000_000):
        wall, cpu = run(n, capacity)
        grow_cpu = f"{cpu / last[1]:.1f}" if last else "-"
        grow_wall = f"{wall / last[0]:.1f}" if last else "-"
        print(f"{n:>10} {cpu:>9.3f} {wall:>9.3f} {grow_cpu:>7} {grow_wall:>7} {cpu / n * 1e6:>10.2f}")
        last = (wall, cpu)


if __name__ == "__main__":
    main()
