"""A lone Markdown document, Syntax or Pretty printed from Python is drawn a block at a
time and written in pieces, as the command line draws it, when its drawing runs
no Python; what it writes is what the general road writes: the road a print
takes under a render hook, which renders the whole document into segments."""
import io

import pytest

from pyvorn import _native as native
from pyvorn._native import Console, Markdown, Pretty, Syntax, Text
from pyvorn.plugins import ExtensionRegistry

from consoles import PassThrough, road_consoles

MARKDOWN = {
    "mixed": """# Title

Some *emphasis*, **strong**, ~~struck~~ and `code`; a [link](https://example.com) and <https://a.b>.

- one
- two with a long line that has to wrap at the narrow widths of these consoles
  1. nested
  2. again

> quoted *text*
> > deeper

```python
def f(x):
    return [a for a in range(x)]  # a comment long enough to wrap at a narrow width
```

    indented code

| a | b |
|---|:-:|
| 1 | two |
| wide cell that does not fit in a narrow console at all | x |

![an image](https://example.com/i.png) ![another](x.png)

<div>html</div>

Text after.
""",
    "ends with a rule": "para\n\n---\n",
    "rule then list": "---\n- a\n- b\n",
    "empty": "",
    "blank lines only": "\n\n\n",
    "only a list": "1. x\n2. y\n",
    "unknown fence": "```nosuchlanguage\nx = 1\n```\n",
    "tabs and wide": "\tTab\tbed 中文 text 😀 and a very long unbroken " + "w" * 120 + "\n",
    "controls": "a \x1b[31mred\x1b[0m and \x07 bell\n",
    "definitions after use": "See [a] and [b][].\n\n> [b]: /quoted\n\n- item\n\n[a]: /first\n",
    "images that join": "![i](p.png) ![j](q.png)\n![k](r.png)\n\n![l](s.png)\n\ntext ![m](t.png)\n",
    "quote of many blocks": "> # h\n>\n> para `c`\n>\n> ---\n> ```py\n> x\n> ```\n> - a\n>\n> | t |\n> |---|\n> | u |\n" * 30,
    "rules between": "para\n\n---\n\nmore\n\n***\n\n- a\n\n***",
}

MARKDOWN_OPTIONS = {
    # name: Markdown keywords
    "default": {},
    "no hyperlinks": {"hyperlinks": False},
    "justified": {"justify": "full"},
    "styled": {"style": "bold on blue"},
    "ansi theme": {"code_theme": "ansi_dark"},
    "inline code lexer": {"inline_code_lexer": "python"},
}

CONSOLES = {
    # name: console keywords
    "file": {},
    "truecolor": {"color_system": "truecolor", "force_terminal": True},
    "256": {"color_system": "256", "force_terminal": True},
    "narrow": {"width": 9, "color_system": "standard", "force_terminal": True},
    "console style": {"style": "italic on red", "color_system": "standard", "force_terminal": True},
    "soft wrap": {"soft_wrap": True, "color_system": "truecolor", "force_terminal": True},
    "no colour": {"no_color": True, "color_system": "truecolor", "force_terminal": True},
}

PRINTS = {
    # name: print keywords
    "plain": {},
    "centred": {"justify": "center"},
    "right": {"justify": "right"},
    "uncropped": {"crop": False},
    "narrower": {"width": 20},
    "no wrap": {"no_wrap": True, "overflow": "ellipsis"},
}



def assert_same(fast, general, obj, print_kw, case, streams=True):
    before = native._streamed_documents()
    fast.print(obj, **print_kw)
    assert native._streamed_documents() - before == int(streams), case
    general.print(obj, **print_kw)
    assert native._streamed_documents() - before == int(streams), ("a hook takes the general road", case)
    assert fast.file.getvalue() == general.file.getvalue(), case


