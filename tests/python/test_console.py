"""Console construction, settings, properties, the output path, capture,
recording, control commands and the theme, hook and live stacks."""
import io
import os
import sys
import threading

import pytest

from pyvorn._native import (
    CaptureError,
    Console,
    Theme,
    ThemeStackError,
)
from pyvorn import console as console_module


def make(**kw):
    kw.setdefault("file", io.StringIO())
    return Console(**kw)


@pytest.fixture
def clean_env(monkeypatch):
    for name in ("COLUMNS", "LINES", "NO_COLOR", "COLORTERM"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("TERM", "xterm")
    return monkeypatch


# ---- construction and settings


def test_defaults_on_a_pipe(clean_env):
    c = make()
    assert (c.width, c.height, c.is_terminal, c.color_system) == (80, 25, False, None)
    assert c.tab_size == 8 and not c.quiet and not c.record and not c.soft_wrap
    assert c.legacy_windows is False and c.safe_box is True and c.is_alt_screen is False
    assert repr(c) == "<console width=80 None>"


@pytest.mark.parametrize(
    "columns, width",
    [(" 120 ", 120), ("+120", 120), ("0", 80), ("-5", 80), ("abc", 80), ("70000", 80), ("65536", 65536)],
)
def test_columns_environment(clean_env, columns, width):
    clean_env.setenv("COLUMNS", columns)
    assert make().width == width


def test_lines_environment(clean_env):
    clean_env.setenv("LINES", "40")
    assert make().height == 40


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"width": 65537}, ValueError, "width must be at most 65536, got 65537"),
        ({"height": 65537}, MemoryError, "height must be at most 65536, got 65537"),
        ({"tab_size": 70000}, MemoryError, "tab_size must be at most 65536, got 70000"),
        ({"force_jupyter": True}, NotImplementedError, "pyvorn does not render for Jupyter (force_jupyter=True)"),
        (
            {"color_system": 'x"y'},
            ValueError,
            '"x\\"y" is not a valid color system; expected auto, standard, 256, truecolor, windows or None',
        ),
        ({"style": 3}, TypeError, "style must be a str or a Style"),
    ],
)
def test_construction_errors(kw, exc, message):
    with pytest.raises(exc) as info:
        make(**kw)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kw",
    [{"width": -1}, {"soft_wrap": None}, {"record": None}, {"tab_size": "8"}, {"theme": {}}, {"color_system": 5}],
)
def test_argument_types_refused(kw):
    with pytest.raises((TypeError, OverflowError)):
        make(**kw)


def test_positional_argument_refused():
    with pytest.raises(TypeError):
        Console(io.StringIO())


def test_width_zero_accepted():
    assert make(width=0).width == 0


@pytest.mark.parametrize(
    "system, name, shown",
    [
        ("standard", "standard", "ColorSystem.STANDARD"),
        ("256", "256", "ColorSystem.EIGHT_BIT"),
        ("truecolor", "truecolor", "ColorSystem.TRUECOLOR"),
        ("windows", "windows", "ColorSystem.WINDOWS"),
        (None, None, "None"),
    ],
)
def test_explicit_color_systems(system, name, shown):
    c = make(color_system=system, force_terminal=True, width=100)
    assert c.color_system == name
    assert repr(c) == f"<console width=100 {shown}>"


def test_auto_color_detection(clean_env):
    clean_env.setenv("COLORTERM", "truecolor")
    assert make(force_terminal=True).color_system == "truecolor"
    assert make(force_terminal=False).color_system is None
    clean_env.delenv("COLORTERM")
    clean_env.setenv("TERM", "xterm-256color")
    assert make(force_terminal=True).color_system == "256"
    clean_env.setenv("TERM", "dumb")
    assert make(force_terminal=True).color_system is None


def test_no_color_from_environment(clean_env):
    clean_env.setenv("NO_COLOR", "1")
    assert make().no_color is True
    assert make(no_color=False).no_color is False


class TtyFile(io.StringIO):
    def __init__(self, answer=True):
        super().__init__()
        self.answer = answer
        self.asked = 0

    def isatty(self):
        self.asked += 1
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer


@pytest.mark.parametrize("answer, terminal", [(True, True), (False, False), (1, False), (ValueError("x"), False)])
def test_isatty_decides_terminal(clean_env, answer, terminal):
    assert make(file=TtyFile(answer)).is_terminal is terminal


