"""pyvorn.interact.ask on a real terminal (tmux): driven by keys to an answer
printed on standard output, with the terminal's modes given back."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import pytest
from consoles import runtime_env

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")

PROGRAM = """
import pyvorn.interact as i
try:
    print("ANSWER", repr(i.ask(i.Select("Pick a fruit", ["apple", "banana", "cherry"]))))
except i.Cancelled as e:
    print("CANCELLED", e)
"""


class Tmux:
    def __init__(self):
        self.socket = f"pyvorn-test-{uuid.uuid4().hex[:12]}"
        self.files = []

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, timeout=30, check=check)

    def capture(self):
        return self.run("capture-pane", "-p", "-t", "ask").stdout

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        screen = ""
        while time.monotonic() < end:
            screen = self.capture()
            if text in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError(f"{text!r} never appeared:\n{screen}")

    def close(self):
        self.run("kill-server", check=False)
        for name in self.files:
            os.unlink(name)


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def start(tmux, program=PROGRAM, ready="Pick a fruit", size=(70, 20), cwd=None, trap_int=False):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", "LANG": "C.UTF-8", **runtime_env()}
    # The program goes in a file: its text needs no quoting on the way.
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False, encoding="utf-8") as f:
        f.write(program)
    tmux.files.append(f.name)
    command = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, f.name]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    # After the program: the terminal's modes, to see that they were restored.
    # With `trap_int` the shell outlives a Ctrl+C sent to the whole pane.
    trap = "trap : INT; " if trap_int else ""
    modes = 'stty -a | tr " ;" "\\n\\n" | grep -x -e -icanon -e -echo -e icanon -e echo | tr "\\n" " "'
    tmux.run("new-session", "-d", "-s", "ask", "-x", str(size[0]), "-y", str(size[1]), "-c", str(cwd or os.getcwd()),
             f"sh -c '{trap}{shell}; echo EXIT=$?; echo MODES $({modes}) END; sleep 120'")
    tmux.wait_for(ready)


@pytest.mark.parametrize("keys, answer", [
    (["Down", "Down", "Enter"], "ANSWER 'cherry'"),
    (["b", "a", "n", "Enter"], "ANSWER 'banana'"),
    (["Escape"], "CANCELLED cancelled"),
])
def test_ask_select_in_a_terminal(tmux, keys, answer):
    start(tmux)
    for key in keys:
        tmux.run("send-keys", "-t", "ask", key)
        time.sleep(0.15)
    screen = tmux.wait_for(" END")
    assert answer in screen, screen
    assert "EXIT=0" in screen
    modes = screen.split("MODES", 1)[1].split("END", 1)[0].split()
    assert sorted(modes) == ["echo", "icanon"], screen


FAILING_RENDER = """
import pyvorn.interact as i
class B(i.Component):
    def render(self, ctx):
        raise RuntimeError("boom")
try:
    i.run(B())
except RuntimeError as e:
    print("RAISED", repr(e))
"""


def test_a_failing_render_ends_the_run_without_a_key(tmux):
    # No key is sent: the run must end by itself, give the terminal back and
    # raise the error.
    start(tmux, FAILING_RENDER, ready=" END")
    screen = tmux.capture()
    assert "RAISED RuntimeError('boom')" in screen, screen
    assert "EXIT=0" in screen
    modes = screen.split("MODES", 1)[1].split("END", 1)[0].split()
    assert sorted(modes) == ["echo", "icanon"], screen
    assert tmux.run("display-message", "-p", "-t", "ask", "#{cursor_flag}").stdout.strip() == "1"


# ---- the screen equals the frame

EMOJI = ["\U0001F680 rocket", "\U0001F938\U0001F3FF person_cartwheeling_dark_skin_tone",
         "\U0001F938\U0001F3FB person_cartwheeling_light_skin_tone",
         "\U0001F926\U0001F3FF person_facepalming_dark_skin_tone"]

PAINTED = """
import pyvorn.interact as i
kind = {kind!r}
component = i.AssetPicker(kind="spinner") if kind == "spinner" else i.Select("Pick", {items!r})
try:
    print("ANSWER", repr(i.ask(component)))
except i.Cancelled:
    print("CANCELLED")
