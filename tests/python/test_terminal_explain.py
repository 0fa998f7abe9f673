"""explain, Explanation, AnsiToken, ExplanationView, the meaning functions, the
sanitisers, strict decoding and the ASCII fallback."""
import io

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.ansi_explain import (
    AnsiToken,
    Explanation,
    ExplanationView,
    ascii_text,
    control_name,
    csi_meaning,
    decode_text,
    escape_visible,
    explain,
    has_utf16_bom,
    is_bidi_control,
    osc_meaning,
    sanitize_single_line,
    sanitize_terminal_and_bidi_controls,
    sanitize_terminal_controls,
    sgr_effects,
)


def kinds(e):
    return [t.kind for t in e.tokens]


def test_empty_and_sgr_between_words():
    e = explain("")
    assert e.tokens == [] and e.visible_text == ""
    e = explain("one \x1b[1;31mtwo")
    assert kinds(e) == ["text", "SGR", "text"]
    text, sgr, _ = e.tokens
    assert sgr.effects and all(isinstance(p, tuple) and len(p) == 2 for p in sgr.effects)
    assert sgr.effects == [("1", "bold on"), ("31", "fg red")]
    assert text.effects == []
    assert [t.kind for t in e.escapes()] == ["SGR"] and e.invalid() == []
    assert e.visible_text == "one two"
    assert e.tokens is not e.tokens


@pytest.mark.parametrize(
    "text, expected",
    [
        ("a\x1b", ["text", "invalid"]),
        ("\x1b[", ["invalid"]),
        ("\x1b]8;;x", ["invalid"]),
        ("\x1b[2J", ["CSI"]),
        ("\x1b]0;title\x07", ["OSC"]),
        ("\x1bc", ["ESC"]),
        ("\x1bPq#0\x1b\\", ["DCS"]),
        ("\x1b_data\x1b\\", ["APC"]),
        ("\x1b^msg\x1b\\", ["PM"]),
        ("\x1bXsos\x1b\\", ["SOS"]),
        ("a\x07b", ["text", "control", "text"]),
    ],
)
def test_kinds(text, expected):
    e = explain(text)
    assert kinds(e) == expected
    assert "".join(t.raw for t in e.tokens) == text


def test_lone_esc_at_end_is_invalid():
    e = explain("x\x1b")
    (bad,) = e.invalid()
    assert bad.kind == "invalid" and bad.raw == "\x1b" and bad.meaning == "truncated escape sequence at end of input"
    assert repr(bad) == 'AnsiToken(invalid, "\\u{1b}", "truncated escape sequence at end of input")'


def test_offsets_count_characters():
    e = explain("éé\x1b[0mñ")
    assert [(t.offset, t.length) for t in e.tokens] == [(0, 2), (2, 4), (6, 1)]


def test_bytes_with_c1_and_invalid_bytes():
    e = explain(b"a\x9b1m\xffz")
    assert kinds(e) == ["text", "SGR", "text"]
    assert [(t.offset, t.length) for t in e.tokens] == [(0, 1), (1, 3), (4, 2)]
    assert e.tokens[1].raw == "\x9b1m" and e.tokens[2].raw == "\ufffdz"

    class Sub(bytes):
        pass

    assert kinds(explain(Sub(b"\x1b[1mx"))) == ["SGR", "text"]
    for bad in (3, bytearray(b"x"), None):
        with pytest.raises(TypeError):
            explain(bad)


def test_token_repr_escapes():
    (t,) = explain('"\\').tokens
    assert repr(t) == r'AnsiToken(text, "\"\\", "2 characters")'
    (tab,) = explain("\t").tokens
    assert repr(tab) == r'AnsiToken(control, "\t", "horizontal tab")'
    with pytest.raises(TypeError):
        AnsiToken()
    with pytest.raises(TypeError):
        Explanation()


def printed(obj, width=80):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None).print(obj)
    return f.getvalue()


def test_explanation_prints_the_table():
    out = printed(explain("a\x1b[1mb"))
    assert out == printed(ExplanationView(explain("a\x1b[1mb")))
    for word in ("Offset", "Raw", "Kind", "Meaning", "ESC[1m", "bold on", "Visible text"):
        assert word in out
    assert "\x1b" not in out


