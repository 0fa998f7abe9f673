#!/usr/bin/env python3
"""Times MicroRegistry(user=d) over a user folder of 10, 100 and 1000
packages (1x, 10x, 100x), with CPU time beside wall time. Half the packages
are folders, half .vornmicro archives, all written by micro_create_package
once before timing.

    PYTHONPATH=python python3 bench/micro_registry_bench.py [--repeat N] [--base N]

The growth per 10x should stay near 10 (linear).
"""
import argparse
import pathlib
import struct
import tempfile
import time
import zlib

from pyvorn.micro import MicroRegistry, micro_create_package


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes((x * 16, y * 16, 128, 255)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def fill(folder, count, image):
    for i in range(count):
        archive = i % 2 == 1
        dest = folder / (f"bench.a{i}.vornmicro" if archive else f"bench.a{i}")
        micro_create_package(image, dest, name=f"bench/a{i}", alt=f"asset {i}", text="AB", archive=archive)


def timed(work, repeat):
    best = None
    for _ in range(repeat):
        wall0, cpu0 = time.perf_counter(), time.process_time()
        work()
        took = (time.perf_counter() - wall0, time.process_time() - cpu0)
        best = took if best is None or took[1] < best[1] else best
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--base", type=int, default=10)
    args = parser.parse_args()
    image = png(16, 16)
    previous = None
    print(f"{'packages':>9} {'wall ms':>9} {'cpu ms':>9} {'x prev':>7}")
    with tempfile.TemporaryDirectory() as root:
        for scale in (1, 10, 100):
            count = args.base * scale
            folder = pathlib.Path(root) / f"user{scale}"
            folder.mkdir()
            fill(folder, count, image)
            registry = MicroRegistry(builtin=False, user=folder)
            assert len(registry) == count and not registry.rejected, registry.rejected[:3]
            wall, cpu = timed(lambda: MicroRegistry(builtin=False, user=folder), args.repeat)
            growth = f"{cpu / previous:7.1f}" if previous else f"{'':>7}"
            print(f"{count:>9} {wall * 1000:>9.1f} {cpu * 1000:>9.1f} {growth}")
            previous = cpu


if __name__ == "__main__":
    main()
