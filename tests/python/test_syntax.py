"""Syntax: settings, checks, measuring and rendering."""
import io
import os
import pathlib
import re

import pytest

from pyvorn._native import Console, Markdown, StyleSyntaxError, Syntax, code_highlighters, code_themes

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "code"


def console(width=60, **kw):
    f = io.StringIO()
    return Console(file=f, width=width, force_terminal=True, color_system="truecolor", **kw), f


def test_defaults():
    s = Syntax("x = 1", "python")
    assert (s.theme, s.start_line, s.tab_size, s.padding, s.line_range, s.highlight_lines, s.highlighter) == (
        "monokai", 1, 4, (0, 0, 0, 0), None, set(), None)
    assert repr(s) == '<Syntax lexer="python">'
    assert repr(Syntax("", Lexer(['a"b']))) == '<Syntax lexer="a\\"b">'
    assert Syntax.__module__ == "pyvorn.syntax"


class Lexer:
    def __init__(self, aliases):
        self.aliases = aliases


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"lexer": None}, TypeError, "lexer must be a lexer name"),
        ({"lexer": Lexer([])}, TypeError, "lexer must be a lexer name"),
        ({"theme": 42}, TypeError, "theme must be a theme name: pyvorn has no Pygments SyntaxTheme objects"),
        ({"highlight_lines": [1, 2]}, TypeError, None),
        ({"background_color": "nocolor"}, StyleSyntaxError, "color parse error"),
        ({"padding": (1, 2, 3)}, ValueError, "padding must be 1, 2 or 4 integers"),
        ({"highlighter": "nope"}, ValueError, "unknown code highlighter 'nope'; expected one of grammars"),
        ({"highlighter": object()}, TypeError, "a code highlighter needs"),
        ({"line_range": (1, 2, 3)}, ValueError, None),
    ],
)
def test_constructor_refusals(kwargs, error, message):
    # (a copy: the case's own dict is shared by every run of it)
    kwargs = dict(kwargs)
    lexer = kwargs.pop("lexer", "python")
    with pytest.raises(error) as info:
        Syntax("x", lexer, **kwargs)
    if message:
        assert message in str(info.value)


def test_accepted_arguments():
    assert Syntax("x", Lexer(["py3", "python"])).lexer == "py3"
    assert Syntax("x", "python", theme="dracula").theme == "dracula"
    # Names, aliases and extensions of the grammars, and the fallback names.
    for lexer in ("Python", "py", "rs", "c++", "text", "default", ""):
        assert Syntax("x", lexer).lexer == lexer
    assert Syntax("x", "python", highlight_lines=frozenset({1, 2})).highlight_lines == {1, 2}
    s = Syntax("x", "python", highlight_lines={3})
    s.highlight_lines = None
    assert s.highlight_lines == set() and s.highlight_lines is not s.highlight_lines
    assert Syntax("x", "python", padding=(1, 2)).padding == (1, 2, 1, 2)


def test_from_path_and_guessing(tmp_path):
    p = tmp_path / "m.py"
    p.write_text("a = 1\n")
    assert Syntax.from_path(str(p)).lexer == "python"
    assert Syntax.from_path(p, lexer="").lexer == "python"
    (tmp_path / "noext").write_text("a")
    assert Syntax.from_path(tmp_path / "noext").lexer == "default"
    assert Syntax.guess_lexer(pathlib.Path("x.py")) == "python"
    assert Syntax.guess_lexer("x.zzqq") == "default"
    with pytest.raises(FileNotFoundError):
        Syntax.from_path(tmp_path / "missing.py")


def test_themes_and_highlighters():
    assert code_highlighters() == ["grammars"]
    themes = code_themes()
    assert "ansi_dark" in themes and "ansi_light" in themes and themes == sorted(themes)
    with pytest.raises(ValueError, match="expected one of grammars"):
        code_themes("other")
    assert Syntax.get_theme("base16-ocean.dark") == "base16-ocean.dark"
    assert Syntax.get_theme("no-such") == "base16-ocean.dark"


def test_stylize_range_and_highlight():
    s = Syntax("abc def\n", "text")
    assert s.stylize_range(None, (1, 0), (1, 5)) is None
    s.stylize_range("bold", (1, 0), (1, 3))
    t = s.highlight("abc def\n")
    assert t.plain.startswith("abc def") and any(str(sp.style) == "bold" for sp in t.spans)
    with pytest.raises(TypeError):
        s.stylize_range(42, (1, 0), (1, 1))


