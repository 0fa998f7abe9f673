"""The vorn command line's notebook mode on notebooks as Jupyter writes them:
line endings of every kind in the cells, outputs of every type, fields of the
wrong type."""
import json

import pytest

from test_cli import vorn


def notebook(*cells, metadata=None, ascii=False):
    """The JSON text of a notebook, laid out as Jupyter saves it."""
    document = {"cells": list(cells), "metadata": metadata or {}, "nbformat": 4, "nbformat_minor": 5}
    return (json.dumps(document, indent=1, sort_keys=True, ensure_ascii=ascii) + "\n").encode()


def cell(kind, source, **fields):
    return {"cell_type": kind, "id": f"c-{kind}", "metadata": {}, "source": source, **fields}


# The sources of one cell type, line endings as Windows and old Mac editors
# leave them, and the lines each must show.
ENDINGS = [
    ("markdown", ["# Title\r\n", "\r\n", "first\r\n", "\r\n", "second"], ["Title", "first", "second"]),
    ("code", ["x = 1\r\n", "y = 2"], ["x = 1", "y = 2"]),
    ("code", "a = 1\rb = 2", ["a = 1", "b = 2"]),
    ("raw", "one\rtwo\r\nthree", ["one", "two", "three"]),
]


@pytest.mark.parametrize("sanitize", ["--sanitize", "--no-sanitize"])
@pytest.mark.parametrize("kind, source, lines", ENDINGS)
def test_cell_line_endings_end_lines(kind, source, lines, sanitize):
    extra = {"execution_count": 1, "outputs": []} if kind == "code" else {}
    done = vorn(sanitize, "--ipynb", stdin=notebook(cell(kind, source, **extra)))
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    # Not a control picture, not a dropped line break.
    assert "\u240d" not in out and "\r" not in out
    shown = [line.strip("│ ").strip() for line in out.splitlines()]
    assert [line for line in shown if line in lines] == lines, out


@pytest.mark.parametrize("sanitize", ["--sanitize", "--no-sanitize"])
def test_a_lone_surrogate_escape_is_one_replacement_character(sanitize):
    # Python's json writes a str holding a lone surrogate as its escape.
    document = notebook(
        cell("markdown", ["lone \ud800 end \udc00x, pair \ud83d\ude00"]),
        cell("code", 's = "\ud800"', execution_count=1, outputs=[
            {"output_type": "stream", "name": "stdout", "text": ["out \udfff!\n"]},
            {"output_type": "execute_result", "execution_count": 1, "metadata": {},
             "data": {"text/plain": ["'\ud800'"]}},
        ]),
        ascii=True)
    assert b"\\ud800" in document
    done = vorn(sanitize, "--ipynb", stdin=document)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    for shown in ["lone \ufffd end \ufffdx, pair \U0001F600", 's = "\ufffd"', "out \ufffd!", "'\ufffd'"]:
        assert shown in out, out
    assert "\ufffd\ufffd" not in out
