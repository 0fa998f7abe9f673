"""The vorn command line's content modes (CSV, JSON Lines, logs, notebooks),
source code drawn a part of its lines at a time, its streamed output on
closed pipes and full disks, and URL resources served from a local HTTP(S)
server."""
import gzip
import http.server
import os
import pty
import re
import resource
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path

import pytest

from test_cli import FIXTURES, golden, vorn
from consoles import SANITIZED, child_env


@pytest.mark.parametrize("name, args, stdin", [
    ("csv_semicolon.txt", ["semicolon.csv"], None),
    ("csv_semicolon_color.txt", ["--force-terminal", "semicolon.csv"], None),
    ("csv_tsv_fallback.txt", ["scores.tsv"], None),
    ("csv_bars.txt", ["csv", "bars.txt"], None),
    ("csv_numbers_stdin.txt", ["--csv"], b"1,2\n3,4\n"),
    ("csv_panel.txt", ["--panel", "rounded", "--title", "t", "semicolon.csv"], None),
    ("jsonl.txt", ["records.jsonl"], None),
    ("jsonl_color.txt", ["--force-terminal", "records.jsonl"], None),
    ("log_plain.txt", ["--log", "events.jsonl"], None),
    ("log_events.txt", ["--log", "--log-presentation", "vorn", "events.jsonl"], None),
    ("notebook.txt", ["notebook.ipynb"], None),
    ("notebook_color.txt", ["--force-terminal", "--no-sanitize", "notebook.ipynb"], None),
    ("diff_unified.txt", ["--diff", "before.txt", "after.txt"], None),
    ("diff_unified_color.txt", ["--force-terminal", "diff", "before.txt", "after.txt"], None),
    ("diff_side_by_side.txt", ["diff", "--side-by-side", "--context", "1", "before.txt", "after.txt"], None),
    ("diff_patch.txt", ["--force-terminal", "diff", "change.patch"], None),
    # Files of every status in a tree, their lines fitting the width or cut.
    ("diff_patch_files_color.txt", ["--force-terminal", "diff", "files.patch"], None),
    ("diff_patch_files_narrow.txt", ["--force-terminal", "--width", "30", "diff", "files.patch"], None),
    ("diff_patch_files_side_by_side.txt", ["--force-terminal", "diff", "--side-by-side", "files.patch"], None),
    ("diff_patch_files_side_by_side_narrow.txt",
     ["--force-terminal", "--width", "50", "diff", "--side-by-side", "files.patch"], None),
    ("diff_stdin.txt", ["diff", "before.txt", "-"], b"alpha\nbeta\n"),
    ("demo.txt", [], None),
])
def test_content_modes_match_golden_files(name, args, stdin):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    golden(name, done.stdout)


def test_csv_fields_are_literal_and_inert():
    done = vorn("--force-terminal", "--no-sanitize", "--csv", stdin=b"a,b\n[red]x[/red],\x1b[2Jy\n")
    assert done.returncode == 0, done.stderr
    assert b"[red]x[/red]" in done.stdout
    assert b"\x1b[2J" not in done.stdout


@pytest.mark.parametrize("args, stdin, status, message", [
    (["--csv"], b"no delimiter at all\n", 4, b"vorn: Could not determine delimiter\n"),
    (["--jsonl"], b'{"a":1}\n  \n{"b":2}\n', 4, b"vorn: invalid JSONL at line 2: "),
    (["--jsonl", "--encoding", "utf-8"], b"", 2, b"vorn: --encoding "),
    (["--log", "http://127.0.0.1:9/x"], b"", 2, b"vorn: streaming JSONL/log mode reads files or stdin, not URLs\n"),
    (["--ipynb"], b"{", 4, b"vorn: invalid notebook JSON: "),
    (["--ipynb"], b'{"cells": 3}', 4, b"vorn: not a notebook: no `cells` array\n"),
    (["--ipynb", "--head", "1", "--tail", "1"], b'{"cells": [{"cell_type": "code", "source": "x"}]}', 2, b"vorn: "),
])
def test_content_mode_failures(args, stdin, status, message):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == status
    assert done.stderr.startswith(message), done.stderr


@pytest.mark.parametrize("args, status, report", [
    (["--threshold", "5"], 5, b"vorn: diff threshold exceeded\n"),
    (["--threshold", "20"], 0, b""),
    (["--threshold", "5", "--report", "json"], 5,
     b'{"ok":false,"code":"gate","exit_code":5,"message":"diff threshold exceeded",'
     b'"error":{"message":"diff threshold exceeded"}}\n'),
])
def test_diff_threshold_is_a_gate_after_the_output(args, status, report):
    done = vorn("diff", "before.txt", "after.txt", *args)
    assert done.returncode == status
    assert done.stderr == report
    assert done.stdout.startswith(b"--- before.txt\n")


@pytest.mark.parametrize("args, status, message", [
    (["diff", "a.png", "b.png", "--side-by-side"], 2, b"vorn: --side-by-side applies to text diffs, not images\n"),
    (["diff", "before.txt"], 4, b"vorn: before.txt: no file changes found in it; give two files to compare\n"),
    (["diff", "before.txt", "nope.txt"], 3, b"vorn: cannot read nope.txt: No such file or directory (os error 2)\n"),
])
def test_diff_failures(args, status, message):
    done = vorn(*args)
    assert done.returncode == status
    assert done.stderr == message