def assert_every_case_same(console_name, make, sources, options):
    """assert_same for each source made with each of `options` and printed
    with each of PRINTS."""
    fast, general = road_consoles(CONSOLES[console_name])
    for source_name, source in sources.items():
        for option_name, kw in options.items():
            for print_name, print_kw in PRINTS.items():
                assert_same(fast, general, make(source, **kw), print_kw,
                            (source_name, option_name, print_name, console_name))


@pytest.mark.parametrize("console_name", list(CONSOLES))
def test_streamed_markdown_writes_what_the_general_road_writes(console_name):
    assert_every_case_same(console_name, Markdown, MARKDOWN, MARKDOWN_OPTIONS)


SOURCE = (
    "def handler(request, *args, retries=3, **kwargs):\n"
    "\t\"\"\"Handle it.\"\"\"  # a comment long enough to wrap at the narrow widths of these consoles\n"
    "    return {'id': 1, 'name': f\"item-{request}\", 'wide': '中文😀', 'ok': True}\n"
)

SYNTAX_OPTIONS = {
    "default": {},
    "wrapped": {"word_wrap": True},
    "numbered": {"line_numbers": True, "word_wrap": True},
    "padded": {"padding": (1, 2), "word_wrap": True},
    "ansi theme": {"theme": "ansi_dark", "word_wrap": True},
    "background": {"background_color": "red", "word_wrap": True},
    "range": {"line_range": (2, 3), "highlight_lines": {2}},
    "guides": {"indent_guides": True, "tab_size": 2},
    "code width": {"code_width": 12, "word_wrap": True},
}


# Long enough to be laid out in several parts, with blank lines and a line too
# wide for the consoles at the parts' edges.
LONG_SOURCE = "".join(
    "\n" if i % 511 in (0, 1) else ("x" * 90 + "\n" if i % 512 == 0 else f"v{i} = [{i}, 'a\tb']  # c\n")
    for i in range(1, 2100)
)

SYNTAX_CODES = {
    "source": SOURCE,
    "no final newline": SOURCE.rstrip("\n"),
    "empty": "",
}

LONG_CODES = {
    "long": LONG_SOURCE,
    "long, no final newline": LONG_SOURCE.rstrip("\n") + "\nlast",
    "long, blank end": LONG_SOURCE + "\n\n",
}


@pytest.mark.parametrize("console_name", list(CONSOLES))
def test_streamed_syntax_writes_what_the_general_road_writes(console_name):
    assert_every_case_same(console_name, lambda code, **kw: Syntax(code, "python", **kw), SYNTAX_CODES,
                           SYNTAX_OPTIONS)


def test_long_unwrapped_syntax_writes_what_the_general_road_writes():
    for console_name in ["truecolor", "console style", "file"]:
        fast, general = road_consoles(CONSOLES[console_name])
        for code_name, code in LONG_CODES.items():
            for options in [{}, {"theme": "ansi_dark"}, SYNTAX_OPTIONS["guides"]]:
                for print_name in ["plain", "narrower", "no wrap"]:
                    assert_same(fast, general, Syntax(code, "python", **options),
                                PRINTS[print_name], (code_name, options, print_name, console_name))


class Marker:
    """A Python code highlighter that colours everything one way."""

    default_theme = "plain"

    def __init__(self, fail=False):
        self.fail = fail
        self.calls = 0

    def highlight(self, code, language, theme):
        self.calls += 1
        if self.fail:
            raise ValueError("no highlighting today")
        return [[(0, len(line), "magenta")] for line in code.split("\n")]


def python_highlighter(fail=False):
    registry = ExtensionRegistry()
    registry.register_code_highlighter("marker", Marker(fail))
    return registry.code_highlighter("marker")


PRETTY_VALUES = {
    "records": [{"id": i, "name": f"item-{i}", "wide": "中文😀", "values": list(range(i, i + 9)),
                 "point": (i * 0.5, -i), "tags": {"even": i % 2 == 0, "none": None}} for i in range(40)],
    "short": {"a": 1},
    "long string": "x" * 130,
    "empty list": [],
    "empty repr": type("Blank", (), {"__repr__": lambda self: ""})(),
}

