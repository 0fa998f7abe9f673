"""Shared helpers of the inspector tests: plain renders, golden files and the
unraisable-exception hook."""
import contextlib
import io
import os
import pathlib
import sys

from pyvorn._native import Console

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "tablespy"


def render(obj, width=60, file=None):
    c = Console(file=file or io.StringIO(), width=width, color_system=None)
    c.print(obj)
    return c.file.getvalue()


def golden(name, text):
    """Compares with the golden file (PYVORN_UPDATE_GOLDEN=1 rewrites it)."""
    path = GOLDEN / f"{name}.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


@contextlib.contextmanager
def unraisable_reports():
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        yield seen
    finally:
        sys.unraisablehook = old


class AsciiFile(io.StringIO):
    @property
    def encoding(self):
        return "ascii"
