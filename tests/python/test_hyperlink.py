"""Hyperlinker, FoundLink, NumberHighlighter and the hyperlinker argument."""
import io
import os

import pytest

from pyvorn.console import Console
from pyvorn.ext.diagnostic import Diagnostic
from pyvorn.ext.highlighter import NumberHighlighter
from pyvorn.ext.hyperlink import FoundLink, Hyperlinker
from pyvorn.text import Text


def test_find_reports_character_offsets():
    h = Hyperlinker(base_dir="/base")
    [ascii_link] = h.find("x src/a.py:3")
    assert (ascii_link.start, ascii_link.end, ascii_link.url) == (2, 12, "file:///base/src/a.py#3")
    [wide] = h.find("\u00e9 src/a.py:3")
    assert (wide.start, wide.end) == (2, 12)
    assert h.find("\u00e9 src/a.py:3") == h.find("\u00e9 src/a.py:3")
    assert wide != (2, 12, wide.url)
    with pytest.raises(TypeError):
        hash(wide)
    with pytest.raises(TypeError):
        wide < wide  # noqa: B015
    with pytest.raises(TypeError, match="cannot create 'pyvorn.ext.hyperlink.FoundLink' instances"):
        FoundLink()


def test_found_link_repr_quotes_the_url():
    [link] = Hyperlinker().find('see https://x.example/a"b')
    assert repr(link) == 'FoundLink(start=4, end=23, url="https://x.example/a")'
    [path] = Hyperlinker(base_dir="/b").find('/tmp/a\\"')
    assert repr(path).startswith("FoundLink(start=0, end=6, url=")


def test_disabled_and_defaults():
    d = Hyperlinker.disabled()
    assert d.enabled is False and d.file_url("/x") is None and d.find("https://x.example") == []
    assert repr(Hyperlinker()) == (
        "Hyperlinker { enabled: true, urls: true, paths: true, base_dir: None, editor: None, repository: None }"
    )
    assert 'repository: Some("https://f.example/o/r")' in repr(Hyperlinker(repository="https://f.example/o/r//"))


def test_urls():
    h = Hyperlinker(repository="https://f.example/o/r")
    assert h.reference_url(7) == "https://f.example/o/r/issues/7"
    assert h.reference_url(7, "me/x") == "https://f.example/me/x/issues/7"
    assert Hyperlinker().reference_url(7) is None
    with pytest.raises(OverflowError):
        h.reference_url(2**64)
    with pytest.raises(OverflowError):
        h.file_url("/a", -1)
    assert Hyperlinker(editor="ed://{path}:{line}").file_url("/a b") == "ed:///a%20b:1"
    assert Hyperlinker(base_dir=os.path.join("/", "p")).file_url("x.py", 2) == "file:///p/x.py#2"
    assert Hyperlinker().file_url("x.py") == "file://" + os.getcwd() + "/x.py"
    with pytest.raises(TypeError) as e:
        Hyperlinker(base_dir=3)
    assert "'base_dir'" in e.value.__notes__[0]
    with pytest.raises(TypeError):
        Hyperlinker(enabled=1)


def test_location_and_highlighting():
    h = Hyperlinker(base_dir="/b")
    assert h.location("a.py", None, 4).plain == "a.py"
    t = h.location("a.py", 3, 4, style="bold")
    assert t.plain == "a.py:3:4"
    called = h("[bold]see[/bold] /tmp/x")
    assert called.plain == "see /tmp/x"
    text = Text("go /tmp/x")
    assert h.highlight(text) is None
    out = io.StringIO()
    Console(file=out, color_system="truecolor", width=40).print(text)
    assert "\x1b]8;" in out.getvalue() and "file:///tmp/x" in out.getvalue()
    with pytest.raises(TypeError):
        h.highlight("not a Text")
    with pytest.raises(TypeError):
        h(3)


@pytest.mark.parametrize(
    "text, url",
    [
        ("see https://en.wikipedia.org/wiki/Rust_(programming_language).",
         "https://en.wikipedia.org/wiki/Rust_(programming_language)"),
        ("see https://example.com/x).", "https://example.com/x"),
        ("(https://w.example/a_(b))", "https://w.example/a_(b)"),
    ],
)
def test_url_keeps_a_closing_parenthesis_of_its_own(text, url):
    [link] = Hyperlinker().find(text)
    assert link.url == url and text[link.start:link.end] == url
    out = io.StringIO()
    Console(file=out, color_system="truecolor", width=100, highlighter=Hyperlinker()).print(text)
    printed = out.getvalue()
    assert f";{url}\x1b\\" in printed, printed


def test_number_highlighter():
    n = NumberHighlighter()
    t = n("a1b22 3.14")
    spans = [(s.start, s.end, str(s.style)) for s in t.spans]
    assert spans == [(1, 2, "bold cyan"), (3, 5, "bold cyan"), (6, 7, "bold cyan"), (8, 10, "bold cyan")]
    text = Text("x9")
    n.highlight(text)
    assert [(s.start, s.end) for s in text.spans] == [(1, 2)]


@pytest.mark.parametrize(
    "value, enabled",
    [(True, True), (False, False), (Hyperlinker(enabled=False), False), (Hyperlinker(), True)],
)
def test_hyperlinker_argument(value, enabled):
    assert Diagnostic("m", hyperlinker=value).hyperlinker.enabled is enabled


def test_hyperlinker_argument_refuses_other_types():
    with pytest.raises(TypeError, match="'int' object is not an instance of 'Hyperlinker'"):
        Diagnostic("m", hyperlinker=1)
