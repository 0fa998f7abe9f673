"""RenderTarget and resolve_target_capabilities."""
import pytest

from pyvorn._native import Panel, Segment, Style, Text
from pyvorn.ext.target import RenderTarget, resolve_target_capabilities
from pyvorn.theme import Theme

DEFAULT_CAPS = {
    "width": 80, "height": 25, "color_system": "truecolor", "interactive": False,
    "unicode": True, "hyperlinks": True, "sixel": "unsupported",
}


def test_defaults_and_docs():
    t = RenderTarget()
    assert t.kind == "capture"
    assert t.capabilities == DEFAULT_CAPS
    assert list(t.capabilities) == list(DEFAULT_CAPS)
    assert t.capabilities is not t.capabilities
    assert RenderTarget.__text_signature__ == (
        '(kind="capture", *, width=80, height=25, color_system=..., interactive=False, unicode=True, '
        'hyperlinks=True, sixel="unsupported", theme=None)'
    )
    assert RenderTarget.__doc__.endswith(
        ": an explicit,\ndeterministic destination. `text(renderable)` renders anything for it."
    )
    assert 'color_system="truecolor"' in RenderTarget.__doc__
    assert RenderTarget.text.__text_signature__ == "($self, renderable)"
    assert RenderTarget.frame.__doc__.endswith("Render any renderable to a `Frame` for this target (control\nsegments dropped).")


@pytest.mark.parametrize(
    "args, kw, kind, changes",
    [
        (("Plain-Stream",), {}, "plain_stream", {"color_system": None, "hyperlinks": False}),
        (("capture",), {"interactive": True, "sixel": "confirmed"}, "capture", {}),
        (("terminal",), {"interactive": True, "sixel": "confirmed"}, "terminal",
         {"interactive": True, "sixel": "confirmed"}),
        (("CUSTOM",), {"interactive": True, "sixel": "Confirmed"}, "custom",
         {"interactive": True, "sixel": "confirmed"}),
        (("html",), {"interactive": True}, "html", {}),
        (("svg",), {"width": 100000, "height": 100000}, "svg", {"width": 65536, "height": 100000}),
        ((), {"color_system": None}, "capture", {"color_system": None}),
        ((), {"color_system": "none"}, "capture", {"color_system": None}),
        ((), {"color_system": "256", "unicode": False}, "capture", {"color_system": "256", "unicode": False}),
        ((), {"color_system": "windows", "hyperlinks": False}, "capture",
         {"color_system": "windows", "hyperlinks": False}),
        ((), {"kind": "terminal", "color_system": "standard"}, "terminal", {"color_system": "standard"}),
    ],
)
def test_kind_rules(args, kw, kind, changes):
    t = RenderTarget(*args, **kw)
    assert t.kind == kind
    assert t.capabilities == {**DEFAULT_CAPS, **changes}


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"color_system": "Truecolor"}, ValueError,
         'invalid color_system "Truecolor"; expected truecolor, 256, standard, windows or None'),
        ({"kind": "printer"}, ValueError,
         'invalid target kind "printer"; expected terminal, plain_stream, capture, html, svg, custom'),
        ({"sixel": "maybe"}, ValueError, 'invalid support "maybe"; expected unsupported, inferred, confirmed'),
        # The colour system is read before the kind.
        ({"kind": "printer", "color_system": "8bit"}, ValueError,
         'invalid color_system "8bit"; expected truecolor, 256, standard, windows or None'),
        ({"kind": "printer", "sixel": "maybe"}, ValueError,
         'invalid support "maybe"; expected unsupported, inferred, confirmed'),
        ({"theme": {}}, TypeError, None),
        ({"width": -1}, OverflowError, None),
        ({"interactive": 1}, TypeError, None),
        ({"color_system": 256}, TypeError, None),
    ],
)
def test_constructor_errors(kw, exc, message):
    with pytest.raises(exc) as e:
        RenderTarget(**kw)
    if message:
        assert str(e.value) == message


def test_zero_width_renders_nothing():
    for t in (RenderTarget(width=0), RenderTarget(height=0)):
        assert t.text("[bold]hello[/]") == ""
        assert t.segments("hello") == []


def test_text_and_segments():
    t = RenderTarget(width=20, color_system=None)
    assert t.text("[bold]hi[/]") == "hi"
    styled = RenderTarget(width=20)
    assert styled.text("[bold red]hi[/]") == "\x1b[1;31mhi\x1b[0m"
    segs = styled.segments("[bold]hi[/]")
    assert all(isinstance(s, Segment) for s in segs)
    assert "".join(s.text for s in segs) == "hi"
    # Without Unicode the console draws boxes in ASCII; the panel fills the
    # target's height.
    ascii_box = RenderTarget(unicode=False, width=6, height=3, color_system=None).text(Panel("x"))
    assert ascii_box == "+----+\n| x  |\n+----+"
    assert RenderTarget(width=6, height=3, color_system=None).text(Panel("x")).startswith("╭")


class Controls:
    def __vorn_console__(self, console, options):
        yield Segment("a")
        yield Segment("<ctl>", None, True)
        yield Segment("b")


def test_control_segments_only_on_interactive_targets():
    capture = RenderTarget(interactive=True)
    terminal = RenderTarget("terminal", interactive=True)
    assert not any(s.is_control for s in capture.segments(Controls()))
    assert any(s.is_control for s in terminal.segments(Controls()))
    assert "<ctl>" not in capture.text(Controls())
    assert "<ctl>" in terminal.text(Controls())


