"""Lines as a container, and how a Text leaves Python: render, markup, repr."""
import pytest

import pyvorn._native as native
from consoles import StyleConsole

Text = native.Text
Lines = native.Lines


def seg(segments):
    return [(s.text, s.style) for s in segments]


# ---- Lines


def test_lines_construction():
    assert len(Lines()) == 0 and len(Lines(None)) == 0 and len(Lines([])) == 0
    with pytest.raises(TypeError, match="Lines holds Text instances"):
        Lines([Text("a"), "b"])
    with pytest.raises(TypeError):
        Lines(5)
    assert Lines.__module__ == "pyvorn.text"
    with pytest.raises(TypeError):
        type("Sub", (Lines,), {})


def test_lines_items_are_the_objects_themselves():
    a, b = Text("a"), Text("b")
    lines = Lines([a, b, a])
    assert lines[0] is a and lines[-1] is a and lines[2] is a
    a.append("x")
    assert lines[2].plain == "ax"
    with pytest.raises(IndexError, match="list index out of range"):
        lines[3]
    sl = lines[0:2]
    assert type(sl) is list and sl == [a, b] and sl[0] is a
    with pytest.raises(TypeError):
        lines["x"]


def test_lines_assignment_and_deletion():
    lines = Lines([Text("a"), Text("b")])
    with pytest.raises(TypeError, match="Lines holds Text instances"):
        lines[0] = "x"
    with pytest.raises(IndexError, match="list index out of range"):
        lines[7] = "not a text"
    c = Text("c")
    lines[-1] = c
    assert lines[1] is c
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del lines[0]


def test_lines_pop():
    with pytest.raises(IndexError, match="pop from empty list"):
        Lines().pop()
    a, b = Text("a"), Text("b")
    lines = Lines([a, b])
    with pytest.raises(IndexError, match="list index out of range"):
        lines.pop(5)
    assert lines.pop(-2) is a and len(lines) == 1
    assert lines.pop() is b and len(lines) == 0


def test_lines_iteration_is_a_snapshot():
    lines = Lines([Text("a"), Text("b")])
    seen = []
    for item in lines:
        seen.append(item.plain)
        lines.append(Text("z"))
    assert seen == ["a", "b"] and len(lines) == 4


def test_lines_extend_is_not_all_or_nothing():
    lines = Lines()
    with pytest.raises(TypeError, match="Lines holds Text instances"):
        lines.extend([Text("a"), Text("b"), 3])
    assert [t.plain for t in lines] == ["a", "b"]
    with pytest.raises(TypeError):
        lines.append("x")


def test_lines_extend_from_itself_is_refused():
    lines = Lines([Text("a")])

    def gen():
        yield Text("b")
        len(lines)
        yield Text("c")

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        lines.extend(gen())


def test_lines_repr_and_render():
    a, b = Text("a"), Text("b")
    lines = Lines([a, b])
    assert repr(lines) == "Lines({!r})".format([a, b])
    out = lines.__vorn_console__(None, None)
    assert type(out) is list and out[0] is a and out[1] is b


# ---- render


def test_render_without_spans_is_one_unstyled_segment():
    console = StyleConsole()
    assert seg(Text("hi", style="bold").render(console)) == [("hi", None)]
    assert seg(Text("").render(console)) == [("", None)]
    assert seg(Text("").render(console, "\n")) == [("", None), ("\n", None)]
    assert console.calls == []


def test_render_combines_base_and_spans():
    Style = native.Style
    console = StyleConsole()
    t = Text("Hello", style="bold", spans=[(0, 2, "red")])
    assert seg(t.render(console)) == [("He", Style.parse("bold red")), ("llo", Style.parse("bold"))]
    assert console.calls == ["bold", "red"]


def test_render_overlapping_and_empty_spans():
    Style = native.Style
    console = StyleConsole()
    t = Text("abcd", spans=[(0, 4, "red"), (0, 4, "blue"), (2, 2, "bold"), (2, 4, "italic")])
    assert seg(t.render(console)) == [("ab", Style.parse("blue")), ("cd", Style.parse("blue italic"))]
    t = Text("héllo", spans=[(1, 2, "red")])
    assert [s.text for s in t.render(console, "!")] == ["h", "é", "llo", "!"]


def test_render_errors():
    t = Text("ab", spans=[(0, 1, "red")])

    class Bad:
        def get_style(self, style, default=None):
            return "bold"

    with pytest.raises(TypeError):
        t.render(Bad())
    with pytest.raises(AttributeError):
        t.render(object())
    with pytest.raises(TypeError):
        t.render(StyleConsole(), end=5)


def test_render_holds_the_text_for_reading():
    t = Text("ab", spans=[(0, 1, "red")])

    class Changer:
        def get_style(self, style, default=None):
            t.append("x")

    class Reader(StyleConsole):
        def get_style(self, style, default=None):
            assert t.plain == "ab"
            return super().get_style(style, default)

    with pytest.raises(RuntimeError, match="Already borrowed"):
        t.render(Changer())
    assert len(t.render(Reader())) == 2


def test_vorn_console_and_measure():
    t = Text("hello big world")

    class Renders:
        def render(self, renderable, options):
            return ("rendered", renderable, options)

    assert t.__vorn_console__(Renders(), "opts") == ("rendered", t, "opts")
    if hasattr(native, "Measurement"):
        m = t.__vorn_measure__(None, None)
        assert (m.minimum, m.maximum) == (5, 15)


# ---- markup and repr


def test_markup():
    Style = native.Style
    assert Text("Hello", style="bold", spans=[(0, 5, "red")]).markup == "[bold][red]Hello[/red][/bold]"
    assert Text("Hello", spans=[(0, 3, "a"), (3, 5, "b")]).markup == "[a]Hel[b][/a]lo[/b]"
    assert Text("[x]").markup == "\\[x]"
    assert Text("ab", style=Style(bold=True, italic=True)).markup == "[bold italic]ab[/bold italic]"
    assert Text("héllo", spans=[(1, 2, "u")]).markup == "h[u]é[/u]llo"


def test_markup_round_trip():
    t = Text("see [b] here", spans=[(0, 3, "bold")])
    back = Text.from_markup(t.markup)
    assert back.plain == t.plain and back.spans == t.spans


def test_repr():
    assert repr(Text("hi")) == "<text 'hi' [] ''>"
    t = Text("hi", style="bold", spans=[(0, 1, "red")])
    assert repr(t) == "<text 'hi' {!r} 'bold'>".format(t.spans)
