"""Status and its spinner."""
import io

import pytest

import pyvorn._native as native
from consoles import string_console
from pyvorn.console import Console
from pyvorn.status import Status
from pyvorn.text import Text

ESC = "\x1b"
DOTS = "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏"  # the frames of "dots", 80 ms apart


def make(**kw):
    kw.setdefault("width", 30)
    return string_console(**kw)


def test_defaults():
    c, _ = make()
    s = Status("Working", console=c)
    assert (s.status, s.spinner_style, s.speed) == ("Working", "status.spinner", 1.0)
    assert s._live.transient is True and s._live.refresh_per_second == 12.5
    assert not s._live.is_started and s.console is c
    assert s.renderable is s.__vorn__()
    assert type(s.renderable).__module__ == "pyvorn.status"


@pytest.mark.parametrize("where", ["constructor", "update"])
def test_unknown_spinner(where):
    c, _ = make()
    with pytest.raises(KeyError) as info:
        if where == "constructor":
            Status("x", console=c, spinner="nope")
        else:
            s = Status("x", console=c)
            s.update("a", spinner="nope")
    assert info.value.args[0] == "no spinner called 'nope'"
    if where == "update":
        assert s.status == "a"
        assert s.renderable.text.plain == "x"


def test_argument_types():
    c, _ = make()
    with pytest.raises(TypeError):
        Status("x", console=c, spinner=None)
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Status("x", console=c, spinner_style=3)
    with pytest.raises(AssertionError):
        Status("x", console=c, refresh_per_second=0)


@pytest.mark.parametrize("speed, frame", [(1.0, 1), (2.0, 3)])
def test_frames_follow_time_and_speed(speed, frame):
    c, _ = make()
    sp = Status("x", console=c, speed=speed).renderable
    assert sp.render(1000.0).plain == f"{DOTS[0]} x"
    assert sp.render(1000.0 + 0.12).plain == f"{DOTS[frame]} x"


def test_speed_change_continues_from_the_current_frame():
    c, _ = make()
    s = Status("x", console=c)
    sp = s.renderable
    sp.render(0.0)
    assert sp.render(0.5).plain[0] == DOTS[6]
    s.update(speed=2.0)
    assert sp.render(0.5).plain[0] == DOTS[6]
    assert sp.render(1.0).plain[0] == DOTS[8]  # 6.25 + 0.5 s at 2 x 12.5 frames/s
    s.update(speed=0)
    assert s.speed == 0.0
    assert sp.render(1.25).plain[0] == DOTS[5]  # 6.25 + 0.75 s at twice the pace


def test_markup_message_and_empty_update():
    c, _ = make()
    s = Status("[bold]Loading", console=c)
    t = s.renderable.render(0.0)
    assert t.plain == f"{DOTS[0]} Loading"
    assert any(span.style == "bold" for span in t.spans)
    s.update("")
    assert s.status == ""
    assert s.renderable.text.plain == "Loading"


@pytest.mark.parametrize("where", ["constructor", "update", "console.status", "Text"])
def test_messages_cannot_put_control_sequences_on_the_terminal(where):
    evil = f"[bold]get[/bold] a{ESC}[2Jb{ESC}]0;title\x07c\x9b2Jd"
    c, f = make(force_terminal=True, width=60)
    if where == "Text":
        evil = Text.from_markup(evil)
        s = Status(evil, console=c)
    elif where == "constructor":
        s = Status(evil, console=c)
    elif where == "update":
        s = Status("start", console=c)
        s.update(evil)
    else:
        s = c.status(evil)
    s._live.auto_refresh = False
    with s:
        s._live.refresh()
        shown = s.renderable.text.plain
    bell = "" if where == "Text" else "\u2407"  # a Text drops its bell when it is made
    assert shown == f"get a\u241b[2Jb\u241b]0;title{bell}c\\u{{009B}}2Jd"
    out = f.getvalue()
    assert f"{ESC}[2J" not in out and f"{ESC}]0" not in out and "\x07" not in out and "\x9b" not in out
    # The markup around the message still applies; the status keeps what was given.
    assert s.status == evil


def test_new_spinner_refreshes_at_once():
    c, f = make(force_terminal=True)
    s = Status("msg", console=c, spinner_style="red", speed=1.5)
    s._live.auto_refresh = False
    old = s.renderable
    with s:
        before = len(f.getvalue())
        s.update(spinner="line")
        assert s.renderable is not old
        assert s.renderable.text.plain == "msg"
        assert f.getvalue()[before:].endswith("- msg")


def test_with_block_starts_and_removes_the_line():
    c, f = make(force_terminal=True)
    with pytest.raises(ValueError):
        with c.status("busy", console=Console(file=io.StringIO())) as s:
            assert isinstance(s, Status) and s.console is c
            assert s._live.is_started
            raise ValueError
    assert not s._live.is_started
    out = f.getvalue()
    assert "busy" in out and out.endswith(f"\r{ESC}[1A{ESC}[2K")


def test_printing_a_status_prints_one_frame():
    c, f = make()
    c.print(Status("hello", console=c))
    assert f.getvalue() == f"{DOTS[0]} hello\n"


def test_renderable_message_sits_in_a_grid():
    c, f = make()
    message = native.Screen("side")  # any renderable that is not a Text
    assert Status(message, console=c).renderable.render(0.0).plain == DOTS[0]
    c, f = make(width=8, height=1)
    c.print(Status(message, console=c))
    assert f.getvalue().startswith(f"{DOTS[0]} side")
