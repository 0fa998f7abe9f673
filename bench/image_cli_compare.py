"""`vorn --image` beside the peers a user would pick, side by side in one run.

Run by hand after building (PYTHONPATH=python python3 bench/image_cli_compare.py [IMAGE]):
half blocks at 200 columns beside `chafa --symbols vhalf`, and Sixel at 200
columns beside `img2sixel`, each the best of five runs, CPU time (this
process's children) beside wall time. Without IMAGE a 1920x1080 gradient PNG
is written to a temporary file. A peer that is not installed is skipped.
`vorn` is the command a user runs: the build's native program (BUILD_DIR/vorn,
default build) when it is built, else the python/vorn script
(bench/vorn_command.py); the first line says which."""
import math
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def gradient_png(path, width=1920, height=1080):
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            row += bytes(((x * 255) // width, (y * 255) // height, int(128 + 127 * math.sin(x / 40.0 + y / 60.0))))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
                + chunk(b"IEND", b""))


def timed(argv, env):
    """(wall, cpu) seconds of the best of five runs of argv."""
    best = None
    for _ in range(5):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if best is None or cpu < best[1]:
            best = (wall, cpu)
    return best


def main():
    image = sys.argv[1] if len(sys.argv) > 1 else None
    temporary = None
    if image is None:
        temporary = tempfile.NamedTemporaryFile(suffix=".png", delete=False)
        temporary.close()
        image = temporary.name
        gradient_png(image)
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", VORN_SIXEL="1", COLUMNS="200")
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from vorn_command import vorn_command

    command, kind = vorn_command()
    print(f"ours: {' '.join(command)} ({kind})")
    vorn = [*command, "--no-config", "--force-terminal", "--image", image, "--width", "200"]
    cases = [
        ("half blocks", vorn + ["--image-mode", "blocks"],
         ["chafa", "--symbols", "vhalf", "--format", "symbols", "--colors", "full", "--size", "200x", image]),
        ("sixel", vorn + ["--image-mode", "sixel"], ["img2sixel", "-w", "2000", image]),
    ]
    startup = timed([sys.executable, "-c", "import pyvorn._native"], env)
    print(f"python start-up with the module: wall {startup[0] * 1000:.0f} ms cpu {startup[1] * 1000:.0f} ms")
    for name, ours, peer in cases:
        wall, cpu = timed(ours, env)
        line = f"{name}: vorn wall {wall * 1000:.0f} ms cpu {cpu * 1000:.0f} ms"
        if shutil.which(peer[0]):
            pwall, pcpu = timed(peer, env)
            line += f"; {peer[0]} wall {pwall * 1000:.0f} ms cpu {pcpu * 1000:.0f} ms; cpu ratio {cpu / pcpu:.2f}"
        else:
            line += f"; {peer[0]} not installed"
        print(line)
    if temporary:
        os.unlink(image)


if __name__ == "__main__":
    main()