@pytest.mark.parametrize(
    "code, kwargs, expected",
    [
        ("a\nb\nc", {"line_numbers": True}, (3, 5)),
        ("a", {"line_numbers": True, "start_line": -5}, (4, 6)),
        ("abc", {"code_width": 40}, (0, 41)),
        ("abc", {"code_width": 40, "padding": (0, 2)}, (0, 45)),
        ("ab\u2028abcd\x1cx", {}, (0, 4)),
        # Tabs take the cells they are drawn in: stops every tab_size
        # characters, none with tab size 0.
        ("\t\tx = 1", {}, (0, 13)),
        ("a\tb\n\tx", {"tab_size": 8}, (0, 9)),
        ("\u4e2d\tb", {}, (0, 6)),
        ("\t\tx", {"tab_size": 0}, (0, 1)),
    ],
)
def test_measure(code, kwargs, expected):
    m = Syntax(code, "text", **kwargs).__vorn_measure__(None, None)
    assert (m.minimum, m.maximum) == expected


@pytest.mark.parametrize("code, tab_size", [("\t\tx = 1\n", 4), ("a\tb\n\tx\n", 8), ("\u4e2d\tb\tc", 3)])
def test_code_with_tabs_fits_the_box_its_measure_gives(code, tab_size):
    c = Console(file=io.StringIO(), width=40, color_system=None)
    from pyvorn.panel import Panel

    with c.capture() as cap:
        c.print(Panel.fit(Syntax(code, "python", tab_size=tab_size)))
    body = [line[2:-2].rstrip() for line in cap.get().splitlines()[1:-1]]
    expected = code.expandtabs(tab_size).rstrip("\n").split("\n")
    assert body[: len(expected)] == expected


def test_print_limits():
    c, _ = console()
    c.print(Syntax("x", "text", code_width=65536))
    with pytest.raises(MemoryError, match="code_width must be at most 65536, got 65537"):
        c.print(Syntax("x", "text", code_width=65537))
    c.print(Syntax("x", "text", tab_size=100000))
    with pytest.raises(MemoryError, match="tab_size must be at most 65536, got 100000"):
        c.print(Syntax("\tx", "text", tab_size=100000))


def plain(obj, width=40):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None).print(obj)
    return "\n".join(line.rstrip() for line in f.getvalue().split("\n"))


LONG_LINE = 'x = "a fairly long string literal that wraps past forty columns"; y = 1 / 0\n'


@pytest.mark.parametrize(
    "width, kwargs",
    [
        (40, {}),
        (40, {"line_numbers": True}),
        (60, {"line_numbers": True, "padding": (0, 3)}),
        (120, {}),
    ],
)
def test_word_wrap_at_the_smaller_of_code_width_and_the_space(width, kwargs):
    # A code width wider than the console wraps at the console's width: every
    # word of the line is printed and no row is wider than the console.
    out = plain(Syntax(LONG_LINE, "python", code_width=88, word_wrap=True, **kwargs), width)
    rows = [r for r in out.split("\n") if r.strip()]
    assert all(len(r) <= width for r in rows)
    assert "y = 1 / 0" in " ".join(out.split())
    for word in LONG_LINE.split():
        assert word in out


@pytest.mark.parametrize("kwargs", [{}, {"highlight_lines": {2}}, {"code_width": 10}])
def test_a_space_narrower_than_the_line_numbers_gets_what_fits_of_them(kwargs):
    # Twelve lines take a gutter of 5 cells; in less space (a tree's child,
    # a narrow column) its rows came out the full 5 cells wide, past the space.
    from pyvorn._native import Text
    from pyvorn.tree import Tree

    code = "\n".join(f"x{i} = {i}" for i in range(12))
    s = Syntax(code, "python", line_numbers=True, **kwargs)
    c = Console(file=io.StringIO(), width=80, color_system=None)
    for width in range(1, 8):
        lines = c.render_lines(s, c.options.update_width(width), pad=False)
        assert len(lines) == 12
        assert max(Text("".join(seg.text for seg in line)).cell_len for line in lines) == width
    assert plain(s, 6).split("\n")[11] == "  12 x"
    tree = Tree("t")
    tree.add(s)
    rows = c.render_lines(tree, c.options.update_width(8), pad=False)
    assert [Text("".join(seg.text for seg in row)).cell_len for row in rows] == [1] + [8] * 12


def test_dedent_and_changes_after_print():
    assert plain(Syntax("    a\n    b", "text", dedent=True)) == "a\nb\n"
    assert plain(Syntax("    a\n    b\n", "text", dedent=True)) == "a\nb\n\n"
    s = Syntax("a", "text")
    assert plain(s) == "a\n"
    s.line_numbers = True
    assert plain(s) == "  1 a\n"


def test_golden_syntax():
    code = 'def f(x):\n    """Doc."""\n    return x + 1  # one\n\n\nclass A:\n    pass\n'
    s = Syntax(code, "python", line_numbers=True, highlight_lines={3}, indent_guides=True, line_range=(1, 4))
    c, f = console(width=50)
    c.print(s)
    path = FIXTURES / "syntax.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f.getvalue(), encoding="utf-8")
    assert f.getvalue() == path.read_text(encoding="utf-8")