@pytest.mark.parametrize("old, new, args, status, out", [
    # Binary files (a NUL byte in the first 8 KiB) are compared, never drawn.
    (b"\x7fELF\x00\x01\x1b[2J", b"\x7fELF\x00\x02", [], 0, b"Binary files a.bin and b.bin differ\n"),
    (b"\x7fELF\x00\x01", b"\x7fELF\x00\x02", ["--threshold", "5"], 5,
     b"Binary files a.bin and b.bin differ\nFAIL 100.0% changed, limit 5.0%\n"),
    (b"text\n", b"text\n" + b"x" * 8000 + b"\x00", [], 0, b"Binary files a.bin and b.bin differ\n"),
    (b"\x00same", b"\x00same", ["--threshold", "0"], 0, b"no differences\nOK 0.0% changed, within 0.0%\n"),
    # A NUL byte past the first 8 KiB leaves the files text, as for diff.
    (b"text\n", b"text\n" + b"x" * 9000 + b"\x00\n", [], 0, b"--- a.bin\n+++ b.bin\n"),
])
def test_diff_of_binary_files_says_whether_they_differ(tmp_path, old, new, args, status, out):
    (tmp_path / "a.bin").write_bytes(old)
    (tmp_path / "b.bin").write_bytes(new)
    done = vorn("diff", str(tmp_path / "a.bin"), str(tmp_path / "b.bin"), *args, COLUMNS="300")
    assert done.returncode == status, done.stderr
    want = out.replace(b"a.bin", str(tmp_path / "a.bin").encode()).replace(b"b.bin", str(tmp_path / "b.bin").encode())
    assert done.stdout == want if not want.startswith(b"---") else done.stdout.startswith(want)


@pytest.mark.parametrize("old, new", [
    # An OSC 8 link whose target changed, its text the same.
    (b"see \x1b]8;;https://example.com/docs\x1b\\the docs\x1b]8;;\x1b\\\nend\n",
     b"see \x1b]8;;https://evil.example/x\x1b\\the docs\x1b]8;;\x1b\\\nend\n"),
    # An OSC 52 clipboard payload.
    (b"a\n\x1b]52;c;ZWNobyBoaQ==\x07b\n", b"a\n\x1b]52;c;cm0gLXJmIH4=\x07b\n"),
])
def test_diff_of_changes_inside_escape_sequences_fails_the_gate(tmp_path, old, new):
    (tmp_path / "l1.txt").write_bytes(old)
    (tmp_path / "l2.txt").write_bytes(new)
    done = vorn("diff", "--threshold", "0", str(tmp_path / "l1.txt"), str(tmp_path / "l2.txt"))
    assert done.returncode == 5, done.stdout
    assert done.stderr == b"vorn: diff threshold exceeded\n"
    out = done.stdout.decode()
    assert "\x1b" not in out and "\x07" not in out
    removed = [line for line in out.splitlines() if " - " in line]
    added = [line for line in out.splitlines() if " + " in line]
    assert len(removed) == len(added) == 1
    # The sequences are shown, so the changed target or payload can be read.
    assert "\u241b]" in removed[0] and "\u241b]" in added[0]
    assert removed[0] != added[0].replace(" + ", " - ")
    assert "1 added, 1 removed" in out and "FAIL" in out
    # Lines whose sequences are equal stay unchanged and drawn as before.
    same = vorn("diff", "--threshold", "0", str(tmp_path / "l1.txt"), str(tmp_path / "l1.txt"))
    assert same.returncode == 0 and b"no differences" in same.stdout and b"\xe2\x90\x9b" not in same.stdout


# Plain lines around changed ones that hold controls: short ones drawn whole
# and long ones wrapped, in changed and unchanged rows alike.
HOSTILE_OLD = b"".join(b"plain line %d\n" % i for i in range(12)) + (
    b"esc \x1b[2J and osc \x1b]52;c;aGk=\x07 kept\n"
    b"c1 \xc2\x9b31m and \xc2\x85 in a line long enough to wrap past the edge of a console forty wide\n")
HOSTILE_NEW = HOSTILE_OLD.replace(b"plain line 3\n", b"del \x7f bell \x07 bs \x08 and \x1b(0 charset\n").replace(
    b"kept", b"changed").replace(b"forty wide", b"forty wide, changed")


@pytest.mark.parametrize("columns", ["40", "80", "200"])
@pytest.mark.parametrize("terminal", [[], ["--force-terminal"]])
def test_diff_rows_show_the_controls_of_their_lines(tmp_path, columns, terminal):
    (tmp_path / "old.txt").write_bytes(HOSTILE_OLD)
    (tmp_path / "new.txt").write_bytes(HOSTILE_NEW)
    done = vorn(*terminal, "diff", str(tmp_path / "old.txt"), str(tmp_path / "new.txt"), COLUMNS=columns)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    # The only escapes are the colours of the drawing itself.
    drawn = re.sub(r"\x1b\[[0-9;]*m", "", out)
    assert not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", drawn), ascii(drawn)
    assert bool(terminal) == (drawn != out)
    # The sequences sanitising keeps no trace of are shown, C1 controls named.
    assert "\u241b]52;c;aGk=" in drawn and "\u241b(0" in drawn
    assert "\\u{009B}31m" in drawn and "\\u{0085}" in drawn
    assert "\u2421" in drawn and "\u2407" in drawn and "\u2408" in drawn
    assert "plain line 11" in drawn