"""


def rows_of(text):
    rows = [row.rstrip() for row in text.split("\n")]
    while rows and not rows[-1]:
        rows.pop()
    return rows


@pytest.mark.parametrize("kind, keys", [("select", "rocke"), ("spinner", "mo")])
def test_the_screen_shows_the_frame_for_clusters_terminals_count_otherwise(tmux, kind, keys):
    # Emoji with skin tones are one cluster of two cells here and four cells
    # in tmux; U+2630..U+2637 of the spinners are two cells here (Unicode 16)
    # and one in tmux. After every key the pane must read as the frame does.
    from pyvorn.interact import AssetPicker, Select

    def component():
        return AssetPicker(kind="spinner") if kind == "spinner" else Select("Pick", EMOJI)

    # 80 columns: wide enough for the preview beside the list.
    start(tmux, PAINTED.format(kind=kind, items=EMOJI), ready="/", size=(80, 24))
    for n in range(1, len(keys) + 1):
        tmux.run("send-keys", "-t", "ask", "-l", keys[n - 1])
        frame = rows_of(component().headless(" ".join(keys[:n]), width=80, height=24).last_frame)
        end = time.monotonic() + 30
        screen = []
        while time.monotonic() < end:
            screen = rows_of(tmux.capture())
            if screen == frame:
                break
            time.sleep(0.05)
        assert screen == frame, f"after {keys[:n]!r}:\n" + "\n".join(screen) + "\n---- frame:\n" + "\n".join(frame)
    tmux.run("send-keys", "-t", "ask", "Escape")
    tmux.wait_for(" END")


# ---- preview commands never run item text

CHOOSE_WITH_PREVIEW = """
import runpy, sys
sys.argv = ["vorn", "choose", "--preview", {command}, "d$(touch PWN)", "e`touch PWN2`", "it's \\"$(touch PWN3)\\""]
runpy.run_module("pyvorn", run_name="__main__")
"""


@pytest.mark.parametrize("command", ['echo "[{}]"', "echo '[{}]'", "echo [{}]"])
def test_a_preview_shows_items_that_hold_shell_code_without_running_it(tmux, tmp_path, command):
    start(tmux, CHOOSE_WITH_PREVIEW.format(command=repr(command)), ready="3/3", size=(80, 24), cwd=tmp_path)
    tmux.wait_for("[d$(touch PWN)]")
    tmux.run("send-keys", "-t", "ask", "Down")
    tmux.wait_for("[e`touch PWN2`]")
    tmux.run("send-keys", "-t", "ask", "Down")
    tmux.wait_for("[it's \"$(touch PWN3)\"]")
    tmux.run("send-keys", "-t", "ask", "Escape")
    tmux.wait_for(" END")
    assert sorted(p.name for p in tmp_path.iterdir()) == []


@pytest.mark.parametrize("width", [80, 60])
def test_an_inline_list_keeps_the_shell_lines_when_the_terminal_gets_shorter(tmux, tmp_path, width):
    # Under bash in an 80 x 24 pane: a screenful of output, then a list of
    # ten rows; the pane shrinks to 20 rows (the terminal drops the rows below
    # the cursor first), a key repaints, Esc ends. The output and the command
    # line stay whole, above the list's answer, and no row of the list is
    # left behind.
    items = tmp_path / "items.txt"
    items.write_text("".join(f"{name}\n" for name in ["apple", "banana", "cherry", "date", "elder", "fig",
                                                      "grape", "honey", "kiwi", "lemon", "mango"]))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "PS1": "$ ", **runtime_env()}
    shell = " ".join(subprocess.list2cmdline([a]) for a in
                     ["env", "-i", *[f"{k}={v}" for k, v in env.items()], "bash", "--norc", "--noprofile"])
    tmux.run("new-session", "-d", "-s", "ask", "-x", "80", "-y", "24", "-c", str(tmp_path), shell)
    tmux.wait_for("$")
    tmux.run("send-keys", "-t", "ask", "seq 100", "Enter")
    tmux.wait_for("100\n$")
    command = f"{subprocess.list2cmdline([sys.executable])} -m pyvorn choose --height 8 < items.txt"
    tmux.run("send-keys", "-t", "ask", command, "Enter")
    tmux.wait_for("11/11")
    tmux.run("resize-window", "-t", "ask", "-x", str(width), "-y", "20")
    time.sleep(0.3)
    tmux.run("send-keys", "-t", "ask", "Down")
    tmux.wait_for("\u276f banana")
    tmux.run("send-keys", "-t", "ask", "Escape")
    tmux.wait_for("cancelled")
    time.sleep(0.2)
    lines = [line.rstrip() for line in tmux.run("capture-pane", "-p", "-J", "-S", "-", "-t", "ask").stdout.splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    at = lines.index("$ seq 100")
    assert lines[at + 1:at + 101] == [str(n) for n in range(1, 101)]
    assert lines[at + 101:] == [f"$ {command}", "? Choose \u203a cancelled", "$"]


# ---- the focused row stays in view when the terminal gets shorter

CHOOSE_MANY = """
import runpy, sys
sys.argv = ["vorn", "choose", "--height", "20", *[f"item{n:02}" for n in range(1, 31)]]
runpy.run_module("pyvorn", run_name="__main__")
"""

EXPLORE_MANY = """
import json, runpy, sys, tempfile
with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
    json.dump({f"item{n:02}": n for n in range(1, 31)}, f)
