"""The live display: its helpers, the render region, refresh workers, the
render hook and the standard-stream proxies."""
import gc
import io
import sys
import threading
import time

import pytest

import pyvorn._native as native
from consoles import string_console
from pyvorn.console import Console, NotRenderableError
from pyvorn.live import Live
from pyvorn.live_render import LiveRender
from pyvorn.segment import Segment
from pyvorn.text import Text

ESC = "\x1b"


def make(**kw):
    kw.setdefault("width", 20)
    return string_console(**kw)


def terminal(**kw):
    kw.setdefault("force_terminal", True)
    return make(**kw)


def wait_for(predicate, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


# ---- the small classes


@pytest.mark.parametrize("name", ["_Group", "_Renderables", "_Control", "_Renderable", "_FileProxy"])
def test_small_classes_cannot_be_created(name):
    cls = getattr(native, name)
    assert cls.__module__ == "pyvorn.live"
    with pytest.raises(TypeError, match=f"cannot create 'pyvorn.live.{name}' instances"):
        cls()


def test_group_measures_and_renders_its_children():
    c, _ = make(width=30)
    empty = native.Screen().renderable  # a group of nothing
    assert empty.renderables == []
    m = empty.__vorn_measure__(c, c.options)
    assert (m.minimum, m.maximum) == (0, 0)
    assert empty.__vorn_console__(c, c.options) == []
    g = native.Screen("ab cd", "xyz").renderable
    m = g.__vorn_measure__(c, c.options)
    assert (m.minimum, m.maximum) == (3, 5)


def test_group_refuses_what_cannot_render():
    with pytest.raises(NotRenderableError) as info:
        native.Screen("fine", 42)
    assert str(info.value) == (
        "Unable to render 42; A str, Segment or object with __vorn_console__ method is required"
    )


def test_control_text_repr_and_segment():
    r = LiveRender("x")
    c, _ = make()
    c.print(r)
    ctl = r.position_cursor()
    assert str(ctl) == f"\r{ESC}[2K"
    assert repr(ctl) == '<control "\\r\\u{1b}[2K">'
    seg = ctl.segment
    assert (seg.text, seg.style, seg.control) == (f"\r{ESC}[2K", None, True)


# ---- LiveRender


def lines_of(segments):
    return "".join(s.text for s in segments).split("\n")


def test_new_region_has_no_codes():
    r = LiveRender("x", style=None)
    assert str(r.position_cursor()) == "" and str(r.restore_cursor()) == ""
    assert r.last_render_height == 0
    assert r.style == ""
    assert r.vertical_overflow == "ellipsis"


FIVE = "1\n2\n3\n4\n5"


@pytest.mark.parametrize(
    "overflow, height, kept, total",
    [
        ("crop", 3, ["1", "2", "3"], 3),
        ("ellipsis", 3, ["1", "2", "..."], 3),
        ("visible", 3, ["1", "2", "3", "4", "5"], 5),
        ("CROP", 3, ["1", "2", "3", "4", "5"], 5),
        ("ellipsis", 0, ["1", "2", "3", "4", "..."], 5),
        ("crop", 10, ["1", "2", "3", "4", "5"], 5),
    ],
)
def test_vertical_overflow(overflow, height, kept, total):
    c, _ = make(width=9)
    r = LiveRender(FIVE, vertical_overflow=overflow)
    segs = r.__vorn_console__(ConsoleWrapper(c, render_lines=lambda obj, _o, **kw: c.render_lines(obj, c.options, **kw)),
                              Options(9, height))
    shown = [line.strip() for line in lines_of(segs)]
    assert shown == kept
    assert r.last_render_height == total
    assert sum(1 for s in segs if s.text == "\n") == total - 1


def test_ellipsis_line_is_centred_in_its_style():
    c, _ = make(width=9, height=3)
    r = LiveRender(FIVE)
    segs = r.__vorn_console__(c, c.options)
    last = lines_of(segs)[-1]
    assert last == "   ...   "
    styled = [s for s in segs if s.text.strip() == "..."]
    assert styled and styled[0].style == c.get_style("live.ellipsis")


def test_codes_follow_the_last_render():
    c, _ = make(width=9)
    r = LiveRender("one")
    c.print(r)
    assert str(r.position_cursor()) == f"\r{ESC}[2K"
    assert str(r.restore_cursor()) == f"\r{ESC}[1A{ESC}[2K"
    r.renderable = "a\nb\nc"
    c.print(r)
    assert str(r.position_cursor()) == f"\r{ESC}[2K" + f"{ESC}[1A{ESC}[2K" * 2
    assert str(r.restore_cursor()) == "\r" + f"{ESC}[1A{ESC}[2K" * 3


class Options:
    def __init__(self, width, height):
        self.size = (width, height)


def test_region_passes_style_only_when_set():
    calls = []

    class Probe:
        def render_lines(self, renderable, options, **kw):
            calls.append(kw)
            return [[Segment("x")]]

        def get_style(self, name):
            return native.Style.parse(name)

    c, _ = make()
    opts = c.options
    for style in (None, "", "bold"):
        LiveRender("x", style=style).__vorn_console__(Probe(), opts)
    assert calls[0] == {"pad": False} and calls[1] == {"pad": False}
    assert calls[2]["pad"] is False and calls[2]["style"] == native.Style.parse("bold")


@pytest.mark.parametrize("bad", [1, None, b"crop"])
def test_region_overflow_must_be_a_str(bad):
    with pytest.raises(TypeError):
        LiveRender("x", vertical_overflow=bad)
    r = LiveRender("x")
    with pytest.raises(TypeError):
        r.vertical_overflow = bad


# ---- construction


@pytest.mark.parametrize("rate", [0, -1, 0.0, float("nan")])
def test_rate_must_be_positive(rate):
    with pytest.raises(AssertionError, match="refresh_per_second must be > 0"):
        Live(console=make()[0], refresh_per_second=rate)
    live = Live(console=make()[0], refresh_per_second=1)
    assert live.refresh_per_second == 1.0
    with pytest.raises(AssertionError, match="refresh_per_second must be > 0"):
        live.refresh_per_second = rate
    assert live.refresh_per_second == 1.0


@pytest.mark.parametrize("name", ["screen", "auto_refresh", "transient", "redirect_stdout", "redirect_stderr"])
def test_flags_must_be_bools(name):
    with pytest.raises(TypeError):
        Live(console=make()[0], **{name: 1})


def test_defaults_and_screen_implies_transient():
    c, _ = make()
    live = Live(console=c)
    assert live.get_renderable() == "" and live.renderable == ""
    assert (live.auto_refresh, live.transient, live.is_started, live.ipy_widget) == (True, False, False, None)
    assert live.vertical_overflow == "ellipsis" and live.refresh_per_second == 4.0
    assert Live(console=c, screen=True).transient is True


def test_get_renderable_callable_is_called_at_construction_and_each_time():
    calls = []

    def make_one():
        calls.append(1)
        return f"frame {len(calls)}"

    live = Live(console=make()[0], get_renderable=make_one)
    assert len(calls) == 1
    assert live.get_renderable() == "frame 2"
    assert live.get_renderable() == "frame 3"


@pytest.mark.parametrize("value", [0, "", None])
def test_false_renderables_show_the_empty_string(value):
    assert Live(value, console=make()[0]).get_renderable() == ""


def test_update_renders_markup_now():
    c, _ = make()
    live = Live(console=c, auto_refresh=False)
    live.update("[bold]hi")
    shown = live.get_renderable()
    assert isinstance(shown, Text) and shown.plain == "hi"


# ---- start, stop and drawing


def test_not_a_terminal_prints_the_last_frame_once_without_codes():
    c, f = make()
    live = Live("final", console=c, auto_refresh=False)
    stdout = sys.stdout
    live.start()
    assert sys.stdout is stdout
    live.refresh()
    assert f.getvalue() == ""
    live.stop()
    assert f.getvalue() == "final\n"
    assert live.vertical_overflow == "visible"
    c.print("after")
    assert f.getvalue() == "final\nafter\n"


def test_not_a_terminal_transient_prints_nothing():
    c, f = make()
    live = Live("gone", console=c, auto_refresh=False, transient=True)
    live.start()
    live.stop()
    assert f.getvalue() == ""


def test_terminal_frames_and_prints_above():
    c, f = terminal()
    live = Live("frame", console=c, auto_refresh=False)
    live.start(refresh=True)
    c.print("above")
    live.update("next", refresh=True)
    live.stop()
    assert f.getvalue() == (
        f"{ESC}[?25l"
        "frame"
        f"\r{ESC}[2Kabove\nframe"
        f"\r{ESC}[2Knext"
        # The final frame is unchanged: nothing is rewritten.
        "\n"
        f"{ESC}[?25h"
    )


def test_transient_terminal_display_erases_itself():
    c, f = terminal()
    live = Live("a\nb", console=c, auto_refresh=False, transient=True)
    live.start(refresh=True)
    live.stop()
    assert f.getvalue().endswith(f"{ESC}[?25h\r" + f"{ESC}[1A{ESC}[2K" * 2)


def test_start_twice_and_stop_without_start_do_nothing():
    c, f = terminal()
    live = Live("x", console=c, auto_refresh=False)
    live.stop()
    assert f.getvalue() == ""
    live.start()
    live.start()
    assert c._live_stack == [live]
    live.stop()
    assert c._live_stack == []


def test_with_block_draws_at_entry_only_with_a_renderable():
    c, f = terminal()
    with Live("shown", console=c, auto_refresh=False) as live:
        assert isinstance(live, Live)
        assert "shown" in f.getvalue()
    c2, f2 = terminal()
    with Live(console=c2, auto_refresh=False, get_renderable=lambda: "late"):
        assert f2.getvalue() == f"{ESC}[?25l"


def test_with_block_stops_on_an_exception_and_lets_it_through():
    c, _ = terminal()
    live = Live("x", console=c, auto_refresh=False)
    with pytest.raises(KeyError):
        with live:
            raise KeyError("k")
    assert not live.is_started and c._live_stack == []


def test_nested_display():
    c, f = terminal()
    outer = Live("outer", console=c, auto_refresh=False)
    inner = Live("inner", console=c, auto_refresh=True)
    outer.start()
    stdout = sys.stdout
    inner.start()
    assert inner.is_started
    assert sys.stdout is stdout
    shown = outer.renderable
    assert [s for s in shown.renderables] == ["outer", "inner"]
    assert inner.renderable == "inner"
    inner.refresh()
    assert "outer\ninner" in f.getvalue()
    inner.stop()
    tail = f.getvalue()
    assert "inner\n" in tail
    outer.stop()
    assert c._live_stack == []


# ---- the render hook


def test_process_renderables_interactive_and_not():
    c, _ = terminal(force_interactive=True)
    live = Live("x", console=c, auto_refresh=False)
    out = live.process_renderables(["a", "b"])
    assert len(out) == 4
    assert type(out[0]).__name__ == "_Control" and out[1:3] == ["a", "b"]
    assert out[3] is live._live_render
    alt = Live("x", console=c, auto_refresh=False, screen=True)
    alt.start()
    try:
        assert str(alt.process_renderables(["a"])[0]) == f"{ESC}[H"
    finally:
        alt.stop()

    plain, _ = make(force_interactive=False)
    live = Live("x", console=plain, auto_refresh=False)
    live.start()
    assert live.process_renderables(["a", "b"]) == ["a", "b"]
    live.stop()
    out = live.process_renderables(["a"])
    assert out[0] == "a" and out[1] is live._live_render


# ---- a start that fails


def test_failed_start_is_not_left_started():
    c, _ = terminal()

    live = Live("x", console=c, auto_refresh=False)

    def boom(hook):
        raise RuntimeError("no hooks today")

    stdout, stderr = sys.stdout, sys.stderr
    # An object that offers the console's methods serves as a console.
    live.console = ConsoleWrapper(c, push_render_hook=boom)
    with pytest.raises(RuntimeError, match="no hooks today"):
        live.start()
    assert not live.is_started
    assert c._live_stack == []
    assert sys.stdout is stdout and sys.stderr is stderr
    live.console = c
    live.start()
    assert live.is_started
    live.stop()


class ConsoleWrapper:
    def __init__(self, console, **overrides):
        self._console = console
        self._overrides = overrides

    def __getattr__(self, name):
        if name in self._overrides:
            return self._overrides[name]
        return getattr(self._console, name)


# ---- refresh workers


def test_worker_refreshes_and_stop_joins_it():
    c, f = terminal()
    frames = []
    live = Live(console=c, refresh_per_second=50, get_renderable=lambda: frames.append(1) or "tick")
    before = set(threading.enumerate())
    live.start()
    started = set(threading.enumerate()) - before
    assert len(started) == 1
    assert wait_for(lambda: len(frames) >= 4)
    live.stop()
    assert not any(t.is_alive() for t in started)
    count = len(frames)
    time.sleep(0.1)
    assert len(frames) == count


def test_stop_while_holding_the_lock_leaves_the_worker_to_the_exit_function():
    c, _ = terminal()
    live = Live("x", console=c, refresh_per_second=50)
    live.start()
    with live._lock:
        live.stop()
    assert not live.is_started
    native._stop_live_threads()
    assert native._stop_live_threads() is None


def test_a_refresh_that_raises_ends_only_the_worker():
    c, _ = terminal()
    seen = []

    class Breaks(Live):
        def refresh(self):
            raise ValueError("broken refresh")

    old_hook = threading.excepthook
    threading.excepthook = lambda args: seen.append(args.exc_value)
    try:
        live = Breaks("x", console=c, refresh_per_second=50)
        live.start()
        assert wait_for(lambda: seen)
        assert live.is_started
        with pytest.raises(ValueError, match="broken refresh"):
            live.stop()  # its final refresh raises too; the display still stops
        assert not live.is_started and c._live_stack == []
    finally:
        threading.excepthook = old_hook
    assert isinstance(seen[0], ValueError)


def test_stop_live_threads_with_nothing_running():
    assert native._stop_live_threads() is None
    assert native._stop_live_threads() is None


# ---- the stream proxies


@pytest.fixture
def proxied():
    c, f = terminal(force_interactive=False)
    live = Live(console=c, auto_refresh=False, redirect_stderr=False)
    stderr = sys.stderr
    live.start()
    try:
        proxy = sys.stdout
        assert type(proxy).__name__ == "_FileProxy"
        assert sys.stderr is stderr
        yield proxy, f
    finally:
        live.stop()


def test_proxy_prints_complete_lines(proxied):
    proxy, f = proxied
    start = len(f.getvalue())
    assert proxy.write("abc") == 3
    assert f.getvalue()[start:] == ""
    assert proxy.write("def\nxyz") == 7
    assert f.getvalue()[start:] == "abcdef\n"
    proxy.flush()
    assert f.getvalue()[start:] == "abcdef\nxyz\n"
    assert proxy.write("") == 0
    proxy.write("\n")
    proxy.write("a\nb\nc\n")
    assert f.getvalue()[start:] == "abcdef\nxyz\n\na\nb\nc\n"


def test_proxy_flushed_partial_line_is_not_markup(proxied):
    proxy, f = proxied
    start = len(f.getvalue())
    proxy.write("[bold]not markup")
    proxy.flush()
    assert f.getvalue()[start:] == "[bold]not markup\n"


def test_proxy_refuses_bytes_and_forwards_attributes(proxied):
    proxy, _ = proxied
    with pytest.raises(TypeError, match="write\\(\\) argument must be str, not bytes"):
        proxy.write(b"x")
    real = proxy.vorn_proxied_file
    assert proxy.encoding == real.encoding
    assert proxy.isatty() is bool(real.isatty())


def test_proxy_writelines_prints_above_the_display(proxied):
    # read from the wrapped stream, writelines wrote past the display, raw
    proxy, f = proxied
    start = len(f.getvalue())
    assert proxy.writelines(iter(["a\n", f"b{ESC}[2J", "c\n"])) is None
    assert f.getvalue()[start:] == "a\nbc\n"
    with pytest.raises(TypeError, match="write\\(\\) argument must be str, not bytes"):
        proxy.writelines([b"x\n"])


class Tty(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("stdout_is_a_terminal", [False, True])
def test_a_stream_sent_away_from_the_display_terminal_is_left_as_it_is(monkeypatch, stdout_is_a_terminal):
    # `prog > out.txt` with the display on stderr's terminal: what the program
    # prints belongs in the file, where it went above the display instead.
    screen = Tty()
    stdout = Tty() if stdout_is_a_terminal else io.StringIO()
    monkeypatch.setattr(sys, "stdout", stdout)
    live = Live(console=Console(file=screen, width=20, force_terminal=True, force_interactive=False),
                auto_refresh=False, redirect_stderr=False)
    with live:
        print("data")
        proxied = sys.stdout is not stdout
    assert proxied is stdout_is_a_terminal
    assert ("data" in stdout.getvalue()) is not stdout_is_a_terminal
    assert ("data" in screen.getvalue()) is stdout_is_a_terminal


def test_a_line_read_during_a_display_keeps_the_prompt_on_the_last_line():
    # The display was drawn after the prompt, so the prompt was erased and
    # what was typed went after the display.
    c, f = terminal(force_interactive=True)
    live = Live("BAR", console=c, auto_refresh=False)
    seen = {}

    class Stream:
        def readline(self):
            seen["screen"] = f.getvalue()
            other = threading.Thread(target=live.refresh)
            other.start()
            other.join(0.2)
            seen["refresh waited"] = other.is_alive()
            seen["thread"] = other
            return "bob\n"

    with live:
        assert c.input("Name: ", stream=Stream()) == "bob\n"
        seen["thread"].join(5)
        after = f.getvalue()[len(seen["screen"]):]
    assert seen["screen"].endswith("Name: ") and "BAR" in seen["screen"]
    assert seen["refresh waited"]
    assert "BAR" in after


FLUSH = None


def written_through_a_display(*pieces, **console):
    """What the console shows of the pieces written to sys.stdout while a
    display runs (FLUSH flushes it)."""
    c, f = terminal(force_interactive=False, **console)
    live = Live(console=c, auto_refresh=False)
    live.start()
    try:
        for piece in pieces:
            if piece is FLUSH:
                sys.stdout.flush()
            else:
                sys.stdout.write(piece)
    finally:
        live.stop()
    return f.getvalue()[len(f"{ESC}[?25l") : -len(f"{ESC}[?25h")]


def test_proxy_keeps_colour_across_lines():
    out = written_through_a_display(f"{ESC}[31mred\nstill red\n{ESC}[0mplain\n", color_system="standard")
    # then the display's own (empty) last frame and its line break
    assert out == f"{ESC}[31mred{ESC}[0m\n{ESC}[31mstill red{ESC}[0m\nplain\n\n"


def test_proxy_drops_control_sequences_from_redirected_text():
    body = written_through_a_display(f"a{ESC}[2Jb{ESC}]0;title\x07c\x08\x9b2J\n")
    assert body == "abc\u2408\\u{009B}2J\n\n"


LINK = f"{ESC}]8;;http://x/{ESC}\\"
UNLINK = f"{ESC}]8;;{ESC}\\"


@pytest.mark.parametrize(
    "pieces, shown",
    [
        # a program flushing in the middle of a colour
        ([f"{ESC}[3", FLUSH, f"1mred{ESC}[0m\n"], f"{ESC}[31mred{ESC}[0m\n"),
        ([f"a{ESC}", FLUSH, f"[1mb{ESC}[0m\n"], f"a\n{ESC}[1mb{ESC}[0m\n"),
        ([f"{ESC}]8;;http://x/", FLUSH, f"\x07x{ESC}]8;;\x07\n"], f"{LINK}x{UNLINK}\n"),
        ([f"{ESC}]8;;http://x/{ESC}", FLUSH, f"\\x{ESC}]8;;{ESC}\\\n"], f"{LINK}x{UNLINK}\n"),
        # a progress line ended by a carriage return, then its next state
        (["50%\r", FLUSH, "100%\n"], "50%\n100%\n"),
        (["\r10%", FLUSH, "\r20%", FLUSH, "\n"], "10%\n20%\n\n"),
        # lines ended by "\r\n" (a file or a child's output read as is)
        (["one\r\ntwo\r", "\n"], "one\ntwo\n"),
        # what is held back is shown when the display stops
        (["tail\r"], "tail\n"),
        ([f"cut{ESC}[", FLUSH], "cut\n\u241b[\n"),
    ],
    ids=["csi", "lone-esc", "osc-open", "osc-end", "cr-end", "cr-start", "crlf", "cr-at-stop", "cut-at-stop"],
)
def test_proxy_joins_what_writes_and_flushes_cut(pieces, shown):
    out = written_through_a_display(*pieces, color_system="standard")
    assert out == shown + "\n"


def test_proxy_holds_back_only_a_short_escape(proxied):
    # A sequence never ended is not waited for past a few thousand
    # characters: each flush would look through all of it again.
    proxy, f = proxied
    start = len(f.getvalue())
    proxy.write(f"{ESC}]0;" + "a" * 5000)
    proxy.flush()
    assert f.getvalue()[start:].replace("\n", "") == "0;" + "a" * 5000


def test_proxy_keeps_hyperlinks():
    out = written_through_a_display(
        f"{ESC}]8;;http://a/\x07a{ESC}]8;;\x07 {ESC}]8;id=1;http://x/{ESC}\\x{UNLINK}"
        f" {ESC}]8;;http://e/{ESC}[2J\x07e{ESC}]8;;\x07 {ESC}]8;;http://u/\n",
        color_system="standard",
    )
    # a link whose target holds controls is dropped; one never ended links nothing
    assert out == f"{ESC}]8;;http://a/{ESC}\\a{UNLINK} {LINK}x{UNLINK} e 8;;http://u/\n\n"


# A message from outside (a file name, a server's reply) shown by a display.
EVIL = f"a{ESC}[2Jb{ESC}]0;title\x07c\x9b2Jd"


@pytest.mark.parametrize(
    "show",
    [
        lambda c: Live(EVIL, console=c, auto_refresh=False),
        lambda c: Live(console=c, auto_refresh=False, get_renderable=lambda: EVIL),
        lambda c: Live(console=c, auto_refresh=False, get_renderable=lambda: f"[bold]{EVIL}[/bold]"),
        lambda c: Live(Text(EVIL, style="bold"), console=c, auto_refresh=False),
    ],
    ids=["renderable", "get_renderable", "markup", "Text"],
)
def test_displayed_strings_cannot_put_control_sequences_on_the_terminal(show):
    c, f = terminal(width=60)
    live = show(c)
    with live:
        live.refresh()
    out = f.getvalue()
    assert "\x9b" not in out and "\x07" not in out and f"{ESC}[2J" not in out and f"{ESC}]0" not in out
    # (a Text drops its bell when it is made)
    bell = "" if isinstance(live.get_renderable(), Text) else "\u2407"
    assert f"a\u241b[2Jb\u241b]0;title{bell}c\\u{{009B}}2Jd" in out


def test_updated_strings_cannot_put_control_sequences_on_the_terminal():
    c, f = terminal(width=60)
    with Live(console=c, auto_refresh=False) as live:
        live.update(EVIL, refresh=True)
        shown = live.get_renderable()
    assert isinstance(shown, Text) and shown.plain == "a\u241b[2Jb\u241b]0;title\u2407c\\u{009B}2Jd"
    assert f"{ESC}[2J" not in f.getvalue() and "\x9b" not in f.getvalue()
    # A clean string is passed on as it is.
    clean = "plain text"
    assert Live(clean, console=c).get_renderable() is clean


def test_garbage_collection_of_displays():
    class Holder(Live):
        pass

    c, _ = make()
    live = Holder("x", console=c, auto_refresh=False)
    live.cycle = live
    import weakref

    ref = weakref.ref(live)
    del live
    gc.collect()
    assert ref() is None
