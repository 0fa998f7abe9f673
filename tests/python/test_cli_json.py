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
