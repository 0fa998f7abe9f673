"""Text layout: wrapping, justification, splitting, dividing, joining, padding,
cropping, truncation, highlighting and indentation."""
import re

import pytest

import pyvorn._native as native
from consoles import StyleConsole

Text = native.Text
Lines = native.Lines


def spans(text):
    return [tuple(s) for s in text.spans]


def plains(lines):
    return [line.plain for line in lines]


# ---- wrapping


@pytest.mark.parametrize(
    "plain, width, kwargs, expected",
    [
        ("hello world", 5, {}, ["hello", "world"]),
        ("abc\n", 10, {}, ["abc", ""]),
        ("\n", 10, {}, ["", ""]),
        ("ab cd", 4, {"justify": "left"}, ["ab  ", "cd  "]),
        ("ab cd", 4, {"justify": "default"}, ["ab ", "cd"]),
        ("abcdefgh", 4, {"no_wrap": True, "overflow": "ellipsis"}, ["abc…"]),
        ("abcdefgh", 4, {"no_wrap": True, "overflow": "crop"}, ["abcd"]),
        ("abcdefgh", 4, {"no_wrap": True}, ["abcd"]),
        ("abcdefgh", 4, {"overflow": "ignore", "justify": "full"}, ["abcdefgh"]),
        ("abc de", 4, {"overflow": "ignore", "justify": "center"}, ["abc de"]),
        ("abcdefgh", 4, {}, ["abcd", "efgh"]),
        ("ab", 4, {"justify": "center"}, [" ab "]),
        ("abc", 6, {"justify": "right"}, ["   abc"]),
        ("a\tb", 10, {"tab_size": 4}, ["a   b"]),
        ("a\tb", 10, {"tab_size": 0}, ["a b"]),
    ],
)
def test_wrap(plain, width, kwargs, expected):
    assert plains(Text(plain).wrap(StyleConsole(), width, **kwargs)) == expected


def test_text_own_overflow_ignore_still_wraps_but_never_folds_or_cuts():
    t = Text("abcdefgh ij", overflow="ignore", justify="left")
    # The first piece is longer than the width, so its trailing space goes.
    assert plains(t.wrap(None, 4)) == ["abcdefgh", "ij"]


def test_tab_size_checked_only_with_a_tab():
    assert plains(Text("ab").wrap(None, 5, tab_size=10**6)) == ["ab"]
    with pytest.raises(MemoryError, match="tab_size must be at most 65536, got 1000000"):
        Text("a\tb").wrap(None, 5, tab_size=10**6)
    with pytest.raises(OverflowError):
        Text("a\tb").wrap(None, 5, tab_size=10**30)
    with pytest.raises(TypeError):
        Text("ab").wrap(None, 5, tab_size=None)


def test_wrap_errors_and_settings():
    with pytest.raises(ValueError, match='invalid justify "middle"'):
        Text("x").wrap(None, 5, justify="middle")
    with pytest.raises(ValueError, match='invalid overflow "x"'):
        Text("x").wrap(None, 5, overflow="x")
    lines = Text("hello world", end="", style="red", tab_size=4, no_wrap=False).wrap(None, 5)
    assert all(line.end == "\n" for line in lines)
    assert all(line.style == "red" and line.tab_size is None for line in lines)
    whole = Text("hi", end="", tab_size=4, no_wrap=False).wrap(None, 5)
    assert whole[0].tab_size == 4 and whole[0].no_wrap is False and whole[0].end == "\n"


def test_wrap_leaves_the_text_unchanged_and_negative_width_is_zero():
    t = Text("hello world", spans=[(0, 5, "b")])
    t.wrap(None, 3)
    assert t.plain == "hello world" and spans(t) == [(0, 5, "b")]
    assert plains(Text("ab").wrap(None, -5, overflow="crop")) == [""]


def test_wrap_keeps_spans_on_their_lines():
    lines = Text("hello world", spans=[(3, 8, "b")]).wrap(None, 5)
    assert plains(lines) == ["hello", "world"]
    assert spans(lines[0]) == [(3, 5, "b")] and spans(lines[1]) == [(0, 2, "b")]


