"""Text: construction, properties, protocols, styling, appending and copying."""
import pytest

import pyvorn._native as native
from consoles import StyleConsole

Text = native.Text


def style_class():
    if not hasattr(native, "Style"):
        pytest.skip("the Style class is not registered in this build")
    return native.Style


def spans(text):
    return [tuple(s) for s in text.spans]


# ---- construction and properties


def test_control_codes_are_removed_but_tabs_and_newlines_stay():
    t = Text("a\rb\x07c\t\n\x08\x0b\x0c")
    assert t.plain == "abc\t\n"
    assert len(Text("a\rb\x07c")) == 3


def test_spans_are_character_offsets_clamped_to_the_text():
    assert spans(Text("héllo", spans=[(1, 100, "bold")])) == [(1, 5, "bold")]
    assert spans(Text("abc", spans=[(-1, 2, "x")])) == [(0, 2, "x")]
    assert spans(Text("abc", spans=[(2, 1, "r"), (1, 1, "e")])) == [(2, 1, "r"), (1, 1, "e")]
    # Offsets count characters after the control codes went.
    assert spans(Text("a\rbc", spans=[(1, 2, "x")])) == [(1, 2, "x")]


@pytest.mark.parametrize(
    "value, error, message",
    [
        ([(0, 1, None)], TypeError, "style must be a str or a Style"),
        ([[0, 1, "x"]], TypeError, None),
        ([(0, 1)], ValueError, None),
        ([("a", 1, "x")], TypeError, None),
        (5, TypeError, None),
    ],
)
def test_bad_spans(value, error, message):
    with pytest.raises(error) as info:
        Text("abc", spans=value)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "tab_size, error, message",
    [
        (0, ValueError, "tab_size must be a positive int or None, got 0"),
        (-3, ValueError, "tab_size must be a positive int or None, got -3"),
        (65537, MemoryError, "tab_size must be at most 65536, got 65537"),
        (2**63 - 1, OverflowError, "cannot fit 'int' into an index-sized integer"),
        (10**30, OverflowError, "cannot fit 'int' into an index-sized integer"),
    ],
)
def test_tab_size_limits(tab_size, error, message):
    with pytest.raises(error, match=message):
        Text("x", tab_size=tab_size)


def test_tab_size_accepted_values():
    assert Text("x", tab_size=65536).tab_size == 65536
    assert Text("x").tab_size is None


def test_argument_types_are_checked():
    with pytest.raises(TypeError):
        Text("x", no_wrap=1)
    with pytest.raises(TypeError):
        Text(5)
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Text("x", style=5)
    with pytest.raises(ValueError, match='invalid justify "middle"'):
        Text("x", justify="middle")
    with pytest.raises(ValueError, match='invalid overflow "wrap"'):
        Text("x", overflow="wrap")


def test_base_style_reads_back():
    assert Text("x", style="").style == ""
    assert Text("x", style=None).style == ""
    assert Text("x", style="bold").style == "bold"
    Style = style_class()
    bold = Style(bold=True)
    got = Text("x", style=bold).style
    assert isinstance(got, Style) and got == bold


def test_settings_properties():
    t = Text("x", justify="left", overflow="crop", no_wrap=True, end="", tab_size=4)
    assert (t.justify, t.overflow, t.no_wrap, t.end, t.tab_size) == ("left", "crop", True, "", 4)
    t.justify = None
    t.overflow = "ellipsis"
    t.no_wrap = False
    t.end = "!"
    t.tab_size = None
    assert (t.justify, t.overflow, t.no_wrap, t.end, t.tab_size) == (None, "ellipsis", False, "!", None)
    with pytest.raises(ValueError):
        t.justify = "middle"
    assert t.justify is None
    for name, bad in [("justify", 5), ("overflow", 5), ("no_wrap", 1), ("end", 5), ("tab_size", "4"), ("plain", 5)]:
        with pytest.raises(TypeError):
            setattr(t, name, bad)
    for name in ["plain", "spans", "style", "justify", "end", "cell_len"]:
        with pytest.raises(AttributeError):
            delattr(t, name)
    with pytest.raises(AttributeError):
        t.cell_len = 3


