"""The vorn command line where it used to lose or change what users see: the
colours of text, lines wider than the terminal, closed pipes, endless inputs,
file names holding line breaks, HTTP error statuses and the demo's capture."""
import http.server
import json
import os
import pty
import re
import resource
import shlex
import shutil
import socketserver
import subprocess
import sys
import threading
import time
import uuid

import pytest

from consoles import SANITIZED, child_env, runtime_env
from test_cli import FIXTURES, vorn

needs_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")


class Tmux:
    """One tmux server of its own, with one pane of the given size."""

    def __init__(self, width, height=40):
        self.socket = f"pyvorn-mends-{uuid.uuid4().hex[:12]}"
        self.size = (str(width), str(height))

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              timeout=30, check=check)

    def start(self, shell_command, cwd):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
               "TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8",
               **runtime_env()}
        env_words = " ".join(shlex.quote(f"{k}={v}") for k, v in env.items())
        line = f"cd {shlex.quote(str(cwd))} && env -i {env_words} sh -c {shlex.quote(shell_command)}; " \
               f"echo EXIT=$?; sleep 120"
        self.run("new-session", "-d", "-s", "t", "-x", self.size[0], "-y", self.size[1], line)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-J", "-t", "t", "-S", "-200"]
        if escapes:
            args.insert(1, "-e")
        return self.run(*args).stdout.decode("utf-8", "replace")

    def finished(self):
        end = time.monotonic() + 60
        while time.monotonic() < end:
            screen = self.screen()
            if "EXIT=" in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError("the command did not finish:\n" + self.screen())

    def close(self):
        self.run("kill-server", check=False)


@pytest.fixture
def tmux_factory():
    made = []

    def make(width, height=40):
        t = Tmux(width, height)
        made.append(t)
        return t

    yield make
    for t in made:
        t.close()


VORN = f"{shlex.quote(sys.executable)} -m pyvorn --no-config"


# ---- colours of text ----

LS_LIKE = b"\x1b[0m\x1b[01;34mdocs\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  plain\x1b[2Jafter\n"


@pytest.mark.parametrize("args", [["-"], ["--no-sanitize", "-"]])
def test_colours_of_text_become_styles(args):
    done = vorn("--force-terminal", *args, stdin=LS_LIKE)
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    # The names keep their colours (bold blue, bold green) and no SGR text is left behind.
    assert "\x1b[1;34mdocs" in out
    assert "\x1b[1;32mrun.sh" in out
    assert "[01;34m" not in out and "[0m" not in out.replace("\x1b[0m", "")
    # Other sequences are never obeyed: shown when sanitising, dropped without.
    assert "\x1b[2J" not in out
    if "--no-sanitize" in args:
        assert "plainafter" in out
    else:
        assert "plain\u241b[2Jafter" in out


def test_colours_of_text_without_a_terminal_are_plain_text():
    done = vorn("-", stdin=LS_LIKE)
    assert done.returncode == 0, done.stderr
    # The text's own last line feed and the render's.
    assert done.stdout == "docs  run.sh  plain\u241b[2Jafter\n\n".encode()


NOTEBOOK = {
    "cells": [{
        "cell_type": "code", "execution_count": 1, "source": ["print('x')"],
        "outputs": [
            {"output_type": "stream", "name": "stdout", "text": ["\x1b[31mred\x1b[0m \x1b]0;t\x07tail\n"]},
            {"output_type": "error", "traceback": ["\x1b[0;32mTrace\x1b[0m", "\x1b[1;31mValueError\x1b[0m: bad"]},
        ],
    }],
    "metadata": {},
}


def test_notebook_outputs_keep_their_colours():
    done = vorn("--force-terminal", "--ipynb", stdin=json.dumps(NOTEBOOK).encode())
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    assert "\x1b[31mred" in out
    assert "\x1b[32mTrace" in out
    assert "\x1b[1;31mValueError" in out
    # The window title sequence is shown, not obeyed.
    assert "\u241b]0;t\u2407tail" in out
    assert "\x1b]0;" not in out


