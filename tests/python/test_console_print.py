"""The print road: arguments, collection, render hooks and print items,
styles, cropping, direct output, rendering without printing, screen updates
and print_json."""
import io
import itertools
import json
import threading

import pytest

import pyvorn._native as native
from pyvorn._native import (
    Console,
    MissingStyle,
    NoAltScreen,
    NotRenderableError,
    Segment,
    Style,
    Text,
    Theme,
)


def make(**kw):
    f = io.StringIO()
    kw.setdefault("width", 20)
    kw.setdefault("color_system", None)
    return Console(file=f, **kw), f


# ---- the SGR bytes of a print


def test_markup_text_writes_exact_sgr():
    f = io.StringIO()
    c = Console(file=f, force_terminal=True, color_system="truecolor", width=80)
    c.print(Text.from_markup("[bold]x[/]"))
    assert f.getvalue() == "\x1b[1mx\x1b[0m\n"


def test_string_markup_and_styles():
    f = io.StringIO()
    c = Console(file=f, force_terminal=True, color_system="standard", width=80, style="bold", highlight=False)
    c.print("a", style="red")
    assert f.getvalue() == "\x1b[1;31ma\x1b[0m\n"


# ---- arguments


def test_no_objects():
    c, f = make()
    c.print()
    assert f.getvalue() == "\n"
    c.print(end="!")
    assert f.getvalue() == "\n!"


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"height": 70000}, MemoryError, "height must be at most 65536, got 70000"),
        ({"style": 5}, TypeError, "style must be a str or a Style"),
        ({"overflow": "x"}, ValueError, 'invalid overflow "x"; expected fold, crop, ellipsis or ignore'),
        ({"justify": "x"}, ValueError, 'invalid justify "x"; expected left, center, right, full or default'),
        ({"style": "nosuchstyle"}, MissingStyle, None),
    ],
)
def test_print_errors_write_nothing(kw, exc, message):
    c, f = make()
    with pytest.raises(exc) as info:
        c.print("x", **kw)
    if message:
        assert str(info.value) == message
    assert f.getvalue() == ""


@pytest.mark.parametrize(
    "kw",
    [{"sep": None}, {"crop": None}, {"end": None}, {"new_line_start": None}, {"sep": 5}, {"end": b"\n"},
     {"markup": 1}, {"highlight": "yes"}, {"soft_wrap": 0}, {"crop": 1}, {"markup": True, "emoji": []}],
)
def test_wrong_keyword_types_refused(kw):
    c, f = make()
    with pytest.raises(TypeError, match=list(kw)[-1]):
        c.print("x", **kw)
    assert f.getvalue() == ""


def test_missing_style_message_escapes_quote():
    c, _ = make()
    with pytest.raises(MissingStyle) as info:
        c.print("x", style="it's")
    assert str(info.value).startswith("Failed to get style 'it\\'s'; ")


def test_width_limits():
    c, f = make()
    c.print("hello", width=-5)
    assert f.getvalue() == ""
    c.print("hello world", width=5)
    assert f.getvalue() == "hello\nworld\n"


def test_joined_run_sep_and_plain_objects():
    c, f = make(highlight=False)
    c.print("a", "b", 1, sep="-")
    assert f.getvalue() == "a-b-1\n"
    c2, f2 = make(highlight=False)
    c2.print("a", "b", sep="")
    assert f2.getvalue() == "ab\n"


def test_text_keeps_print_end():
    c, f = make()
    c.print(Text("x", end=""))
    assert f.getvalue() == "x\n"


def test_crop_and_soft_wrap():
    c, f = make(width=5)
    c.print("abcdefgh", overflow="ignore", no_wrap=True)
    assert f.getvalue() == "abcde\n"
    c2, f2 = make(width=5)
    c2.print("abcdefgh", soft_wrap=True, crop=True)
    assert f2.getvalue() == "abcdefgh\n"


def test_new_line_start():
    c, f = make(width=5)
    c.print("ab", new_line_start=True)
    c.print("ab\ncd", new_line_start=True)
    assert f.getvalue() == "ab\n\nab\ncd\n"


def test_markup_switch():
    c, f = make(markup=False)
    c.print("[bold]x[/]")
    assert f.getvalue() == "[bold]x[/]\n"


class Protocol:
    def __init__(self, fn):
        self.fn = fn

    def __vorn_console__(self, console, options):
        return self.fn(console, options)


def test_protocol_object_error_writes_nothing():
    def boom(console, options):
        raise ValueError("bad")

    c, f = make()
    with pytest.raises(ValueError, match="bad"):
        c.print(Protocol(boom))
    assert f.getvalue() == ""