def test_view_settings():
    e = explain("a\x1b[1mb\x07")
    v = ExplanationView(e, mode="inline")
    assert v.inline_text() == "a⟨bold on⟩b⟨BEL⟩"
    assert v.inline_text(ascii=True) == "a<bold on>b<BEL>"
    assert ExplanationView(e).inline_text() == v.inline_text()
    assert printed(v) == "a⟨bold on⟩b⟨BEL⟩\n"
    assert "Visible text" not in printed(ExplanationView(e, show_visible=False))
    only = printed(ExplanationView(e, escapes_only=True))
    assert "1 character" not in only and "bold on" in only
    # Text and bytes are explained first.
    assert printed(ExplanationView("a\x1b[1mb")) == printed(ExplanationView(b"a\x1b[1mb"))
    long = "\x1b]8;;https://example.com/" + "x" * 60 + "\x1b\\"
    assert printed(ExplanationView(long, raw_width=3)) == printed(ExplanationView(long, raw_width=8))
    assert printed(ExplanationView(long, raw_width=3)) != printed(ExplanationView(long, raw_width=40))


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"mode": "Table"}, ValueError, 'invalid mode "Table"; expected table or inline'),
        ({"mode": "grid\n"}, ValueError, 'invalid mode "grid\\n"; expected table or inline'),
        ({"mode": 1}, TypeError, None),
        ({"escapes_only": 1}, TypeError, None),
        ({"show_visible": None}, TypeError, None),
        ({"raw_width": -1}, OverflowError, None),
        ({"raw_width": 2.5}, TypeError, None),
    ],
)
def test_view_errors(kw, exc, message):
    with pytest.raises(exc) as e:
        ExplanationView("x", **kw)
    if message:
        assert str(e.value) == message
    with pytest.raises(TypeError):
        ExplanationView(3)
    with pytest.raises(TypeError):
        ExplanationView("x").inline_text(ascii=1)


@pytest.mark.parametrize(
    "byte, name",
    [(0, "NUL"), (9, "TAB"), (10, "LF"), (27, "ESC"), (31, "US"), (127, "DEL"), (128, "PAD"), (155, "CSI"),
     (159, "APC"), (65, "?"), (200, "?"), (32, "?"), (255, "?")],
)
def test_control_name(byte, name):
    assert control_name(byte) == name


C0 = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF", "VT", "FF", "CR", "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"]
C1 = ["PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS", "PLD", "PLU", "RI", "SS2", "SS3",
      "DCS", "PU1", "PU2", "STS", "CCH", "MW", "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST", "OSC", "PM", "APC"]


def test_control_tables():
    assert [control_name(b) for b in range(32)] == C0
    assert [control_name(b) for b in range(128, 160)] == C1
    with pytest.raises(OverflowError):
        control_name(256)
    with pytest.raises(OverflowError):
        control_name(-1)
    with pytest.raises(TypeError):
        control_name("a")


def test_meanings():
    assert sgr_effects("1;31") == [("1", "bold on"), ("31", "fg red")]
    assert sgr_effects("") == [("", "reset")]
    assert "row 1, column 1" in csi_meaning("", "", "H")
    assert csi_meaning("?25", "", "l") == explain("\x1b[?25l").tokens[0].meaning
    assert osc_meaning("8;;https://example.com") == "open hyperlink to https://example.com"
    assert escape_visible("\x1b[1m\x07\x9b\x7f") == "ESC[1m<BEL><CSI><DEL>"
    for bad in ("", "HH"):
        with pytest.raises(ValueError):
            csi_meaning("", "", bad)
    with pytest.raises(TypeError):
        csi_meaning(1, "", "H")
    with pytest.raises(TypeError):
        osc_meaning(b"8;;")


def test_meanings_never_echo_controls():
    for text in ("\x1b]8;;\x1b[31mx\x07", "\x1b]0;\x9b2J\x07", "\x1b[\u202e1m"):
        for t in explain(text).tokens:
            if t.kind != "text":
                assert "\x1b" not in t.meaning and "\x9b" not in t.meaning and "\u202e" not in t.meaning


@pytest.mark.parametrize(
    "char, bidi",
    [("\u061c", True), ("\u200e", True), ("\u200f", True), ("\u202a", True), ("\u202e", True),
     ("\u2066", True), ("\u2067", True), ("\u2069", True), ("\u2065", False), ("\u200d", False), ("a", False)],
)
def test_is_bidi_control(char, bidi):
    assert is_bidi_control(char) is bidi


def test_is_bidi_control_errors():
    for bad in ("", "ab"):
        with pytest.raises(ValueError):
            is_bidi_control(bad)
    with pytest.raises(TypeError):
        is_bidi_control(0x202E)


@pytest.mark.parametrize(
    "text, terminal, bidi, single",
    [
        ("a\tb\nc", "a\tb\nc", "a\tb\nc", "a␉b␊c"),
        ("\x1b[1m", "␛[1m", "␛[1m", "␛[1m"),
        ("\x00\x07\x7f", "\u2400\u2407\u2421", "\u2400\u2407\u2421", "\u2400\u2407\u2421"),
        ("\x9b2J", "\\u{009B}2J", "\\u{009B}2J", "\\u{009B}2J"),
        ("x\u202ey", "x\u202ey", "x\\u{202E}y", "x\\u{202E}y"),
        ("plain é", "plain é", "plain é", "plain é"),
    ],
)
def test_sanitisers(text, terminal, bidi, single):
    assert sanitize_terminal_controls(text) == terminal
    assert sanitize_terminal_and_bidi_controls(text) == bidi
    assert sanitize_single_line(text) == single