@needs_tmux
def test_colours_of_piped_text_show_in_a_terminal(tmux_factory, tmp_path):
    listing = tmp_path / "listing"
    listing.write_bytes(LS_LIKE)
    tmux = tmux_factory(80)
    tmux.start(f"{VORN} - < listing", tmp_path)
    screen = tmux.finished()
    assert "docs  run.sh  plain\u241b[2Jafter" in screen
    assert "[01;34m" not in screen
    coloured = tmux.screen(escapes=True)
    # tmux writes the cell attributes back as SGR: bold blue for the directory.
    assert "\x1b[1m\x1b[34mdocs" in coloured or "\x1b[1;34mdocs" in coloured, coloured


@needs_tmux
@pytest.mark.parametrize("words, coloured", [
    ("--help --color", True),  # a --color after --help overrode NO_COLOR only before it
    ("--color --help", True),
    ("--help", False),
    ("md --help --color", True),
    ("md --help", False),
])
def test_help_colours_follow_the_last_colour_word(tmux_factory, tmp_path, words, coloured):
    tmux = tmux_factory(100, 60)
    tmux.start(f"NO_COLOR=1 {VORN} {words}", tmp_path)
    assert "Usage:" in tmux.finished() or "Commands:" in tmux.screen()
    # The headings are bold yellow: yellow only when colour is on.
    assert ("\x1b[33m" in tmux.screen(escapes=True)) == coloured


# ---- --width wider than the terminal ----

LONG_LINES = "".join(f"line_{i:03d} = '{'x' * 90}'  # end{i:03d}\n" for i in range(5))


@needs_tmux
@pytest.mark.parametrize("args", [["--width", "120"], ["--width", "120", "--panel", "square"],
                                  ["--width", "120", "--right"]])
def test_a_width_wider_than_the_terminal_keeps_whole_lines(tmux_factory, tmp_path, args):
    (tmp_path / "long.py").write_text(LONG_LINES)
    tmux = tmux_factory(80)
    tmux.start(f"{VORN} {' '.join(args)} long.py", tmp_path)
    screen = tmux.finished()
    # -J joins the lines the terminal wrapped: every line ends as written.
    for i in range(5):
        assert f"# end{i:03d}" in screen, screen


def test_a_width_wider_than_the_console_is_not_cut():
    done = vorn("--width", "120", "-", stdin=LONG_LINES.encode())
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().splitlines()
    assert [line.rstrip() for line in lines if line] == LONG_LINES.splitlines()


# ---- closed pipes ----

def _into_head(args, stdin=None):
    env = child_env(COLUMNS="80")
    producer = subprocess.Popen([sys.executable, "-m", "pyvorn", "--no-config", *args],
                                stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=FIXTURES)
    head = subprocess.Popen(["head", "-n", "1"], stdin=producer.stdout, stdout=subprocess.PIPE)
    producer.stdout.close()

    def feed():
        try:
            producer.stdin.write(stdin)
            producer.stdin.close()
        except BrokenPipeError:
            pass

    feeder = threading.Thread(target=feed) if stdin is not None else None
    if feeder:
        feeder.start()
    head_out = head.communicate(timeout=120)[0]
    err = producer.stderr.read()
    status = producer.wait(timeout=120)
    if feeder:
        feeder.join()
    return status, err, head_out


BIG_JSON = json.dumps([{"id": i, "name": f"item {i}", "tags": ["a", "b"]} for i in range(40000)]).encode()
INPUTS = {
    "json": BIG_JSON,
    "text": b"some text\n" * 400000,
    "markdown": b"# Title\n\nparagraph\n\n" * 100000,
    "none": None,
}


@pytest.mark.parametrize("args, stdin", [
    (["--json", "-"], "json"),
    (["-"], "text"),
    (["--markdown", "-"], "markdown"),
    (["--json", "--panel", "rounded", "-"], "json"),
    ([], "none"),
])
def test_a_closed_pipe_ends_every_render_quietly(args, stdin):
    status, err, head_out = _into_head(args, INPUTS[stdin])
    assert err == b""
    assert status == 0
    assert head_out.count(b"\n") == 1


# ---- bounded reads ----