def test_cell_len_counts_cells():
    assert Text("日本").cell_len == 4
    assert Text("abc").cell_len == 3


@pytest.mark.parametrize(
    "new_plain, expected",
    [
        ("hello", [(0, 5, "a")]),
        ("hell", [(0, 4, "a")]),
        ("hello world and more", [(0, 5, "a"), (6, 11, "b")]),
        ("hello world", [(0, 5, "a"), (6, 11, "b")]),
    ],
)
def test_setting_plain_keeps_spans_on_characters(new_plain, expected):
    t = Text("hello world", spans=[(0, 5, "a"), (6, 11, "b")])
    t.plain = new_plain
    assert t.plain == new_plain
    assert spans(t) == expected


def test_setting_plain_strips_control_codes_and_keeps_settings():
    t = Text("abc", style="red", justify="left")
    t.plain = "x\ry"
    assert t.plain == "xy" and t.style == "red" and t.justify == "left"


def test_assigning_spans():
    t = Text("abc", spans=[(0, 1, "x")])
    t.spans = []
    assert t.spans == []
    t.spans = iter([(1, 2, "y")])
    assert spans(t) == [(1, 2, "y")]
    with pytest.raises(TypeError):
        t.spans = None
    assert spans(t) == [(1, 2, "y")]


def test_spans_iterator_that_changes_the_text_is_refused():
    t = Text("abc")

    def spans_gen():
        t.append("x")
        yield (0, 1, "a")

    with pytest.raises(RuntimeError, match="Already borrowed"):
        t.spans = spans_gen()
    assert t.plain == "abc"


def test_cache_is_keyed_on_content():
    long_a = "é" + "a" * 298
    long_b = "a" * 298 + "é"
    assert len(long_a.encode()) == len(long_b.encode())
    a, b = Text(long_a), Text(long_b)
    a.stylize("x", 290, 299)
    b.stylize("x", 290, 299)
    assert spans(a) == [(290, 299, "x")] and spans(b) == [(290, 299, "x")]
    assert a[290:299].plain == "a" * 9
    b.highlight_words(["é"], "y")
    assert spans(b)[-1] == (298, 299, "y")


def test_class_is_final_and_unhashable():
    with pytest.raises(TypeError):
        type("Sub", (Text,), {})
    with pytest.raises(TypeError):
        hash(Text("a"))
    with pytest.raises(TypeError):
        {Text("a")}
    assert Text.__module__ == "pyvorn.text"


# ---- indexing, comparison, operators


def test_length_truth_and_str():
    assert len(Text("héllo")) == 5
    assert not Text("", style="bold")
    assert Text(" ")
    assert str(Text("abc")) == "abc"


def test_indexing():
    t = Text("abc", spans=[(0, 3, "bold")])
    first = t[0]
    assert (first.plain, spans(first), first.end) == ("a", [(0, 1, "bold")], "")
    assert spans(t[-1]) == [(0, 1, "bold")] and t[-1].plain == "c"
    for bad in (3, -4):
        with pytest.raises(IndexError, match="string index out of range"):
            t[bad]
    with pytest.raises(TypeError):
        t["a"]


def test_slicing():
    t = Text("abc", spans=[(0, 3, "bold")], style="red", tab_size=4)
    tail = t[1:]
    assert (tail.plain, spans(tail), tail.end, tail.style, tail.tab_size) == ("bc", [(0, 2, "bold")], "\n", "red", None)
    assert t[1:3:1].plain == "bc"
    assert t[2:1].plain == ""
    assert Text("héllo")[1:3].plain == "él"
    with pytest.raises(TypeError, match="slices with step!=1 are not supported"):
        t[::2]


def test_membership():
    t = Text("abc")
    assert "ab" in t and Text("bc") in t and "" in t
    assert 5 not in t


