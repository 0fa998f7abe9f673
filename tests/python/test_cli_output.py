"""Where the vorn command line's output goes: standard output, HTML and SVG
export files, soft wrapping and alignment."""
import os
import re

import pytest

from test_cli import vorn


def test_exports_are_written_beside_the_output(tmp_path):
    html, svg = tmp_path / "out.html", tmp_path / "out.svg"
    done = vorn("--export-html", str(html), "--export-svg", str(svg), "-", stdin=b"exported text\n")
    assert done.returncode == 0, done.stderr
    assert b"exported text" in done.stdout
    assert "exported text" in html.read_text()
    page = svg.read_text()
    # Standard input is titled "vorn"; the class names carry the fixed prefix.
    assert 'class="vorn-cli-title"' in page and ">vorn</text>" in page
    assert "exported" in page


def test_csv_with_an_export_is_not_streamed_and_is_exported(tmp_path):
    html = tmp_path / "table.html"
    done = vorn("--export-html", str(html), "semicolon.csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == vorn("semicolon.csv").stdout
    assert "Gadget" in html.read_text()
    svg = tmp_path / "table.svg"
    assert vorn("--export-svg", str(svg), "semicolon.csv").returncode == 0
    assert ">semicolon.csv</text>" in svg.read_text()


def test_a_failed_export_does_not_stop_the_output(tmp_path):
    done = vorn("--export-html", str(tmp_path / "missing" / "x.html"), "-", stdin=b"still shown\n")
    assert done.returncode == 3
    assert b"still shown" in done.stdout
    assert done.stderr.startswith(b"vorn: failed to save HTML: No such file or directory (os error 2)")


# A page that fails part way (a device with no room left), given alone or
# after the other, on a document long enough to be written in many pieces:
# the first failure is reported, the output still shown.
@pytest.mark.parametrize("options, message", [
    (["--export-html", "/dev/full"], b"failed to save HTML: No space left on device (os error 28)"),
    (["--export-svg", "/dev/full"], b"failed to save SVG: No space left on device (os error 28)"),
    (["--export-html", "/dev/full", "--export-svg", "/dev/full"],
     b"failed to save HTML: No space left on device (os error 28)"),
], ids=["html", "svg", "both"])
def test_an_export_failing_part_way_is_reported(options, message):
    text = b"a line of <text> & more\n" * 20000
    done = vorn(*options, "-", stdin=text)
    assert done.returncode == 3
    assert done.stdout == text + b"\n"
    assert done.stderr.startswith(b"vorn: " + message)


# Text a terminal would obey never reaches a page: what the exports hold is
# made inert as the terminal's output is (controls dropped, a malformed byte
# shown as U+FFFD), whichever road the drawing hands its lines on.
@pytest.mark.parametrize("name, options", [
    ("raw.txt", []), ("raw.txt", ["--soft"]), ("raw.md", []), ("raw", ["--panel", "rounded"]),
])
def test_exports_hold_no_control_characters(tmp_path, name, options):
    source, html, svg = tmp_path / name, tmp_path / "out.html", tmp_path / "out.svg"
    source.write_bytes(b"a\x07b\xc2\x9bc\xffd \x1b[31mred\x1b[0m e\x7ff\n" * 3)
    done = vorn("--no-sanitize", *options, "--export-html", str(html), "--export-svg", str(svg), str(source))
    assert done.returncode == 0, done.stderr
    for page in (html.read_text(encoding="utf-8"), svg.read_text(encoding="utf-8")):
        assert "ab" in page and "\ufffd" in page
        assert not [c for c in page if (ord(c) < 32 and c != "\n") or 127 <= ord(c) < 160]


def test_soft_wrap_of_nothing_writes_nothing():
    done = vorn("--soft", "-", stdin=b"")
    assert done.returncode == 0, done.stderr
    assert done.stdout == b""


# Soft-wrapped source keeps its long lines whole for the terminal to wrap,
# whether the code theme has a background (the default) or not, with a gutter
# or without, wrapping or not.
@pytest.mark.parametrize("options", [[], ["-n"], ["--no-wrap"], ["-g"], ["--code-theme", "ansi_dark"],
                                     ["--padding", "1"], ["--padding", "0,2", "-n"]],
                         ids=["default", "numbered", "no-wrap", "guides", "ansi", "padded", "padded-numbered"])
def test_soft_wrapped_source_cuts_no_line(tmp_path, options):
    source = tmp_path / "long.py"
    line = "total = compute(" + ", ".join(f"value_{i}" for i in range(20)) + ")"
    source.write_text(f"import sys\n{line}\nprint(total)\n")
    for colour in (["--force-terminal"], ["--no-color"]):
        done = vorn("--soft", "-w", "40", *colour, *options, str(source))
        assert done.returncode == 0, done.stderr
        plain = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout.decode())
        assert line in plain, (colour, options, plain)


