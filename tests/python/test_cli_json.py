"""The vorn command line's JSON views keep the data of strings that hold control
characters: the writer's \\u escapes are inert already, and control pictures
replace them only when --sanitize asks for it."""
import pytest

from test_cli import vorn

DOCUMENT = b'{"bell": "\\u0007bell", "esc\\u001b": "\\u009b2J", "tab": "a\\tb"}'
ESCAPED = b'{\n  "bell": "\\u0007bell",\n  "esc\\u001b": "\\u009b2J",\n  "tab": "a\\tb"\n}\n'
# A C1 control is shown as its escape text, whose backslash the writer escapes.
PICTURED = ('{\n  "bell": "\u2407bell",\n  "esc\u241b": "\\\\u{009B}2J",\n  "tab": "a\\tb"\n}\n').encode()


@pytest.mark.parametrize("args, stdin, out", [
    (["--json", "-"], DOCUMENT, ESCAPED),
    (["--no-sanitize", "--json", "-"], DOCUMENT, ESCAPED),
    (["--sanitize", "--json", "-"], DOCUMENT, PICTURED),
    # Keys that differ only by a control stay apart; cleaned, they merge.
    (["--json", "-"], b'{"a\\u001b": 1, "a\\u241b": 2}', '{\n  "a\\u001b": 1,\n  "a\u241b": 2\n}\n'.encode()),
    (["--sanitize", "--json", "-"], b'{"a\\u001b": 1, "a\\u241b": 2}', '{\n  "a\u241b": 2\n}\n'.encode()),
    # JSON Lines records are JSON too; log lines are text and keep their pictures.
    (["--jsonl", "-"], b'{"s": "\\u0007"}\n', b'{\n  "s": "\\u0007"\n}\n'),
    (["--sanitize", "--jsonl", "-"], b'{"s": "\\u0007"}\n', '{\n  "s": "\u2407"\n}\n'.encode()),
])
def test_json_strings_keep_their_controls_as_escapes_unless_sanitized(args, stdin, out):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == 0, done.stderr
    assert done.stdout == out


def test_json_escapes_reach_a_terminal_inert():
    done = vorn("--force-terminal", "--json", "-", stdin=DOCUMENT)
    assert done.returncode == 0, done.stderr
    assert b"\x07" not in done.stdout and b"\xc2\x9b" not in done.stdout
    assert b"\\u0007bell" in done.stdout


# A reading error quotes the rows beside it, each cut at the width (80 here),
# however long the rows go on and wherever on them the error stands; the rows
# keep their numbers.
ROW = "1, " * 30000
ONES = "1, " * 25
BLANK_MARKER = "  |" + " " * 77


@pytest.mark.parametrize("text, detail", [
    ("[" + ROW + "]", ["  --> <stdin>:1:90002", "1 | [" + ONES, BLANK_MARKER]),
    ("[1, x" + ", 1" * 30000 + "]", ["  --> <stdin>:1:5", "1 | [1, x" + ", 1" * 23 + ", ", "  |     ^ expected value"]),
    ("[" + ROW + "\n2 x,\n" + ROW + "3]",
     ["  --> <stdin>:2:3", "1 | [" + ONES, "2 | 2 x,", "  |   ^ expected `,` or `]`", "3 | " + ONES + "1"]),
    ("[\n" + "1,\n" * 20000 + "]", ["  --> <stdin>:20002:1", "20001 | 1,", "20002 | ]", "      | ^ expected value"]),
    ('["' + "\u4e2d" * 30000 + '" x]', ["  --> <stdin>:1:30005", '1 | ["' + "\u4e2d" * 37, BLANK_MARKER]),
    # The gutter is as wide as the number of the row of the error.
    ("[\n" + "1,\n" * 7 + "2 x,\n" + ROW + "]",
     ["  --> <stdin>:9:3", "8 | 1,", "9 | 2 x,", "  |   ^ expected `,` or `]`", "10 | " + ONES]),
], ids=["far along a long row", "near the start of a long row", "between long rows", "far down", "wide characters",
        "a wider gutter below"])
def test_a_reading_error_quotes_the_rows_beside_it_cut_at_the_width(text, detail):
    done = vorn("--json", "-", stdin=text.encode())
    assert done.returncode == 4
    assert done.stderr.decode().split("\n")[1:] == detail + [""]


# Python's json writes a name it could not decode (os.fsdecode's surrogate
# escapes) as a lone surrogate escape. The views that show decoded text show it
# as one replacement character; the JSON writer, unsanitised, keeps its escape.
@pytest.mark.parametrize("args, shown", [
    (["--log", "-"], "INFO open a\ufffd.txt"),
    (["--log", "--no-sanitize", "-"], "INFO open a\ufffd.txt"),
    (["--log", "--log-presentation", "vorn", "-"], "open a\ufffd.txt k\ufffd="),
    (["--sanitize", "--jsonl", "-"], '"open a\ufffd.txt"'),
    (["--sanitize", "--json", "-"], '"open a\ufffd.txt"'),
    (["--jsonl", "-"], '"open a\\udcff.txt"'),
])
def test_a_lone_surrogate_escape_is_one_replacement_character(args, shown):
    record = b'{"level": "info", "msg": "open a\\udcff.txt", "k\\ud800": 1}\n'
    done = vorn(*args, stdin=record)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    assert shown in out, out
    assert "\ufffd\ufffd" not in out, out