def test_force_terminal_never_asks_isatty():
    f = TtyFile(False)
    c = make(file=f, force_terminal=True)
    assert c.is_terminal and f.asked == 0
    c.file = TtyFile(False)
    assert c.is_terminal


def test_file_setter_settles_terminal_again(clean_env):
    c = make()
    assert not c.is_terminal
    c.file = TtyFile(True)
    assert c.is_terminal


def test_emoji_variant_and_legacy_windows_values():
    make(emoji_variant="other")
    assert make(legacy_windows=False).legacy_windows is False
    assert make(legacy_windows=None).legacy_windows is False
    assert make(legacy_windows=True).legacy_windows is True


def test_setters_and_their_limits():
    c = make()
    c.width = 0
    c.size = (30, 10)
    assert (c.width, c.height) == (30, 10)
    with pytest.raises(ValueError, match="width must be at most 65536, got 65537"):
        c.width = 65537
    with pytest.raises(ValueError):
        c.size = (65537, 1)
    with pytest.raises(MemoryError):
        c.size = (1, 65537)
    assert (c.width, c.height) == (30, 10)
    with pytest.raises(AttributeError):
        del c.width
    c.quiet = True
    c.record = True
    c.soft_wrap = True
    assert c.quiet and c.record and c.soft_wrap


def test_is_interactive(clean_env):
    c = make(force_terminal=True)
    assert c.is_interactive
    c.is_interactive = False
    assert not c.is_interactive
    clean_env.setenv("TERM", "DUMB")
    d = make(force_terminal=True)
    assert d.is_dumb_terminal and not d.is_interactive


def test_defaults_looked_up_at_each_read():
    import datetime
    import time

    c = make()
    assert c.get_time is time.monotonic
    assert c.get_datetime == datetime.datetime.now
    marker = object()
    assert make(get_time=marker).get_time is marker


# ---- output target and encoding


class Encoded(io.StringIO):
    def __init__(self, encoding):
        super().__init__()
        self._enc = encoding

    @property
    def encoding(self):
        return self._enc


@pytest.mark.parametrize("enc, result", [(None, "utf-8"), ("", "utf-8"), ("UTF-8", "utf-8"), ("ascii", "ascii")])
def test_encoding(enc, result):
    assert make(file=Encoded(enc)).encoding == result


def test_encoding_without_attribute():
    class Bare:
        def write(self, text):
            pass

    assert make(file=Bare()).encoding == "utf-8"


def test_output_follows_replaced_stdout(monkeypatch):
    c = Console()
    out = io.StringIO()
    monkeypatch.setattr(sys, "stdout", out)
    assert c.file is out
    monkeypatch.setattr(sys, "stdout", None)
    from pyvorn._null_file import NULL_FILE

    assert c.file is NULL_FILE


def test_proxied_file():
    inner = io.StringIO()

    class Proxy(io.StringIO):
        vorn_proxied_file = inner

    class Nowhere(io.StringIO):
        vorn_proxied_file = None

    from pyvorn._null_file import NULL_FILE

    assert make(file=Proxy()).file is inner
    assert make(file=Nowhere()).file is NULL_FILE


def test_proxied_file_set_on_the_instance_after_prints():
    # Printing asks the file for the attribute it lacks; once the instance
    # gets one, output follows it.
    first, inner = io.StringIO(), io.StringIO()
    c = make(file=first)
    c.print("one")
    c.print("two")
    first.vorn_proxied_file = inner
    c.print("three")
    assert first.getvalue() == "one\ntwo\n"
    assert inner.getvalue() == "three\n"
    assert c.file is inner


def test_uncoloured_print_still_highlights_where_styles_are_kept():
    # Without colour the highlighter's styles show nowhere in the file, but a
    # recording, a render hook and a held-back print keep them.
    c = make(color_system=None, record=True)
    c.print("count 42")
    assert 'count <span class="r1">42</span>' in c.export_html(inline_styles=False)

    class Hook:
        def process_renderables(self, renderables):
            hooked.extend(renderables)
            return renderables

    hooked = []
    plain = make(color_system=None)
    plain.push_render_hook(Hook())
    plain.print("count 42")
    assert [str(s.style) for s in plain.render(hooked[0]) if s.text == "42"] == ["bold not italic cyan"]


# ---- garbage collection