# Soft-wrapped Markdown keeps the long lines of its code blocks whole, at the
# top, in a list item and in a quote, coloured or not.
def test_soft_wrapped_markdown_cuts_no_code_line(tmp_path):
    line = "total = compute(" + ", ".join(f"value_{i}" for i in range(20)) + ")"
    fenced = f"```python\nimport sys\n{line}\n```\n"
    doc = tmp_path / "long.md"
    doc.write_text(f"# Title\n\n{fenced}\n- item\n\n" + "".join(f"  {row}\n" for row in fenced.splitlines())
                   + "\n" + "".join(f"> {row}\n" for row in fenced.splitlines()))
    for colour in (["--force-terminal"], ["--no-color"]):
        done = vorn("--soft", "-w", "40", *colour, str(doc))
        assert done.returncode == 0, done.stderr
        plain = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout.decode())
        assert plain.count(line) == 3, (colour, plain)
        cut = re.sub(r"\x1b\[[0-9;]*m", "", vorn("-w", "40", *colour, str(doc)).stdout.decode())
        assert line not in cut and max(map(len, cut.splitlines())) <= 40


# JSON written to a file or a pipe is the document itself: no long string is
# folded (a line feed inside a string is not JSON) or cut, with a style or an
# alignment too. A terminal, a width asked for and the exports keep the width.
@pytest.mark.parametrize("options", [[], ["--style", "dim"], ["--center"], ["--no-color"]],
                         ids=["plain", "styled", "centred", "no-colour"])
def test_json_to_a_pipe_is_the_document_whole(tmp_path, options):
    import json
    document = {"description": "word " * 40, "nested": [{"url": "https://example.com/" + "p" * 120}]}
    source = tmp_path / "data.json"
    source.write_text(json.dumps(document))
    done = vorn(*options, str(source))
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == document
    for sized in (["--force-terminal"], ["-w", "60"], ["-o", str(tmp_path / "x.html")]):
        out = re.sub(r"\x1b\[[0-9;]*m", "", vorn(*sized, str(source)).stdout.decode())
        assert max(map(len, out.splitlines())) <= (60 if "-w" in sized else 80), sized


# Records streamed to a file or a pipe go out whole: a JSON Lines record is
# the record itself (no string folded), a log record one line; on a terminal
# or at a width asked for they are laid out at the width.
@pytest.mark.parametrize("mode", [["--jsonl"], ["--log"], ["--log", "--log-presentation", "vorn"]],
                         ids=["jsonl", "log", "log-vorn"])
def test_streamed_records_to_a_pipe_are_whole(tmp_path, mode):
    import json
    records = [{"time": f"12:0{i}", "level": "info", "msg": "handled " + "request " * 20 + str(i)} for i in range(3)]
    source = tmp_path / "app.jsonl"
    source.write_text("".join(json.dumps(r) + "\n" for r in records))
    done = vorn(*mode, str(source))
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    if mode == ["--jsonl"]:
        decoder, at, seen = json.JSONDecoder(), 0, []
        while out[at:].strip():
            value, at = decoder.raw_decode(out, at + len(out[at:]) - len(out[at:].lstrip()))
            seen.append(value)
        assert seen == records
    else:
        assert len(out.splitlines()) == 3 and all(r["msg"] in out for r in records), out
    for sized in (["--force-terminal"], ["-w", "60"]):
        shown = re.sub(r"\x1b\[[0-9;]*m", "", vorn(*mode, *sized, str(source)).stdout.decode())
        assert max(map(len, shown.splitlines())) <= (60 if "-w" in sized else 80), sized


# A soft-wrapped text diff keeps each changed line whole on its row.
def test_soft_wrapped_diff_cuts_no_line(tmp_path):
    old, new = tmp_path / "old.txt", tmp_path / "new.txt"
    line = "total = compute(" + ", ".join(f"value_{i}" for i in range(20)) + ")"
    old.write_text("a\nb\nc\n")
    new.write_text(f"a\n{line}\nc\n")
    for colour in (["--force-terminal"], ["--no-color"]):
        done = vorn("diff", "--soft", *colour, str(old), str(new))
        assert done.returncode == 0, done.stderr
        plain = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout.decode())
        assert "+ " + line + "\n" in plain, (colour, plain)


@pytest.mark.parametrize("flag", ["--pager", "--auto-pager"])
def test_paging_with_output_redirected_writes_the_text(flag):
    done = vorn(flag, "-", stdin=b"one\ntwo\n", PAGER="false", MANPAGER="false")
    assert done.returncode == 0, done.stderr
    assert done.stdout == vorn("-", stdin=b"one\ntwo\n").stdout


def test_forced_width_with_right_alignment_pushes_the_block_right():
    done = vorn("--width", "30", "--right", "--print", "x" * 30)
    assert done.returncode == 0, done.stderr
    assert done.stdout == b" " * 50 + b"x" * 30 + b"\n"


def test_centre_alignment_splits_the_free_space():
    done = vorn("--width", "75", "--center", "--print", "y" * 75)
    # The free space split 2 and 3; piped, the 3 at the end of the line are not written.
    assert done.stdout == b"  " + b"y" * 75 + b"\n"