def test_class_with_protocol_is_text():
    c, f = make(highlight=False, width=200)
    c.print(Protocol)
    assert f.getvalue() == str(Protocol) + "\n"


def test_nested_prints_limit():
    c, _ = make()
    depth = [0]

    def nest(console, options):
        depth[0] += 1
        console.print(Protocol(nest))
        return []

    with pytest.raises(RecursionError):
        c.print(Protocol(nest))
    assert depth[0] == 100  # prints 1 to 100 ran their callback; the 101st was refused


# ---- render hooks


class Hook:
    def __init__(self, fn):
        self.fn = fn
        self.seen = []

    def process_renderables(self, items):
        self.seen.append(list(items))
        return self.fn(items)


@pytest.mark.parametrize(
    "fn, written",
    [
        (lambda items: items, "a\n"),
        (lambda items: [], ""),
        (lambda items: ["x", "y"], "x\ny\n"),
        (lambda items: items + items, "a\na\n"),
    ],
)
def test_hook_results(fn, written):
    c, f = make()
    c.push_render_hook(Hook(fn))
    c.print("a")
    assert f.getvalue() == written


def test_hook_sees_one_item_for_empty_print():
    c, f = make()
    h = Hook(lambda items: items)
    c.push_render_hook(h)
    c.print()
    assert len(h.seen[0]) == 1 and f.getvalue() == "\n"


@pytest.mark.parametrize("result, exc", [([1], NotRenderableError), (None, TypeError)])
def test_hook_refusals(result, exc):
    c, f = make()
    c.push_render_hook(Hook(lambda items: result))
    with pytest.raises(exc):
        c.print("a")
    assert f.getvalue() == ""


def test_hook_without_method_fails_at_print():
    c, _ = make()
    c.push_render_hook(object())
    with pytest.raises(AttributeError):
        c.print("a")


def test_second_hook_sees_first_hooks_strings():
    c, f = make()
    second = Hook(lambda items: items)
    c.push_render_hook(Hook(lambda items: ["p", "q"]))
    c.push_render_hook(second)
    c.print("a")
    assert len(second.seen[0]) == 2 and f.getvalue() == "p\nq\n"


def test_kept_item_prints_again_and_across_threads():
    kept = []
    c, f = make()
    c.push_render_hook(Hook(lambda items: kept.extend(items) or items))
    c.print("a")
    c.pop_render_hook()
    c.print(kept[0])
    errors = []

    def other():
        try:
            c.print(kept[0])
        except Exception as e:  # noqa: BLE001
            errors.append(e)

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert errors == []
    assert f.getvalue() == "a\na\na\n"


# ---- a plain string straight to the file


class Plain(str):
    """A str the shortcut leaves alone (a subclass could render itself), so
    that a print of it takes the full road."""


class PassThrough:
    def process_renderables(self, renderables):
        return renderables


PLAIN_CONSOLES = {
    # name: (keywords, the shortcut may be taken)
    "file": ({}, True),
    "colour, no highlighting": ({"color_system": "truecolor", "force_terminal": True, "highlight": False}, True),
    "no markup": ({"markup": False}, True),
    "no emoji": ({"emoji": False}, True),
    "colour, highlighting": ({"color_system": "truecolor", "force_terminal": True}, False),
    "own highlighter": ({"highlighter": lambda text: text}, False),
    "recording": ({"record": True}, False),
    "soft wrap": ({"soft_wrap": True}, True),
    "console style": ({"style": "bold", "color_system": "standard", "force_terminal": True}, False),
}

PLAIN_STRINGS = [
    # (text, what may stop the shortcut: None, "markup", "emoji" or "always")
    ("line 7: the quick brown fox", None),
    ("", None),
    ("  padded both ends  ", None),
    ("x" * 30, None),
    ("value 42, 'str', 0x1F and True", None),
    ("a[1] and b] and {c}", "markup"),
    ("b] and {c} and (d)", None),
    ("one: colon", None),
    ("a [bold]b[/bold] c", "markup"),
    ("a :smile: b", "emoji"),
    ("time 12:30:45", "emoji"),
    ("x" * 31, "always"),
    ("the quick brown fox jumps over it", "always"),
    ("tab\tstop", "always"),
    ("bell\x07 and del\x7f", "always"),
    ("esc \x1b[31m red", "always"),
    ("cr\rreturn", "always"),
    ("two\nlines", "always"),
    ("caf\u00e9", "always"),
    ("\u4e2d\u6587\u5b57", "always"),
    ("grin \U0001f600", "always"),
]