@pytest.mark.parametrize("args, stdin, message", [
    (["/dev/zero"], None, "vorn: cannot read /dev/zero: larger than 64 MiB, the most this command reads\n"),
    (["--json", "/dev/zero"], None, "vorn: cannot read /dev/zero: larger than 64 MiB, the most this command reads\n"),
    (["-"], "/dev/zero", "vorn: cannot read <stdin>: larger than 64 MiB, the most this command reads\n"),
    (["--diff", "/dev/zero", "-"], None,
     "vorn: cannot read /dev/zero: larger than 64 MiB, the most this command reads\n"),
    (["--jsonl", "/dev/zero"], None,
     "vorn: cannot read JSONL stream: a line larger than 64 MiB, the most this command reads\n"),
    # Metadata has no size limit but a stream's: a share of the memory, at
    # least 256 MiB, so the figure is the machine's.
    (["deps", "--metadata", "-"], "/dev/zero",
     re.compile(r"vorn: cannot read <stdin>: larger than ([0-9]+) (MiB|GiB), the most this command reads\n")),
])
def test_endless_inputs_stop_at_the_limit(args, stdin, message):
    env = child_env(COLUMNS="80")
    # An address-space ceiling, so that a read without a limit fails quickly
    # instead of filling the machine's memory (not under the address
    # sanitizer, whose shadow memory alone is over any such ceiling).
    ceiling = lambda: resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    with open(stdin or os.devnull, "rb") as source:
        done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", *args], stdin=source,
                              capture_output=True, env=env, cwd=FIXTURES, timeout=60,
                              preexec_fn=None if SANITIZED else ceiling)
    if isinstance(message, str):
        assert done.stderr.decode() == message
    else:
        found = message.fullmatch(done.stderr.decode())
        assert found, done.stderr
        assert found.group(2) == "GiB" or int(found.group(1)) >= 256
    assert done.returncode == 3
    assert done.stdout == b""


@pytest.mark.parametrize("args, stdin, name", [
    (["--markdown", "-"], "/dev/zero", "<stdin>"),
    (["--rst", "/dev/zero"], None, "/dev/zero"),
    (["--syntax", "-"], "/dev/zero", "<stdin>"),
    # chart and schema read a file of any size as well.
    (["schema", "-"], "/dev/zero", "<stdin>"),
    (["schema", "/dev/zero"], None, "/dev/zero"),
    (["chart", "-"], "/dev/zero", "<stdin>"),
    (["chart", "/dev/zero"], None, "/dev/zero"),
])
def test_streaming_modes_stop_an_endless_stream_before_memory_runs_out(args, stdin, name):
    # A file is read whatever its size; a stream that never ends is cut off at
    # a share of the machine's memory (never below 256 MiB), under the same
    # address-space ceiling as above.
    ceiling = lambda: resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    with open(stdin or os.devnull, "rb") as source:
        done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", *args], stdin=source,
                              capture_output=True, env=child_env(COLUMNS="80"), cwd=FIXTURES, timeout=120,
                              preexec_fn=None if SANITIZED else ceiling)
    assert re.fullmatch(rf"vorn: cannot read {re.escape(name)}: larger than \d+ MiB, the most this command reads\n",
                        done.stderr.decode()), done.stderr
    assert done.returncode == 3
    assert done.stdout == b""


@pytest.mark.parametrize("args, name, hidden", [
    (["--markdown"], "big.md", (b"<!-- ", b" -->")),
    (["--rst"], "big.rst", (b".. ", b"")),
    (["--markdown", "-"], None, (b"<!-- ", b" -->")),
], ids=["markdown", "rst", "stdin"])
def test_streaming_modes_read_past_the_limit(tmp_path, args, name, hidden):
    # 68 MB, hidden in a comment: past the 64 MiB that the modes holding their
    # input whole read.
    env = child_env(COLUMNS="80")
    path = tmp_path / (name or "stdin")
    path.write_bytes(b"start\n\n" + hidden[0] + b"x" * (68 << 20) + hidden[1] + b"\n\nend\n")
    with open(path, "rb") as stdin:
        done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", *args, *([str(path)] if name else [])],
                              stdin=stdin, capture_output=True, env=env, timeout=120)
    assert done.stderr == b""
    assert done.returncode == 0
    assert done.stdout.split() == [b"start", b"end"]


def test_an_endless_configuration_is_refused():
    # A device never ends (and a FIFO would wait for a writer): only a file is read.
    env = child_env(COLUMNS="80")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--config", "/dev/zero", "README.md"],
                          capture_output=True, env=env, cwd=FIXTURES, timeout=60)
    assert done.stderr.decode() == "vorn: config /dev/zero: not a regular file (try --help)\n"
    assert done.returncode == 2