def test_full_justification_spreads_from_the_last_gap():
    lines = Lines([Text("a b c"), Text("d")])
    lines.justify(StyleConsole(), 10, "full")
    assert plains(lines) == ["a   b    c", "d"]


def test_full_justification_single_word_line_does_not_hang():
    lines = Lines([Text("abc"), Text("d")])
    lines.justify(StyleConsole(), 10, "full")
    assert plains(lines) == ["abc", "d"]


def test_full_justification_gap_style():
    lines = Lines([Text("aa bb cc", style="u", spans=[(0, 5, "bold")]), Text("z")])
    lines.justify(StyleConsole(), 10, "full")
    first = lines[0]
    assert first.plain == "aa   bb  c" or first.plain.replace(" ", "") == "aabbcc"
    gaps = [s for s in first.spans if first.plain[s[0]:s[1]].strip() == ""]
    # The gap between two bold words is bold; the gap after the bold run takes the line's style.
    assert gaps[0][2] == native.Style.parse("u bold")
    assert gaps[1][2] == "u"


def test_full_justification_console_failure_propagates():
    class Broken:
        def get_style(self, style, default=None):
            raise KeyError("nope")

    lines = Lines([Text("a b"), Text("c")])
    with pytest.raises(KeyError):
        lines.justify(Broken(), 10, "full")
    assert plains(lines) == ["a b", "c"]


def test_wrap_full_justification_of_a_broken_line():
    lines = Text("aa bb cc dd").wrap(StyleConsole(), 8, justify="full")
    assert plains(lines) == ["aa bb cc", "dd"]


def test_wrap_holds_the_text_while_the_console_runs():
    t = Text("a b c d")

    class Meddler:
        def get_style(self, style, default=None):
            t.append("x")

    with pytest.raises(RuntimeError, match="Already borrowed"):
        t.wrap(Meddler(), 3, justify="full")
    assert t.plain == "a b c d"


# ---- Lines.justify


def test_lines_justify_changes_the_objects_in_place():
    a, b = Text("ab"), Text("c")
    lines = Lines([a, b])
    lines.justify(None, 4, "center")
    assert (a.plain, b.plain) == (" ab ", " c  ")
    assert lines[0] is a
    lines = Lines([a, b])
    lines.justify(StyleConsole(), 6, "full")
    assert lines[0] is not a and lines[1] is b


def test_lines_justify_arguments():
    lines = Lines([Text("ab")])
    lines.justify(None, 4, "sideways")
    assert plains(lines) == ["ab"]
    with pytest.raises(ValueError, match='invalid overflow "x"'):
        lines.justify(None, 4, "left", "x")
    with pytest.raises(OverflowError):
        lines.justify(None, -1)
    with pytest.raises(TypeError):
        lines.justify(None, "4")


# ---- split, divide, join


@pytest.mark.parametrize(
    "plain, sep, kwargs, expected",
    [
        ("a\nb\n", "\n", {}, ["a", "b"]),
        ("a\nb\n", "\n", {"allow_blank": True}, ["a", "b", ""]),
        ("a\nb\n", "\n", {"include_separator": True}, ["a\n", "b\n"]),
        ("a\nb\n", "\n", {"include_separator": True, "allow_blank": True}, ["a\n", "b\n", ""]),
        ("a,,b", ",", {}, ["a", "", "b"]),
        (",a", ",", {}, ["", "a"]),
        # The final piece is dropped only when it is empty: no text is lost.
        ("aaa", "aa", {}, ["", "a"]),
        ("aaa", "aa", {"allow_blank": True}, ["", "a"]),
        ("aaaa", "aa", {}, ["", ""]),
        ("héllo wörld", "ö", {}, ["héllo w", "rld"]),
    ],
)
def test_split(plain, sep, kwargs, expected):
    assert plains(Text(plain).split(sep, **kwargs)) == expected


