"""The alternate-screen and pager contexts, and the Screen renderable."""
import io

import pytest

import pyvorn._native as native
from consoles import string_console
from pyvorn.console import Console
from pyvorn.pager import Pager, SystemPager
from pyvorn.screen import Screen

ESC = "\x1b"


def make(**kw):
    kw.setdefault("width", 20)
    return string_console(**kw)


class Recorder:
    """A console stand-in that records the alternate-screen calls."""

    def __init__(self, switches=True):
        self.calls = []
        self.switches = switches

    def set_alt_screen(self, enable=True):
        self.calls.append(("alt", enable))
        return self.switches

    def show_cursor(self, show=True):
        self.calls.append(("cursor", show))
        return True


def test_screen_fills_the_size_exactly():
    c, _ = make(width=10, height=3)
    segs = Screen("hi").__vorn_console__(c, c.options)
    text = "".join(s.text for s in segs)
    assert text == "hi        \n" + " " * 10 + "\n" + " " * 10
    assert sum(1 for s in segs if s.text == "\n") == 2
    app = Screen("hi", application_mode=True).__vorn_console__(c, c.options)
    assert "".join(s.text for s in app).count("\n\r") == 2


def test_screen_crops_and_styles():
    c, _ = make(width=4, height=2)
    segs = Screen("abcdef\n1\n2\n3", style="red").__vorn_console__(c, c.options)
    lines = "".join(s.text for s in segs).split("\n")
    assert lines == ["abcd", "ef  "]
    assert all(s.style == c.get_style("red") for s in segs if s.text != "\n")


def test_screen_arguments():
    with pytest.raises(TypeError):
        Screen("x", application_mode=1)
    s = Screen("x", style=None)
    assert s.style is None
    s.style = "bold"
    assert s.style == "bold"
    s.style = None
    assert s.style is None


def test_console_screen_arguments():
    c, _ = make()
    with pytest.raises(TypeError, match=r"screen\(\) takes at most 2 arguments \(3 given\)"):
        c.screen(True, None, 3)
    ctx = c.screen()
    assert ctx.hide_cursor is True and ctx.screen.style == "" and ctx.console is c
    assert c.screen(hide_cursor=0).hide_cursor is False
    assert c.screen(False, hide_cursor=True, other=1).hide_cursor is True
    assert c.screen(True, "bold").screen.style == "bold"
    with pytest.raises(TypeError):
        native.ScreenContext(c, 1)


def test_screen_context_switches_and_hides_the_cursor():
    rec = Recorder()
    with native.ScreenContext(rec, True) as ctx:
        assert isinstance(ctx, native.ScreenContext)
        assert rec.calls == [("alt", True), ("cursor", False)]
    assert rec.calls[2:] == [("alt", False), ("cursor", True)]


def test_screen_context_does_nothing_more_when_not_switched():
    rec = Recorder(switches=False)
    with pytest.raises(KeyError):
        with native.ScreenContext(rec, True):
            raise KeyError("x")
    assert rec.calls == [("alt", True)]


def test_nested_screen_blocks_leave_the_outer_one_on_the_alternate_screen():
    c, f = make(width=5, height=1, force_terminal=True)
    outer = c.screen()
    with outer:
        for inner in (c.screen(hide_cursor=False), outer):
            with inner:
                inner.update("in")
            assert c.is_alt_screen
            outer.update("out")
        with pytest.raises(KeyError):
            with c.screen():
                raise KeyError("x")
        assert c.is_alt_screen
        c.update_screen_lines([[]])
    assert not c.is_alt_screen
    out = f.getvalue()
    assert out.count(f"{ESC}[?1049h") == 1 and out.count(f"{ESC}[?25l") == 1
    assert out.endswith(f"out  {ESC}[1;1H{ESC}[?1049l{ESC}[?25h")
    assert out.count(f"{ESC}[?1049l") == 1 and out.count(f"{ESC}[?25h") == 1
    # Entered again once left, the context switches again.
    with outer:
        assert c.is_alt_screen
    assert not c.is_alt_screen and f.getvalue().count(f"{ESC}[?1049h") == 2