@pytest.mark.parametrize("console_name", list(PLAIN_CONSOLES))
def test_plain_string_shortcut_writes_what_the_full_print_writes(console_name):
    kw, may_shortcut = PLAIN_CONSOLES[console_name]
    fast, fast_file = make(width=30, **kw)
    full, full_file = make(width=30, **kw)
    # A hook that changes nothing makes a print render every item to segments
    # (no text run goes out a line at a time).
    hooked, hooked_file = make(width=30, **kw)
    hooked.push_render_hook(PassThrough())
    settings = {"markup": kw.get("markup", True), "emoji": kw.get("emoji", True)}
    for text, stop in PLAIN_STRINGS:
        before = native._plain_prints()
        fast.print(text)
        taken = native._plain_prints() - before
        full.print(Plain(text))
        hooked.print(text)
        assert native._plain_prints() - before == taken, "a str subclass or a hook takes the full print"
        expected = may_shortcut and (stop is None or (stop in settings and not settings[stop]))
        assert taken == expected, (text, console_name)
        assert fast_file.getvalue() == full_file.getvalue() == hooked_file.getvalue(), (text, console_name)
    if kw.get("record"):
        assert fast.export_text() == full.export_text() == hooked.export_text()


class CountingFile(io.StringIO):
    def __init__(self):
        super().__init__()
        self.calls = []

    def write(self, text):
        self.calls.append("write")
        return super().write(text)

    def flush(self):
        self.calls.append("flush")


def test_plain_string_shortcut_writes_once_and_flushes_once():
    f = CountingFile()
    c = Console(file=f, width=40, color_system=None)
    before = native._plain_prints()
    c.print("first")
    c.print("second line")
    assert native._plain_prints() - before == 2
    assert f.calls == ["write", "flush"] * 2
    assert f.getvalue() == "first\nsecond line\n"


def test_plain_string_shortcut_follows_the_output_target(monkeypatch):
    c = Console(width=40, color_system=None)
    for target in (io.StringIO(), io.StringIO()):
        monkeypatch.setattr("sys.stdout", target)
        before = native._plain_prints()
        c.print("to the current stdout")
        assert native._plain_prints() - before == 1
        assert target.getvalue() == "to the current stdout\n"
    # A setting changed after the first print is seen by the next one.
    f = io.StringIO()
    c = Console(file=f, width=40, color_system=None)
    c.print("plain")
    c.quiet = True
    c.print("dropped")
    c.quiet = False
    with c.capture() as capture:
        c.print("held back")
    assert capture.get() == "held back\n"
    assert f.getvalue() == "plain\n"


class BadEncoding(io.StringIO):
    @property
    def encoding(self):
        raise LookupError("no encoding here")


class Reentrant(io.StringIO):
    console = None

    def write(self, text):
        self.console.print("inner")
        return super().write(text)


@pytest.mark.parametrize("text", ["plain", Plain("plain"), "[b]plain[/b]", Plain("[b]plain[/b]")])
def test_plain_string_errors_are_those_of_the_full_print(text):
    c = Console(file=BadEncoding(), width=40, color_system=None)
    with pytest.raises(LookupError, match="no encoding here"):
        c.print(text)
    f = Reentrant()
    f.console = Console(file=f, width=40, color_system=None)
    with pytest.raises(RuntimeError, match="Console is already printing"):
        f.console.print(text)
    assert f.getvalue() == ""


# ---- direct output


# ---- a lone line of text streamed to the file


class Unprintable:
    def __str__(self):
        raise ValueError("no str")


