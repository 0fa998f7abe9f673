"""Scaling of Python-facing paths whose cost once grew faster than their input,
at 1x, 10x and 100x: a status matrix of many names and states, a gauge of
many bands, a plug-in highlighter's spans on one long line, a traceback of a
recursion in a long function (captured) and in a long file (drawn), a
diagnostic snippet given many spans (added, then drawn over many rows or on
one long row), and the capability matrix report of many fixtures (drawn).

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/python_paths_scaling.py [case...]

Each cell is the best of three rounds in CPU and wall time; each line ends
with the growth per 10x (near 10 is linear; in the traceback cases the
frames stay the same and only the source around them grows, so it stays
well under 10).
"""
import io
import sys
import time
from pathlib import Path

import pyvorn._native as native
from pyvorn.chart import Band, ChartState, Gauge, StatusMatrix
from pyvorn.console import Console
from pyvorn.ext.diagnostic import Diagnostic, SourceSnippet
from pyvorn.plugins import ExtensionRegistry

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))
from test_plugin_code import Fixed  # noqa: E402  (a highlighter that answers what it was given)


def best(prepare, run, rounds=3):
    cpu = wall = float("inf")
    for _ in range(rounds):
        made = prepare()
        c0, w0 = time.process_time(), time.perf_counter()
        run(made)
        cpu, wall = min(cpu, time.process_time() - c0), min(wall, time.perf_counter() - w0)
    return cpu, wall


def printed(obj, width):
    Console(file=io.StringIO(), width=width, color_system=None).print(obj)


def status_matrix(n):
    states = [ChartState(f"s{i}", "*", "*", "red") for i in range(n)] + [ChartState("pass", "P", "P", "blue")]
    rows = [(f"r{i}", [f"s{i}" if i % 2 else f"n{i}"]) for i in range(n)]

    def run(_):
        m = StatusMatrix(rows, states=states)
        m.counts()
        printed(m, 200)
    return (lambda: None), run


def gauge_bands(n):
    bands = [Band(float(i // 2), f"b{i}") for i in range(n, 0, -1)]
    return (lambda: None), (lambda _: Gauge("g", 1, bands=bands))


def plugin_spans(n):
    registry = ExtensionRegistry()
    registry.register_code_highlighter("fixed", Fixed([[(i, i + 1, "red") for i in range(0, n, 2)]]))
    handle = registry.code_highlighter("fixed")
    code = "\u00e9" * n
    return (lambda: None), (lambda _: handle.highlight(code))


def recursion_capture(body_lines):
    body = "".join(f"    n + {i}\n" for i in range(body_lines))
    namespace = {}
    source = f"def down(n):\n{body}    if n == 0:\n        raise ValueError(n)\n    return down(n - 1)\n"
    exec(compile(source, "<generated>", "exec"), namespace)

    def prepare():
        try:
            namespace["down"](600)
        except ValueError as e:
            return e

    return prepare, (lambda e: native.Traceback.extract(type(e), e, e.__traceback__))


def recursion_drawing(padding_lines):
    import os
    import tempfile
    padding = "".join(f"value_{i} = {i}  # more of the module\n" for i in range(padding_lines))
    source = "def down(n):\n    if n == 0:\n        raise ValueError(n)\n    return down(n - 1)\n" + padding
    path = os.path.join(tempfile.mkdtemp(), f"recursing_{padding_lines}.py")
    with open(path, "w") as f:
        f.write(source)
    namespace = {}
    exec(compile(source, path, "exec"), namespace)

    def prepare():
        try:
            namespace["down"](200)
        except ValueError as e:
            return native.Traceback(native.Traceback.extract(type(e), e, e.__traceback__), max_frames=0)

    return prepare, (lambda tb: printed(tb, 100))


def spans_added(lines):
    source = "\u00e9 = 1\n" * lines

    def run(snippet):
        for k in range(0, lines, 5):
            snippet.secondary(6 * k, 6 * k + 1, "x")
    return (lambda: SourceSnippet("a", source, 0, 1)), run


def spans_over_rows(lines):
    source = "x = 1\n" * lines

    def prepare():
        snippet = SourceSnippet("a", source, 0, 1, context_lines=0)
        for k in range(0, lines, 20):
            snippet.secondary(6 * k, 6 * k + 1, "x")
        return snippet
    return prepare, (lambda s: printed(Diagnostic("m", view="expanded", snippets=[s]), 40))


def spans_on_one_row(spans):
    source = "ab\u4e2d" * spans + "\n"

    def prepare():
        snippet = SourceSnippet("a", source, 0, 1, context_lines=0)
        for k in range(spans):
            snippet.secondary(3 * k, 3 * k + 1)
        return snippet
    return prepare, (lambda s: printed(Diagnostic("m", view="expanded", snippets=[s]), 200))


def qa_matrix_report(fixtures):
    report = native.qa_matrix({f"f{i}": "x" for i in range(fixtures)}, width=20)
    return (lambda: None), (lambda _: printed(report, 200))


CASES = [
    ("status matrix, names+states", status_matrix, (1_000, 10_000, 100_000)),
    ("gauge, bands", gauge_bands, (4_000, 40_000, 400_000)),
    ("plug-in spans, one line", plugin_spans, (5_000, 50_000, 500_000)),
    ("traceback capture, body", recursion_capture, (30, 300, 3_000)),
    ("traceback drawing, file", recursion_drawing, (80, 800, 8_000)),
    ("snippet spans added", spans_added, (5_000, 50_000, 500_000)),
    ("snippet spans over rows", spans_over_rows, (3_000, 30_000, 300_000)),
    ("snippet spans on one row", spans_on_one_row, (1_000, 10_000, 100_000)),
    ("qa matrix report, fixtures", qa_matrix_report, (60, 600, 6_000)),
]


def main():
    wanted = sys.argv[1:]
    for name, make, sizes in CASES:
        if wanted and not any(w in name for w in wanted):
            continue
        figures = [best(*make(n)) for n in sizes]
        cells = "  ".join(f"{cpu * 1e3:9.2f} ms cpu {wall * 1e3:9.2f} ms wall" for cpu, wall in figures)
        growth = "  ".join(f"x{figures[i + 1][0] / max(figures[i][0], 1e-9):.1f}" for i in range(len(figures) - 1))
        print(f"{name:<28} {cells}  growth {growth}", flush=True)


if __name__ == "__main__":
    main()