def test_split_settings():
    t = Text("abc", end="", tab_size=3, no_wrap=True, style="red")
    whole = t.split(",")
    assert len(whole) == 1 and whole[0].end == "" and whole[0].tab_size == 3 and whole[0].no_wrap is True
    parts = Text("a,b", end="", tab_size=3, no_wrap=True, style="red").split(",")
    assert all(p.end == "\n" and p.tab_size is None and p.no_wrap is None and p.style == "red" for p in parts)
    with pytest.raises(AssertionError, match="separator must not be empty"):
        t.split("")
    with pytest.raises(TypeError):
        t.split(",", include_separator=1)


@pytest.mark.parametrize(
    "offsets, expected",
    [
        ([], ["abcd"]),
        ([0], ["", "abcd"]),
        ([10], ["abcd", ""]),
        ([-3, 2], ["", "ab", "cd"]),
        ([3, 1], ["abc", "", "bcd"]),
        ([2, 2], ["ab", "", "cd"]),
    ],
)
def test_divide(offsets, expected):
    assert plains(Text("abcd").divide(offsets)) == expected


def test_divide_clips_spans_and_checks_items():
    parts = Text("abcd", spans=[(1, 3, "b")]).divide([2])
    assert spans(parts[0]) == [(1, 2, "b")] and spans(parts[1]) == [(0, 1, "b")]
    assert Text("ab", end="").divide([])[0].end == ""
    with pytest.raises(TypeError):
        Text("ab").divide(5)
    with pytest.raises(TypeError):
        Text("ab").divide([1.5])


def test_join():
    sep = Text(", ", style="dim", justify="left")
    joined = sep.join([Text("a", style="red"), Text("b")])
    assert joined.plain == "a, b" and joined.justify == "left"
    assert spans(joined) == [(0, 1, "red"), (1, 3, "dim")]
    assert Text("").join(iter([Text("a"), Text("b")])).plain == "ab"
    empty = sep.join([])
    assert empty.plain == "" and empty.style == "dim" and empty.justify == "left"
    with pytest.raises(TypeError, match="can only join Text instances"):
        sep.join([Text("a"), "b"])
    with pytest.raises(TypeError):
        sep.join(5)
    # help() says so rather than offering strs.
    assert "(or strs)" not in Text.join.__doc__ and "a str among them raises" in Text.join.__doc__


# ---- padding, alignment, cropping, truncation


def test_pad_family():
    t = Text("ab", spans=[(0, 2, "x")])
    t.pad_left(2, "·")
    assert t.plain == "··ab" and spans(t) == [(2, 4, "x")]
    t.pad_right(1)
    t.pad(1, "-")
    assert t.plain == "-··ab -"
    t.pad(-3)
    assert t.plain == "-··ab -"
    for bad in ("", "ab"):
        with pytest.raises(AssertionError, match="Character must be a string of length 1"):
            t.pad(10**30, bad)
    with pytest.raises(OverflowError, match="cannot fit 'int' into an index-sized integer"):
        t.pad(10**30)
    with pytest.raises(MemoryError, match="count must be at most 268435456, got 268435457"):
        t.pad_left(2**28 + 1)


@pytest.mark.parametrize(
    "plain, how, width, overflow, expected",
    [
        ("ab", "center", 4, None, " ab "),
        ("ab", "center", 5, None, " ab  "),
        ("ab", "left", 4, None, "ab  "),
        ("ab", "right", 4, None, "  ab"),
        ("ab", "sideways", 4, None, "  ab"),
        ("abcdef", "left", 4, "ellipsis", "abc…"),
        ("abcdef", "left", 4, None, "abcd"),
    ],
)
def test_align(plain, how, width, overflow, expected):
    t = Text(plain, overflow=overflow)
    t.align(how, width)
    assert t.plain == expected


def test_align_width_limit():
    with pytest.raises(MemoryError, match="width must be at most"):
        Text("a").align("left", 10**30)