LONE_LINES = [
    # (objects, keywords), printed 10 cells wide
    (("[bold red]hello[/] w",), {}),  # 10 bytes: fits as it is
    (("[red]0123456789[/]x",), {}),  # a byte past the width: wraps
    (("[red]\u65e5\u672c[/]\u8a9e\u65e5\u672c",), {}),  # 10 cells in 15 bytes
    # A joined emoji cut by a span: 9 cells whole, 11 in its pieces, which
    # cropping measures.
    (("[red]\U0001f468[/]\u200d\U0001f469 abcdef",), {}),
    (("x" * 14,), {"no_wrap": True, "overflow": "ignore"}),  # cropped
    (("[b]xy[/]" * 7,), {"no_wrap": True, "overflow": "ignore", "crop": False}),
    (("a\tb",), {}),
    (("two\nlines",), {}),
    (("",), {}),
    (("abc",), {"justify": "right"}),
    (("a b c",), {"justify": "full"}),
    (("abc",), {"justify": "center", "width": 5}),
    (("[u]abc[/]",), {"justify": "left"}),
    ((Text("abc", justify="center"),), {}),
    ((Text("abc", style="red"),), {}),
    ((Text("abc", overflow="ellipsis"), "0123456789"), {}),
    (("ab", "[i]cd[/]"), {}),
    (("abc",), {"end": ""}),
    (("abc",), {"end": "!\n"}),
    (("abc",), {"end": "0123456789\n"}),
    (("[link=https://e.x]ab[/link] c",), {}),
    (("[b]a[i]b[/b]c[/i]d",), {}),
    (("[on blue] x [/] [red]y",), {}),
    ((Text.from_markup("[u]ab[/u]c", style="green"),), {}),
    (("a\rb",), {}),
    (("a\x1b[31mb",), {}),
    (("caf\u00e9 \u65e5",), {}),
    (("[bold]hi[/] there",), {"markup": False}),
    (("[bold]hi[/] 42 :smile:",), {"highlight": False, "emoji": False}),
    (("a", "b"), {"sep": "-", "end": "!\n"}),
    (("x" * 14,), {"soft_wrap": True}),
    (("x" * 14,), {"no_wrap": True, "crop": False}),
    (("one", "two\nthree"), {"new_line_start": True}),
    (("[i]x[/]",), {"markup": None, "highlight": None, "emoji": None, "soft_wrap": None, "no_wrap": None}),
    # One string, as a line written straight from its spans where it fits.
    (("[bold]hi[/] 42",), {}),
    (("[repr.number]7[/] [warning]w[/]",), {}),
    (("[b][/b]xy",), {}),  # an empty span at the start
    (("x[b][/b]y",), {}),  # an empty span inside: the line is cut there
    (("[red on blue]a[b]b[/b][/]c",), {}),
    (("[b]a[/b][i]b[/i][u]c[/u][s]d[/s][r]e[/r][d]f[/d][o]g[/o][b]h[/b][i]i[/i]",), {}),  # nine spans
    (("[b]\u65e5\u65e5\u65e5[/b]x",), {}),  # 7 cells in 10 bytes
    (("[b]\u65e5\u65e5\u65e5\u65e5[/b]",), {}),  # 12 bytes: measured by the full print
    (("[b]ab[/b] :smile:",), {}),
    (("[link=https://e.x]a[/link][link=https://f.y]b[/link]",), {}),
    (("[b]a[/b]\x1b[2Jb",), {}),
    (("[b]ab[/b]",), {"end": ""}),
    (("[b]ab[/b]",), {"end": "\n", "sep": "+", "crop": False, "no_wrap": True, "soft_wrap": True}),
    (("[b]ab[/b]",), {"markup": True, "highlight": False, "emoji": False, "soft_wrap": False, "crop": True}),
    (("[b]ab[/b]",), {"new_line_start": True}),
    (("[b]a[/b]\rb",), {"new_line_start": True}),
    (("[b]a[/b]\x0bb",), {"new_line_start": True}),
    (("[b]a[/b]\u2028b",), {"new_line_start": True}),
    (("[b]a[/b]\x85b",), {"new_line_start": True}),
    (("a\rb",), {"new_line_start": True}),
    (("[b]ab[/b]",), {"width": 1}),
    (("[b]ab[/b] 42",), {"style": None, "justify": "default", "overflow": "crop", "width": 5, "height": 1}),
    (("[b]ab[/b] 42",), {"width": 4}),
    (("[b]ab[/b] 42",), {"width": 0}),
    (("[b]ab[/b] 42",), {"width": -1, "end": ""}),
    (("[b]ab[/b]",), {"justify": "center", "width": 8}),
    (("[b]ab[/b]",), {"style": "red", "overflow": "ellipsis"}),
    (("[b]a",), {"justify": "center"}),
    (("[b]ab[/",), {}),
]

LONE_CONSOLES = {
    "file": {},
    "colour": {"color_system": "truecolor", "force_terminal": True},
    "console style": {"color_system": "256", "force_terminal": True, "style": "italic on red"},
    "256 colours": {"color_system": "256", "force_terminal": True},
    "16 colours": {"color_system": "standard", "force_terminal": True},
    "colour, not a terminal": {"color_system": "truecolor", "force_terminal": False},
    "no colour": {"color_system": "truecolor", "force_terminal": True, "no_color": True},
    "colour, soft wrap": {"color_system": "truecolor", "force_terminal": True, "soft_wrap": True},
    "colour, no highlighting": {"color_system": "truecolor", "force_terminal": True, "highlight": False},
    "colour, no markup": {"color_system": "truecolor", "force_terminal": True, "markup": False},
    "colour, no emoji": {"color_system": "truecolor", "force_terminal": True, "emoji": False},
    "text emoji": {"color_system": "truecolor", "force_terminal": True, "emoji_variant": "text"},
    "own theme": {"color_system": "truecolor", "force_terminal": True,
                  "theme": Theme({"repr.number": "bold magenta", "warning": "red", "b": "underline"})},
}


