"""UnicodeView, GraphemeCluster, HexView and the byte and cluster rules."""
import inspect

import pytest

from inspect_helpers import golden, render
from pyvorn._native import (
    MAX_BYTES_PER_LINE,
    GraphemeCluster,
    HexView,
    UnicodeView,
    byte_class,
    classify_cluster,
    control_picture,
    find_all,
)


def test_surface():
    assert UnicodeView.__module__ == GraphemeCluster.__module__ == "pyvorn.ext.unicode_inspect"
    assert HexView.__module__ == "pyvorn.ext.hex"
    assert str(inspect.signature(UnicodeView)) == "(text, *, limit=None)"
    assert str(inspect.signature(HexView)) == (
        "(data, *, offset=0, bytes_per_line=None, group=8, highlight=None, ascii_panel=True, collapse=True)")
    assert MAX_BYTES_PER_LINE == 4096
    assert GraphemeCluster.__doc__ == "One grapheme cluster (or an invalid byte run)."
    with pytest.raises(TypeError, match="cannot create"):
        GraphemeCluster()


def test_clusters_of_text_and_bytes():
    (c,) = UnicodeView("e\u0301").clusters()
    assert (c.kind, c.code_points, c.data, c.offset, c.width) == ("combining", "U+0065 U+0301", "e\u0301".encode(), 0, 1)
    assert repr(c) == "<GraphemeCluster U+0065 U+0301 combining>"
    v = UnicodeView(b"a\xffb")
    a, bad, b = v.clusters()
    assert (bad.kind, bad.code_points, bad.hex, bad.escape, bad.display(ascii=True), bad.display()) == (
        "invalid", "-", "ff", "\\xff", "?", "\ufffd")
    assert bad.offset == 1 and b.offset == 2
    assert v.summary() == {"bytes": 3, "cells": 2, "code_points": 2, "graphemes": 2, "invalid": 1}
    assert list(v.summary()) == ["bytes", "cells", "code_points", "graphemes", "invalid"]
    assert v.summary_text().endswith("1 invalid sequence")
    assert UnicodeView("a").summary_text().startswith("1 byte,")
    assert len(UnicodeView("abc", limit=1).clusters()) == 3
    with pytest.raises(TypeError):
        UnicodeView(bytearray(b"a"))
    with pytest.raises(OverflowError):
        UnicodeView("a", limit=-1)


@pytest.mark.parametrize("text, clusters", [
    # A flag is one cluster, CR LF is one, U+200B never joins the letter before it.
    ("\U0001F1E9\U0001F1EA", [("U+1F1E9 U+1F1EA", "emoji")]),
    ("\r\n", [("U+000D U+000A", "control")]),
    ("a\u200bb", [("U+0061", "ascii"), ("U+200B", "zero-width"), ("U+0062", "ascii")]),
    ("\U0001F469\u200d\U0001F4BB!", [("U+1F469 U+200D U+1F4BB", "emoji"), ("U+0021", "ascii")]),
])
def test_clusters_are_extended_grapheme_clusters(text, clusters):
    assert [(c.code_points, c.kind) for c in UnicodeView(text).clusters()] == clusters


def test_display_and_escape():
    (tab,) = UnicodeView("\t").clusters()
    assert tab.display() == "␉" and tab.display(ascii=True) == "^I" and tab.kind == "control"
    (e,) = UnicodeView("é").clusters()
    assert e.escape == "\\u{e9}" and e.display(ascii=True) == "."
    (bs,) = UnicodeView("\\").clusters()
    assert bs.escape == "\\\\"


def test_unicode_view_golden():
    golden("unicode_view", render(UnicodeView("a\te\u0301😀\u202e"), width=100))
    limited = render(UnicodeView("abcdef", limit=2), width=100)
    assert "4 clusters more" in limited or "4 more" in limited


@pytest.mark.parametrize(
    "char, ascii, picture",
    [("\0", False, "␀"), ("\x7f", False, "␡"), ("\x7f", True, "^?"), ("\x85", False, "\\u{85}"),
     ("\x85", True, "\\u{85}"), ("\x1b", True, "^["), ("A", False, None)],
)
def test_control_picture(char, ascii, picture):
    assert control_picture(char, ascii=ascii) == picture


def test_control_picture_length():
    for bad in ["", "ab"]:
        with pytest.raises(ValueError, match="expected a string of length 1"):
            control_picture(bad)


@pytest.mark.parametrize("byte, name", [(0, "null"), (9, "whitespace"), (32, "whitespace"), (127, "control"),
                                        (65, "printable"), (200, "high"), (5, "control")])
def test_byte_class(byte, name):
    assert byte_class(byte) == name


@pytest.mark.parametrize("byte", [256, -1])
def test_byte_class_range(byte):
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        byte_class(byte)


@pytest.mark.parametrize(
    "cluster, width, kind",
    [("\t", 1, "control"), (" ", 1, "whitespace"), ("中", 2, "wide"), ("a", 1, "ascii"), ("", 0, "other"),
     ("\u200e", 0, "bidi"), ("\u200b", 0, "zero-width"), ("😀", 2, "emoji"), ("\ufe0f", 0, "variation selector"),
     ("é", 1, "other")],
)
def test_classify_cluster(cluster, width, kind):
    assert classify_cluster(cluster, width) == kind


def test_hex_view_geometry():
    v = HexView(bytes(16))
    assert v.offset_digits == 8 and v.line_width(16) == 78 and v.resolved_bytes_per_line(80) == 16
    assert HexView(bytes(16), ascii_panel=False).line_width(16) == 58
    assert HexView(b"x", bytes_per_line=0).resolved_bytes_per_line(80) == 1
    assert HexView(b"x", bytes_per_line=10000).resolved_bytes_per_line(80) == 4096
    assert HexView(b"ab", group=0).line_width(2) == HexView(b"ab", group=1).line_width(2)
    assert HexView("é").data == b"\xc3\xa9"
    assert HexView([1, 2]).data == b"\x01\x02" and HexView(bytearray(b"z")).data == b"z"
    with pytest.raises(OverflowError):
        HexView([256])
    with pytest.raises(OverflowError):
        HexView(b"", offset=-1)


def test_hex_view_golden():
    data = b"Hello, hex!\x00\x01\x7f\xff" + bytes(48) + b"tail"
    golden("hex_view", render(HexView(data, highlight='"hex"'), width=80))


@pytest.mark.parametrize(
    "haystack, needle, found",
    [(b"aaa", b"aa", [0, 1]), (b"abc", "62", [1]), (b"abc", '"b"', [1]), (b"abc", "0x62", [1]),
     (b"abc", b"", []), (b"a", b"ab", [])],
)
def test_find_all(haystack, needle, found):
    assert find_all(haystack, needle) == found


@pytest.mark.parametrize("needle, text", [("6", "odd number of hex digits"), ("", "empty needle"),
                                          ('"a\\"', "trailing backslash")])
def test_needle_errors(needle, text):
    with pytest.raises(ValueError, match=text):
        find_all(b"abc", needle)


def test_argument_types():
    with pytest.raises(TypeError):
        find_all("abc", b"a")
    with pytest.raises(TypeError):
        find_all(b"abc", 1)
    with pytest.raises(TypeError):
        HexView(b"a", highlight=1)
