"""The vorn command line parses a data document from the text the file holds:
a raw control inside a JSON or TOML string is refused as parse_data refuses
it, a raw C1 character is read with its value, and the views show controls as
escapes."""
import json
import re

import pytest

from pyvorn._native import DataError, parse_data
from test_cli import vorn

CONTROLS = [c for c in range(0x20) if c not in (0x09, 0x0A, 0x0D)] + [0x7F, 0x85, 0x9B]
# Raw controls that must never reach the output.
RAW = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]")


def documents(code):
    c = chr(code)
    return [("json", "d.json", '{"k": "a%sb"}' % c), ("toml", "d.toml", 'k = "a%sb"\n' % c)]


def notebook(code):
    return '{"cells": [{"cell_type": "markdown", "metadata": {}, "source": ["a%sb"]}], ' \
           '"metadata": {}, "nbformat": 4, "nbformat_minor": 5}' % chr(code)


def reading(text, fmt):
    try:
        return parse_data(text, fmt).to_python(), None
    except DataError as e:
        return None, str(e)


@pytest.mark.parametrize("code", CONTROLS, ids=lambda c: f"{c:02x}")
def test_documents_are_parsed_as_written(tmp_path, code):
    for fmt, name, text in documents(code):
        (tmp_path / name).write_bytes(text.encode())
        value, error = reading(text, fmt)
        runs = [["--inspect", str(tmp_path / name)], ["--inspect", "--select", "$.k", str(tmp_path / name)]]
        if fmt == "json":
            runs.append([str(tmp_path / name)])
        for args in runs:
            done = vorn(*args)
            if error is not None:
                # Refused for the reason the reader gives.
                reason = error.split(": ", 1)[1]
                assert done.returncode == 4, (args, done.stdout)
                assert reason.encode() in done.stderr, (args, done.stderr)
            else:
                assert value == {"k": "a%sb" % chr(code)}
                assert done.returncode == 0, (args, done.stderr)
                # The true character, written as its escape.
                assert f"a\\u{code:04x}b".encode() in done.stdout, (args, done.stdout)
            assert not RAW.search(done.stdout), (args, done.stdout)


@pytest.mark.parametrize("code", CONTROLS, ids=lambda c: f"{c:02x}")
def test_notebooks_are_parsed_as_written(tmp_path, code):
    text = notebook(code)
    (tmp_path / "n.ipynb").write_bytes(text.encode())
    _, error = reading(text, "json")
    done = vorn(str(tmp_path / "n.ipynb"))
    if error is not None:
        assert done.returncode == 4, done.stdout
        assert b"invalid notebook JSON: control character" in done.stderr
    else:
        assert done.returncode == 0, done.stderr
        # The cell's text is shown with its control made visible.
        shown = {0x7F: "a\u2421b", 0x85: "a\\u{0085}b", 0x9B: "a\\u{009B}b"}[code]
        assert shown.encode() in done.stdout
    assert not RAW.search(done.stdout)


def test_common_mojibake_reads_in_every_document_mode(tmp_path):
    # "it’s" decoded as Windows-1252 and saved again holds U+0080 and U+0099.
    title = "it\u00e2\u0080\u0099s"
    (tmp_path / "m.json").write_bytes(json.dumps({"title": title}, ensure_ascii=False).encode())
    for args in (["m.json"], ["--inspect", "m.json"], ["--format", "auto", "m.json"], ["--json", "-"]):
        done = vorn(*[str(tmp_path / a) if a.endswith(".json") else a for a in args],
                    stdin=(tmp_path / "m.json").read_bytes())
        assert done.returncode == 0, (args, done.stderr)
        assert "it\u00e2\\u0080\\u0099s".encode() in done.stdout, (args, done.stdout)
    # Format detection from standard input reads the same text.
    done = vorn("--format", "auto", "-", stdin=(tmp_path / "m.json").read_bytes())
    assert done.returncode == 0 and b'"title": ' in done.stdout, done.stdout