@pytest.mark.parametrize("console_name", list(LONE_CONSOLES))
def test_lone_line_writes_what_the_full_print_writes(console_name):
    kw = LONE_CONSOLES[console_name]
    lines_before = native._line_prints()
    for objects, print_kw in LONE_LINES:
        lone, lone_file = make(width=10, **kw)
        bound, bound_file = make(width=10, **kw)
        # A hook that changes nothing makes the print render to segments and
        # crop them whole.
        hooked, hooked_file = make(width=10, **kw)
        hooked.push_render_hook(PassThrough())
        results = []
        for c in (lone, bound, hooked):
            try:
                if c is bound:
                    # A separator the print reads only through its full
                    # argument binding: a str subclass.
                    c.print(*objects, **{**print_kw, "sep": Plain(print_kw.get("sep", " "))})
                else:
                    c.print(*objects, **print_kw)
                results.append(None)
            except Exception as e:
                results.append((type(e), str(e)))
        assert results[0] == results[1] == results[2], (objects, print_kw)
        assert lone_file.getvalue() == bound_file.getvalue() == hooked_file.getvalue(), (objects, print_kw)
    if "style" not in kw:
        assert native._line_prints() > lines_before, "some lines take the way from their spans"


def test_lone_line_with_a_pushed_theme_and_a_record_started_meanwhile():
    kw = {"color_system": "truecolor", "force_terminal": True}
    lone, lone_file = make(**kw)
    full, full_file = make(**kw)
    for c in (lone, full):
        c.push_theme(Theme({"warning": "bold red", "repr.number": "blue"}))
    lone.print("[warning]w[/] 42")
    full.print(Plain("[warning]w[/] 42"))
    lone.pop_theme()
    full.pop_theme()
    lone.print("[warning]w[/] 42")
    full.print(Plain("[warning]w[/] 42"))
    assert lone_file.getvalue() == full_file.getvalue()
    assert "\x1b[1;31mw" in lone_file.getvalue()

    class StartsRecording(io.StringIO):
        """A file that turns recording on when a print asks for its encoding,
        after the print has seen recording off."""
        console = None

        @property
        def encoding(self):
            self.console.record = True
            return "utf-8"

    exports = []
    for text in ["[b]x[/b] 1", Plain("[b]x[/b] 1")]:
        f = StartsRecording()
        f.console = Console(file=f, width=20, color_system="truecolor", force_terminal=True)
        lines_before = native._line_prints()
        f.console.print(text)
        assert native._line_prints() - lines_before == (type(text) is str)
        exports.append((f.getvalue(), f.console.export_text(styles=True)))
    assert exports[0] == exports[1] == ("\x1b[1mx\x1b[0m \x1b[1;36m1\x1b[0m\n",) * 2


@pytest.mark.parametrize("kw", [
    {"end": "\ud800"}, {"sep": "\udfff"}, {"height": 70000}, {"overflow": "x"}, {"justify": "x"}, {"justify": 3},
    {"width": 2**70}, {"width": 1.5}, {"style": 5}, {"style": "nosuchstyle"}, {"style": "bold", "overflow": "x"},
])
def test_keyword_errors_are_those_of_the_full_binding(kw):
    messages = []
    # A str subclass the print reads only through its full argument binding.
    for extra in [{}, {"sep": Plain(" ")} if "end" in kw else {"end": Plain("\n")}]:
        c, f = make()
        with pytest.raises(Exception) as info:
            c.print("a", "b", **kw, **extra)
        messages.append((type(info.value), str(info.value)))
        assert f.getvalue() == ""
    assert messages[0] == messages[1]


def test_switch_keywords_alternate_on_one_console():
    # Each pair of emoji and highlight switches renders with its own engine
    # console, kept between prints: switching back and forth never mixes them.
    c = Console(file=io.StringIO(), width=40, force_terminal=True, color_system="truecolor")
    expected = {}
    for kw in [{}, {"highlight": False}, {"emoji": False}, {"highlight": False, "emoji": False}]:
        with c.capture() as capture:
            c.print("n 42 :smile:", **kw)
        expected[tuple(kw.items())] = capture.get()
    assert "\x1b[" in expected[()] and "\U0001f604" in expected[()]
    assert expected[(("highlight", False),)] == "n 42 \U0001f604\n"
    assert ":smile:" in expected[(("emoji", False),)] and "\x1b[" in expected[(("emoji", False),)]
    assert expected[(("highlight", False), ("emoji", False))] == "n 42 :smile:\n"
    for _ in range(2):
        for key, text in expected.items():
            with c.capture() as capture:
                c.print("n 42 :smile:", **dict(key))
            assert capture.get() == text, key


