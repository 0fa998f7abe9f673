"""The vorn command line through cli_main and through `python -m pyvorn`."""
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from pyvorn import _native
from consoles import child_env

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures" / "cli"
GOLDEN = FIXTURES / "golden"


def vorn(*args, stdin=None, **env_changes):
    """`python -m pyvorn ARGS` with an 80 by 25 console that is not a terminal."""
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color", COLORTERM="truecolor")
    env.pop("NO_COLOR", None)
    env.pop("PYVORN_BATCH_TERMINAL", None)
    env.update(env_changes)
    # No input given: an empty one, whatever the runner's own standard input is
    # (piped input with no file named is read).
    return subprocess.run([sys.executable, "-m", "pyvorn", *args], input=stdin,
                          stdin=subprocess.DEVNULL if stdin is None else None, capture_output=True,
                          env=env, cwd=FIXTURES, timeout=60)


def golden(name, data):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)
    assert data == path.read_bytes()


@pytest.mark.parametrize("name, args, stdin", [
    ("readme.txt", ["README.md"], None),
    ("readme_color.txt", ["--force-terminal", "README.md"], None),
    ("data_json.txt", ["data.json"], None),
    ("data_json_color.txt", ["--force-terminal", "data.json"], None),
    ("code_py.txt", ["code.py"], None),
    ("code_py_color.txt", ["--force-terminal", "code.py"], None),
    ("stdin_json.txt", ["-"], b'{"a":1}\n'),
])
def test_renders_match_golden_files(name, args, stdin):
    done = vorn(*args, stdin=stdin)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    golden(name, done.stdout)


def test_plain_output_holds_no_escape_and_fits_the_width():
    for args in (["README.md"], ["data.json"], ["code.py"], ["controls.txt"], ["--no-sanitize", "controls.txt"]):
        done = vorn(*args)
        assert done.returncode == 0, done.stderr
        assert b"\x1b" not in done.stdout, args
        assert all(len(line.decode()) <= 80 for line in done.stdout.splitlines()), args


@pytest.mark.parametrize("argv, status, err", [
    (["--version"], 0, ""),
    (["--bogus"], 2, 'vorn: unknown option "--bogus" (try --help)\n'),
    (["-xp"], 2, 'vorn: unknown option "-xp" (try --help)\n'),
    (["--json", "doctor"], 3, "vorn: cannot read doctor: No such file or directory (os error 2)\n"),
    (["--title", "doctor", "missing.md"], 3, "vorn: cannot read missing.md: No such file or directory (os error 2)\n"),
    (["--", "doctor"], 3, "vorn: cannot read doctor: No such file or directory (os error 2)\n"),
    (["--report", "json", "--bogus"], 2,
     '{"ok":false,"code":"usage","exit_code":2,"message":"unknown option \\"--bogus\\" (try --help)",'
     '"error":{"message":"unknown option \\"--bogus\\" (try --help)"}}\n'),
    (["--report", "json", "missing.md"], 3,
     '{"ok":false,"code":"input","exit_code":3,"message":"cannot read missing.md: No such file or directory '
     '(os error 2)","error":{"message":"cannot read missing.md: No such file or directory (os error 2)"}}\n'),
    (["--machine-json", "--report", "human", "missing.md"], 3,
     "vorn: cannot read missing.md: No such file or directory (os error 2)\n"),
    (["--json", "code.py"], 4, None),
    (["--print", "[bold]hi[/italic]"], 4, None),
    (["--watch", "-"], 2, "vorn: --watch requires a local file or URL, not stdin or literal markup\n"),
    (["--diff", "a", "b", "c"], 2,
     "vorn: --diff needs two images or files to compare, or one patch: --diff before after (try --help)\n"),
    (["--width", "40"], 2, "vorn: --width cannot be combined with the capability demo (try --help)\n"),
    (["--rst", "x.rst"], 3, "vorn: cannot read x.rst: No such file or directory (os error 2)\n"),
    (["--plugin", "x.so", "data.json"], 2,
     "vorn: plugin x.so: this build cannot load it; it needs the dylib-plugins feature\n"),
    (["\x1b[31mred.md"], 3, "vorn: cannot read \u241b[31mred.md: No such file or directory (os error 2)\n"),
    (["bad\x00name.md"], 3, "vorn: cannot read badname.md: the path holds a NUL character\n"),
])
def test_cli_main_statuses_and_reports(capfd, argv, status, err, monkeypatch):
    monkeypatch.chdir(FIXTURES)
    monkeypatch.setenv("COLUMNS", "80")
    capfd.readouterr()
    assert _native.cli_main(["vorn"], argv) == status
    captured = capfd.readouterr()
    if err is not None:
        assert captured.err == err
    if argv == ["--version"]:
        # The command line's own number, then the library's, which a bug report needs.
        assert captured.out == f"vorn (pyvorn-cli) 0.0.15, pyvorn {_native.__version__}\n"