@pytest.mark.parametrize(
    "plain, width, kwargs, expected",
    [
        ("abcdef", 4, {}, "abcd"),
        ("abcdef", 4, {"overflow": "ellipsis"}, "abc…"),
        # A line never exceeds its width, not even by the ellipsis.
        ("abcdef", 0, {"overflow": "ellipsis"}, ""),
        ("", 0, {"overflow": "ellipsis"}, ""),
        ("ab", 4, {"pad": True}, "ab  "),
        ("ab", 4, {"pad": True, "overflow": "ignore"}, "ab"),
        ("abcdef", 4, {"overflow": "ignore"}, "abcdef"),
        ("ab", 10**30, {}, "ab"),
    ],
)
def test_truncate(plain, width, kwargs, expected):
    t = Text(plain)
    t.truncate(width, **kwargs)
    assert t.plain == expected


def test_truncate_errors():
    with pytest.raises(MemoryError):
        Text("a").truncate(10**30, pad=True)
    with pytest.raises(ValueError, match='invalid overflow "x"'):
        Text("a").truncate(3, overflow="x")


def test_fit_counts_characters():
    lines = Text("日本\nabc\n").fit(2)
    assert plains(lines) == ["日本", "ab"]
    assert plains(Text("a").fit(3)) == ["a  "]
    with pytest.raises(MemoryError, match="width must be at most"):
        Text("a").fit(2**28 + 1)


def test_set_length_and_crops():
    t = Text("abc", spans=[(0, 3, "x")])
    t.set_length(5)
    assert t.plain == "abc  "
    t.set_length(2)
    assert t.plain == "ab" and spans(t) == [(0, 2, "x")]
    t.right_crop()
    assert t.plain == "a"
    t.right_crop(10)
    assert t.plain == "" and t.spans == []
    t = Text("héllo")
    t.right_crop(3)
    assert t.plain == "hé"
    with pytest.raises(MemoryError, match="new_length must be at most"):
        t.set_length(2**28 + 1)


def test_strip_and_suffix():
    t = Text("ab  \u3000\t")
    t.rstrip()
    assert t.plain == "ab"
    t = Text("a    ")
    t.rstrip_end(3)
    assert t.plain == "a  "
    t = Text("abc")
    t.rstrip_end(3)
    assert t.plain == "abc"
    t = Text("file.txt.txt")
    t.remove_suffix(".TXT")
    assert t.plain == "file.txt.txt"
    t.remove_suffix(".txt")
    assert t.plain == "file.txt"
    t.remove_suffix("")
    assert t.plain == "file.txt"


def test_extend_style():
    t = Text("abcd", spans=[(0, 4, "x"), (0, 2, "y")])
    t.extend_style(2)
    assert t.plain == "abcd  " and spans(t) == [(0, 6, "x"), (0, 2, "y")]
    t = Text("abcd", spans=[(0, 2, "y")])
    t.extend_style(2)
    assert spans(t) == [(0, 2, "y")]
    t.extend_style(0)
    assert t.plain == "abcd  "
    with pytest.raises(OverflowError):
        t.extend_style(10**30)


def test_expand_tabs():
    t = Text("a\tb", tab_size=4, spans=[(0, 2, "x")])
    t.expand_tabs()
    assert t.plain == "a   b" and spans(t) == [(0, 4, "x")]
    t = Text("a\tb")
    t.expand_tabs()
    assert t.plain == "a       b"
    Text("ab").expand_tabs(0)
    with pytest.raises(ZeroDivisionError, match="integer modulo by zero"):
        Text("a\tb").expand_tabs(0)
    with pytest.raises(MemoryError):
        Text("a\tb").expand_tabs(70000)


# ---- highlighting and indentation


def test_highlight_regex_named_groups():
    t = Text("key=value")
    n = t.highlight_regex(r"(?P<k>\w+)=(?P<v>\w+)", style_prefix="p.")
    assert n == 1
    assert spans(t) == [(0, 3, "p.k"), (4, 9, "p.v")]
    t = Text("key=value")
    t.highlight_regex(re.compile(r"(?P<k>\w+)="), "bold")
    assert spans(t) == [(0, 4, "bold"), (0, 3, "k")]
    t = Text("key=value")
    t.highlight_regex(r"(?P<k>\w+)=", "")
    assert spans(t) == [(0, 3, "k")]