PRETTY_OPTIONS = {
    "default": {},
    "guides": {"indent_guides": True, "indent_size": 2},
    "right": {"justify": "right"},
    "expanded, no wrap": {"expand_all": True, "no_wrap": True, "overflow": "ellipsis"},
    "blank line": {"insert_line": True, "margin": 3},
    "cut": {"max_length": 3, "max_string": 5},
    "no highlighter": {"highlighter": native.NullHighlighter()},
}


@pytest.mark.parametrize("console_name", list(CONSOLES))
def test_streamed_pretty_writes_what_the_general_road_writes(console_name):
    # A Pretty highlighted natively is written as it is drawn, without the
    # segments of the whole text held at once.
    assert_every_case_same(console_name, Pretty, PRETTY_VALUES, PRETTY_OPTIONS)


def test_drawings_that_run_python_take_the_general_road():
    doc = "# x\n\n```python\nx = 1\n```\n"
    fence_calls = []

    def fence(language, code):
        fence_calls.append(language)
        return Text(f"<{language}>")

    cases = {
        "Python fence renderer": Markdown(doc, fences=[fence]),
        "Python highlighter": Markdown(doc, highlighter=python_highlighter()),
        "Python highlighter of a Syntax": Syntax("x = 1\n", "python", highlighter=python_highlighter()),
        "dedented Syntax": Syntax("    x = 1\n", "python", dedent=True),
        "Python highlighter of a Pretty": Pretty([1, "a"], highlighter=lambda t: t),
    }
    for name, obj in cases.items():
        fast, general = road_consoles({"color_system": "truecolor", "force_terminal": True})
        assert_same(fast, general, obj, {}, name, streams=False)
    assert fence_calls == ["python", "python"]
    # The built-in highlighter named streams.
    fast, general = road_consoles({})
    assert_same(fast, general, Markdown(doc, highlighter="grammars"), {}, "built-in highlighter")


def test_a_failing_python_highlighter_fails_the_print():
    fast, _ = road_consoles({"color_system": "truecolor", "force_terminal": True})
    with pytest.raises(Exception, match="no highlighting today"):
        fast.print(Syntax("x = 1\n", "python", highlighter=python_highlighter(fail=True)))
    assert fast.file.getvalue() == ""


class Writes(io.StringIO):
    def __init__(self):
        super().__init__()
        self.count = 0

    def write(self, s):
        self.count += 1
        return super().write(s)


def test_a_large_document_is_written_in_pieces_that_join_to_the_general_output():
    section = "## Part {0}\n\nWords *and* `code` with a [link](https://example.com/{0}).\n\n```c\nint f{0}(void);\n```\n\n"
    doc = "".join(section.format(i) for i in range(6000))
    kw = {"width": 60, "force_terminal": True, "color_system": "truecolor"}
    fast = Console(file=Writes(), **kw)
    general = Console(file=Writes(), **kw)
    general.push_render_hook(PassThrough())
    fast.print(Markdown(doc))
    general.print(Markdown(doc))
    out = fast.file.getvalue()
    assert len(out) > 3 << 20 and out == general.file.getvalue()
    assert fast.file.count > 2 and general.file.count == 1


def test_streamed_markdown_is_recorded_and_captured_as_the_general_road():
    kw = {"width": 50, "color_system": "truecolor", "force_terminal": True}
    doc = MARKDOWN["mixed"]
    fast, general = Console(file=io.StringIO(), **kw), Console(file=io.StringIO(), **kw)
    general.push_render_hook(PassThrough())
    with fast.capture() as fast_capture:
        fast.print(Markdown(doc))
    with general.capture() as general_capture:
        general.print(Markdown(doc))
    assert fast_capture.get() == general_capture.get() != ""
    recording = Console(file=io.StringIO(), record=True, **kw)
    recording.print(Markdown(doc))
    fast.print(Markdown(doc))
    assert recording.file.getvalue() == fast.file.getvalue()
    assert recording.export_text(styles=True) == fast.file.getvalue()


