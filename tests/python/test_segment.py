import pytest

from pyvorn._native import Segment, Style, StyleSyntaxError, Text


def test_empty_segment():
    s = Segment()
    assert s.text == "" and s.style is None and s.control is None
    assert not s
    assert s.cell_length == 0
    assert repr(s) == "Segment('')"


def test_control_object_kept_as_given():
    zero = Segment("ab", control=0)
    assert zero.control == 0 and not zero.is_control
    assert zero.cell_length == 2
    on = Segment("abc", control="yes")
    assert on.is_control and on.cell_length == 0
    assert repr(Segment("\x1b[2J", None, True)) == "Segment('\\x1b[2J', None, True)"


def test_style_argument():
    assert Segment("a", "bold red").style == Style.parse("bold red")
    with pytest.raises(StyleSyntaxError):
        Segment("a", "table.header")
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Segment("a", 3)
    with pytest.raises(TypeError):
        Segment(3)
    assert repr(Segment("a", Style(bold=True))) == "Segment('a', Style(bold=True))"


def test_sequence_protocol():
    bold = Style(bold=True)
    s = Segment("a", bold)
    assert s == ("a", bold, None)
    text, style, control = s
    assert (text, style, control) == ("a", bold, None)
    assert len(s) == 3
    assert s[-1] is None and s[0] == "a"
    with pytest.raises(IndexError):
        s[3]
    with pytest.raises(TypeError):
        s["x"]


def test_equality():
    assert Segment("a", control=1) == Segment("a", control=True)
    assert Segment("a", control=0) == Segment("a")
    assert tuple(Segment("a", control=0)) != tuple(Segment("a"))
    assert Segment.line() == Segment("\n")
    assert Segment("a") != Segment("b")
    with pytest.raises(TypeError):
        Segment("a") < Segment("b")
    with pytest.raises(TypeError):
        hash(Segment("a"))


def test_cell_length_counts_cells():
    assert Segment("日本").cell_length == 4


# A short text that is not all ASCII is measured from its code points as the
# segment is made; ASCII and long texts (past 256 code points) from UTF-8 when
# asked. Every way gives what the text measure gives.
@pytest.mark.parametrize(
    "text, cells",
    [
        ("abc", 3),
        ("a\tb\x7f\x9f", 2),
        ("日本語", 6),
        ("café", 4),
        ("e\u0301", 1),
        ("😀", 2),
        ("👨\u200d👩\u200d👧", 2),
        ("👨\U0001F3FD\u200d💻", 2),
        ("❤\ufe0f", 2),
        ("#\ufe0f\u20e3", 2),
        ("a\u200db", 2),
        ("\U00020000x", 3),
        ("\ufe0f", 0),
    ],
)
def test_cell_length_every_way(text, cells):
    assert Segment(text).cell_length == cells == Text(text).cell_len
    long = text * (300 // len(text) + 1)
    assert Segment(long).cell_length == Text(long).cell_len
    assert Segment(text, control=True).cell_length == 0


def test_lone_surrogate_is_refused():
    with pytest.raises(UnicodeEncodeError):
        Segment("a\ud800")


def test_module_name():
    assert Segment.__module__ == "pyvorn.segment"
