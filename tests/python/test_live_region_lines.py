"""A live region printed by a console of the module's own class takes its
lines from the console directly: what reaches the file is what the call of
`render_lines` gives through any other console, and code put in the place of
`render_lines` or of the region's `__vorn_console__` is still called."""
import io
import subprocess
import sys

import pytest

from pyvorn import _native as native
from pyvorn.live_render import LiveRender


class PlainSub(native.Console):
    """Changes nothing, but is not the class itself: its region takes the call."""


def console_of(cls, out, **kw):
    kw.setdefault("color_system", "truecolor")
    return cls(file=out, width=kw.pop("width", 40), height=kw.pop("height", 6), force_terminal=True, **kw)


def frames(k):
    """A changing renderable: some steps grow past the height, some hold lines
    wider than the console, a wide character sits at the edge."""
    rows = [f"[bold]row {i}[/] step {k}" for i in range(2 + k % 6)]
    if k % 3 == 0:
        rows.append("x" * 39 + "日本")
    if k % 4 == 1:
        rows.append("[red on blue]" + "y" * 55 + "[/]")
    return native.Text.from_markup("\n".join(rows))


def drive(cls, **kw):
    out = io.StringIO()
    overflow = kw.pop("vertical_overflow", "ellipsis")
    console = console_of(cls, out, **kw)
    with native.Live(frames(0), console=console, auto_refresh=False, vertical_overflow=overflow) as live:
        for k in range(1, 14):
            live.update(frames(k), refresh=True)
            if k == 5:
                console.print("printed above")
            if k == 9:
                live.refresh()
    return out.getvalue()


@pytest.mark.parametrize(
    "settings",
    [
        {},
        {"vertical_overflow": "crop"},
        {"vertical_overflow": "visible"},
        {"height": 1},
        {"width": 7},
        {"color_system": None},
        {"color_system": "256"},
    ],
    ids=repr,
)
def test_the_own_console_writes_what_the_call_of_render_lines_writes(settings):
    own = drive(native.Console, **dict(settings))
    called = drive(PlainSub, **dict(settings))
    assert own == called
    assert "row 1" in own


def rendered(cls, overflow, style):
    five = "\n".join(f"line {i}" for i in range(5))
    r = LiveRender(native.Text(five, style="bold"), style=style, vertical_overflow=overflow)
    console = console_of(cls, io.StringIO(), width=20, height=3)
    try:
        first = list(console.render(r))
    except Exception as e:  # the error itself is compared
        return type(e), str(e)
    return first, r.last_render_height, list(console.render(r)), r.last_render_height


@pytest.mark.parametrize("overflow", ["crop", "ellipsis", "visible"])
@pytest.mark.parametrize("style", [None, "", "italic on red", native.Style(underline=True), "no-such-style-here"])
def test_a_region_rendered_by_the_console_itself_matches_the_call_of_its_method(overflow, style):
    # Console.render of the region (the direct road) against the call of the
    # region's own method through a console that is not the class itself.
    assert rendered(native.Console, overflow, style) == rendered(PlainSub, overflow, style)


def test_a_subclass_render_lines_is_called():
    calls = []

    class Counting(native.Console):
        def render_lines(self, *args, **kw):
            calls.append(kw)
            return super().render_lines(*args, **kw)

    out = io.StringIO()
    console = console_of(Counting, out)
    with native.Live("first", console=console, auto_refresh=False) as live:
        live.update("second", refresh=True)
    assert calls and all(kw.get("pad") is False for kw in calls)
    assert "second" in out.getvalue()


REPLACED = r"""
import io, sys
from pyvorn import _native as native
from pyvorn.live_render import LiveRender
which = sys.argv[1]
calls = []
if which == "render_lines":
    original = native.Console.render_lines
    def render_lines(self, *args, **kw):
        calls.append(1)
        return original(self, *args, **kw)
    native.Console.render_lines = render_lines
else:
    original = LiveRender.__vorn_console__
    def vorn_console(self, console, options):
        calls.append(1)
        return original(self, console, options)
    LiveRender.__vorn_console__ = vorn_console
out = io.StringIO()
console = native.Console(file=out, width=30, height=5, force_terminal=True)
with native.Live("first", console=console, auto_refresh=False) as live:
    live.update("second", refresh=True)
assert calls, which
assert "second" in out.getvalue()
if which == "render_lines":
    native.Console.render_lines = original
else:
    LiveRender.__vorn_console__ = original
n = len(calls)
with native.Live("again", console=console, auto_refresh=False) as live:
    live.update("more", refresh=True)
assert len(calls) == n, "the original is used again once put back"
assert "more" in out.getvalue()
print("ok")
"""


@pytest.mark.parametrize("which", ["render_lines", "__vorn_console__"])
def test_code_put_in_the_place_of_the_class_methods_is_called(which):
    # In a fresh interpreter: the classes are changed for the whole process.
    done = subprocess.run([sys.executable, "-c", REPLACED, which], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