# ---- names in messages ----

FORGED = "x\n  Error (fake): spoofed.md"


def test_a_name_with_a_line_feed_cannot_forge_a_line_of_the_plan(tmp_path):
    (tmp_path / FORGED).write_text("# hi\n")
    (tmp_path / "real.md").write_text("# real\n")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", "--batch", "--dry-run", "--export-html",
                           str(tmp_path / "out"), FORGED, "real.md"],
                          capture_output=True, env=child_env(), cwd=tmp_path,
                          timeout=60)
    lines = done.stdout.decode().splitlines()
    assert not any(line.startswith("  Error") for line in lines), lines
    assert "x\u240a  Error (fake): spoofed.md" in lines, lines


def test_a_configuration_name_stays_on_one_line():
    done = vorn("--config", FORGED, "README.md")
    assert done.returncode == 2
    err = done.stderr.decode()
    assert err.count("\n") == 1 and err.startswith("vorn: config "), err
    assert "/x\u240a  Error (fake): spoofed.md: No such file or directory" in err, err


@pytest.mark.parametrize("option, shown", [("--width", "invalid width"), ("--max-width", "invalid --max-width"),
                                           ("--height", "invalid height"), ("--threshold", "invalid threshold")])
def test_a_refused_option_value_stays_on_one_line(option, shown):
    done = vorn(option, FORGED, "README.md")
    assert done.returncode == 2, done.stderr
    assert done.stderr.decode() == f"vorn: {shown} 'x\u240a  Error (fake): spoofed.md' (try --help)\n"


def test_theme_file_names_stay_on_one_line(tmp_path):
    config = tmp_path / "x\nconfig.toml"
    config.write_text('[defaults]\ntheme_file = "x\\n  Error (fake): spoofed.md"\n')
    for args, shown in ((["--theme-file", FORGED], "--theme-file x\u240a  Error (fake): spoofed.md: "),
                        (["--config", str(config)],
                         f"config {tmp_path}/x\u240aconfig.toml: theme_file {tmp_path}/x\u240a  Error (fake): spoofed.md: ")):
        done = vorn(*args, "README.md")
        assert done.returncode == 2, done.stderr
        err = done.stderr.decode()
        assert err.count("\n") == 1 and err.startswith("vorn: " + shown), err


@pytest.mark.parametrize("args", [[FORGED], ["--json", FORGED], ["--jsonl", FORGED], ["--diff", FORGED, "-"],
                                  ["--csv", FORGED], ["view", FORGED]])
def test_names_in_messages_stay_on_one_line(args):
    done = vorn(*args, stdin=b"")
    assert done.returncode == 3, done.stderr
    err = done.stderr.decode()
    assert err.count("\n") == 1, err
    assert err.startswith("vorn: cannot read x\u240a  Error (fake): spoofed.md: "), err


# ---- HTTP error statuses ----

class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/ok":
            status, reason, body = 200, None, b"fine\n"
        elif self.path == "/teapot":
            status, reason, body = 418, "I'm a teapot", b"short and stout\n"
        elif self.path == "/odd-reason":
            status, reason, body = 500, "Oops\x1b[2J", b""
        else:
            status, reason, body = 404, None, b""
        self.send_response(status, reason)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