def test_equality():
    assert Text("a", style="red") == Text("a")
    assert Text("a", spans=[(0, 1, "b")]) != Text("a")
    assert Text("a") != "a"
    assert not (Text("a") == "a")
    with pytest.raises(TypeError):
        Text("a") < Text("b")


def test_equality_compares_name_and_style_apart():
    Style = style_class()
    assert Text("a", spans=[(0, 1, "bold")]) != Text("a", spans=[(0, 1, Style(bold=True))])
    assert Text("a", spans=[(0, 1, Style(bold=True))]) == Text("a", spans=[(0, 1, Style(bold=True))])


def test_addition():
    a = Text("abc")
    b = a + "d"
    assert b.plain == "abcd" and a.plain == "abc"
    assert (a + Text("x", style="red")).spans == [(3, 4, "red")]
    with pytest.raises(TypeError):
        a + 5
    with pytest.raises(TypeError):
        "x" + a


# ---- styling


@pytest.mark.parametrize(
    "args, expected",
    [
        ((-3,), [(2, 5, "bold")]),
        ((1, -1), [(1, 4, "bold")]),
        ((10,), []),
        ((2, 2), []),
        ((0, 100), [(0, 5, "bold")]),
        ((), [(0, 5, "bold")]),
        ((-100, 2), [(0, 2, "bold")]),
    ],
)
def test_stylize_offsets(args, expected):
    t = Text("hello")
    t.stylize("bold", *args)
    assert spans(t) == expected


def test_stylize_styles():
    t = Text("hello")
    t.stylize(None)
    t.stylize("")
    assert t.spans == []
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        t.stylize(5)
    with pytest.raises(TypeError):
        t.stylize("bold", None)


def test_stylize_non_ascii():
    t = Text("日本語テキスト")
    t.stylize("x", 2, 4)
    assert spans(t) == [(2, 4, "x")]
    assert t[2:4].plain == "語テ"


def test_length_and_offsets_follow_every_append():
    # The character count is kept up as text is added at the end: after each
    # kind of append, len() and a stylize of the last characters agree with
    # the plain string, with characters of one to four bytes.
    t = Text()
    steps = [
        lambda: t.append("ab"),
        lambda: t.append("日本", "bold"),
        lambda: t.append(Text("é🙂")),
        lambda: t.append_text(Text("xyz", "red")),
        lambda: t.append_tokens([("ü", "green"), ("é ", None)]),
        lambda: t.append(t),
        lambda: t.append_text(t),
        lambda: t.append(""),
    ]
    for step in steps:
        step()
        assert len(t) == len(t.plain)
        t.stylize("u", len(t) - 2, len(t))
        a, b, _ = spans(t)[-1]
        assert t.plain[a:b] == t.plain[-2:]


def test_stylize_before_goes_under():
    t = Text("hello")
    t.stylize("red")
    t.stylize_before("bold", 1, 3)
    assert spans(t) == [(1, 3, "bold"), (0, 5, "red")]


def test_style_truth_test_that_touches_the_text_is_refused():
    t = Text("hello")

    class Sneaky:
        def __bool__(self):
            t.append("x")
            return True

    with pytest.raises(RuntimeError, match="Already borrowed"):
        t.stylize(Sneaky())

    class Reader:
        def __bool__(self):
            return len(t) > 0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        t.stylize(Reader())
    assert t.plain == "hello" and t.spans == []


def test_apply_meta_and_on():
    style_class()
    t = Text("hello")
    t.apply_meta({"k": 1})
    assert len(t.spans) == 1 and t.spans[0][2].meta == {"k": 1}
    t.apply_meta({})
    assert len(t.spans) == 1
    with pytest.raises(TypeError):
        t.apply_meta({1: 2})
    meta = {"a": 1}
    assert t.on(meta, click="go") is t
    assert meta == {"a": 1, "@click": "go"}
    assert t.spans[-1][:2] == (0, 5) and t.spans[-1][2].meta == {"a": 1, "@click": "go"}
    with pytest.raises(TypeError):
        t.on(click=lambda: None)
    with pytest.raises(TypeError):
        t.on([1])