def test_sanitiser_types():
    for f in (sanitize_terminal_controls, sanitize_terminal_and_bidi_controls, sanitize_single_line, ascii_text):
        with pytest.raises(TypeError):
            f(b"x")


@pytest.mark.parametrize(
    "data, encoding, text",
    [
        (b"", "utf-8", ""),
        (b"\xef\xbb\xbfhi", "UTF-8", "hi"),
        (b"\xff\xfeh\x00i\x00", "utf-16", "hi"),
        (b"\xfe\xff\x00h\x00i", "utf-16", "hi"),
        (b"h\x00i\x00", "utf-16le", "hi"),
        (b"\x00h\x00i", "utf-16be", "hi"),
    ],
)
def test_decode_text(data, encoding, text):
    assert decode_text(data, encoding) == text


@pytest.mark.parametrize(
    "data, encoding, message",
    [
        (b"\xff", "utf-8", "input is not valid UTF-8"),
        (b"h\x00", "utf-16", "UTF-16 needs a BOM; select --encoding utf-16le or utf-16be for headerless input"),
        (b"\xff\xfe\x00\x00", "utf-16", "UTF-32 is not supported; convert the input to UTF-8"),
        (b"\x00\xd8", "utf-16le", "invalid UTF-16: unpaired surrogate"),
        (b"h\x00i", "utf-16le", "invalid UTF-16: odd byte count"),
        (b"\xfe\xff\x00h", "utf-16le", "UTF-16 BOM conflicts with the selected encoding"),
    ],
)
def test_decode_text_failures(data, encoding, message):
    with pytest.raises(native.EncodingError) as e:
        decode_text(data, encoding)
    assert str(e.value) == message
    assert issubclass(native.EncodingError, native.ExtError)


def test_decode_text_argument_errors():
    with pytest.raises(ValueError) as e:
        decode_text(b"", "latin-1")
    assert str(e.value) == 'unsupported encoding "latin-1"; use utf-8, utf-16, utf-16le or utf-16be'
    with pytest.raises(TypeError):
        decode_text("text", "utf-8")
    with pytest.raises(TypeError):
        decode_text(bytearray(b"x"), "utf-8")
    with pytest.raises(TypeError):
        decode_text(b"x", None)


@pytest.mark.parametrize(
    "data, bom",
    [(b"\xff\xfeA\x00", True), (b"\xfe\xff\x00A", True), (b"\xff\xfe", True), (b"\xff\xfe\x00\x00", False),
     (b"\xff", False), (b"", False), (b"AB", False)],
)
def test_has_utf16_bom(data, bom):
    assert has_utf16_bom(data) is bom


def test_ascii_text():
    assert ascii_text("a─│┼\u00a0b") == "a-|+ b"
    assert ascii_text("你") == "??"
    assert ascii_text("plain") == "plain"


# ---- golden renders (PYVORN_UPDATE_GOLDEN=1 rewrites them)

import os  # noqa: E402
import pathlib  # noqa: E402

from pyvorn.ext.a11y import ContrastReport, check_theme  # noqa: E402
from pyvorn.ext.capabilities import detect_capabilities  # noqa: E402
from pyvorn.theme import Theme  # noqa: E402

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "terminal"


def golden_cases():
    return {
        "capability_report": detect_capabilities(
            {"TERM": "xterm-256color", "COLUMNS": "abc\x1b", "VORN_A11Y": "reduced-motion"},
            terminal=True, size=(100, 30), color="256",
        ),
        "explanation_table": explain("ok \x1b[1;38;5;208mwarm\x1b[0m\x07\x1b]8;;https://example.com/\x1b\\x\x1b["),
        "explanation_inline": ExplanationView(b"a\x9b2Jb\xff\x1b(B", mode="inline"),
        "explanation_escapes": ExplanationView("t\x1b[?25l\x1bPq#\x1b\\u", escapes_only=True, show_visible=False,
                                               raw_width=8),
        "contrast_report": ContrastReport(
            check_theme(Theme({"error": "red", "warning": "yellow", "dim.text": "grey35"}, inherit=False))
        ),
    }


@pytest.mark.parametrize("name", list(golden_cases()))
def test_golden(name):
    f = io.StringIO()
    Console(file=f, width=100, force_terminal=True, color_system="truecolor").print(golden_cases()[name])
    out = f.getvalue()
    path = GOLDEN / f"{name}.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(out, encoding="utf-8")
    assert out == path.read_text(encoding="utf-8")
