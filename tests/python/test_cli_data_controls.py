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


# ---- Bidirectional controls and numbers as written ----

BIDI = ["\u202e", "\u2066", "\u061c", "\u200f"]
DATA_VIEWS = [["--inspect"], ["--inspect", "--table"], ["--inspect", "--flatten"], [], ["--jsonl"]]


@pytest.mark.parametrize("char", BIDI, ids=lambda c: f"{ord(c):04X}")
@pytest.mark.parametrize("escaped", [False, True], ids=["raw", "escaped"])
def test_bidi_controls_are_shown_as_escapes(tmp_path, char, escaped):
    # Written as itself or as a \u escape in the file, the character is the
    # same and is shown the same.
    path = tmp_path / "b.json"
    path.write_text(json.dumps({f"k{char}ey": f"va{char}lue", "x": 1}, ensure_ascii=escaped), encoding="utf-8")
    for view in DATA_VIEWS:
        done = vorn(*view, str(path))
        assert done.returncode == 0, (view, done.stderr)
        assert char.encode() not in done.stdout, (view, done.stdout)
        assert f"\\u{{{ord(char):04X}}}".encode() in done.stdout, (view, done.stdout)


@pytest.mark.parametrize("columns", ["20", "33", "80"])
def test_bidi_escapes_are_wrapped_with_the_line(tmp_path, columns):
    # Each escape is wider than the character it shows: the lines are wrapped
    # with the escapes in them, none running past the width or losing text
    # (on a terminal or at a width asked for: the JSON view and the records
    # written to a pipe are not wrapped).
    value = "abc \u202e def \u2067 x " + "y" * 25 + " " + "z" * 12
    path = tmp_path / "b.json"
    path.write_text(json.dumps({"rtl": value, "b": 1}, ensure_ascii=False), encoding="utf-8")
    for args in (["--force-terminal", str(path)], ["-W", columns, str(path)], ["--jsonl", "-w", columns, str(path)]):
        done = vorn(*args, COLUMNS=columns)
        assert done.returncode == 0, done.stderr
        lines = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout.decode()).splitlines()
        assert all(len(line) <= int(columns) for line in lines), lines
        shown = "".join("".join(lines).split())
        assert '"rtl":"abc\\u{202E}def\\u{2067}x' + "y" * 25 + "z" * 12 + '","b":1}' in shown, lines


@pytest.mark.parametrize("view", [["--inspect", "--table"], ["--inspect", "--flatten"], ["--inspect"]])
def test_different_strings_are_shown_differently(tmp_path, view):
    # Backslashes, and a line feed and a tab: one escaping rule for both.
    path = tmp_path / "s.json"
    path.write_text(json.dumps({"a": "C:\\new\\table", "b": "C:\new\table"}))
    done = vorn(*view, str(path))
    assert done.returncode == 0, done.stderr
    shown = done.stdout.decode()
    # (The first is no part of the second: after "C:\\" it has another "\\".)
    assert "C:\\\\new\\\\table" in shown and "C:\\new\\table" in shown, shown


@pytest.mark.parametrize("text", ['{"far": 1e400, "neg": [-1E400, 2.5]}', '{"far": 1e400, "a": 1, "a": 2}'])
def test_a_number_past_a_double_is_shown_as_written(tmp_path, text):
    # The file's JSON view, from its text or (a repeated key) from a tree.
    path = tmp_path / "n.json"
    path.write_text(text)
    done = vorn(str(path))
    assert done.returncode == 0, done.stderr
    assert b"1e400" in done.stdout and b"Infinity" not in done.stdout, done.stdout
    if "neg" in text:
        assert b"-1E400" in done.stdout, done.stdout


def test_numbers_are_shown_as_written(tmp_path):
    text = '{"big": 123456789012345678901234567890, "two64": 18446744073709551616, "far": 1e400, "f": 2.5}'
    path = tmp_path / "n.json"
    path.write_text(text)
    # As Python reads it: the integers whole, the far float infinite.
    assert parse_data(text, "json").to_python() == json.loads(text)
    for view in DATA_VIEWS:
        done = vorn(*view, str(path))
        assert done.returncode == 0, (view, done.stderr)
        for written in (b"123456789012345678901234567890", b"18446744073709551616", b"2.5"):
            assert written in done.stdout, (view, done.stdout)
        assert b"e+29" not in done.stdout and b"e+19" not in done.stdout, (view, done.stdout)
    yaml_path = tmp_path / "n.yaml"
    yaml_path.write_text("big: 123456789012345678901234567890\n")
    assert b"123456789012345678901234567890" in vorn("--inspect", "--flatten", str(yaml_path)).stdout


# ---- One redactor, one answer ----

SECRETS_FILE = {
    "wg.ini": ("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.0.0.1/24\n",
               ["yAnz5TF+lXXJte14tji3zlMNq"], ["10.0.0.1/24"]),
    "c.json": ('{"privateKey": "k1secretvalue", "accessKeyId": "AKIAQX7Z2LMNB4RT6YUE", "passphrase": "ppSecret1",\n'
               ' "url": "postgres://app:hunter2xyz@db/x",\n'
               ' "headers": ["Authorization: Bearer ghp_R9x2kLmQ7vTz3WbN5cYpA1sDfGhJ8uE4gKqP"]}\n',
               ["k1secretvalue", "AKIAQX7Z2LMNB4RT6YUE", "ppSecret1", "hunter2xyz", "ghp_R9x2"],
               ["postgres://app:", "@db/x", "Authorization: Bearer"]),
    ".env": ("GITHUB_PAT=ghp_R9x2kLmQ7vTz3WbN5cYpA1sDfGhJ8uE4gKqP\nUSER=ann\n", ["ghp_R9x2"], ["ann"]),
}


@pytest.mark.parametrize("name", list(SECRETS_FILE))
def test_inspect_and_capture_mask_the_same(tmp_path, name):
    import sys
    text, secrets, kept = SECRETS_FILE[name]
    path = tmp_path / name
    path.write_text(text)
    inspected = vorn("--inspect", "--redact", str(path))
    captured = vorn("capture", "--redact", "--width", "200", "--", sys.executable, "-c",
                    "import sys; sys.stdout.write(open(sys.argv[1]).read())", str(path))
    for done in (inspected, captured):
        assert done.returncode == 0, done.stderr
        for s in secrets:
            assert s.encode() not in done.stdout, (s, done.stdout)
        for k in kept:
            assert k.encode() in done.stdout, (k, done.stdout)


ALIASED = "db: {password: &pw S3cr3tValue}\nreplica: {login: *pw}\nlist: [*pw]\n"


@pytest.mark.parametrize("view", [["--inspect"], ["--inspect", "--table"], ["--inspect", "--flatten"],
                                  ["--inspect", "--select", "$..login"], ["--inspect", "--find", "login"]])
def test_aliases_of_masked_values_are_masked(tmp_path, view):
    path = tmp_path / "a.yaml"
    path.write_text(ALIASED)
    done = vorn(*view, "--redact", str(path))
    assert done.returncode == 0, done.stderr
    assert b"S3cr3tValue" not in done.stdout and b"********" in done.stdout, done.stdout


def test_redacted_documents_mask_aliases():
    from pyvorn.ext.data import Redaction
    doc = parse_data(ALIASED, "yaml").redacted(Redaction.secrets()).to_python()
    assert doc == {"db": {"password": "********"}, "replica": {"login": "********"}, "list": ["********"]}