# A patch whose file names and lines hold controls, read unsanitised: the
# tree rows, file headers and rows (unified or side by side) of clean text
# beside them take the roads of lines known inert, and the controls of the
# others never reach the terminal.
@pytest.mark.parametrize("layout", [[], ["--side-by-side"]], ids=["unified", "side by side"])
@pytest.mark.parametrize("columns", ["30", "80"])
def test_patch_lines_put_no_control_on_the_terminal(tmp_path, columns, layout):
    names = ["clean.txt", "dir/e\x1b[2Jsc.txt", "dir/b\x07ell.txt", "c1\x9b31m.txt", "dir/ok.txt"]
    patch = "".join(f"--- a/{n}\n+++ b/{n}\n@@ -1,2 +1,2 @@\n-old \x1b]52;c;aGk=\x07 {i}\n+new \x1b[2J {i}\n"
                    f" same \x9b31m line \x7f\n" for i, n in enumerate(names))
    (tmp_path / "hostile.patch").write_bytes(patch.encode())
    done = vorn("--force-terminal", "--no-sanitize", "diff", *layout, str(tmp_path / "hostile.patch"),
                COLUMNS=columns)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    drawn = re.sub(r"\x1b\[[0-9;]*m", "", out)
    assert not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", drawn), ascii(drawn)
    assert "modified clean.txt" in drawn and "ok.txt" in drawn
    if columns == "80":
        assert "e\u241b[2Jsc.txt" in drawn and "b\u2407ell.txt" in drawn


# Markdown whose code, list items, quotes and paragraphs hold controls, and
# source code that does, read unsanitised: clean rows beside them take the
# roads of rows known inert, and nothing of the controls reaches the
# terminal on any road.
HOSTILE_LINE = "esc \x1b[2J osc \x1b]52;c;aGk=\x07 c1 \x9b31m del \x7f bs \x08 end"


@pytest.mark.parametrize("name, document", [
    ("hostile.md", "```\nclean = 1\n" + HOSTILE_LINE + "\n```\n"),
    ("hostile.md", "```python\nclean = 1\n" + HOSTILE_LINE + "\n```\n"),
    ("hostile.md", "- item\n\n  ```python\n  clean = 1\n  " + HOSTILE_LINE + "\n  ```\n- " + HOSTILE_LINE + "\n"),
    ("hostile.md", "> quoted\n>\n> ```\n> clean = 1\n> " + HOSTILE_LINE + "\n> ```\n>\n> " + HOSTILE_LINE + "\n"),
    ("hostile.md", "1. clean = 1\n2. " + HOSTILE_LINE + "\n\n" + HOSTILE_LINE + "\n"),
    ("hostile.py", "clean = 1\ntext = '" + HOSTILE_LINE + "'\n"),
], ids=["plain fence", "highlighted fence", "list", "quote", "paragraphs", "source"])
@pytest.mark.parametrize("columns", ["30", "80"])
def test_rows_of_documents_and_code_put_no_control_on_the_terminal(tmp_path, name, document, columns):
    (tmp_path / name).write_bytes(document.encode())
    done = vorn("--force-terminal", "--no-sanitize", str(tmp_path / name), COLUMNS=columns)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    drawn = re.sub(r"\x1b\[[0-9;]*m", "", out)
    assert drawn != out
    assert not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", drawn), ascii(drawn)
    assert "clean = 1" in drawn and "end" in drawn


def test_demo_ends_with_the_success_report():
    done = vorn("--report", "json")
    assert done.returncode == 0
    assert done.stderr == b'{"ok":true,"code":"success","exit_code":0,"result":{}}\n'
    assert b"\x1b" not in done.stdout
    assert b"  live stream: \\x1b[?25lframe one" in done.stdout


def test_notebook_source_options_and_justification():
    head = vorn("--head", "1", "notebook.ipynb")
    assert head.returncode == 0, head.stderr
    assert b"x = 2 + 2" in head.stdout and b"print(x)" not in head.stdout
    centred = vorn("--center", "notebook.ipynb")
    assert centred.returncode == 0, centred.stderr
    labels = [line for line in centred.stdout.decode().splitlines() if line.strip() == "In[1]:"]
    assert labels and labels[0].startswith(" " * 30)
    # Without a language in its metadata a notebook's code is Python.
    bare = vorn("--force-terminal", "--ipynb", stdin=b'{"cells": [{"cell_type": "code", "source": "import os"}]}')
    assert bare.returncode == 0, bare.stderr
    assert b"\x1b[" in bare.stdout


def test_jsonl_shows_records_before_a_bad_line():
    done = vorn("--jsonl", stdin=b'{"msg": "first"}\n\n')
    assert done.returncode == 4
    assert b"first" in done.stdout
    assert done.stderr.startswith(b"vorn: invalid JSONL at line 2: ")