def test_screen_context_that_cannot_hide_the_cursor_leaves_the_alternate_screen():
    class Failing(Console):
        def show_cursor(self, show=True):
            raise BlockingIOError("write would block")

    f = io.StringIO()
    c = Failing(file=f, force_terminal=True)
    ctx = c.screen()
    with pytest.raises(BlockingIOError):
        with ctx:
            pass
    assert not c.is_alt_screen
    assert f.getvalue() == f"{ESC}[?1049h{ESC}[H{ESC}[?1049l"
    with native.ScreenContext(c, False):
        assert c.is_alt_screen
    assert not c.is_alt_screen


def test_screen_context_shows_the_cursor_when_leaving_the_alternate_screen_fails():
    class Failing(Console):
        def set_alt_screen(self, enable=True):
            if not enable:
                raise BlockingIOError("write would block")
            return super().set_alt_screen(enable)

    f = io.StringIO()
    c = Failing(file=f, force_terminal=True)
    with pytest.raises(BlockingIOError):
        with c.screen():
            pass
    assert f.getvalue() == f"{ESC}[?1049h{ESC}[H{ESC}[?25l{ESC}[?25h"


def test_screen_context_update_on_a_terminal():
    c, f = make(width=5, height=2, force_terminal=True)
    with c.screen(hide_cursor=False) as ctx:
        ctx.update("ab")
        ctx.update()
        with pytest.raises(Exception):
            ctx.update(42)  # stored; only the print fails
        assert ctx.screen.renderable == 42
        with pytest.raises(native.NotRenderableError):
            ctx.update("a", 42)
        assert ctx.screen.renderable == 42
    out = f.getvalue()
    assert out.startswith(f"{ESC}[?1049h")
    assert out.count("ab   \n     ") == 2
    assert out.endswith(f"{ESC}[?1049l")


def captured_text():
    return (
        f"{ESC}[1mbold{ESC}[0m "
        f"{ESC}]8;id=1;https://example.com{ESC}\\link{ESC}]8;;{ESC}\\ "
        f"{ESC}[2Amove"
    )


class Keep(Pager):
    def __init__(self):
        self.shown = []

    def show(self, content):
        self.shown.append(content)


class WritesCaptured:
    def __init__(self, text):
        self.text = text
        self.file = io.StringIO()

    def begin_capture(self):
        pass

    def end_capture(self):
        return self.text


@pytest.mark.parametrize(
    "styles, links, expected",
    [
        (False, False, f"bold link {ESC}[2Amove"),
        (True, False, f"{ESC}[1mbold{ESC}[0m link {ESC}[2Amove"),
        (True, True, None),
    ],
)
def test_pager_filters_escape_sequences(styles, links, expected):
    text = captured_text()
    pager = Keep()
    with native.PagerContext(WritesCaptured(text), pager, styles, links):
        pass
    assert pager.shown == [text if expected is None else expected]


def test_pager_keeps_unfinished_sequences():
    text = f"a{ESC}[12b{ESC}]8;;x"
    pager = Keep()
    with native.PagerContext(WritesCaptured(text), pager):
        pass
    assert pager.shown == [text]


def test_pager_writes_to_the_file_when_the_block_raises():
    console = WritesCaptured("captured")
    pager = Keep()
    with pytest.raises(ValueError):
        with native.PagerContext(console, pager):
            raise ValueError
    assert console.file.getvalue() == "captured" and pager.shown == []
    empty = WritesCaptured("")
    with pytest.raises(ValueError):
        with native.PagerContext(empty, pager):
            raise ValueError
    assert empty.file.getvalue() == ""


def test_console_pager_with_a_real_console():
    c, _ = make(width=30, color_system="truecolor", force_terminal=True)
    pager = Keep()
    with c.pager(pager):
        c.print("[red]hello[/red]")
    assert pager.shown == ["hello\n"]


def test_pager_classes():
    with pytest.raises(NotImplementedError, match=r"Pager.show is abstract: subclass Pager and implement show\(content\)"):
        Pager(1, x=2).show("text")
    with pytest.raises(TypeError):
        Pager().show(1)
    assert issubclass(SystemPager, Pager)
    seen = []

    class Quiet(SystemPager):
        def _pager(self, content):
            seen.append(content)

    Quiet().show("page")
    assert seen == ["page"]
    with pytest.raises(TypeError):
        SystemPager().show(1)
    assert isinstance(native.PagerContext(WritesCaptured("")).pager, SystemPager)
    with pytest.raises(TypeError):
        native.PagerContext(WritesCaptured(""), None, 1)
