"""The vorn command line against what would lose a file or reach the terminal
raw: exports into a full filesystem, hostile names and pager commands, widths
past any screen, FIFOs where a file is read, and documents and records nested
too deep."""
import ctypes
import ctypes.util
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from consoles import child_env
from test_cli import FIXTURES, vorn


# ---- a small filesystem


def _mount(target, options):
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    return libc.mount(b"tmpfs", os.fsencode(target), b"tmpfs", 0, options.encode()) == 0


def _umount(target):
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.umount(os.fsencode(target))


@pytest.fixture
def small_fs(tmp_path):
    """A 64 KiB tmpfs of its own, or a skip where mounting is not allowed."""
    where = tmp_path / "small"
    where.mkdir()
    if not _mount(where, "size=64k"):
        pytest.skip("cannot mount a tmpfs here")
    yield where
    _umount(where)


MARKDOWN = "# Report\n\n" + "".join(f"- item {i} with a few words of text\n" for i in range(600))


@pytest.mark.parametrize("option", ["--export-html", "--export-svg"])
def test_an_export_into_a_full_filesystem_keeps_the_previous_file(small_fs, option):
    source = small_fs.parent / "report.md"
    source.write_text(MARKDOWN, encoding="utf-8")
    previous = "<html>the report of yesterday</html>\n" * 200
    target = small_fs / "report.out"
    target.write_text(previous, encoding="utf-8")
    done = vorn(option, str(target), "--markdown", str(source))
    assert done.returncode == 3
    assert b"No space left on device (os error 28)" in done.stderr
    assert target.read_text(encoding="utf-8") == previous
    assert sorted(p.name for p in small_fs.iterdir()) == ["report.out"]
    # A new export that does not fit leaves nothing cut behind.
    done = vorn(option, str(small_fs / "new.out"), "--markdown", str(source))
    assert done.returncode == 3
    assert sorted(p.name for p in small_fs.iterdir()) == ["report.out"]


def test_a_recording_into_a_full_filesystem_keeps_the_previous_one(small_fs):
    previous = '{"version":2,"width":76,"height":24}\n' + '[0.5,"o","yesterday\\r\\n"]\n' * 300
    target = small_fs / "session.cast"
    target.write_text(previous, encoding="utf-8")
    command = ["capture", "--no-color", "--cast", None, "--", "sh", "-c", "yes 'a line of output' | head -8000"]
    command[3] = str(target)
    done = vorn(*command)
    assert done.returncode == 3
    assert done.stderr == f"vorn: cannot write {target}: No space left on device (os error 28)\n".encode()
    assert target.read_text(encoding="utf-8") == previous
    assert sorted(p.name for p in small_fs.iterdir()) == ["session.cast"]
    # A recording that fits replaces the whole of the old one.
    command[-1] = "echo hi"
    done = vorn(*command)
    assert done.returncode == 0, done.stderr
    recorded = target.read_text(encoding="utf-8")
    assert recorded.startswith('{"version":2,') and "yesterday" not in recorded
    assert sorted(p.name for p in small_fs.iterdir()) == ["session.cast"]


def test_a_capture_ended_by_a_signal_leaves_the_recording_and_no_temporary_file(tmp_path):
    target = tmp_path / "session.cast"
    target.write_text("the recording of yesterday\n", encoding="utf-8")
    started = tmp_path / "started"
    child = subprocess.Popen(
        [sys.executable, "-m", "pyvorn", "capture", "--cast", str(target), "--", "sh", "-c",
         f"touch '{started}'; exec sleep 60"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=child_env())
    try:
        while not started.exists() and child.poll() is None:
            time.sleep(0.02)
        child.send_signal(signal.SIGTERM)
        assert child.wait(timeout=60) == -signal.SIGTERM
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert target.read_text(encoding="utf-8") == "the recording of yesterday\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["session.cast", "started"]


@pytest.mark.parametrize("args, message", [
    (["notes.md", "--export-html", "notes.md"], "--export-html would overwrite its input: notes.md"),
    (["notes.md", "--export-svg", "./notes.md"], "--export-svg would overwrite its input: ./notes.md"),
    (["link.md", "--export-html", "notes.md"], "--export-html would overwrite its input: notes.md"),
    (["--diff", "other.md", "notes.md", "--export-svg", "notes.md"],
     "--export-svg would overwrite its input: notes.md"),
])
def test_an_export_over_its_own_input_is_refused(tmp_path, args, message):
    source = "# Notes\n\nkept as they are\n"
    (tmp_path / "notes.md").write_text(source, encoding="utf-8")
    (tmp_path / "other.md").write_text("# Other\n", encoding="utf-8")
    (tmp_path / "link.md").symlink_to("notes.md")
    done = subprocess.run([sys.executable, "-m", "pyvorn", *args], stdin=subprocess.DEVNULL, capture_output=True,
                          env=child_env(), cwd=tmp_path, timeout=60)
    assert done.returncode == 2
    assert done.stderr == f"vorn: {message}\n".encode()
    assert (tmp_path / "notes.md").read_text(encoding="utf-8") == source


def test_an_export_named_like_literal_markup_is_written(tmp_path):
    (tmp_path / "notes.md").write_text("# Notes\n", encoding="utf-8")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "-p", "notes.md", "--export-html", "notes.md"],
                          stdin=subprocess.DEVNULL, capture_output=True, env=child_env(), cwd=tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "notes.md").read_text(encoding="utf-8").startswith("<!DOCTYPE html>")


def test_an_export_to_a_full_device_says_so():
    done = vorn("--export-svg", "/dev/full", "--markdown", "-", stdin=b"# x\n")
    assert done.returncode == 3
    assert done.stderr == b"vorn: failed to save SVG: No space left on device (os error 28)\n"