@pytest.mark.parametrize("mode", ["--jsonl", "--log"])
def test_streams_read_past_a_byte_order_mark(tmp_path, mode):
    # As a resource read whole: the mark before the first record is dropped,
    # a second one is text of the line.
    path = tmp_path / "bom.jsonl"
    path.write_bytes(b'\xef\xbb\xbf{"msg": "first"}\r\n{"msg": "second"}\n')
    for args in ([str(path)], []):
        done = vorn(mode, *args, stdin=None if args else path.read_bytes())
        assert done.returncode == 0, done.stderr
        if mode == "--log":
            assert done.stdout == b"first\nsecond\n", done.stdout
        else:
            assert done.stdout == b'{\n  "msg": "first"\n}\n{\n  "msg": "second"\n}\n', done.stdout
    twice = vorn("--jsonl", stdin=b'\xef\xbb\xbf\xef\xbb\xbf{"msg": "first"}\n')
    assert twice.returncode == 4
    assert twice.stderr.startswith(b"vorn: invalid JSONL at line 1: expected value at line 1 column 1"), twice.stderr


SERVICE_STREAM = (
    b'{"time": "12:00:01", "level": "info", "msg": "starting"}\n'
    b"Traceback (most recent call last):\n"
    b'  File "/srv/app/worker.py", line 12, in handle\n'
    b"    job = queue[key]\n"
    b"KeyError: 'job-7'\n"
    b'{"time": "12:00:02", "level": "warn", "msg": "retrying"}\n'
    b"\n"
    b'{"time": "12:00:03", "level": "info", "msg": "done"}\n'
)


def test_log_goes_on_past_lines_that_are_not_records():
    # A traceback between records is drawn by the trace view, a blank line as
    # one; the records after them are all shown.
    done = vorn("--log", stdin=SERVICE_STREAM)
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode() == (
        "12:00:01 INFO starting\n"
        "  handle\n    at /srv/app/worker.py:12\n      job = queue[key]\nKeyError: 'job-7'\n"
        "12:00:02 WARN retrying\n\n"
        "12:00:03 INFO done\n"
    )
    events = vorn("--log", "--log-presentation", "vorn", stdin=SERVICE_STREAM)
    assert events.returncode == 0, events.stderr
    text = events.stdout.decode()
    assert text.index("starting") < text.index("KeyError: 'job-7'") < text.index("retrying") < text.index("done")


def test_log_shows_the_lines_after_a_trace_as_text():
    # Lines after a JVM trace's body, before the next record, are still shown.
    done = vorn("--log", stdin=(
        b"java.lang.IllegalStateException: closed\n\tat a.B.run(B.java:3)\n\t... 2 more\n"
        b"worker restarted\n"
        b'{"msg": "next"}\n'))
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode() == (
        "  … 1 library frame\n  a.B.run\n    at B.java:3\njava.lang.IllegalStateException: closed\n"
        "worker restarted\nnext\n")


def test_log_of_plain_text_shows_it_and_says_what_it_reads(tmp_path):
    log = tmp_path / "syslog"
    log.write_bytes(b"Dec 29 12:00:01 host cron[1]: started\nDec 29 12:00:02 host cron[1]: \x1b[31mred\x1b[0m\n")
    done = vorn("--log", str(log))
    assert done.returncode == 4
    assert done.stdout.decode() == "Dec 29 12:00:01 host cron[1]: started\nDec 29 12:00:02 host cron[1]: \u241b[31mred\u241b[0m\n"
    assert done.stderr.decode().startswith(
        "vorn: no JSON record in the stream: --log reads JSON Lines, one JSON value per line (line 1: ")
    # An empty stream is still no failure.
    assert vorn("--log", stdin=b"").returncode == 0


@pytest.mark.parametrize("args, stream, shown", [
    # A record's message, field name and value, a plain line and an event.
    ([], '{"time": "12:00", "msg": "ok \u202e gpj.exe", "u\u2066": "\u200f"}\n',
     '12:00 ok \\u{202E} gpj.exe {"u\\u{2066}":"\\u{200F}"}\n'),
    (["--log-presentation", "vorn"], '{"level": "info", "msg": "\u061c x", "k": "\u202b"}\n',
     'INFO  \\u{061C} x k="\\u{202B}"\n'),
    # A line that is not a record, raw in the file, beside a control.
    ([], 'plain \u202e\x1b[2J tail\n{"msg": "next"}\n', 'plain \\u{202E}\u241b[2J tail\nnext\n'),
    # A trace between records: its frame, path and message.
    ([], 'Traceback (most recent call last):\n  File "a\u202eb.py", line 3, in f\u2067\n    g()\n'
         'KeyError: \u202e 1\n{"msg": "next"}\n',
     '  f\\u{2067}\n    at a\\u{202E}b.py:3\n      g()\nKeyError: \\u{202E} 1\nnext\n'),
])
def test_log_shows_bidi_controls_as_escapes(args, stream, shown):
    # Neither presentation lets a log line reorder itself on the terminal.
    done = vorn("--log", *args, stdin=stream.encode())
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode() == shown


def test_log_shows_the_text_before_a_line_that_is_not_utf8(tmp_path):
    # Lines that are not records wait to be shown together; a line that is
    # not UTF-8 ends the stream, after every line before it was shown.
    log = tmp_path / "mixed.log"
    log.write_bytes(b'one\n{"msg": "rec"}\ntwo\nthree\nbad \xff\nafter\n')
    for args, stdin in (([str(log)], None), ([], log.read_bytes())):
        done = vorn("--log", *args, stdin=stdin)
        assert done.returncode == 3
        assert done.stdout.decode() == "one\nrec\ntwo\nthree\n"
        assert done.stderr.decode().startswith("vorn: cannot read JSONL stream: stream did not contain valid UTF-8")