def test_links_removed_without_hyperlinks():
    text = Text("site", style=Style(bold=True, color="red", link="https://example.com"))
    with_links = RenderTarget(width=20).segments(text)
    assert any(s.style and s.style.link for s in with_links)
    without = RenderTarget(width=20, hyperlinks=False).segments(text)
    styled = [s for s in without if s.text == "site"]
    assert styled and styled[0].style.link is None
    assert styled[0].style.bold and styled[0].style.color.name == "red"
    assert "\x1b]8;" not in RenderTarget(width=20, hyperlinks=False).text(text)
    assert "\x1b]8;" in RenderTarget(width=20).text(text)


def test_theme_is_used():
    t = RenderTarget(width=20, theme=Theme({"warn": "bold"}, inherit=False))
    assert t.text("[warn]x[/]") == "\x1b[1mx\x1b[0m"


def test_render_sees_the_target_size_and_errors_propagate():
    seen = []

    class Probe:
        def __vorn_console__(self, console, options):
            seen.append((console.width, console.height, options.max_width, options.is_terminal))
            yield "x"

    RenderTarget("terminal", width=33, height=7, interactive=True).text(Probe())
    assert seen[-1] == (33, 7, 33, True)
    RenderTarget("capture", width=33, height=7, interactive=True).text(Probe())
    assert seen[-1] == (33, 7, 33, False)

    class Boom:
        def __vorn_console__(self, console, options):
            raise KeyError("inside")
            yield

    with pytest.raises(KeyError):
        RenderTarget().segments(Boom())
    with pytest.raises(Exception, match="Unable to render"):
        RenderTarget().text(object())


def test_frame_is_a_cell_frame():
    f = RenderTarget(width=4, height=1).frame("ab")
    assert type(f).__name__ == "Frame"


RESOLVE_DEFAULTS = {
    "width": 80, "height": 25, "color_system": None, "interactive": False,
    "unicode": True, "hyperlinks": False, "sixel": "unsupported",
}
ORIGINS = ["color_system", "height", "hyperlinks", "interactive", "sixel", "unicode", "width"]


def test_resolve_defaults():
    caps, origins = resolve_target_capabilities()
    assert caps == RESOLVE_DEFAULTS and list(caps) == list(RESOLVE_DEFAULTS)
    assert list(origins) == ORIGINS
    assert origins == {**{k: "detected" for k in ORIGINS}, "width": "default", "height": "default"}
    assert resolve_target_capabilities.__doc__.startswith("`resolve_capabilities(*, width=None")
    assert resolve_target_capabilities.__doc__.endswith(
        ": observed facts plus configured overrides (a dict of\nthe same names) as `(capabilities, origins)`, "
        "each origin `configured`,\n`detected`, `inferred` or `default`."
    )


@pytest.mark.parametrize(
    "kw, caps, origins",
    [
        ({"width": 100, "height": 30, "is_terminal": True}, {"width": 100, "height": 30, "interactive": True},
         {"width": "detected", "height": "detected"}),
        ({"color_system": "truecolor", "overrides": {"color_system": None}}, {},
         {"color_system": "configured"}),
        ({"overrides": {"color_system": "256", "width": 7, "sixel": "Confirmed", "unicode": False}},
         {"color_system": "256", "width": 7, "sixel": "confirmed", "unicode": False},
         {"color_system": "configured", "width": "configured", "sixel": "configured", "unicode": "configured"}),
        ({"sixel": "Inferred"}, {"sixel": "inferred"}, {"sixel": "inferred"}),
        ({"sixel": "confirmed"}, {"sixel": "confirmed"}, {}),
        ({"overrides": {"interactive": True, "hyperlinks": True, "height": 0}},
         {"interactive": True, "hyperlinks": True, "height": 0},
         {"interactive": "configured", "hyperlinks": "configured", "height": "configured"}),
    ],
)
def test_resolve(kw, caps, origins):
    got_caps, got_origins = resolve_target_capabilities(**kw)
    assert got_caps == {**RESOLVE_DEFAULTS, **caps}
    base = {**{k: "detected" for k in ORIGINS}, "width": "default", "height": "default"}
    assert got_origins == {**base, **origins}


class SubDict(dict):
    pass


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"overrides": {"colour_system": None}}, TypeError, 'unknown override "colour_system"'),
        ({"overrides": [("width", 3)]}, TypeError, None),
        ({"overrides": {1: 2}}, TypeError, None),
        ({"overrides": {"width": -1}}, OverflowError, None),
        ({"overrides": {"unicode": 1}}, TypeError, None),
        ({"overrides": {"sixel": "always"}}, ValueError,
         'invalid support "always"; expected unsupported, inferred, confirmed'),
        ({"overrides": {"color_system": "rgb"}}, ValueError,
         'invalid color_system "rgb"; expected truecolor, 256, standard, windows or None'),
        ({"color_system": "Truecolor"}, ValueError,
         'invalid color_system "Truecolor"; expected truecolor, 256, standard, windows or None'),
        ({"width": -3}, OverflowError, None),
    ],
)
def test_resolve_errors(kw, exc, message):
    with pytest.raises(exc) as e:
        resolve_target_capabilities(**kw)
    if message:
        assert str(e.value) == message


def test_resolve_accepts_dict_subclass():
    caps, origins = resolve_target_capabilities(overrides=SubDict(width=5))
    assert caps["width"] == 5 and origins["width"] == "configured"