def test_plain_shortcut_takes_switch_keywords():
    c, f = make(width=30)
    for text, kw, taken in [
        ("a [bold]b[/bold] c", {"markup": False}, True),
        ("a :smile: b", {"emoji": False}, True),
        ("plain", {"highlight": True, "markup": None}, True),
        ("a [bold]b[/bold] c", {"markup": True}, False),
        ("plain", {"end": ""}, True),
        ("plain", {"soft_wrap": False}, True),
        ("plain", {"soft_wrap": True, "no_wrap": True, "crop": False, "sep": "-"}, True),
        ("plain", {"new_line_start": True}, True),
        ("plain", {"end": "!\n"}, False),
        # Keywords given their defaults, or values that change nothing on a
        # line that fits.
        ("plain", {"style": None, "justify": None, "overflow": None, "width": None, "height": None}, True),
        ("plain", {"justify": "default", "overflow": "ellipsis", "width": 30, "height": 2, "sep": " "}, True),
        ("plain", {"width": 100}, True),
        ("plain", {"width": 3}, False),
        ("plain", {"width": 0}, False),
        ("plain", {"justify": "right"}, False),
        ("plain", {"style": "bold"}, False),
    ]:
        before = native._plain_prints()
        f.seek(0)
        f.truncate()
        c.print(text, **kw)
        assert native._plain_prints() - before == taken, (text, kw)
        full, full_file = make(width=30)
        full.print(Plain(text), **kw)
        assert f.getvalue() == full_file.getvalue(), (text, kw)


def test_line_shortcut_takes_keywords_that_change_nothing():
    colour = {"color_system": "truecolor", "force_terminal": True}
    for kw, taken in [
        ({"style": None, "justify": "default", "overflow": "fold", "width": 20, "height": 1}, True),
        ({"highlight": False, "markup": True, "end": "\n", "sep": " ", "no_wrap": False}, True),
        ({"width": 5}, False),
        ({"style": "italic"}, False),
        ({"justify": "center"}, False),
    ]:
        c, f = make(**colour)
        before = native._line_prints()
        c.print("[b]ab[/b] 42 x", **kw)
        assert native._line_prints() - before == taken, kw
        full, full_file = make(**colour)
        full.print(Plain("[b]ab[/b] 42 x"), **kw)
        assert f.getvalue() == full_file.getvalue(), kw


def test_call_sites_keep_their_own_keywords():
    # More call sites than the names kept, each with its own order of
    # keywords, taken in turn twice: none is read with another's names.
    orders = list(itertools.permutations(["sep", "end", "justify", "width", "markup"]))[::7][:20]
    values = {"sep": '"-"', "end": '"!\\n"', "justify": '"right"', "width": "9", "markup": "False"}
    sites = [eval("lambda c, *o: c.print(*o, " + ", ".join(f"{n}={values[n]}" for n in order) + ")")
             for order in orders]
    full, full_file = make()
    full.print(Plain("[b]a"), "b", sep=Plain("-"), end="!\n", justify="right", width=9, markup=False)
    for _ in range(2):
        for site in sites:
            c, f = make()
            site(c, "[b]a", "b")
            assert f.getvalue() == full_file.getvalue() == "   [b]a-b!\n"


@pytest.mark.parametrize("args, kw, written", [
    (("a", "b"), {"end": "\n"}, "a b\n"),
    (("a", "b"), {"sep": "\n"}, "a\nb\n"),
    (("a", "b"), {"sep": "\n", "end": "\n"}, "a\nb\n"),
    (("a", "b"), {"end": " ", "sep": "\n"}, "a\nb "),
    (("a",), {"end": "\n\n"}, "a\n\n"),
])
def test_newline_keywords(args, kw, written):
    # "\n" is the default end but not the default separator.
    c, f = make()
    c.print(*args, **kw)
    assert f.getvalue() == written


def test_positional_print_errors_are_those_of_the_full_print():
    for objects in [("x", Unprintable()), ("[bold]x[/red]",)]:
        messages = []
        for extra in [{}, {"sep": " "}]:
            c, f = make()
            with pytest.raises(Exception) as info:
                c.print(*objects, **extra)
            messages.append((type(info.value), str(info.value)))
            assert f.getvalue() == ""
        assert messages[0] == messages[1]