def test_copy_styles():
    source = Text("0123456789", spans=[(3, 10, "bold")])
    five = Text("abcde")
    five.copy_styles(source)
    assert spans(five) == [(3, 5, "bold")]
    two = Text("ab")
    two.copy_styles(source)
    assert two.spans == []
    source.copy_styles(source)
    assert spans(source) == [(3, 10, "bold"), (3, 10, "bold")]
    with pytest.raises(TypeError, match="copy_styles takes a Text"):
        five.copy_styles("x")


def test_get_style_at_offset():
    Style = style_class()
    t = Text("hello", style="italic", spans=[(0, 5, "red"), (3, 5, "blue bold")])
    console = StyleConsole()
    last = t.get_style_at_offset(console, -1)
    assert last == Style.parse("italic blue bold")
    assert t.get_style_at_offset(console, 5) == Style.parse("italic")
    assert t.get_style_at_offset(console, 0) == Style.parse("italic red")

    class Bad:
        def get_style(self, style, default=None):
            return "bold"

    with pytest.raises(TypeError):
        t.get_style_at_offset(Bad(), 0)


# ---- class methods, appending and copying


def test_append_styles():
    t = Text("x")
    t.append("", 5)
    assert t.plain == "x"
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        t.append("a", 5)
    with pytest.raises(ValueError, match="style must not be set when appending Text instance"):
        t.append(Text("a"), "bold")
    assert t.append(Text("a"), None) is t
    assert t.plain == "xa"
    with pytest.raises(TypeError, match="Only str or Text can be appended to Text"):
        t.append(5)


def test_append_empty_text_with_style():
    t = Text("x")
    t.append(Text("", style="bold"))
    assert t.spans == []
    t.append_text(Text("", style="bold"))
    assert spans(t) == [(1, 1, "bold")]
    with pytest.raises(TypeError, match="append_text takes a Text"):
        t.append_text("x")


def test_append_to_itself():
    t = Text("ab", spans=[(0, 1, "x")])
    t.append(t)
    assert t.plain == "abab" and spans(t) == [(0, 1, "x"), (2, 3, "x")]
    t.append_text(t)
    assert t.plain == "abababab"


def test_append_strips_control_codes():
    assert Text("a").append("b\rc\x07").plain == "abc"


def test_append_tokens():
    t = Text().append_tokens([("a", "bold"), ("", "red")])
    assert t.plain == "a" and spans(t) == [(0, 1, "bold"), (1, 1, "red")]
    t = Text()
    with pytest.raises(TypeError):
        t.append_tokens([("a", None), ("b", 5)])
    assert t.plain == "a"
    with pytest.raises(ValueError):
        t.append_tokens([("a",)])
    with pytest.raises(TypeError):
        t.append_tokens(5)


def test_styled():
    assert spans(Text.styled("abc", "bold")) == [(0, 3, "bold")]
    assert Text.styled("", "bold").spans == []
    assert Text.styled("abc", "").spans == []
    assert Text.styled("abc", justify="left").justify == "left"


def test_styled_null_style_adds_nothing():
    Style = style_class()
    assert Text.styled("abc", Style()).spans == []


def test_from_ansi():
    assert Text.from_ansi("x").tab_size == 8
    assert Text.from_ansi("x", tab_size=None).tab_size is None
    t = Text.from_ansi("\x1b[1mhi\x1b[0m there", no_wrap=True, end="")
    assert t.plain == "hi there" and t.no_wrap is True and t.end == ""
    assert len(t.spans) == 1 and t.spans[0][:2] == (0, 2)


