"""Scaling of the terminal group's paths that take outside text from Python.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/terminal_python.py
For inputs of 10 KB, 100 KB and 1 MB (1x, 10x, 100x), best of three rounds,
CPU and wall time of: explain of a str and of bytes (ordinary coloured output,
and hostile shapes: a run of lone ESC bytes, an unterminated OSC, 8-bit C1
bytes), reading every token of the explanation, printing its inline view,
decode_text in UTF-8 and UTF-16, and the three sanitisers. Each line ends
with the growth per 10x, which stays near 10 when the path is linear.
"""
import io
import time

from pyvorn._native import Console
from pyvorn.ext.ansi_explain import (
    ExplanationView,
    decode_text,
    explain,
    sanitize_single_line,
    sanitize_terminal_and_bidi_controls,
    sanitize_terminal_controls,
)

SIZES = (10_000, 100_000, 1_000_000)


def best(fn, rounds=3):
    cpu = wall = float("inf")
    for _ in range(rounds):
        c0, w0 = time.process_time(), time.perf_counter()
        fn()
        cpu, wall = min(cpu, time.process_time() - c0), min(wall, time.perf_counter() - w0)
    return cpu, wall


def row(name, figures):
    cells = "  ".join(f"{cpu * 1e3:9.2f} ms cpu {wall * 1e3:9.2f} ms wall" for cpu, wall in figures)
    growth = "  ".join(f"x{figures[i + 1][0] / max(figures[i][0], 1e-9):.1f}" for i in range(len(figures) - 1))
    print(f"{name:<26} {cells}  growth {growth}")


def sized(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def main():
    coloured = {n: sized("plain words \x1b[1;31mred\x1b[0m é\t\x1b]8;;https://x.example/\x07link\x1b]8;;\x07\n", n)
                for n in SIZES}
    lone_esc = {n: "\x1b" * n for n in SIZES}
    open_osc = {n: "\x1b]0;" + "t" * (n - 4) for n in SIZES}
    c1_bytes = {n: sized(b"a\x9b1m\xff\x9d", n) for n in SIZES}
    utf16 = {n: b"\xff\xfe" + sized("wörds ", n // 2).encode("utf-16-le") for n in SIZES}
    utf8 = {n: sized("wörds \u202e ", n).encode() for n in SIZES}
    nowhere = Console(file=io.StringIO(), width=80, color_system=None)
    for name, make in (
        ("explain coloured str", lambda n: lambda: explain(coloured[n])),
        ("explain coloured bytes", lambda n: (lambda b: lambda: explain(b))(coloured[n].encode())),
        ("explain lone ESC", lambda n: lambda: explain(lone_esc[n])),
        ("explain open OSC", lambda n: lambda: explain(open_osc[n])),
        ("explain C1 bytes", lambda n: lambda: explain(c1_bytes[n])),
        ("read every token", lambda n: (lambda e: lambda: e.tokens)(explain(coloured[n]))),
        ("inline view", lambda n: (lambda v: lambda: v.inline_text())(ExplanationView(coloured[n], mode="inline"))),
        ("print inline view", lambda n: (lambda v: lambda: nowhere.print(v))(ExplanationView(lone_esc[n], mode="inline"))),
        ("decode_text utf-8", lambda n: lambda: decode_text(utf8[n], "utf-8")),
        ("decode_text utf-16", lambda n: lambda: decode_text(utf16[n], "utf-16")),
        ("sanitize controls", lambda n: lambda: sanitize_terminal_controls(coloured[n])),
        ("sanitize and bidi", lambda n: lambda: sanitize_terminal_and_bidi_controls(coloured[n])),
        ("sanitize single line", lambda n: lambda: sanitize_single_line(coloured[n])),
    ):
        row(name, [best(make(n)) for n in SIZES])


if __name__ == "__main__":
    main()
