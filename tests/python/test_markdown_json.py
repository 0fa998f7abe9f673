"""Markdown and JSON: settings, checks and golden output."""
import io
import os
import pathlib

import pytest

from pyvorn._native import JSON, Console, Markdown, Text

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "code"


def printed(obj, width=50):
    f = io.StringIO()
    Console(file=f, width=width, force_terminal=True, color_system="truecolor").print(obj)
    return f.getvalue()


def golden(name, out):
    path = FIXTURES / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(out, encoding="utf-8")
    assert out == path.read_text(encoding="utf-8")


# ---- Markdown


def test_markdown_defaults():
    m = Markdown("# x")
    assert (m.code_theme, m.inline_code_theme, m.style, m.hyperlinks, m.justify, m.fences, m.highlighter) == (
        "monokai", "monokai", "none", True, None, [], None)
    assert Markdown.__module__ == "pyvorn.markdown"


def test_markdown_refusals():
    with pytest.raises(ValueError, match='invalid justify "middle"; expected left, center, right, full or default'):
        Markdown("x", justify="middle")
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Markdown("x", style=1)
    with pytest.raises(TypeError, match="a fence renderer must be callable"):
        Markdown("x", fences=[42])
    with pytest.raises(TypeError):
        Markdown("x", fences="abc")
    with pytest.raises(ValueError, match="unknown code highlighter"):
        Markdown("x", highlighter="nope")


def test_markdown_fence_renderer_and_measure():
    calls = []

    def fence(language, code):
        calls.append((language, code))
        return Text(f"<{language}:{code}>")

    m = Markdown("```demo\nabc\n```\n", fences=[fence])
    assert m.fences == [fence] and m.fences is not m.fences
    out = printed(m)
    assert calls and calls[0] == ("demo", "abc") and "<demo:abc>" in out
    c = Console(file=io.StringIO(), width=60)
    assert (c.measure(Markdown("hi")).minimum, c.measure(Markdown("hi")).maximum) == (60, 60)


def test_markdown_html_links_are_hyperlinks_unless_refused():
    # The default Markdown links the texts of HTML anchors, in an HTML block
    # (a row of badges) as in a paragraph; a javascript: address links nothing.
    out = printed(Markdown('<p align="center">\n  <a href="https://ci.org/x"><img alt="CI" src="ci.svg"></a>\n</p>\n\n'
                           'See <a href="javascript:alert(1)">this</a> and <a href="https://e.org/">that</a>.'))
    assert "\x1b]8;;https://ci.org/x\x1b\\" in out and "\x1b]8;;https://e.org/\x1b\\" in out
    assert "javascript" not in out and "this" in out


@pytest.mark.parametrize("doc, shown", [
    ("# T\x1b]0;pwn\x07\x1b[2J", "T␛]0;pwn␇␛[2J"),
    ("para \x1b[31mred\x9b2J", "para ␛[31mred\\u{009B}2J"),
    ("a `x\x1b[2J` b", "x␛[2J"),
    ("```py\nx = '\x1b]8;;http://evil\x1b\\'\n```", "x = '␛]8;;http://evil␛\\'"),
    ("- item \x1b[?1049h", "item ␛[?1049h"),
    ("> quote\x08\x08\x08", "quote␈␈␈"),
    ("| h\x1b[2J |\n|---|\n| c |", "h␛[2J"),
    ("[link](https://e.org/)\x1b[5m after", "␛[5m after"),
])
def test_markdown_controls_in_the_source_cannot_drive_the_terminal(doc, shown):
    # A README holding escape sequences wrote them to the terminal as they were
    # (the BEL ending an OSC dropped, so the title sequence ran on); they show as
    # symbols now, the line breaks of a CRLF source kept, the source as given.
    import re
    for source in (doc, doc.replace("\n", "\r\n")):
        md = Markdown(source, code_theme="ansi_dark")
        for hyperlinks in (True, False):
            f = io.StringIO()
            Console(file=f, width=60, force_terminal=True, color_system="truecolor").print(
                Markdown(source, code_theme="ansi_dark", hyperlinks=hyperlinks))
            out = re.sub(r"\x1b\[[0-9;]*m|\x1b\]8;[^\x1b]*\x1b\\", "", f.getvalue())
            assert not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", out), repr(out)
            assert shown in out, repr(out)
        assert md.markup == source


def test_markdown_unknown_style_prints_plainly():
    assert "hello" in printed(Markdown("hello", style="no-such-style-name"))


MD = """# Title

Some *emphasis*, **strong** and `code`; a [link](https://example.com).

- one
- two
  1. nested

> quoted

```python
def f():
    return 1
```

| a | b |
|---|--:|
| 1 | 22 |
"""