# Without colour the streamed road lays code out uncoloured, with the
# background and padding of the theme the console's highlighter would colour
# it in; the general road colours it and drops the colours.
@pytest.mark.parametrize("console_kw", [{"color_system": "truecolor", "force_terminal": True}, {}],
                         ids=["colour", "no colour"])
def test_a_console_code_highlighter_is_drawn_with_as_the_general_road_draws(console_kw):
    doc = "Inline `x = [1, 'a']` code.\n\n```python\nx = 1  # one\n```\n"
    native_choice = ExtensionRegistry.with_defaults()
    native_choice.set_default_code_highlighter("grammars", "ansi_dark")
    python_choice = ExtensionRegistry()
    python_choice.register_code_highlighter("marker", Marker())
    python_choice.set_default_code_highlighter("marker")
    for registry, streams in [(native_choice, True), (python_choice, False)]:
        fast, general = road_consoles(console_kw)
        registry.install(fast)
        registry.install(general)
        for options in [{}, {"inline_code_lexer": "python"}]:
            assert_same(fast, general, Markdown(doc, **options), {}, (streams, options), streams)
        assert_same(fast, general, Syntax(doc, "python"), {}, streams, streams)


# A document of characters of two to four bytes, long enough to be written in
# many pieces: the pieces end between characters wherever they fall.
WIDE_SECTION = ("## Раздел {0} 中文\n\nСлова *и* `код` 😀 e\u0301 with a [ссылка](https://example.com/{0}).\n\n"
                "- пункт • один\n- 二\n\n```python\nx = '中文😀'  # коммент\n```\n\n")


@pytest.mark.parametrize("newline", [None, "\r\n"], ids=["as written", "CRLF"])
@pytest.mark.parametrize("console_kw", [{"color_system": None}, {"force_terminal": True, "color_system": "truecolor"}],
                         ids=["no colour", "colour"])
def test_a_large_document_printed_to_a_text_file_is_what_the_general_road_writes(tmp_path, newline, console_kw):
    doc = "".join(WIDE_SECTION.format(i) for i in range(3000))
    path = tmp_path / "out.txt"
    with open(path, "w", encoding="utf-8", newline=newline) as f:
        before = native._streamed_documents()
        Console(file=f, width=70, **console_kw).print(Markdown(doc))
        assert native._streamed_documents() - before == 1
    general = Console(file=io.StringIO(), width=70, **console_kw)
    general.push_render_hook(PassThrough())
    general.print(Markdown(doc))
    want = general.file.getvalue()
    assert len(want) > 1 << 20
    if not console_kw.get("color_system"):
        # A real file without colour gets no padding at the ends of its lines.
        want = "\n".join(line.rstrip(" ") for line in want.split("\n"))
    if newline:
        want = want.replace("\n", newline)
    assert path.read_bytes() == want.encode("utf-8")


def test_a_markdown_keeps_the_str_it_was_given():
    class Source(str):
        pass

    text = "# Title\n\n" + "".join(f"para {i} *x*\n\n" for i in range(50))
    assert Markdown(text).markup == text
    kept = Markdown(Source(text))
    assert type(kept.markup) is str and kept.markup == text
    with pytest.raises(TypeError, match="argument 'markup': 'int' object is not an instance of 'str'"):
        Markdown(5)
    with pytest.raises(UnicodeEncodeError):
        Markdown("bad \udcff surrogate")
    # The caller's str may go: the document draws from its own reference.
    made = Markdown("".join(["# Made ", "at run time\n\n", "- a\n- b\n"] * 20))
    twin = Markdown(made.markup)
    del text, kept
    import gc
    gc.collect()
    outputs = []
    for md in (made, twin):
        console = Console(file=io.StringIO(), width=30, force_terminal=True)
        console.print(md)
        outputs.append(console.file.getvalue())
    assert outputs[0] == outputs[1] != ""