def test_cycle_through_the_console_is_collected():
    import gc
    import weakref

    class Hook:
        pass

    c = make()
    h = Hook()
    h.console = c
    c.push_render_hook(h)
    ref = weakref.ref(h)
    del c, h
    gc.collect()
    assert ref() is None


def test_module_reports_public_package():
    assert Console.__module__ == "pyvorn.console"
    assert console_module.Console is Console


# ---- stacks


def test_theme_stack():
    c = make()
    with pytest.raises(ThemeStackError, match="Unable to pop base theme"):
        c.pop_theme()
    t = Theme({"x": "red"})
    c.push_theme(t)
    c.push_theme(t, inherit=False)
    c.pop_theme()
    c.pop_theme()
    with pytest.raises(ThemeStackError):
        c.pop_theme()
    with pytest.raises(TypeError):
        c.push_theme("red")
    with pytest.raises(TypeError):
        c.push_theme(t, inherit=None)


def test_use_theme_context():
    c = make()
    t = Theme({"x": "red"})
    ctx = c.use_theme(t)
    with pytest.raises(ThemeStackError):
        c.pop_theme()  # nothing pushed yet
    with pytest.raises(KeyError):
        with ctx as entered:
            assert entered is ctx
            raise KeyError("inside")
    with pytest.raises(ThemeStackError):
        c.pop_theme()
    with pytest.raises(ThemeStackError):
        with c.use_theme(t):
            c.pop_theme()


def test_render_hooks_and_live_stack():
    c = make()
    with pytest.raises(IndexError, match="pop from empty list"):
        c.pop_render_hook()
    with pytest.raises(IndexError, match="pop from empty list"):
        c.clear_live()
    a, b = object(), object()
    assert c.set_live(a) is True
    assert c.set_live(b) is False
    stack = c._live_stack
    assert stack == [a, b]
    stack.append(1)
    assert c._live_stack == [a, b]
    c.clear_live()
    c.clear_live()
    assert c.set_live(a) is True
    c.push_render_hook(object())
    c.pop_render_hook()


# ---- control commands


def test_control_commands_on_a_terminal(clean_env):
    f = io.StringIO()
    c = Console(file=f, force_terminal=True, color_system="standard")
    c.bell()
    c.clear()
    c.clear(home=False)
    assert c.show_cursor(False) is True
    assert c.set_alt_screen(True) is True and c.is_alt_screen
    assert c.set_alt_screen(False) is True and not c.is_alt_screen
    assert c.set_window_title("a\x07b\x1b]c\u009bd") is True
    assert f.getvalue() == (
        "\x07" "\x1b[2J\x1b[H" "\x1b[2J" "\x1b[?25l" "\x1b[?1049h\x1b[H" "\x1b[?1049l" "\x1b]0;ab]cd\x07"
    )


def test_control_commands_off_a_terminal():
    f = io.StringIO()
    c = Console(file=f, force_terminal=False)
    c.bell()
    c.clear()
    assert c.show_cursor() is False
    assert c.set_alt_screen() is False and not c.is_alt_screen
    assert c.set_window_title("t") is False
    assert f.getvalue() == ""


@pytest.mark.parametrize("term", ["dumb", "Unknown"])
def test_control_on_a_dumb_terminal(clean_env, term):
    clean_env.setenv("TERM", term)
    f = io.StringIO()
    c = Console(file=f, force_terminal=True)
    c.bell()
    c.clear()
    assert c.show_cursor() is True
    assert c.set_window_title("t") is True
    assert f.getvalue() == "\x1b]0;t\x07"


# ---- hold-back, capture and recording (through control output, which
# needs no renderable)


def terminal(**kw):
    f = io.StringIO()
    return Console(file=f, force_terminal=True, **kw), f


def test_with_console_holds_output_back():
    c, f = terminal()
    with c:
        c.bell()
        with c:
            c.bell()
        assert f.getvalue() == ""
    assert f.getvalue() == "\x07\x07"


@pytest.mark.parametrize("quiet_at_exit, written", [(True, ""), (False, "\x07")])
def test_quiet_is_looked_at_when_hold_back_ends(quiet_at_exit, written):
    c, f = terminal()
    with c:
        c.quiet = True
        c.bell()
        c.quiet = quiet_at_exit
    assert f.getvalue() == written


def test_quiet_drops_output():
    c, f = terminal(quiet=True)
    c.bell()
    assert f.getvalue() == ""


