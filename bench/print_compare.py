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
acts as a colour terminal, writing to a StringIO and to a file object written
in Python, each beside the builtin print of the same text to the same sink,
best of five rounds in wall and CPU time, ending with the line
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


class PythonSink:
    """A file written in Python: each print's calls into it count too."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def best_us(call, count, rounds, reset=None):
    """The best wall and CPU time of `call()` in us, over `rounds` rounds of `count` calls."""
    wall = cpu = float("inf")
    for _ in range(rounds):
        if reset:
            reset()
        w0, c0 = time.perf_counter(), time.process_time()
        for _ in range(count):
            call()
        wall = min(wall, time.perf_counter() - w0)
        cpu = min(cpu, time.process_time() - c0)
    return wall * 1e6 / count, cpu * 1e6 / count


def markup_print_us(count, rounds=5):
    """The best wall and CPU time of one markup print, in us, per console kind
    and sink, with the builtin print of the same text to the same sink."""
    out = {}
    for sink_name, make in (("StringIO", io.StringIO), ("Python sink", PythonSink)):
        f = make()
        reset = (lambda: (f.seek(0), f.truncate())) if isinstance(f, io.StringIO) else None
        out[("builtin", sink_name)] = best_us(lambda: print(MARKUP, file=f), count, rounds, reset)
        for name, kw in MARKUP_CONSOLES.items():
            p = Console(file=f, width=80, **kw).print
            out[(name, sink_name)] = best_us(lambda: p(MARKUP), count, rounds, reset)
    return out


def print_markup(count):
    times = markup_print_us(count)
    for (name, sink), (wall, cpu) in times.items():
        who = "the builtin print" if name == "builtin" else f"markup print to a {name} console"
        ratio = "" if name == "builtin" else f", {cpu / times[('builtin', sink)][1]:.2f}x the builtin print's CPU"
        print(f"{who} ({sink}): {wall:.2f} us a call (CPU {cpu:.2f} us{ratio})")
    print(f"markup print: ours {times[('file', 'StringIO')][0]:.2f} us a call (file), "
          f"{times[('terminal', 'StringIO')][0]:.2f} us (terminal)")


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