def test_a_markdown_drawn_and_dropped_on_other_threads_draws_the_same():
    import threading

    doc = MARKDOWN["mixed"] * 20
    want = Console(file=io.StringIO(), width=50, force_terminal=True)
    want.print(Markdown(doc))
    seen = []

    def draw(md):
        console = Console(file=io.StringIO(), width=50, force_terminal=True)
        console.print(md)
        seen.append(console.file.getvalue())

    threads = [threading.Thread(target=draw, args=(Markdown(doc),)) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert seen == [want.file.getvalue()] * 4


@pytest.mark.parametrize("doc_name", list(MARKDOWN))
def test_the_lines_rendered_from_a_markdown_are_those_a_print_writes(doc_name):
    from pyvorn.live import Live

    kw = {"width": 37, "color_system": None}
    printed = Console(file=io.StringIO(), **kw)
    printed.print(Markdown(MARKDOWN[doc_name]))
    console = Console(file=io.StringIO(), **kw)
    # The lines come padded to the width, as render_lines pads every line,
    # without the blank line a document that ends with a rule draws last.
    lines = console.render_lines(Markdown(MARKDOWN[doc_name]), console.options)
    text = ["".join(s.text for s in line).rstrip() for line in lines]
    want = printed.file.getvalue().splitlines()
    if want and want[-1] == "":
        want.pop()
    assert text == [line.rstrip() for line in want]
    segments = "".join(s.text for s in console.render(Markdown(MARKDOWN[doc_name])))
    assert segments == printed.file.getvalue()
    # Printed inside a Live display, above it.
    inside = Console(file=io.StringIO(), **kw)
    with Live(console=inside, auto_refresh=False):
        inside.print(Markdown(MARKDOWN[doc_name]))
    assert printed.file.getvalue() in inside.file.getvalue()


class LineBuffered(Writes):
    line_buffering = True


class WriteThrough(Writes):
    write_through = True


class Unreadable(Writes):
    @property
    def line_buffering(self):
        raise RuntimeError("no setting here")


def test_a_large_document_reaches_every_kind_of_file_whole():
    # A file that flushes at each line break or hands each write on at once
    # is handed pieces whole; any other may be handed the long runs of ASCII
    # text of a piece apart.
    doc = "".join(WIDE_SECTION.format(i) for i in range(2000))
    kw = {"width": 70, "force_terminal": True, "color_system": "256"}
    general = Console(file=io.StringIO(), **kw)
    general.push_render_hook(PassThrough())
    general.print(Markdown(doc))
    counts = {}
    for kind in (Writes, LineBuffered, WriteThrough, Unreadable):
        console = Console(file=kind(), **kw)
        console.print(Markdown(doc))
        assert console.file.getvalue() == general.file.getvalue(), kind
        counts[kind] = console.file.count
    assert counts[LineBuffered] == counts[WriteThrough] == counts[Unreadable] < counts[Writes]


@pytest.mark.parametrize("console_kw, linked", [
    ({}, False),
    ({"record": True}, False),
    ({"force_terminal": True, "color_system": "truecolor"}, True),
])
def test_markdown_links_show_their_address_where_no_hyperlink_is_written(console_kw, linked):
    # A file or a pipe without colour writes no terminal hyperlink: the
    # address follows the text, as the command line prints it.
    md = ("[the docs](https://d.org/guide), <https://a.org/> and <a href=\"https://h.org/\">html</a>\n\n"
          "[![CI](ci.svg)](https://x.org/actions)")
    for general in (False, True):
        buf = io.StringIO()
        console = Console(file=buf, width=80, **console_kw)
        if general:
            console.push_render_hook(PassThrough())
        console.print(Markdown(md))
        out = buf.getvalue()
        if linked:
            assert "\x1b]8;;https://d.org/guide" in out and "(https://d.org/guide)" not in out
            assert "\x1b]8;;https://x.org/actions" in out and "(https://x.org/actions)" not in out
        else:
            assert "the docs (https://d.org/guide), https://a.org/ and html (https://h.org/)" in out
            # A badge is its image's text and its link's address.
            assert "\U0001F306 CI (https://x.org/actions)" in out