@pytest.mark.parametrize("make, message", [
    (lambda: Syntax("x", "python", theme="monokia"),
     "argument 'theme': unknown code theme 'monokia'; did you mean monokai?"),
    (lambda: Syntax.from_path(__file__, theme="monokia"),
     "argument 'theme': unknown code theme 'monokia'; did you mean monokai?"),
    (lambda: Markdown("x", code_theme="monokia"),
     "argument 'code_theme': unknown code theme 'monokia'; did you mean monokai?"),
    (lambda: Syntax("x", "pyhton"), "argument 'lexer': unknown lexer 'pyhton'; did you mean python"),
    (lambda: Syntax.from_path(__file__, lexer="pyhton"), "argument 'lexer': unknown lexer 'pyhton'; did you mean python"),
    (lambda: Syntax("x", "zzqqxx"), "argument 'lexer': unknown lexer 'zzqqxx'; its lexers include "),
])
def test_a_misspelt_theme_or_lexer_is_refused_with_the_nearest_name(make, message):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value).startswith(message), str(info.value)


def test_code_holding_escape_sequences_cannot_drive_the_terminal(tmp_path):
    # A file shown with from_path wrote its OSC and CSI sequences out as they
    # were (and lost the BEL that ended the OSC, so it ran on over the rest).
    import re
    code = 'x = "\x1b]0;pwn\x07\x1b[2J"\n\x0cy = 1\x7f\x9b\n'
    path = tmp_path / "evil.py"
    path.write_bytes(code.encode())
    for syntax in (Syntax(code, "python", line_numbers=True), Syntax.from_path(str(path), line_numbers=True)):
        f = io.StringIO()
        Console(file=f, force_terminal=True, width=60).print(syntax)
        out = re.sub(r"\x1b\[[0-9;]*m", "", f.getvalue())
        assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", out), repr(out)
        assert out.count("\n") == 3 and "␛]0;pwn␇␛[2J" in out and "y = 1␡" in out
        assert syntax.code == code


@pytest.mark.parametrize("control, shown", [
    ("\x0b", "␋"), ("\x0c", "␌"), ("\x1c", "␜"), ("\x1d", "␝"), ("\x1e", "␞"), ("\x85", "\\u{0085}"),
])
def test_line_breaks_of_splitlines_are_drawn_as_symbols(control, shown):
    # The breaks str.splitlines knows besides CR and LF are no line breaks of
    # the drawing: they reached the terminal raw (a next-line control among them).
    import re
    code = f"a = 1{control}b = 2\n"
    for kwargs in ({}, {"line_numbers": True}, {"word_wrap": True}):
        f = io.StringIO()
        Console(file=f, force_terminal=True, width=40).print(Syntax(code, "python", **kwargs))
        out = re.sub(r"\x1b\[[0-9;]*m", "", f.getvalue())
        assert not re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", out), repr(out)
        assert f"a = 1{shown}b = 2" in out
    # Measured by str.splitlines, as before.
    assert Syntax(code, "text").__vorn_measure__(None, None).maximum == 5


# A soft-wrapped console prints padded code and the code blocks of Markdown
# with their long lines whole, for the terminal to wrap; a console that is not
# soft-wrapped still cuts them at its width.
SOFT_LINE = "total = compute(" + ", ".join(f"value_{i}" for i in range(8)) + ")"


@pytest.mark.parametrize("make", [
    lambda: Syntax(SOFT_LINE, "python", padding=1),
    lambda: Syntax(SOFT_LINE, "python", padding=(0, 2), line_numbers=True),
    lambda: Syntax(SOFT_LINE, "python", padding=1, word_wrap=True, background_color="red"),
    lambda: Markdown(f"```python\n{SOFT_LINE}\n```"),
    lambda: Markdown(f"- item\n\n  ```python\n  {SOFT_LINE}\n  ```"),
    lambda: Markdown(f"> ```python\n> {SOFT_LINE}\n> ```"),
], ids=["padded", "numbered", "wrapped", "markdown", "list item", "quote"])
def test_soft_wrap_prints_padded_and_markdown_code_whole(make):
    for soft in (True, False):
        c, f = console(width=40, soft_wrap=soft)
        c.print(make())
        plain = re.sub(r"\x1b\[[0-9;]*m", "", f.getvalue())
        assert (SOFT_LINE in plain) == soft, plain
        if not soft:
            assert max(len(line) for line in plain.splitlines()) <= 40


def test_an_ascii_output_gets_a_marker_it_can_write():
    # A highlighted line (and so every traceback's failing line) printed to a
    # file of the ASCII encoding raised UnicodeEncodeError for its arrow.
    f = io.TextIOWrapper(io.BytesIO(), encoding="ascii", errors="strict")
    c = Console(file=f, width=40, color_system=None)
    c.print(Syntax("a = 1\nb = 2\n", "python", line_numbers=True, highlight_lines={1}))
    f.flush()
    assert f.buffer.getvalue().decode("ascii").splitlines()[0].rstrip() == "> 1 a = 1"