@pytest.fixture
def server(monkeypatch):
    monkeypatch.setenv("no_proxy", "127.0.0.1,localhost")
    monkeypatch.setenv("NO_PROXY", "127.0.0.1,localhost")
    httpd = _Server(("127.0.0.1", 0), _Handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:%d" % httpd.server_address[1]
    httpd.shutdown()
    httpd.server_close()


@pytest.mark.parametrize("path, args, warning, body", [
    ("/missing", [], "HTTP 404 Not Found", b""),
    ("/teapot", [], "HTTP 418 I'm a teapot", b"short and stout"),
    ("/teapot", ["view"], "HTTP 418 I'm a teapot", b"short and stout"),
    ("/odd-reason", [], "HTTP 500 Internal Server Error", b""),
])
def test_an_http_error_status_is_rendered_and_named(server, path, args, warning, body):
    done = vorn(*args, server + path)
    assert done.returncode == 0, done.stderr
    assert done.stderr.decode() == f"vorn: warning: {server}{path}: {warning}\n"
    assert body in done.stdout


def test_an_http_error_status_in_a_diff_is_named(server):
    done = vorn("--diff", server + "/missing", server + "/ok")
    assert done.stderr.decode() == f"vorn: warning: {server}/missing: HTTP 404 Not Found\n"
    assert b"1 + fine" in done.stdout


def test_a_good_status_says_nothing(server):
    done = vorn(server + "/ok")
    assert done.returncode == 0
    assert done.stderr == b""
    assert b"fine" in done.stdout


# ---- the capability demo ----

@pytest.mark.parametrize("width", [40, 80, 100])
def test_the_demo_capture_panel_fits_its_indent(width):
    done = vorn(COLUMNS=str(width))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().splitlines()
    start = next(i for i, line in enumerate(lines) if "export_text (styles stripped)" in line)
    panel = lines[start + 1:start + 4]
    assert panel[0].startswith("    ┌") and panel[0].endswith("┐"), panel
    assert "captured panel" in panel[1] and panel[1].endswith("│"), panel
    assert panel[2].startswith("    └") and panel[2].endswith("┘"), panel
    assert all(len(line) == width for line in panel), panel


# ---- write errors, closed pipes and limits named

@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("args", [["--help"], ["--version"], ["schema", "--help"], ["micro", "--help"],
                                  ["micro", "add", "--help"], ["bench", "--help"], ["bench", "compare", "--help"]],
                         ids=["help", "version", "sub", "micro", "micro add", "bench", "bench compare"])
def test_help_and_version_to_a_full_device_fail(args):
    with open("/dev/full", "wb") as full:
        done = subprocess.run([sys.executable, "-m", "pyvorn", *args], stdout=full, stderr=subprocess.PIPE,
                              env=child_env(COLUMNS="80"), timeout=60)
    assert done.stderr == b"vorn: cannot write to standard output: No space left on device (os error 28)\n"
    assert done.returncode == 3


def test_a_batch_into_a_closed_pipe_ends_quietly(tmp_path):
    for i in range(6):
        (tmp_path / f"f{i}.md").write_text("".join(f"line {k} of file {i}\n\n" for k in range(3000)))
    reader = subprocess.Popen(["head", "-1"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--batch", *sorted(map(str, tmp_path.glob("*.md")))],
                          stdout=reader.stdin, stderr=subprocess.PIPE, env=child_env(COLUMNS="80"), timeout=120)
    reader.stdin.close()
    reader.wait(timeout=30)
    assert done.stderr == b""
    assert done.returncode == 0


@pytest.mark.parametrize("args", [["schema"], ["chart"]])
def test_json_past_the_nesting_limit_names_it(tmp_path, args):
    deep = tmp_path / "deep.json"
    deep.write_text('{"a":[' * 10001 + "1" + "]}" * 10001)
    done = subprocess.run([sys.executable, "-m", "pyvorn", *args, str(deep)], capture_output=True,
                          env=child_env(COLUMNS="80"), timeout=60)
    assert done.returncode == 4
    assert b"nested more than 10000 levels deep at line 1 column " in done.stderr, done.stderr
    assert b"recursion" not in done.stderr


def test_image_from_standard_input_is_refused_after_its_first_bytes():
    # An endless stream of zeros: no image format begins so, and nothing past
    # the first bytes is read.
    with open("/dev/zero", "rb") as zeros:
        done = subprocess.run([sys.executable, "-m", "pyvorn", "--image", "-"], stdin=zeros, capture_output=True,
                              env=child_env(COLUMNS="80"), timeout=60)
    assert done.returncode == 3
    assert done.stderr == (b"vorn: cannot decode image from stdin: the image format could not be determined "
                           b"(PNG, JPEG and GIF are read)\n")


def cpu_of_a_run(*args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run([sys.executable, "-m", "pyvorn", *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=child_env(COLUMNS="80"), timeout=300)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    assert done.returncode == 0, done.stderr
    return (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


@pytest.mark.parametrize("anchors", [False, True], ids=["pointers", "anchors"])
def test_a_reference_chain_of_schema_costs_in_proportion(tmp_path, anchors):
    def chain(links):
        if anchors:
            defs = {f"d{i}": {"$anchor": f"a{i}", "$ref": f"#a{i + 1}"} for i in range(links)}
            defs[f"d{links}"] = {"$anchor": f"a{links}", "type": "string"}
            return {"$ref": "#a0", "$defs": defs}
        defs = {f"d{i}": {"$ref": f"#/$defs/d{i + 1}"} for i in range(links)}
        defs[f"d{links}"] = {"type": "string"}
        return {"$ref": "#/$defs/d0", "$defs": defs}

    costs = []
    for links in (8000, 32000):
        path = tmp_path / f"chain{links}.json"
        path.write_text(json.dumps(chain(links)))
        costs.append(cpu_of_a_run("schema", str(path)))
    # Four times the links: 17 times the time before, about four now.
    assert costs[1] < 6 * costs[0], costs


# Each hit of --inspect --find listed its siblings by walking its whole
# parent (and found the parent again from the root): 20,000 matching keys of
# one object took 30 s. Four times the hits cost about four times now.
def test_find_costs_in_proportion_to_its_hits(tmp_path):
    costs = []
    for keys in (4000, 16000):
        path = tmp_path / f"keys{keys}.json"
        path.write_text(json.dumps({f"key{i}": i for i in range(keys)}))
        costs.append(cpu_of_a_run("--inspect", "--find", "key", str(path)))
    assert costs[1] < 6 * costs[0], costs


@pytest.mark.parametrize("document, wanted", [
    # Siblings of a list item: the first two others, and how many more.
    ([1, 2, 3, 4, 5], ["[2]: 3", "    [0]: 1", "    [1]: 2", "    … 2 more"]),
    # Siblings of a member: the first two others, whatever their keys hold.
    ({"a": 1, "a ": 2, "b": 3, "c": 4}, ["c: 4", "    a: 1", "    a : 2", "    … 1 more"]),
])
def test_find_lists_the_siblings_of_each_hit(tmp_path, document, wanted):
    path = tmp_path / "doc.json"
    path.write_text(json.dumps(document))
    needle = "3" if isinstance(document, list) else "4"
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--inspect", "--find", needle, str(path)],
                          capture_output=True, env=child_env(COLUMNS="80"), timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode().splitlines() == wanted + ["1 match"]



# A counted repeat walks up to its count at every character of a line with
# no backtracking step for the match limit to count: `a{1,30000}b` over one
# line of 200,000 "a" ran for minutes. It is refused at once now, while short
# lines, and a line without the "b" every match needs, are answered.
@pytest.mark.parametrize("option", ["--filter", "--highlight"])
def test_a_long_counted_repeat_over_a_long_line_meets_the_match_limit(tmp_path, option):
    line = tmp_path / "line.txt"
    line.write_text("a" * 200_000 + "b\n")
    done = vorn(option, "a{1,30000}b", str(line))
    assert done.returncode == 4, done.stderr
    name = option.lstrip("-")
    assert done.stderr == f"vorn: {option} failed: {name} failed: match limit exceeded\n".encode()
    short = tmp_path / "short.txt"
    short.write_text("a" * 300 + "b\n" + "c\n")
    done = vorn(option, "a{1,30000}b", str(short))
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode().splitlines()[0] == "a" * 80
    unmatched = tmp_path / "unmatched.txt"
    unmatched.write_text("a" * 200_000 + "\n")
    done = vorn("--filter", "a{1,30000}b", str(unmatched))
    assert (done.returncode, done.stdout.strip()) == (0, b""), done.stderr


@pytest.mark.parametrize("args", [["hex"], ["unicode"], ["view"], ["view", "-"], ["json"]])
def test_typing_at_a_terminal_is_announced_by_every_reader(args):
    # The byte viewers waited for the terminal's input without a word, so the
    # run looked stuck; the text readers always said how to end it.
    master, slave = pty.openpty()
    try:
        child = subprocess.Popen([sys.executable, "-m", "pyvorn", "--no-config", *args], stdin=slave,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env(COLUMNS="80"))
        os.write(master, b"[1]\n\x04")
        out, err = child.communicate(timeout=30)
    finally:
        os.close(master)
        os.close(slave)
    assert child.returncode == 0, err
    assert err.decode().count("vorn: reading stdin; finish input with Ctrl-D\n") == 1, err
    assert b"1" in out
