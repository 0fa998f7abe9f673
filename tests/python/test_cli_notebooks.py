"""The vorn command line's notebook mode on notebooks as Jupyter writes them:
line endings of every kind in the cells, outputs of every type, fields of the
wrong type."""
import json

import pytest

from test_cli import vorn
from test_cli_mends import VORN, needs_tmux, tmux_factory  # noqa: F401 (a fixture)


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


ESC = "\x1b"
# What a notebook's fields may carry that a terminal would obey: a window
# title, a screen clear, the alternate screen, a cursor report request, a
# clipboard write, a C1 CSI.
HOSTILE = (f"{ESC}]0;PWNED\x07 {ESC}[2J {ESC}[?1049h {ESC}[6n {ESC}]52;c;aGk={ESC}\\ \x9b2J {ESC}c "
           f"{ESC}[31mred{ESC}[0m")


@needs_tmux
@pytest.mark.parametrize("sanitize", ["--sanitize", "--no-sanitize"])
def test_a_hostile_notebook_leaves_the_terminal_alone(tmux_factory, tmp_path, sanitize):
    outputs = [
        {"output_type": "stream", "name": "stdout", "text": [f"stream {HOSTILE}\n"]},
        {"output_type": "execute_result", "execution_count": 1, "metadata": {},
         "data": {"text/plain": [f"result {HOSTILE}"]}},
        {"output_type": "error", "ename": "E", "evalue": "v", "traceback": [f"trace {HOSTILE}"]},
    ]
    (tmp_path / "h.ipynb").write_bytes(notebook(
        cell("markdown", [f"first {HOSTILE}"]),
        cell("code", [f"code = '{HOSTILE}'"], execution_count=1, outputs=outputs),
        cell("raw", f"raw {HOSTILE}"),
        metadata={"kernelspec": {"language": f"python{HOSTILE}"}}))
    tmux = tmux_factory(200, 60)
    tmux.start(f"printf 'before\\n'; {VORN} {sanitize} h.ipynb", tmp_path)
    screen = tmux.finished()
    # Nothing cleared or switched the screen: all of it is there, in order.
    assert "EXIT=0" in screen
    places = [screen.find(word) for word in ("before", "first", "code =", "stream", "result", "trace", "raw")]
    assert -1 not in places and places == sorted(places), screen
    assert "PWNED" not in tmux.run("display-message", "-p", "#{pane_title}").stdout.decode()
    # The colours of the outputs are colours.
    coloured = tmux.screen(escapes=True)
    assert coloured.count(f"{ESC}[31mred") >= 3, coloured