def test_an_export_replaces_a_plain_file_and_writes_into_a_link(tmp_path):
    plain = tmp_path / "plain.html"
    plain.write_text("stale " * 5000)
    plain.chmod(0o640)
    target = tmp_path / "target.html"
    target.write_text("stale " * 5000)
    link = tmp_path / "link.html"
    link.symlink_to(target.name)
    for path in (plain, link):
        done = vorn("--export-html", str(path), "--markdown", "-", stdin=b"# new\n")
        assert done.returncode == 0, done.stderr
    assert plain.stat().st_mode & 0o7777 == 0o640
    assert link.is_symlink()
    for path in (plain, target):
        text = path.read_text()
        assert text.startswith("<!DOCTYPE html>") and "stale" not in text
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.html", "plain.html", "target.html"]


# ---- text of the environment and names in messages


@pytest.mark.parametrize("variable", ["PAGER", "MANPAGER"])
def test_doctor_shows_a_hostile_pager_inert(variable):
    hostile = "less\x1b]52;c;SU5KRUNU\x07\x1b[6n\u202e"
    changes = {"MANPAGER": "", "PAGER": "", variable: hostile}
    for args in (["doctor", "--no-color"], ["doctor", "--report", "json"]):
        done = vorn(*args, **changes)
        assert done.returncode == 0, done.stderr
        assert b"\x1b" not in done.stdout and b"\x07" not in done.stdout
        assert "\u202e".encode() not in done.stdout
    assert "Pager: less\\u{1b}]52;c;SU5KRUNU\\u{7}\\u{1b}[6n\\u{202e} from " + variable in \
        vorn("doctor", "--no-color", **changes).stdout.decode()


BIDI_NAME = "invoice\u202efdp.exe"


@pytest.mark.parametrize("args", [
    [BIDI_NAME],
    ["--json", BIDI_NAME],
    ["--bogus\u202e"],
    ["--syntax", "--lexer", "py\u202e", "-"],
])
def test_bidi_controls_in_echoed_names_are_shown(args):
    done = vorn(*args, stdin=b"x = 1\n")
    assert done.returncode in (2, 3), done.stderr
    assert "\u202e".encode() not in done.stderr
    assert b"\\u{202E}" in done.stderr


def test_choose_lists_its_items_inert_on_standard_error():
    done = vorn("choose", "a\u202eb", "c\u2066d\x1b[2J", stdin=b"1\n")
    assert done.returncode == 0, done.stderr
    assert "\u202e".encode() not in done.stderr and "\u2066".encode() not in done.stderr
    assert b"\x1b" not in done.stderr
    assert b"a\\u{202E}b" in done.stderr and b"c\\u{2066}d" in done.stderr


# ---- widths


@pytest.mark.parametrize("args, message", [
    (["-w", "4294967296"], "--width must be at most 10000, got 4294967296"),
    (["--width", "10001"], "--width must be at most 10000, got 10001"),
    (["--max-width", "10001"], "--max-width must be at most 10000, got 10001"),
    (["--image-max-width", "20000"], "--image-max-width must be at most 10000, got 20000"),
])
def test_widths_past_the_bound_are_refused(args, message):
    done = vorn(*args, "--print", "-", stdin=b"hi\n")
    assert done.returncode == 2
    assert done.stderr.decode() == f"vorn: {message} (try --help)\n"


def test_the_widest_width_is_allowed():
    done = vorn("-w", "10000", "--rule", "x")
    assert done.returncode == 0, done.stderr
    assert len(done.stdout.decode().rstrip("\n")) == 10000


@pytest.mark.parametrize("variable", ["COLUMNS", "LINES"])
def test_a_terminal_size_past_any_terminal_is_not_taken(variable):
    done = vorn("--rule", "x", **{variable: "4294967296"})
    assert done.returncode == 0, done.stderr
    assert len(done.stdout.decode().rstrip("\n")) == 80


@pytest.mark.parametrize("key, value", [("width", 10001), ("width", 2 ** 40), ("image_max_width", 10001)])
def test_a_configured_width_past_the_bound_is_refused(tmp_path, key, value):
    config = tmp_path / "vorn.toml"
    config.write_text(f"version = 1\n[defaults]\n{key} = {value}\n")
    done = vorn("--config", str(config), "--print", "-", stdin=b"hi\n")
    assert done.returncode == 2
    assert f'invalid type or value for "{key}": {value}'.encode() in done.stderr


# ---- FIFOs


def test_a_configuration_that_is_a_fifo_is_refused(tmp_path):
    fifo = tmp_path / "vorn.toml"
    os.mkfifo(fifo)
    done = vorn("--config", str(fifo), "--print", "-", stdin=b"hi\n")
    assert done.returncode == 2
    assert done.stderr.decode() == f"vorn: config {fifo}: not a regular file (try --help)\n"


# ---- nesting


@pytest.mark.parametrize("text", ["[" * 20000 + "]" * 20000, '{"a":' * 20000 + "1" + "}" * 20000],
                         ids=["arrays", "objects"])
@pytest.mark.parametrize("mode, said", [("--json", "invalid JSON"), ("--jsonl", "invalid JSONL at line 1")])
def test_json_nested_past_the_limit_names_the_limit(tmp_path, text, mode, said):
    path = tmp_path / "deep.json"
    path.write_text(text + "\n")
    done = vorn(mode, str(path))
    assert done.returncode == 4
    err = done.stderr.decode()
    assert err.startswith(f"vorn: {said}: nested more than 10000 levels deep at line 1 column "), err
    assert err.count("\n") == 1