# Captured program output: escapes the decoder does not read and raw controls
# lose every control character; printing the text writes none of them.
@pytest.mark.parametrize(
    "captured, plain",
    [
        ("\x1bcAFTER", "cAFTER"),  # full reset
        ("\x1b7x\x1b8", "7x8"),  # save and restore cursor
        ("\x1b)0\x0eqqq\x0f", ")0qqq"),  # line drawing through shift out
        ("\x1b[?1h\x1b=top", "=top"),  # application keypad
        ("red\x1b[31", "red[31"),  # cut off at a buffer end
        ("a\x05\x00\x7fb", "ab"),
        ("\x9b31mC\x9d0;t\x9c!", "31mC0;t!"),  # 8-bit CSI, OSC and ST
        ("\x1b[1mbold\x1b7\x1b[0m\tend", "bold7\tend"),
    ],
)
def test_from_ansi_leaves_no_control_characters(captured, plain):
    import re

    from consoles import string_console

    text = Text.from_ansi(captured)
    assert text.plain == plain
    console, out = string_console(width=40, color_system="truecolor", force_terminal=True)
    console.print(text)
    written = out.getvalue()
    assert not [c for c in written if (ord(c) < 0x20 and c not in "\t\n\x1b") or 0x7F <= ord(c) <= 0x9F]
    # The console's own SGR sequences are the only escapes written.
    assert "\x1b" not in re.sub(r"\x1b\[[0-9;]*m", "", written)


def test_from_markup():
    t = Text.from_markup("[bold]Hello[/bold] world", style="red", justify="left", end="")
    assert t.plain == "Hello world" and spans(t) == [(0, 5, "bold")]
    assert (t.style, t.justify, t.end) == ("red", "left", "")
    assert Text.from_markup(":smiley:", emoji=False).plain == ":smiley:"
    assert Text.from_markup(":smiley:").plain != ":smiley:"
    with pytest.raises(ValueError, match="invalid emoji variant"):
        Text.from_markup("x", emoji_variant="foo")
    with pytest.raises(native.MarkupError):
        Text.from_markup("[/bold]")


def test_assemble():
    assert Text.assemble().plain == ""
    c = Text("c", spans=[(0, 1, "u")])
    t = Text.assemble("a", ("b", "bold"), c)
    assert t.plain == "abc" and spans(t) == [(1, 2, "bold"), (2, 3, "u")]
    assert Text.assemble(("x",)).spans == []
    assert Text.assemble().tab_size == 8 and Text.assemble(tab_size=None).tab_size is None
    with pytest.raises(IndexError):
        Text.assemble(())
    with pytest.raises(TypeError):
        Text.assemble(5)
    with pytest.raises(ValueError):
        Text.assemble((Text("x"), "bold"))


def test_assemble_meta():
    style_class()
    assert Text.assemble("ab", meta={}).spans == []
    t = Text.assemble("ab", meta={"k": "v"})
    assert len(t.spans) == 1 and t.spans[0][:2] == (0, 2) and t.spans[0][2].meta == {"k": "v"}


def test_copy_and_blank_copy():
    t = Text("abc", style="red", justify="left", end="", tab_size=2, spans=[(0, 1, "x")])
    c = t.copy()
    assert c == t and c is not t and c.end == "" and c.style == "red"
    c.append("d")
    assert t.plain == "abc"
    b = t.blank_copy("zz")
    assert (b.plain, b.spans, b.style, b.justify, b.end, b.tab_size) == ("zz", [], "red", "left", "", 2)
    with pytest.raises(TypeError):
        t.blank_copy(5)


@pytest.mark.parametrize("protocol", range(6))
def test_the_value_classes_pickle_and_come_back_equal(protocol):
    """A Text, Style, Segment or Measurement made in another process (a
    worker's result) pickles and comes back equal, with its settings, spans,
    metadata (empty metadata is not none) and control object."""
    import pickle

    def again(value):
        back = pickle.loads(pickle.dumps(value, protocol))
        assert type(back) is type(value) and back == value
        return back

    for style in (native.Style(), native.Style(meta={}), native.Style(color="color(200)"),
                  native.Style(bold=True, italic=False, underline2=True, color="red", bgcolor="#102030",
                               link="https://example.org/a b", meta={"k": [1, "a"]})):
        back = again(style)
        assert (hash(back), back.meta, back.link) == (hash(style), style.meta, style.link)
    for text in (Text(), Text("a", style=native.Style(bold=True), no_wrap=True, tab_size=3),
                 Text.from_markup("[b]x[/b] [red on blue]y[/]", justify="center", overflow="fold", end="")):
        back = again(text)
        settings = ("style", "justify", "overflow", "no_wrap", "end", "tab_size", "spans")
        assert [getattr(back, s) for s in settings] == [getattr(text, s) for s in settings]
    for segment in (native.Segment(), native.Segment("x", "bold"), native.Segment("\x1b[2J", None, True),
                    native.Segment("a", None, 0)):
        assert again(segment).control == segment.control
    again(native.Measurement(1, 5))