def test_highlight_regex_callable_and_edge_matches():
    t = Text("a1 b2 c3")
    n = t.highlight_regex(r"\w\d", lambda m: None if m == "b2" else "x")
    assert n == 3 and spans(t) == [(0, 2, "x"), (6, 8, "x")]
    t = Text("ab")
    assert t.highlight_regex(r"(?P<o>z)?b") == 1 and t.spans == []
    t = Text("abc")
    assert t.highlight_regex(r"x*", "s") == 4 and t.spans == []
    with pytest.raises(re.error):
        Text("a").highlight_regex("(")


def test_highlight_regex_failure_adds_nothing():
    t = Text("a1 b2")

    def style(m):
        if m == "b2":
            raise KeyError(m)
        return "x"

    with pytest.raises(KeyError):
        t.highlight_regex(r"\w\d", style)
    assert t.spans == []


def test_highlight_regex_callback_touching_the_text_is_refused():
    t = Text("a1")
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        t.highlight_regex(r"\w\d", lambda m: str(len(t)))


def test_highlight_words():
    t = Text("abc")
    assert t.highlight_words([], "x") == 4 and t.spans == []
    t = Text("foobar foo")
    assert t.highlight_words(["foo", "foobar"], "x") == 2
    assert spans(t) == [(0, 3, "x"), (7, 10, "x")]
    t = Text("A.b a.B")
    assert t.highlight_words(["a.b"], "x", case_sensitive=False) == 2
    assert Text("axb").highlight_words(["a.b"], "x") == 0
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Text("a").highlight_words(["a"], None)


class _Word(str):
    pass


@pytest.mark.parametrize(
    "words, plain, found",
    [
        (["a.b", "(x)"], "axb a.b (x) x", ["a.b", "(x)"]),
        (["1+1", "[z]", "$", "^"], "11 z 1+1 [z] $5 ^", ["1+1", "[z]", "$", "^"]),
        (["a b", "\t", "x|y"], "ab a b\tx y x|y", ["a b", "\t", "x|y"]),
        (["\\d", "{2}", "?*", "-&~#"], "5 aa \\d {2} ?* -&~#", ["\\d", "{2}", "?*", "-&~#"]),
        (["\n"], "a\nb\n", ["\n", "\n"]),
        (["é.", "日本"], "éx é. 日本語", ["é.", "日本"]),
    ],
)
def test_highlight_words_matches_words_literally(words, plain, found):
    # Every character a pattern gives a meaning to is matched as itself, for
    # a str word as for a str subclass (escaped by the re module).
    for given in (words, [_Word(w) for w in words]):
        t = Text(plain)
        assert t.highlight_words(given, "k") == len(found)
        assert [t.plain[a:b] for a, b, _ in spans(t)] == found


@pytest.mark.parametrize(
    "plain, expected",
    [
        ("a\n    b\n        c", 4),
        ("a\n  b\n      c", 2),
        ("   a\n      b", 6),
        ("a\nb", 1),
        ("\ta\n\t\tb", 1),
    ],
)
def test_detect_indentation(plain, expected):
    assert Text(plain).detect_indentation() == expected


def test_with_indent_guides():
    code = Text("def f():\n    if x:\n        y\n", end="")
    guided = code.with_indent_guides()
    assert guided.plain.split("\n")[:3] == ["def f():", "│   if x:", "│   │   y"]
    assert guided.end == ""
    assert ((9, 13, "dim green")) in spans(guided)
    assert code.plain == "def f():\n    if x:\n        y\n"
    with pytest.raises(ZeroDivisionError):
        code.with_indent_guides(0)
    with pytest.raises(OverflowError):
        code.with_indent_guides(10**30)
    with pytest.raises(MemoryError):
        code.with_indent_guides(2**28 + 1)
    with pytest.raises(TypeError):
        code.with_indent_guides(style=5)