sys.argv = ["vorn", "explore", f.name]
runpy.run_module("pyvorn", run_name="__main__")
"""


@pytest.mark.parametrize("program, ready", [(CHOOSE_MANY, "30/30"), (EXPLORE_MANY, "item01")])
def test_the_focused_row_stays_on_screen_after_a_shrink(tmux, program, ready):
    # End, Up, Up focuses item28; the pane shrinks from 30 to 13 rows and the
    # view follows the focused row as it does after a key.
    start(tmux, program, ready=ready, size=(70, 30))
    for key in ["End", "Up", "Up"]:
        tmux.run("send-keys", "-t", "ask", key)
    tmux.wait_for("item28")
    time.sleep(0.3)
    tmux.run("resize-window", "-t", "ask", "-x", "70", "-y", "13")
    end = time.monotonic() + 10
    screen = tmux.capture()
    while time.monotonic() < end and not ("\u276f" in screen and "item28" in screen.split("\u276f", 1)[1].split("\n")[0]):
        time.sleep(0.1)
        screen = tmux.capture()
    focused = [line for line in screen.splitlines() if "\u276f" in line and "item" in line]
    assert len(focused) == 1 and "item28" in focused[0], screen
    tmux.run("send-keys", "-t", "ask", "Escape")
    tmux.wait_for(" END")


# ---- the chosen lines of a list read from standard input, byte for byte

FILTER_FROM_FILE = """
import os, runpy, sys
os.dup2(os.open({source!r}, os.O_RDONLY), 0)
os.dup2(os.open({target!r}, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
sys.argv = ["vorn", *{args!r}]
runpy.run_module("pyvorn", run_name="__main__")
"""

CONTROLS = b"alpha\nbeta\x1b[31mred\r\ngamma\xff\xfebad\ndelta\t tab\n\nepsilon\n"
PLAIN = b"alpha\nbeta caf\xc3\xa9\r\ngamma \xe2\x9c\x93 wide \xe4\xb8\xad\n\nepsilon\nbeta\n"


@pytest.mark.parametrize("source, args, ready, keys, printed", [
    (CONTROLS, ["filter"], "6/6", ["b", "t", "Enter"], b"beta\x1b[31mred\n"),
    (CONTROLS, ["choose"], "5/5", ["Down", "Down", "Enter"], "gamma\ufffd\ufffdbad\n".encode()),
    (CONTROLS, ["filter", "--multi"], "6/6", ["Tab", "Down", "Tab", "Down", "Down", "Tab", "Enter"],
     "alpha\ngamma\ufffd\ufffdbad\nepsilon\n".encode()),
    (PLAIN, ["filter"], "6/6", ["c", "a", "f", "Enter"], "beta caf\u00e9\n".encode()),
    # A mark moves the pointer on: lines 1, 4 (empty) and 6.
    (PLAIN, ["filter", "--multi"], "6/6", ["Tab", "Down", "Down", "Tab", "End", "Tab", "Enter"], b"alpha\n\nbeta\n"),
    (PLAIN, ["choose", "--selected", "epsilon"], "5/5", ["Up", "Enter"], "gamma \u2713 wide \u4e2d\n".encode()),
])
def test_the_chosen_lines_print_as_read(tmux, tmp_path, source, args, ready, keys, printed):
    # Lines with controls are shown made visible but printed as read; lines
    # without are printed from the list's own copy once the input is let go.
    (tmp_path / "in.txt").write_bytes(source)
    target = tmp_path / "out.txt"
    start(tmux, FILTER_FROM_FILE.format(source=str(tmp_path / "in.txt"), target=str(target), args=args), ready=ready)
    for key in keys:
        tmux.run("send-keys", "-t", "ask", key)
        time.sleep(0.1)
    tmux.wait_for("EXIT=0")
    assert target.read_bytes() == printed


LIVE_THEN_ASK = """
import time
import pyvorn.interact as i
from pyvorn.live import Live
with Live("a live status line that is long", refresh_per_second=20) as live:
    time.sleep(0.2)
    answer = i.ask(i.Select("Go?", ["ok", "\\u6f22"]))
    live.update("chose " + answer)
print("DONE")
"""

PARTIAL_LINE_THEN_ASK = """
import sys
import pyvorn.interact as i
sys.stdout.write("leftover text printed without its line end")
sys.stdout.flush()
print(i.ask(i.Select("Go?", ["ok", "\\u6f22"])))
"""


@pytest.mark.parametrize("program", [LIVE_THEN_ASK, PARTIAL_LINE_THEN_ASK])
def test_the_first_frame_clears_what_was_left_on_the_cursor_row(tmux, program):
    start(tmux, program, ready="Go?")
    first = tmux.capture().splitlines()[0]
    assert first.rstrip() == "? Go? \u203a", first
    tmux.run("send-keys", "-t", "ask", "Down", "Enter")
    screen = tmux.wait_for("EXIT=0")
    assert screen.splitlines()[0].rstrip() == "? Go? \u203a \u6f22", screen
    assert "long" not in screen and "line end" not in screen, screen


LINE_PROMPT_CTRL_C = """
import time
import pyvorn.interact as i
component = {component}
began = time.monotonic()
try:
    i.ask(component, interactive=False)
except KeyboardInterrupt:
    print("INTERRUPTED after", round(time.monotonic() - began), "s")
"""


@pytest.mark.parametrize("component, ready", [
    ('i.Select("Pick a fruit", ["apple", "banana"])', "Number or name"),
    ('i.Input("Password", password=True)', "Password"),
    ('i.TextArea("Notes")', "Ctrl+D"),
])
def test_ctrl_c_at_a_line_prompt_raises_keyboard_interrupt_at_once(tmux, component, ready):
    start(tmux, LINE_PROMPT_CTRL_C.format(component=component), ready=ready, trap_int=True)
    tmux.run("send-keys", "-t", "ask", "C-c")
    screen = tmux.wait_for("END", seconds=10)
    assert "INTERRUPTED after 0 s" in screen and "EXIT=0" in screen, screen
    assert "MODES icanon echo END" in screen, screen


PASTE_INTO = """
import pyvorn.interact as i
print("ANSWER", repr(i.ask({component})))
"""


@pytest.mark.parametrize("component, ready, pasted, keys, answer", [
    # A tab stays a tab, an escape byte is dropped instead of moving the
    # caret, and the lines go in as they are.
    ('i.TextArea("Notes")', "Notes", b"def f():\n\treturn 1\x1b[A\n", ["C-d"], "'def f():\\n\\treturn 1[A\\n'"),
    # A line break in the paste does not submit the first line alone.
    ('i.Input("Name")', "Name", b"abc\necho INJECTED\n", ["Enter"], "'abc echo INJECTED '"),
])
def test_a_paste_arrives_whole(tmux, tmp_path, component, ready, pasted, keys, answer):
    start(tmux, PASTE_INTO.format(component=component), ready=ready)
    source = tmp_path / "pasted"
    source.write_bytes(pasted)
    tmux.run("load-buffer", "-b", "pasted", str(source))
    # -p: bracketed, as a terminal pastes when the program asks for it.
    tmux.run("paste-buffer", "-p", "-r", "-b", "pasted", "-t", "ask")
    time.sleep(0.3)
    for key in keys:
        tmux.run("send-keys", "-t", "ask", key)
    screen = tmux.wait_for(" END")
    assert f"ANSWER {answer}" in screen, screen
    assert "EXIT=0" in screen and "MODES icanon echo END" in screen, screen