def test_cli_main_takes_bytes_and_path_words(capfd, monkeypatch):
    monkeypatch.chdir(FIXTURES)
    capfd.readouterr()
    assert _native.cli_main([b"vorn"], [Path("data.json")]) == 0
    assert '"pyvorn"' in capfd.readouterr().out
    # A word that is not UTF-8 still names its file, and shows replaced.
    assert _native.cli_main([], [b"missing\xff.md"]) == 3
    assert capfd.readouterr().err == "vorn: cannot read \x00missing\\xFF.md: No such file or directory (os error 2)\n".replace("\x00", "")


@pytest.mark.parametrize("program, argv, message", [
    ("vorn", [], "cli_main() argument 'program' must be a list, not str"),
    (["vorn"], "--help", "cli_main() argument 'argv' must be a list, not str"),
    (["vorn"], [1], "cli_main() argument 'argv' must hold str, bytes or os.PathLike objects, not int"),
])
def test_cli_main_argument_errors_raise_type_error(program, argv, message):
    with pytest.raises(TypeError) as info:
        _native.cli_main(program, argv)
    assert str(info.value) == message


def test_cli_main_returns_instead_of_ending_the_process(capfd):
    for argv in (["--help"], ["--bogus"], ["--version"]):
        assert _native.cli_main(["vorn"], argv) in (0, 2)
    assert "Usage:" in capfd.readouterr().out


def test_two_threads_run_one_after_the_other(tmp_path, capfd):
    fifo = tmp_path / "input.md"
    os.mkfifo(fifo)
    finished = []

    def run(name, argv):
        _native.cli_main(["vorn"], argv)
        finished.append(name)

    first = threading.Thread(target=run, args=("first", [str(fifo)]))
    first.start()
    time.sleep(0.2)  # the first run now waits for a writer on the FIFO
    second = threading.Thread(target=run, args=("second", ["--version"]))
    second.start()
    time.sleep(0.3)
    assert finished == [] and second.is_alive()  # the second run waits for the run lock
    with open(fifo, "w") as writer:
        writer.write("# done\n")
    first.join(10)
    second.join(10)
    assert sorted(finished) == ["first", "second"]
    # The second run wrote only after the first had finished.
    out = capfd.readouterr().out
    assert out.index("done") < out.index("vorn (pyvorn-cli)")


def test_help_lists_every_heading_without_colour_when_asked():
    done = vorn("--help", "--no-color")
    assert done.returncode == 0
    text = done.stdout.decode()
    for heading in ("Render mode:", "Layout:", "Mode options:", "Output & reports:", "General:"):
        assert heading in text
    assert "\x1b" not in text
    sub = vorn("hex", "--help").stdout.decode()
    assert sub.startswith("Usage: vorn hex [OPTIONS] [RESOURCE]") and "--bytes-per-line" in sub


def test_ansi_explain_shows_bidi_overrides_instead_of_writing_them():
    # The reversed-text trick ("exe.txt" shown as "txt.exe") must not work
    # through the tool meant to expose it: table, visible text and inline.
    source = "invoice \u202etxt.exe\u202c \x1b[1mbold\x1b[0m\n".encode()
    for args in (["--ansi-explain"], ["--ansi-explain", "--ansi-inline"]):
        done = vorn(*args, "-", stdin=source)
        assert done.returncode == 0, done.stderr
        assert "\u202e".encode() not in done.stdout and "\u202c".encode() not in done.stdout
        assert b"invoice \\u{202E}txt.exe\\u{202C}" in done.stdout