def test_golden_markdown():
    golden("markdown.txt", printed(Markdown(MD, code_theme="ansi_dark"), width=40))


# ---- JSON


def test_json_layout_and_options():
    assert JSON('{"a": 1}').text.plain == '{\n  "a": 1\n}'
    assert JSON('{"a": 1}', indent=None).text.plain == '{"a": 1}'
    assert JSON('{"é": 1}').text.plain == '{\n  "é": 1\n}'
    assert JSON('{"é": 1}', ensure_ascii=True).text.plain == '{\n  "\\u00e9": 1\n}'
    assert JSON('{"b": 1, "a": 2}', sort_keys=True, indent=None).text.plain == '{"a": 2, "b": 1}'
    t = JSON('{"a": 1}').text
    assert any(str(s.style) == "json.key" for s in t.spans) and t.no_wrap
    plain = JSON('{"a": 1}', highlight=False).text
    assert plain.spans == [] and plain.no_wrap
    j = JSON("[1]")
    assert j.text is not j.text and j.text.plain == j.text.plain
    assert JSON.__module__ == "pyvorn.json"


def test_json_from_data_and_errors():
    class Sub(JSON):
        pass

    assert type(Sub.from_data([1])) is JSON
    with pytest.raises(TypeError, match="not JSON serializable"):
        JSON.from_data({1, 2})
    assert JSON.from_data({1, 2}, default=sorted, indent=None).text.plain == "[1, 2]"
    with pytest.raises(ValueError):
        JSON("{")
    with pytest.raises(TypeError):
        JSON("[1]", highlight=1)


def test_golden_json():
    golden("json.txt", printed(JSON('{"name": "x", "n": [1, 2.5, -3e4], "ok": true, "none": null}')))


def test_print_json_matches_json():
    f = io.StringIO()
    Console(file=f, width=50, force_terminal=True, color_system="truecolor").print_json('{"a": [1, "b"]}')
    assert f.getvalue() == printed(JSON('{"a": [1, "b"]}'))


# Documents whose written text the engine's JSON writer reproduces, and ones it
# does not (repeated keys, a string ending in a backslash, a foreign indent):
# either way the spans are those of the JSON patterns.
HIGHLIGHT_CASES = [
    ('{"a": [1, 2.5, -3e4, 1e400, NaN], "é😀": {"k": "v\\"w"}, "n": null}', {}),
    ('{"a": [1, 2.5]}', {"indent": None}),
    ('{"a": [1, 2.5]}', {"indent": "\t"}),
    ('{"a": [1, 2.5]}', {"indent": "->"}),
    ('{"a": [true, false]}', {"indent": True}),
    ('{"a": [1]}', {"indent": -1}),
    ('{"a": [1]}', {"indent": 0}),
    ('{"é": ["ü"]}', {"ensure_ascii": True}),
    ('["a\\\\", "b", {"c\\\\": "d"}]', {}),
]


@pytest.mark.parametrize("doc,options", HIGHLIGHT_CASES)
def test_json_spans_are_the_patterns_spans(doc, options):
    from pyvorn._native import JSONHighlighter

    shown = JSON(doc, **options).text
    by_patterns = Text(shown.plain)
    JSONHighlighter().highlight(by_patterns)
    assert [(s.start, s.end, str(s.style)) for s in shown.spans] == [
        (s.start, s.end, str(s.style)) for s in by_patterns.spans
    ]


def test_json_data_with_keys_that_collide_when_written():
    # json.dumps writes both keys as "1"; the spans still follow the patterns.
    shown = JSON.from_data({1: "a", "1": "b"}).text
    assert shown.plain == '{\n  "1": "a",\n  "1": "b"\n}'
    assert sum(str(s.style) == "json.key" for s in shown.spans) == 2


def test_print_json_straight_to_the_file_matches_recorded_printing():
    # A recording console keeps the segments of every print; a plain one
    # writes the text as it renders. Both must write the same text.
    doc = '{"long": "' + "word " * 40 + '", "list": [' + ", ".join(str(i) for i in range(30)) + "]}"
    for width, kwargs in [(40, {}), (12, {}), (30, {"style": "on blue"})]:
        outs = []
        for record in (False, True):
            f = io.StringIO()
            c = Console(file=f, width=width, force_terminal=True, color_system="truecolor", record=record, **kwargs)
            c.print_json(doc)
            c.print_json(doc, indent=None)
            outs.append(f.getvalue())
        assert outs[0] == outs[1]
        assert outs[0].count("\n") > 10