def test_the_copy_module_copies_the_value_classes():
    """copy.copy and copy.deepcopy (of a structure holding them, too): a Text
    comes back as a copy to change apart; a value that never changes comes
    back as itself."""
    import copy
    t = Text("abc", style="red", end="", spans=[(0, 1, "bold")])
    for made in (copy.copy(t), copy.deepcopy({"k": [t]})["k"][0]):
        assert made == t and made is not t and made.end == ""
        made.append("d")
        assert t.plain == "abc"
    style = native.Style(bold=True, link="https://example.org", meta={"k": 1})
    for value in (style, native.Segment("x", style), native.Measurement(1, 2)):
        assert copy.copy(value) is value
        assert copy.deepcopy([value])[0] is value


def test_a_text_being_changed_refuses_to_be_read():
    t = Text("[bold]x")
    seen = []

    class Probe:
        def __bool__(self):
            for read in (str, repr, lambda x: x.markup, lambda x: x.plain, len):
                try:
                    seen.append(read(t))
                except RuntimeError as e:
                    seen.append(str(e))
            return False

    t.stylize(Probe())
    assert seen == ["Already mutably borrowed"] * 5


# ---- spacing marks take a cell, as glibc and the terminals give them

INDIC_WORDS = ["हिन्दी", "বাংলা", "नेपाली", "தமிழ்", "മലയാളം", "मराठी", "ગુજરાતી", "ਪੰਜਾਬੀ", "తెలుగు", "ಕನ್ನಡ",
               "किताब पढ़ना", "ক্যাশ মেমোরি"]

HINDI_PAGE = """# हिन्दी

> सूची फ़ाइलें और निर्देशिकाएँ दिखाता है। अधिक जानकारी के लिए आधिकारिक पृष्ठ देखें।

- सभी फ़ाइलें दिखाएँ, छिपी हुई फ़ाइलों सहित:

`ls -a`

- प्रत्येक फ़ाइल के बारे में विस्तृत जानकारी दिखाएँ और आकार को पढ़ने योग्य रूप में लिखें:

`ls -lh`
"""

MEASURE = """
import json, sys
from io import StringIO
from pyvorn.console import Console
from pyvorn.markdown import Markdown
from pyvorn.text import Text
words, page = json.loads(sys.stdin.read())
out = StringIO()
Console(file=out, width=40, color_system=None).print(Markdown(page))
print(json.dumps([[Text(w).cell_len for w in words], out.getvalue().split("\\n")]))
"""


def glibc_wcswidth(text):
    import ctypes
    import locale
    locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
    libc = ctypes.CDLL("libc.so.6")
    libc.wcswidth.argtypes = [ctypes.c_wchar_p, ctypes.c_size_t]
    return libc.wcswidth(text, len(text))


@pytest.mark.parametrize("term, kitty", [("xterm-256color", False), ("xterm-kitty", True)])
def test_indic_words_measure_as_the_terminal_draws_them(term, kitty):
    import json
    import subprocess
    import sys
    from consoles import child_env
    env = child_env(TERM=term)
    env.pop("KITTY_WINDOW_ID", None)
    done = subprocess.run([sys.executable, "-c", MEASURE], input=json.dumps([INDIC_WORDS, HINDI_PAGE]),
                          capture_output=True, text=True, env=env, timeout=60, check=True)
    widths, lines = json.loads(done.stdout)
    glibc = [glibc_wcswidth(w) for w in INDIC_WORDS]
    if kitty:
        # kitty draws spacing marks over the cell before them: none of their own.
        assert widths[:2] == [3, 2]
        assert all(w <= g for w, g in zip(widths, glibc))
    else:
        assert widths == glibc
        # Every line of the page fits the 40 columns as the terminal counts them.
        assert len(lines) > 5
        assert max(glibc_wcswidth(line) for line in lines) <= 40, lines