def _piped_into_head(args, stdin_bytes):
    env = child_env(COLUMNS="80")
    producer = subprocess.Popen([sys.executable, "-m", "pyvorn", *args], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=FIXTURES)
    head = subprocess.Popen(["head", "-n", "2"], stdin=producer.stdout, stdout=subprocess.PIPE)
    producer.stdout.close()
    def feed():
        # A stream that stops early stops reading its input too.
        try:
            producer.stdin.write(stdin_bytes)
            producer.stdin.close()
        except BrokenPipeError:
            pass

    feeder = threading.Thread(target=feed)
    feeder.start()
    head_out = head.communicate(timeout=120)[0]
    err = producer.stderr.read()
    status = producer.wait(timeout=120)
    feeder.join()
    return status, err, head_out


@pytest.mark.parametrize("mode", ["--csv", "--log"])
def test_a_reader_that_goes_away_ends_the_stream_quietly(mode):
    if mode == "--csv":
        stdin = b"".join(b"%d,name%d,%d.5\n" % (i, i, i) for i in range(60000))
    else:
        stdin = b"".join(b'{"msg": "line %d"}\n' % i for i in range(60000))
    status, err, head_out = _piped_into_head([mode], stdin)
    assert status == 0
    assert err == b""
    assert head_out.count(b"\n") == 2


