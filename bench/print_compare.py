"""Compares Console.print writing 100,000 short lines to a file with `cat`.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/print_compare.py [lines]
         or: PYTHONPATH=python /usr/bin/python3 bench/print_compare.py --markup [prints]
The console is a plain `Console(file=f)` on a file opened for writing (no
terminal, so no colour; markup and highlighting on as by default). Measured
three ways, best of three rounds each: one print a line (one write and one
flush each), the same with each line a str subclass (which a print renders
the full way rather than writing a plain string as it is) and one print of all
the lines joined. The peer is `cat` copying a file
of the same text. Ends with the line `print: ours X MB/s, peer Y MB/s` for one
print a line (`peer missing` without cat). With --markup it times a short markup print instead,
`console.print("[bold red]hello[/] world")`, to a file console and to one that
acts as a colour terminal (both writing to a StringIO), best of five rounds in
wall and CPU time, ending with the line
`markup print: ours X us a call (file), Y us (terminal)`.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import timeit

from pyvorn._native import Console


def lines(count):
    words = "the quick brown fox jumps over the lazy dog".split()
    return [f"line {i}: " + " ".join(words[(i + k) % len(words)] for k in range(6)) for i in range(count)]


def run_cat(cat, source, target):
    with open(target, "wb") as out:
        subprocess.run([cat, source], stdout=out, check=True)


def best_seconds(fn, rounds=3):
    return min(timeit.repeat(fn, number=1, repeat=rounds))


MARKUP = "[bold red]hello[/] world"
MARKUP_CONSOLES = {
    "file": {},
    "terminal": {"force_terminal": True, "color_system": "truecolor"},
}


def markup_print_us(count, rounds=5):
    """The best wall and CPU time of one markup print, in us, per console kind."""
    out = {}
    for name, kw in MARKUP_CONSOLES.items():
        f = io.StringIO()
        console = Console(file=f, width=80, **kw)
        wall = cpu = float("inf")
        for _ in range(rounds):
            f.seek(0)
            f.truncate()
            w0, c0 = time.perf_counter(), time.process_time()
            for _ in range(count):
                console.print(MARKUP)
            wall = min(wall, time.perf_counter() - w0)
            cpu = min(cpu, time.process_time() - c0)
        out[name] = (wall * 1e6 / count, cpu * 1e6 / count)
    return out


def print_markup(count):
    times = markup_print_us(count)
    for name, (wall, cpu) in times.items():
        print(f"markup print to a {name} console: {wall:.2f} us a call (CPU {cpu:.2f} us)")
    print(f"markup print: ours {times['file'][0]:.2f} us a call (file), {times['terminal'][0]:.2f} us (terminal)")


def main():
    if sys.argv[1:2] == ["--markup"]:
        print_markup(int(sys.argv[2]) if len(sys.argv) > 2 else 50_000)
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    text_lines = lines(count)
    expected = "".join(line + "\n" for line in text_lines)
    size = len(expected.encode())
    mb = size / 1e6
    work = tempfile.mkdtemp()
    try:
        source = os.path.join(work, "lines.txt")
        target = os.path.join(work, "out.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(expected)

        def each_line():
            with open(target, "w", encoding="utf-8") as f:
                console = Console(file=f)
                for line in text_lines:
                    console.print(line)

        class Line(str):
            pass

        full_lines = [Line(line) for line in text_lines]

        def each_line_full():
            with open(target, "w", encoding="utf-8") as f:
                console = Console(file=f)
                for line in full_lines:
                    console.print(line)

        def one_print():
            with open(target, "w", encoding="utf-8") as f:
                Console(file=f).print("\n".join(text_lines))

        t_each = best_seconds(each_line)
        with open(target, encoding="utf-8") as f:
            if f.read() != expected:
                raise SystemExit("the printed lines differ from the input")
        t_full = best_seconds(each_line_full)
        with open(target, encoding="utf-8") as f:
            if f.read() != expected:
                raise SystemExit("the lines printed the full way differ from the input")
        t_one = best_seconds(one_print)
        print(f"{count} lines, {size} bytes")
        print(f"one print of all lines: {mb / t_one:.1f} MB/s ({t_one * 1e3:.1f} ms)")
        print(f"one print a line, rendered the full way: {mb / t_full:.1f} MB/s ({t_full * 1e6 / count:.2f} us a print)")
        print(f"one print a line: {mb / t_each:.1f} MB/s ({t_each * 1e6 / count:.2f} us a print)")
        cat = shutil.which("cat")
        if cat is None:
            print(f"print: ours {mb / t_each:.1f} MB/s, peer missing")
        else:
            t_cat = best_seconds(lambda: run_cat(cat, source, target))
            print(f"print: ours {mb / t_each:.1f} MB/s, peer {mb / t_cat:.1f} MB/s")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