def test_out():
    c, f = make()
    c.out(1, 2, sep="-")
    c.out("[bold]x[/]")
    assert f.getvalue() == "1-2\n[bold]x[/]\n"


def test_line():
    c, f = make()
    c.line(3)
    c.line(0)
    assert f.getvalue() == "\n\n\n"
    with pytest.raises(MemoryError):
        c.line(16777217)
    with pytest.raises(OverflowError):
        c.line(-1)


def test_input_with_stream():
    c, f = make()
    assert c.input("name? ", stream=io.StringIO("bob\nrest")) == "bob\n"
    assert f.getvalue() == "name? "

    class BadPrompt:
        def __bool__(self):
            raise ValueError

    assert c.input(BadPrompt(), stream=io.StringIO("x\n")) == "x\n"
    assert f.getvalue() == "name? "


# ---- rendering without printing


def test_render_and_render_lines():
    c, f = make(width=10)
    segs = c.render("ab")
    assert "".join(s.text for s in segs) == "ab\n"
    lines = c.render_lines("ab", c.options.update(height=3))
    assert len(lines) == 3 and lines[1] == [Segment(" " * 10)]
    nl = c.render_lines("ab", new_lines=True)
    assert nl[-1][-1].text == "\n"
    unpadded = c.render_lines("ab", pad=False)
    assert "".join(s.text for s in unpadded[0]) == "ab"
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        c.render_lines("ab", style=3)
    with pytest.raises(MissingStyle):
        c.render_lines("ab", style="nosuch")
    assert f.getvalue() == ""


def test_measure():
    c, _ = make()
    m = c.measure("hello world")
    assert (m.minimum, m.maximum) == (5, 11)


def test_render_str_applies_style_whatever_the_highlight():
    c, _ = make()
    for hl in (False, True):
        t = c.render_str("word", style="red", justify="center", highlight=hl)
        assert t.justify == "center"
        assert str(t.style) == "red"
    with pytest.raises(ValueError):
        c.render_str("word", justify="bad", highlight=True)


def test_get_style():
    c, _ = make()
    s = Style(bold=True)
    got = c.get_style(s)
    assert got == s and got is not s
    assert c.get_style("bold red") == Style.parse("bold red")
    assert c.get_style("nosuchname", default="bold") == Style(bold=True)
    with pytest.raises(TypeError):
        c.get_style(1, default="bold")
    c.push_theme(Theme({"mine": "italic"}))
    assert c.get_style("mine") == Style(italic=True)
    c.pop_theme()
    with pytest.raises(MissingStyle):
        c.get_style("mine")


# ---- screen updates


def test_screen_updates():
    f = io.StringIO()
    c = Console(file=f, force_terminal=True, color_system=None, width=40, height=10)
    with pytest.raises(NoAltScreen, match="Alt screen must be enabled to call update_screen"):
        c.update_screen_lines([])
    with pytest.raises(NoAltScreen):
        c.update_screen("x")
    c.set_alt_screen(True)
    f.seek(0)
    f.truncate()
    c.update_screen_lines([[Segment("a")], [Segment("b")]], 2, 5)
    assert f.getvalue() == "\x1b[6;3Ha\x1b[7;3Hb"
    with pytest.raises(TypeError):
        c.update_screen_lines([[Segment("a")], ["b"]])
    f.seek(0)
    f.truncate()
    c.update_screen("hi", region=(10, 3, 4, 2))
    assert f.getvalue() == "\x1b[4;11Hhi  \x1b[5;11H    "


# ---- print_json


def test_print_json():
    c, f = make(width=40)
    c.print_json()
    c.print_json("[1, 2]", highlight=False)
    c.print_json("[1, 2]", indent=None, highlight=False)
    assert f.getvalue() == "null\n[\n  1,\n  2\n]\n[1, 2]\n"
    with pytest.raises(TypeError, match=r"json must be str. Did you mean print_json\(data=\{'a': 1\}\) \?"):
        c.print_json({"a": 1})
    with pytest.raises(json.JSONDecodeError):
        c.print_json("[1,")


def test_print_json_writes_lone_surrogates_as_escapes():
    c, f = make(width=40)
    c.print_json('{"\\ud800": 1, "\\udfff": "a\\ud83d"}', indent=None, highlight=False)
    c.print_json(data={"\ud800": 1}, indent=None)
    lines = f.getvalue().splitlines()
    assert lines[0] == '{"\\ud800": 1, "\\udfff": "a\\ud83d"}'
    assert "\\ud800" in lines[1]
    # Still the same JSON: both keys, distinct.
    assert json.loads(lines[0]) == {"\ud800": 1, "\udfff": "a\ud83d"}