# Khmer, from its own translation of GTK: no spaces between words, so every
# line of it is folded, and many of its vowel signs are spacing marks.
KHMER = ("ចុច\u200bលើ\u200bធាតុ\u200bក្ដារលាយ\u200bនេះ\u200bដើម្បី\u200bធ្វើ\u200bឲ្យ\u200bវា\u200bក្លាយ\u200bជា"
         "\u200bពណ៌\u200bបច្ចុប្បន្ន\u200b។ ដើម្បី\u200bផ្លាស់ប្ដូរ\u200bធាតុ\u200bនេះ")


@pytest.mark.parametrize("text", [KHMER, HINDI_PAGE.splitlines()[2], " ".join(INDIC_WORDS)])
def test_folding_keeps_spacing_vowel_signs_with_their_letter(text):
    import io
    import unicodedata
    from pyvorn.console import Console
    from pyvorn.text import Text
    for width in range(1, 31):
        out = io.StringIO()
        Console(file=out, width=width, color_system=None).print(text, overflow="fold")
        lines = out.getvalue().split("\n")[:-1]
        # Nothing is lost, not even where a letter with its signs is wider
        # than the line: then its signs fold onto the next lines.
        assert "".join(lines).replace(" ", "") == text.replace(" ", ""), width
        for line in lines:
            if width >= 3:  # as wide as any letter with its signs here
                assert not (line and unicodedata.category(line[0]) == "Mc"), (width, line)
            assert Text(line).cell_len <= width
        for line in Text(text).wrap(Console(file=io.StringIO()), width, overflow="ellipsis"):
            assert not unicodedata.category(line.plain[:1] or " ") == "Mc", (width, line.plain)
            assert line.cell_len <= width


@pytest.mark.parametrize("word", [
    "\u1000\u103c\u102d\u102f\u1038",  # Myanmar kyo: three cells, one cluster
    "\u1793\u17c1\u17c7",  # Khmer ne with two spacing signs
    "\u0b95\u0bca\u0b9f\u0bc1",  # Tamil kotu: ko takes two cells
])
def test_a_column_narrower_than_a_letter_with_its_signs_shows_every_character(word):
    # Folded into a column of one or two cells, such a cluster was cropped
    # to blanks: the row showed nothing of it.
    import io
    from pyvorn.console import Console
    from pyvorn.table import Table
    for width in (1, 2):
        table = Table(show_header=False, box=None, padding=0)
        table.add_column(width=width, overflow="fold")
        table.add_row(word)
        out = io.StringIO()
        Console(file=out, width=20, color_system=None).print(table)
        lines = out.getvalue().split("\n")[:-1]
        assert "".join(line.rstrip() for line in lines) == word, (width, lines)


def test_wide_words_keep_their_last_character_at_the_width():
    # The space after wide characters that overflows the width goes, as an
    # ASCII line's does, so the word before it is not cut for the ellipsis.
    import io
    from pyvorn.console import Console
    from pyvorn.table import Table
    from pyvorn.text import Text
    console = Console(file=io.StringIO(), width=40)
    for text, width, lines in [("바꾸려면, 모든", 9, ["바꾸려면,", "모든"]),
                               ("模型 路径", 4, ["模型", "路径"])]:
        assert [line.plain for line in Text(text).wrap(console, width, overflow="ellipsis")] == lines
        out = io.StringIO()
        Console(file=out, width=width, color_system=None).print(text, overflow="ellipsis")
        assert out.getvalue().split("\n")[:-1] == lines
    table = Table("설명", width=13)
    table.add_row("바꾸려면, 모든 값")
    out = io.StringIO()
    Console(file=out, width=13, color_system=None).print(table)
    assert "바꾸려면," in out.getvalue() and "…" not in out.getvalue()
