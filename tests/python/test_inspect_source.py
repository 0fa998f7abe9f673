"""SourceView."""
import inspect

from inspect_helpers import render
from pyvorn._native import SourceView


def test_surface():
    assert SourceView.__module__ == "pyvorn.ext.source_view"
    assert str(inspect.signature(SourceView)) == (
        "(code, language, *, line_numbers=True, start_line=1, search=None, theme=None, tab_size=4)")


def test_matches():
    assert SourceView("foo Foo\nbar\nxfoox", "text", search="FOO", start_line=10).matches() == [(10, 2), (12, 1)]
    assert SourceView("aaaa", "text", search="aa").matches() == [(1, 2)]
    assert SourceView("a\nb", "text", search="b", start_line=0).matches() == [(2, 1)]
    assert SourceView("aaa", "text", search="").matches() == []
    assert SourceView("aaa", "text").matches() == []


def test_trailing_newline_adds_no_line():
    out = render(SourceView("a\nb\n", "text"), width=20)
    assert len(out.splitlines()) == 2


def test_tab_size_zero_drops_tabs():
    # as str.expandtabs(0)
    assert SourceView("a\tb", "text", search="ab", tab_size=0).matches() == [(1, 1)]
    assert "ab" in render(SourceView("a\tb", "text", tab_size=0, line_numbers=False), width=20)
    assert SourceView("a\tb", "text", search="a   b", tab_size=4).matches() == [(1, 1)]