def test_print_json_long_lines_are_not_cropped():
    c, f = make(width=10)
    c.print_json(data="x" * 30, highlight=False)
    assert f.getvalue() == '"' + "x" * 30 + '"\n'


# ---- many threads on one console


THREAD_CONSOLES = {
    "plain": ({"color_system": None, "highlight": False}, "thread {i:02d} line {j:03d} "),
    "colour markup": ({"color_system": "truecolor", "force_terminal": True}, "[b]thread[/b] {i:02d} [i]line[/i] {j:03d} "),
}


@pytest.mark.parametrize("console_name", list(THREAD_CONSOLES))
def test_sixteen_threads_never_interleave_or_lose_lines(console_name):
    kw, line = THREAD_CONSOLES[console_name]
    f = io.StringIO()
    c = Console(file=f, width=200, **kw)
    captured = {}

    def run(i):
        for j in range(50):
            c.print(line.format(i=i, j=j) + "x" * 100)

    def run_captured(i):
        # Held back for this thread alone while the others write.
        with c.capture() as capture:
            run(i)
        captured[i] = capture.get()

    threads = [threading.Thread(target=run_captured if i == 3 else run, args=(i,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    def expected(i):
        full, full_file = make(width=200, **kw)
        for j in range(50):
            full.print(Plain(line.format(i=i, j=j) + "x" * 100))
        return full_file.getvalue()

    lines = f.getvalue().splitlines()
    assert len(lines) == 750
    assert set(lines) == {text for i in range(16) if i != 3 for text in expected(i).splitlines()}
    assert captured == {3: expected(3)}


# ---- thread binding of kept items


class Keep:
    def __init__(self):
        self.kept = []

    def process_renderables(self, items):
        self.kept.extend(items)
        return items


class Boxy:
    """An object rendered through its protocol; wrapped in an alignment by a
    centred print, which makes the item hold an engine renderable."""

    def __vorn_console__(self, console, options):
        return ["box"]


def test_aligned_item_is_bound_to_its_thread():
    c, f = make()
    keep = Keep()
    c.push_render_hook(keep)
    c.print(Boxy(), justify="center")
    c.pop_render_hook()
    bound = keep.kept[0]
    c.print(bound)
    errors = []

    def other():
        try:
            c.print(bound)
        except RuntimeError as e:
            errors.append(str(e))

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert errors == [
        "this renderable was collected by a print on another thread and can only be rendered on that thread"
    ]


def test_items_of_a_finished_thread_are_released():
    import gc
    import weakref

    class Tracked:
        def __vorn_console__(self, console, options):
            return ["t"]

    keep = Keep()
    obj = Tracked()
    ref = weakref.ref(obj)

    def collector():
        c, _ = make()
        c.push_render_hook(keep)
        c.print(obj, justify="center")

    t = threading.Thread(target=collector)
    t.start()
    t.join()
    del obj
    keep.kept.clear()  # the last reference ends here, on another thread
    gc.collect()
    c, _ = make()
    c.print("drain")  # any print drains the orphans of finished threads
    gc.collect()
    assert ref() is None


def test_hook_keeping_its_items_is_collected():
    import gc
    import weakref

    class Keeping:
        def __init__(self):
            self.items = []

        def process_renderables(self, items):
            self.items.extend(items)
            return items

    class Printed:
        def __vorn_console__(self, console, options):
            return ["p"]

    c, f = make()
    hook, printed = Keeping(), Printed()
    printed.hook = hook  # hook -> items -> _PrintItem -> printed -> hook
    c.push_render_hook(hook)
    c.print(printed)
    c.pop_render_hook()
    assert f.getvalue() == "p\n" and len(hook.items) == 1
    ref = weakref.ref(hook)
    del hook, printed
    gc.collect()
    assert ref() is None


def test_screen_refuses_three_positional_arguments():
    c, _ = make()
    with pytest.raises(TypeError, match=r"screen\(\) takes at most 2 arguments \(3 given\)"):
        c.screen(True, None, 3)


@pytest.mark.parametrize(
    "args, kw, message",
    [
        ((1,), {}, "Console.print_exception() takes 1 positional argument but 2 were given"),
        ((), {"locals_max_length": 1}, "Console.print_exception() got an unexpected keyword argument 'locals_max_length'"),
    ],
)
def test_print_exception_arguments(args, kw, message):
    c, f = make()
    with pytest.raises(TypeError) as info:
        c.print_exception(*args, **kw)
    assert str(info.value) == message and f.getvalue() == ""