def test_capture():
    c, f = terminal(record=True)
    assert c.end_capture() == ""
    cap = c.capture()
    with cap:
        c.bell()
        with pytest.raises(CaptureError, match="Capture result is not available until context manager exits."):
            cap.get()
    assert cap.get() == "\x07" and cap.get() == "\x07"
    assert f.getvalue() == ""
    assert c.export_text(styles=True) == ""
    c.begin_capture()
    c.bell()
    assert c.end_capture() == "\x07"


def test_capture_takes_what_an_enclosing_block_held():
    c, f = terminal()
    with c:
        c.bell()
        with c.capture() as cap:
            c.bell()
        c.clear(home=False)
    assert cap.get() == "\x07\x07"
    assert f.getvalue() == "\x1b[2J"


def test_hold_back_belongs_to_its_thread():
    c, f = terminal()
    with c:
        t = threading.Thread(target=c.bell)
        t.start()
        t.join()
        assert f.getvalue() == "\x07"


class Raising(io.StringIO):
    def write(self, text):
        raise OSError("disk full")


def test_failing_write_is_recorded_and_console_stays_usable():
    c = Console(file=Raising(), force_terminal=True, record=True)
    with pytest.raises(OSError, match="disk full"):
        c.bell()
    with pytest.raises(OSError):
        c.bell()
    assert c.export_text(styles=True) == "\x07\x07"


def test_print_from_inside_its_own_write_is_refused():
    seen = []

    class Reentrant(io.StringIO):
        def write(self, text):
            try:
                c.bell()
            except RuntimeError as e:
                seen.append(str(e))
                raise
            return super().write(text)

    c = Console(file=Reentrant(), force_terminal=True)
    with pytest.raises(RuntimeError):
        c.bell()
    assert seen == ["Console is already printing (print called from inside its own file.write)"]
    c.file = io.StringIO()
    c.bell()
    assert c.file.getvalue() == "\x07"


def test_one_write_and_one_flush_per_output():
    calls = []

    class Counting(io.StringIO):
        def write(self, text):
            calls.append(("write", text))
            return super().write(text)

        def flush(self):
            calls.append(("flush",))

    c = Console(file=Counting(), force_terminal=True)
    c.clear()
    assert calls == [("write", "\x1b[2J\x1b[H"), ("flush",)]


def test_threads_never_interleave():
    chunks = []
    inside = []

    class Slow(io.StringIO):
        def write(self, text):
            inside.append(1)
            assert len(inside) == 1
            for ch in text:
                chunks.append(ch)
            inside.pop()

    c = Console(file=Slow(), force_terminal=True)
    title = "x" * 2000

    def run(i):
        for _ in range(5):
            c.set_window_title(str(i) * 50 + title)

    threads = [threading.Thread(target=run, args=(i % 10,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    text = "".join(chunks)
    pieces = text.split("\x07")[:-1]
    assert len(pieces) == 80
    for p in pieces:
        assert p.startswith("\x1b]0;") and len(set(p[4:54])) == 1 and p.endswith(title)


def test_ctrl_c_interrupts_a_waiting_print():
    import _thread
    import time

    started = threading.Event()
    release = threading.Event()

    class Slow(io.StringIO):
        def write(self, text):
            started.set()
            release.wait(5)
            return super().write(text)

    c = Console(file=Slow(), force_terminal=True)
    writer = threading.Thread(target=c.bell)
    writer.start()
    started.wait(5)
    threading.Timer(0.1, _thread.interrupt_main).start()
    t0 = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        c.bell()
    waited = time.monotonic() - t0
    release.set()
    writer.join()
    assert waited < 3.0  # not the 5 s the other writer holds the terminal
    assert c.file.getvalue() == "\x07"


def test_size_and_options():
    c = make(width=33, height=7)
    assert tuple(c.size) == (33, 7)
    o = c.options
    assert (o.max_width, o.max_height, o.encoding) == (33, 7, "utf-8")


def test_help_of_force_jupyter_names_what_true_does():
    # The constructor's help must not promise that True is honoured.
    doc = Console.__doc__
    entry = doc[doc.index("force_jupyter="):doc.index("force_interactive=")]
    with pytest.raises(NotImplementedError):
        make(force_jupyter=True)
    assert "NotImplementedError" in entry and "override" not in entry