def test_a_large_csv_file_is_sized_from_its_first_and_last_rows(tmp_path):
    # Past the first mebibyte the columns keep the widths of the first and
    # the last rows: a wider cell between folds in its column, and an extra
    # field joins the last one.
    path = tmp_path / "big.csv"
    rows = b"".join(b"%d,w%d\n" % (i % 10, i % 3) for i in range(300000))
    path.write_bytes(b"n,word\n" + rows + b"1234,long words,x\n" + rows + b"123456,w1\n")
    done = vorn(str(path))
    assert done.returncode == 0
    lines = done.stdout.decode().splitlines()
    assert lines[:4] == ["┏━━━━━━━━┳━━━━━━┓", "┃      n ┃ word ┃", "┡━━━━━━━━╇━━━━━━┩", "│      0 │ w0   │"]
    assert lines[300003:300006] == ["│   1234 │ long │", "│        │ word │", "│        │ s,x  │"]
    assert lines[-2:] == ["│ 123456 │ w1   │", "└────────┴──────┘"]
    assert len(lines) == 3 + 600002 + 2 + 1


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under the address sanitizer")
def test_a_row_of_very_many_fields_keeps_only_what_can_show(tmp_path):
    # 100,000 fields a line, drawn in 80 cells within 64 MiB more than the
    # started module: the fields past the width are read past, not kept, and
    # the table is that of the row's first hundred fields.
    probe = subprocess.run(
        [sys.executable, "-c", "import pyvorn._native, re;"
         "print(re.search(r'VmPeak:\\s+(\\d+)', open('/proc/self/status').read()).group(1))"],
        capture_output=True, env=child_env(), check=True)
    limit = int(probe.stdout) * 1024 + (64 << 20)

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def line(fields):
        return ",".join(fields).encode() + b"\n"

    names, values = ["h%d" % i for i in range(100000)], ["%d" % (i * 7 % 1000) for i in range(100000)]
    wide, narrow = tmp_path / "wide.csv", tmp_path / "narrow.csv"
    wide.write_bytes(line(names) + line(values) * 2)
    narrow.write_bytes(line(names[:100]) + line(values[:100]) * 2)
    expected = vorn(str(narrow))
    assert expected.returncode == 0 and expected.stdout.count(b"\n") == 6
    for args, stdin in ([str(wide)], None), (["--csv", "-"], wide.read_bytes()):
        env = child_env(COLUMNS="80", LINES="25")
        done = subprocess.run([sys.executable, "-m", "pyvorn", *args], input=stdin, capture_output=True, env=env,
                              preexec_fn=cap, timeout=60)
        assert (done.returncode, done.stderr) == (0, b""), args
        assert done.stdout == expected.stdout, args


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("args, message", [
    (["semicolon.csv"], b"vorn: could not write CSV output: No space left on device (os error 28)\n"),
    (["--log", "events.jsonl"], b"vorn: could not write JSONL output: No space left on device (os error 28)\n"),
    (["data.json"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    ([], b"vorn: could not write output: No space left on device (os error 28)\n"),
    # Without a terminal the explorer prints its tree, which can be lost too.
    (["explore", "data.json"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    (["micro", "list"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    (["micro", "packs"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    (["micro", "show", "fun/cat"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    (["micro", "preview", "fun/cat"], b"vorn: could not write output: No space left on device (os error 28)\n"),
    (["micro", "list", "--report", "json"],
     b'{"ok":false,"code":"input","exit_code":3,"message":"cannot write to standard output: No space left on device '
     b'(os error 28)","error":{"message":"cannot write to standard output: No space left on device (os error 28)"}}\n'),
])
def test_a_full_disk_is_reported(args, message):
    env = child_env(COLUMNS="80")
    with open("/dev/full", "wb") as full:
        done = subprocess.run([sys.executable, "-m", "pyvorn", *args], stdout=full, stderr=subprocess.PIPE,
                              env=env, cwd=FIXTURES, timeout=60)
    assert done.returncode == 3
    assert done.stderr == message


# ---- URL resources from a local server ----

class _Handler(http.server.BaseHTTPRequestHandler):
    routes = {}

    def log_message(self, *args):
        pass

    def do_GET(self):
        route = self.routes.get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.write(b"missing page body\n")
            return
        status, headers, body = route
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


CR_PATCH = (b"diff --git a/c.txt b/c.txt\n--- a/c.txt\n+++ b/c.txt\n@@ -1,3 +1,3 @@\n"
            b" a\r\n-one\rtwo\r\n+one\rtwo\rthree\r\n c\r\n")


# Terminal output as a program wrote it: redraws after carriage returns, an
# 8-bit CSI, a byte that is not UTF-8.
PROGRESS = b"\xef\xbb\xbf 10%\r 20%\r\x9b32m100%\x1b[0m\xff\r\n"


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


@pytest.fixture(autouse=True)
def _loopback_without_proxy(monkeypatch):
    # A proxy from the environment must not carry requests for 127.0.0.1.
    monkeypatch.setenv("no_proxy", "127.0.0.1,localhost")
    monkeypatch.setenv("NO_PROXY", "127.0.0.1,localhost")


@pytest.fixture
def server():
    httpd = _Server(("127.0.0.1", 0), _Handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    base = "http://127.0.0.1:%d" % httpd.server_address[1]
    _Handler.routes = {
        "/p.csv": (200, {"Content-Type": "text/csv"}, (FIXTURES / "semicolon.csv").read_bytes()),
        "/bom.txt": (200, {"Content-Type": "text/plain"}, b"\xef\xbb\xbfone\r\ntwo\rthree\n"),
        "/hop": (302, {"Location": "/p.csv"}, b""),
        "/ftp": (302, {"Location": "ftp://127.0.0.1/x"}, b""),
        "/big": (200, {"Content-Type": "text/plain"}, b"x" * (16 * 1024 * 1024 + 1)),
        "/exact": (200, {"Content-Type": "text/plain"}, b"y" * (16 * 1024 * 1024)),
        "/cr.patch": (200, {"Content-Type": "text/x-diff"}, CR_PATCH),
        "/progress.log": (200, {"Content-Type": "text/plain"}, PROGRESS),
    }
    yield base
    httpd.shutdown()
    httpd.server_close()


def test_url_renders_like_the_file(server):
    done = vorn(server + "/p.csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == vorn("semicolon.csv").stdout


def explained_rows(out):
    """(offset, kind) of each row of the explainer's table."""
    bar = "\u2502".encode()
    return [(row[1].strip(), row[3].strip()) for row in (line.split(bar) for line in out.splitlines())
            if len(row) > 4 and not row[0]]


# A URL's body read as the same bytes read from a file are: a patch keeps a
# carriage return inside a line as the line's (one before the line feed ends
# it); the explainer sees every byte as it came.
@pytest.mark.parametrize("mode, route, body", [("diff", "/cr.patch", CR_PATCH),
                                               ("--ansi-explain", "/progress.log", PROGRESS)])
def test_url_read_as_the_file_is(server, tmp_path, mode, route, body):
    path = tmp_path / route.lstrip("/")
    path.write_bytes(body)
    done = vorn(mode, server + route)
    assert done.returncode == 0, done.stderr
    assert done.stdout == vorn(mode, str(path)).stdout
    if mode == "diff":
        assert "one\u240dtwo".encode() in done.stdout
    else:
        assert explained_rows(done.stdout) == [
            (b"0", b"text"), (b"7", b"control"), (b"8", b"text"), (b"12", b"control"), (b"13", b"SGR"),
            (b"18", b"text"), (b"22", b"SGR"), (b"26", b"text"), (b"29", b"control"), (b"30", b"control")]


def test_url_follows_redirects(server):
    done = vorn(server + "/hop")
    assert done.returncode == 0, done.stderr
    assert done.stdout == vorn("semicolon.csv").stdout


def test_url_error_status_is_content(server):
    done = vorn(server + "/nothing")
    assert done.returncode == 0, done.stderr
    assert b"missing page body" in done.stdout


def test_url_text_is_normalised_like_a_file(server):
    done = vorn(server + "/bom.txt")
    assert done.returncode == 0, done.stderr
    assert [line.rstrip() for line in done.stdout.splitlines() if line.strip()] == [b"one", b"two", b"three"]
    assert b"\r" not in done.stdout
    assert b"\xef\xbb\xbf" not in done.stdout


def test_url_body_limit(server):
    done = vorn(server + "/big")
    assert done.returncode == 3
    assert done.stderr == ("vorn: %s/big exceeds the 16 MiB limit\n" % server).encode()
    assert vorn("hex", "--length", "4", server + "/exact").returncode in (0, 2)


@pytest.mark.parametrize("path", ["/ftp"])
def test_url_refuses_other_schemes_on_redirect(server, path):
    done = vorn(server + path)
    assert done.returncode == 3
    assert done.stderr.startswith(("vorn: cannot fetch %s%s: " % (server, path)).encode())


def test_url_credentials_are_masked(server):
    url = server.replace("http://", "http://alice:s3cret@") + "/ftp"
    done = vorn(url, "--report", "json")
    assert done.returncode == 3
    assert b"s3cret" not in done.stderr and b"alice" not in done.stderr
    assert b"http://***@127.0.0.1" in done.stderr
    svg = FIXTURES.parent / "url_title.svg"
    try:
        exported = vorn(server.replace("http://", "http://carol:pa55@"), "--export-svg", str(svg))
        assert exported.returncode == 0, exported.stderr
        assert "pa55" not in svg.read_text() and "carol" not in svg.read_text()
    finally:
        svg.unlink(missing_ok=True)
    refused = vorn("http://bob:hunter2@127.0.0.1:9/x")
    assert b"hunter2" not in refused.stderr and b"***@" in refused.stderr


def _deflated(data, wbits):
    packer = zlib.compressobj(wbits=wbits)
    return packer.compress(data) + packer.flush()


_LINES = b"".join(b"line %d of the page\n" % i for i in range(3000))


@pytest.mark.parametrize("coding, body, status, out", [
    ("gzip", gzip.compress(_LINES), 0, _LINES),
    ("X-GZip", gzip.compress(_LINES), 0, _LINES),
    ("identity, gzip", gzip.compress(_LINES), 0, _LINES),
    ("deflate", _deflated(_LINES, 15), 0, _LINES),
    ("deflate", _deflated(_LINES, -15), 0, _LINES),  # raw deflate, as some servers send it
    ("gzip", gzip.compress(_LINES) + b"\0\0after the end", 0, _LINES),
    ("gzip", gzip.compress(_LINES) + gzip.compress(b"second member\n"), 0, _LINES + b"second member\n"),
    ("gzip", b"", 0, b""),
    # The HTTP framing is whole, the compressed stream is not: never a success.
    ("gzip", gzip.compress(_LINES)[:-9], 3, b"the gzip-encoded body was cut short before its end"),
    ("gzip", gzip.compress(_LINES)[:600], 3, b"the gzip-encoded body was cut short before its end"),
    ("deflate", _deflated(_LINES, 15)[:600], 3, b"the deflate-encoded body was cut short before its end"),
    ("gzip", b"not compressed at all", 3, b"Error while processing content unencoding: incorrect header check"),
    # Neither a zlib stream nor raw deflate: refused, not waited on.
    ("deflate", b"\xff" * 64, 3, b"Error while processing content unencoding: invalid block type"),
    ("br", b"\x0b\x02\x80hi\x03", 3, b"Unrecognized content encoding type: br"),
    ("gzip, gzip", gzip.compress(gzip.compress(_LINES)), 3, b"Unrecognized content encoding type: gzip, gzip"),
], ids=["gzip", "x-gzip", "listed", "zlib", "raw-deflate", "after-end", "two-members", "empty", "no-trailer", "cut-gzip", "cut-deflate",
        "corrupt", "not-deflate", "unknown", "twice"])
def test_url_content_codings(server, coding, body, status, out):
    _Handler.routes["/coded.txt"] = (200, {"Content-Type": "text/plain", "Content-Encoding": coding}, body)
    done = vorn("hex", "--length", "100000000", server + "/coded.txt") if status == 0 else vorn(server + "/coded.txt")
    assert done.returncode == status, done.stderr
    if status == 0:
        assert done.stdout == vorn("hex", "--length", "100000000", stdin=out).stdout
    else:
        assert done.stdout == b""
        assert done.stderr.startswith(b"vorn: cannot ") and done.stderr.endswith(out + b"\n"), done.stderr


def test_url_credentials_stay_out_of_a_quoted_source(server):
    _Handler.routes["/not.json"] = (200, {"Content-Type": "application/json"}, b"# not json\n")
    done = vorn("--json", server.replace("http://", "http://dora:m1ne@") + "/not.json")
    assert done.returncode == 4
    assert b"m1ne" not in done.stderr and b"dora" not in done.stderr
    assert ("  --> http://***@%s/not.json:1:1\n" % server[len("http://"):]).encode() in done.stderr


@pytest.fixture
def silent_url():
    # Accepts connections (the backlog does) and never answers.
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        yield "http://127.0.0.1:%d/slow" % listener.getsockname()[1]


@pytest.mark.parametrize("args, tty", [
    ([], False),
    (["--report", "json"], False),
    (["--watch", "--watch-cache"], True),
    (["--watch"], True),
])
def test_ctrl_c_ends_the_wait_on_a_silent_server(silent_url, args, tty):
    # Without the interruption the fetch would wait out its 30 s time-out.
    master, slave = pty.openpty() if tty else (None, None)
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", *args, silent_url], stdin=subprocess.DEVNULL,
                             stdout=slave if tty else subprocess.PIPE, stderr=subprocess.PIPE,
                             env=child_env(COLUMNS="80", LINES="25"), cwd=FIXTURES)
    try:
        time.sleep(1.5)
        child.send_signal(signal.SIGINT)
        started = time.monotonic()
        _, err = child.communicate(timeout=20)
        assert time.monotonic() - started < 5
    finally:
        child.kill()
        if tty:
            os.close(master)
            os.close(slave)
    assert child.returncode == 130, err
    if "--watch" not in args:
        assert b"interrupted" in err and b"cannot" not in err


@pytest.mark.skipif(shutil.which("openssl") is None, reason="needs openssl")
def test_https_checks_the_certificate(tmp_path):
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    httpd = _Server(("127.0.0.1", 0), _Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(cert), str(key))
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    _Handler.routes = {"/p.csv": (200, {"Content-Type": "text/csv"}, b"a,b\n1,2\n")}
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    try:
        url = "https://127.0.0.1:%d/p.csv" % httpd.server_address[1]
        # A certificate nobody vouches for is refused.
        done = vorn(url)
        assert done.returncode == 3
        assert done.stderr.startswith(("vorn: cannot fetch %s: " % url).encode())
    finally:
        httpd.shutdown()
        httpd.server_close()


# ---- long tokens in table cells fold, nothing is cut

LONG_TOKENS = ["Pneumonoultramicroscopicsilicovolcanoconiosis_and_more",
               "https://docs.travis-ci.com/user/tutorial/#to-get-started-with-travis-ci"]


@pytest.mark.parametrize("name, text, args", [
    ("long.csv", f"name,url\n{LONG_TOKENS[0]},{LONG_TOKENS[1]}\n", ["--csv"]),
    ("long.rst", f"Title\n=====\n\n:Name: {LONG_TOKENS[0]}\n:Homepage: {LONG_TOKENS[1]}\n", ["--rst"]),
])
@pytest.mark.parametrize("width", [40, 60, 100])
def test_table_cells_fold_long_tokens(tmp_path, name, text, args, width):
    (tmp_path / name).write_text(text)
    done = vorn(*args, str(tmp_path / name), COLUMNS=str(width))
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    assert "\u2026" not in out
    # Read down each column (between the box's vertical bars): every token whole.
    rows = [line.split("\u2502")[1:-1] for line in out.splitlines() if line.count("\u2502") >= 3]
    columns = ["".join(cells[c].strip() for cells in rows if len(cells) > c) for c in range(2)]
    for token in LONG_TOKENS:
        assert any(token in column for column in columns), (token, out)


# Highlighted source through --filter goes a part of 512 lines at a time; what
# it shows is what filtering the whole text shows: every kept line, an empty
# one too, and the text's own end (a last line without a line break loses the
# break of the last kept line, even when that line is parts before it).
@pytest.mark.parametrize("ending, pattern, shown", [
    ("", "^$", b"\n\n"),
    ("", "b", b"b = 2\n"),
    ("", "zzz", b"\n"),
    ("", "a", b"a = 1\n" * 1200),
    ("\n", "^$", b"\n\n\n"),
    ("\n", "b", b"b = 2\n\n"),
    ("\n", "a", b"a = 1\n" * 1200 + b"\n"),
])
def test_a_filter_over_parts_of_source_shows_what_one_pass_shows(tmp_path, ending, pattern, shown):
    source = tmp_path / "parts.py"
    source.write_text(("a = 1\n" * 600 + "\n") * 2 + "b = 2" + ending)
    done = vorn("--filter", pattern, str(source))
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown


# Unwrapped source went to the output in parts of 512 lines cut at character
# counts taken for byte offsets: past the first part, lines after wide
# characters (or guides) were cut short and their ends joined to the next.
@pytest.mark.parametrize("args", [["--no-wrap"], ["--no-wrap", "-g"], ["--no-wrap", "--code-theme", "ansi_dark"]],
                         ids=" ".join)
def test_unwrapped_source_longer_than_a_part_keeps_every_line_whole(tmp_path, args):
    lines = [f"x{i} = '\u4f60\u597d'  # \u4e16\u754c" if i % 2 else f"    y{i} = 1" for i in range(1500)]
    source = tmp_path / "wide.py"
    source.write_text("\n".join(lines) + "\n")
    done = vorn(*args, str(source))
    assert done.returncode == 0, done.stderr
    shown = done.stdout.decode().split("\n")
    assert [line.lstrip("\u2502 ") for line in shown[:1500]] == [line.lstrip() for line in lines]


# Coloured text read from standard input, its colour running on across line
# ends: each line is drawn in it and closes it, a blank line draws none, and
# lines kept apart by --filter or cut by wrapping stay apart.
@pytest.mark.parametrize("args, stdin, expected", [
    (["-w", "20"], b"\x1b[31ma\n\nb\n\x1b[0mc\n", b"\x1b[31ma\x1b[0m\n\n\x1b[31mb\x1b[0m\nc\n\n"),
    (["-w", "20", "--filter", "a"], b"\x1b[31ma\nx\nab\n\x1b[1ma",
     b"\x1b[31ma\x1b[0m\n\x1b[31mab\x1b[0m\n\x1b[1;31ma\x1b[0m\n"),
    (["-w", "4"], b"\x1b[31ma\x1b[32mb\x1b[31mc\x1b[32md\x1b[31me\n",
     b"\x1b[31ma\x1b[0m\x1b[32mb\x1b[0m\x1b[31mc\x1b[0m\x1b[32md\x1b[0m\n\x1b[31me\x1b[0m\n\n"),
    (["-w", "8", "--panel", "ascii"], b"\x1b[44mab\n\ncd\n",
     b"+------+\n| \x1b[44mab\x1b[0m   |\n|      |\n| \x1b[44mcd\x1b[0m   |\n|      |\n+------+\n"),
    (["-w", "20", "--highlight", "b"], b"\x1b[31mab\nba\n",
     b"\x1b[31ma\x1b[0m\x1b[7;31mb\x1b[0m\n\x1b[7;31mb\x1b[0m\x1b[31ma\x1b[0m\n\n"),
])
def test_a_colour_running_on_is_drawn_line_by_line(args, stdin, expected):
    done = vorn("--force-terminal", *args, "-", stdin=stdin)
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected
