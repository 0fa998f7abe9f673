"""Rule, Bar, Spinner and SPINNERS."""
import io

import pytest

from pyvorn._native import (
    SPINNERS,
    Bar,
    Console,
    MarkupError,
    Panel,
    Rule,
    Spinner,
    Style,
    StyleSyntaxError,
    Text,
    _SpinnerGrid,
)


def out(*objs, width=20, **kw):
    c = Console(file=io.StringIO(), width=width, color_system=None, **kw)
    for o in objs:
        c.print(o)
    return c.file.getvalue()


# ---- Rule

ALIGN_ERROR = "invalid value for align, expected \"left\", \"center\", \"right\" (not '{}')"


def test_rule_defaults_and_checks():
    r = Rule()
    assert (r.title, r.characters, r.style, r.end, r.align) == ("", "─", "rule.line", "\n", "center")
    assert repr(r) == "Rule('', '─')"
    with pytest.raises(ValueError, match="'characters' argument must have a cell width of at least 1"):
        Rule(characters="")
    with pytest.raises(ValueError) as info:
        Rule(align="Left")
    assert str(info.value) == ALIGN_ERROR.format("Left")
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Rule(style=3)
    with pytest.raises(TypeError):
        Rule(characters=5)


@pytest.mark.parametrize(
    "rule, expected",
    [
        (Rule(), "─" * 10 + "\n"),
        (Rule(characters="ab"), "ababababab\n"),
        (Rule(title=0), "─" * 10 + "\n"),
        (Rule(title=[]), "─" * 10 + "\n"),
        (Rule("x", align="left"), "x ────────\n"),
        (Rule(Text("t"), align="right"), "──────── t\n"),
    ],
)
def test_rule_draws(rule, expected):
    assert out(rule, width=10) == expected


def test_rule_title_errors_when_printed():
    with pytest.raises(TypeError, match="a Rule title must be a str or a Text"):
        out(Rule(title=5))
    with pytest.raises(MarkupError):
        out(Rule("[/x]"))
    assert "[b]t[/b]" in out(Rule("[b]t[/b]"), markup=False)


def test_rule_style_none_after_construction_draws_unstyled():
    def sgr(rule):
        c = Console(file=io.StringIO(), width=4, force_terminal=True, color_system="truecolor")
        c.print(rule)
        return c.file.getvalue()

    r = Rule(style=None)
    assert sgr(r) == "\x1b[92m────\x1b[0m\n"
    r.style = None
    assert r.style is None and sgr(r) == "────\n"


@pytest.mark.parametrize(
    "title, end, inline",
    [("t", "", True), ("", "", False), ("t", "\n", False), ("t", "ab\n", False), ("t", "ab", True)],
)
def test_rule_ends_inline(title, end, inline):
    text = out(Rule(title, end=end), "next", width=11)
    assert ("next" in text.splitlines()[0]) is inline


def test_console_rule_draws_through_rule():
    c = Console(file=io.StringIO(), width=9, color_system=None)
    c.rule("x", characters="=")
    assert c.file.getvalue() == "=== x ===\n"


# ---- Bar


@pytest.mark.parametrize(
    "bar, expected",
    [
        (Bar(10, 0, 5, width=10), "█████     "),
        (Bar(100, 0, 33, width=10), "███▎      "),
        (Bar(10, 1, 5, width=10), " ████     "),
        (Bar(10, 5, 5, width=10), " " * 10),
        (Bar(10, 7, 3, width=10), " " * 10),
        (Bar(10, 0, 10, width=20), "█" * 10),
    ],
)
def test_bar_draws(bar, expected):
    assert out(bar, width=10) == expected + "\n"


def test_bar_arguments():
    b = Bar(10, -5, 20)
    assert (b.begin, b.end) == (0, 10)
    assert repr(Bar(100, 0, 50)) == "Bar(100, 0, 50)"
    assert Bar(10, 0, 10, color=None).style == Style(color="default", bgcolor="default")
    with pytest.raises(StyleSyntaxError):
        Bar(10, 0, 10, color="not a colour")
    with pytest.raises(TypeError):
        Bar("10", 0, 5)
    c = Console(file=io.StringIO(), width=30, color_system=None)
    assert tuple(c.measure(Bar(10, 0, 5))) == (4, 30)
    b.begin = "x"
    with pytest.raises(TypeError):
        out(b)


# ---- Spinner


def test_spinners_table():
    assert len(SPINNERS) == 73 and list(SPINNERS)[:3] == ["dots", "dots2", "dots3"]
    assert SPINNERS["dots"]["interval"] == 80 and isinstance(SPINNERS["dots"]["interval"], int)
    assert list(SPINNERS)[-1] == "aesthetic"


def test_spinner_frames_over_time():
    s = Spinner("dots")
    frames = SPINNERS["dots"]["frames"]
    assert str(s.render(10.0)) == frames[0] and s.start_time == 10.0
    assert str(s.render(10.1)) == frames[1]
    assert str(s.render(10.0 - 0.04)) == frames[0]
    assert str(s.render(10.0 - 0.12)) == frames[-1]
    with pytest.raises(KeyError, match="no spinner called 'nope'"):
        Spinner("nope")


def test_spinner_speed_change_continues_from_the_same_frame():
    s = Spinner("line", speed=2.0)  # 4 frames, 130 ms each
    s.render(0.0)
    s.update(speed=0.5)
    assert str(s.render(0.13)) == SPINNERS["line"]["frames"][2]
    assert s.speed == 0.5 and s.frame_no_offset == pytest.approx(2.0)
    assert str(s.render(0.13 + 0.26)) == SPINNERS["line"]["frames"][3]
    s.update(text="", style="", speed=0)
    assert s.speed == 0.5 and s._update_speed == 0.0


def test_spinner_text():
    s = Spinner("dots", "[b]go")
    t = s.render(0.0)
    assert isinstance(t, Text) and str(t) == SPINNERS["dots"]["frames"][0] + " go"
    s.text = "[b]raw"
    assert s.text == "[b]raw" and isinstance(s.render(0.0), _SpinnerGrid)
    with pytest.raises(MarkupError):
        Spinner("dots", "[/x]")
    assert isinstance(Spinner("dots", Panel("p")).render(0.0), _SpinnerGrid)


@pytest.mark.parametrize("where", ["constructor", "update"])
def test_spinner_text_cannot_put_control_sequences_on_the_terminal(where):
    evil = "[bold]get[/bold] a\x1b[2Jb\x1b]0;title\x07c\x9b2Jd"
    if where == "constructor":
        s = Spinner("dots", evil)
    else:
        s = Spinner("dots", "start")
        s.update(text=evil)
    frame = SPINNERS["dots"]["frames"][0]
    assert str(s.render(0.0)) == frame + " get a\u241b[2Jb\u241b]0;title\u2407c\\u{009B}2Jd"
    c = Console(file=io.StringIO(), width=60, force_terminal=True, color_system="truecolor")
    c.print(s)
    shown = c.file.getvalue()
    assert "\x1b[2J" not in shown and "\x1b]0" not in shown and "\x07" not in shown and "\x9b" not in shown
    assert "\x1b[1mget" in shown  # the markup around the text still applies


def test_spinner_frames_must_not_be_empty():
    s = Spinner("dots")
    with pytest.raises(ValueError, match="a spinner needs at least one frame"):
        s.frames = []
    with pytest.raises(TypeError):
        s.frames = "abc"
    assert s.frames == SPINNERS["dots"]["frames"]
    s.frames = ["a", "b"]
    assert out(s) == "a\n"


def test_spinner_measure_fixes_the_start_time():
    s = Spinner("dots")
    c = Console(file=io.StringIO(), width=30, color_system=None)
    c.measure(s)
    assert s.start_time == 0.0
