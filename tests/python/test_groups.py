"""Group, Renderables, group, measure_renderables, Columns and Tree."""
import io
import sys

import pytest

from pyvorn._native import (
    Columns,
    Console,
    Group,
    Measurement,
    NotRenderableError,
    Renderables,
    Styled,
    Table,
    Text,
    Tree,
    group,
    measure_renderables,
)


def console(width=20, **kw):
    return Console(file=io.StringIO(), width=width, color_system=None, **kw)


def out(obj, width=20, **kw):
    c = console(width, **kw)
    c.print(obj)
    return c.file.getvalue()


class Later:
    def __init__(self, text):
        self.text = text

    def __vorn_console__(self, console, options):
        yield self.text


# ---- Group and Renderables


def test_group_stacks_children():
    assert out(Group("a", "b")) == "a\nb\n"
    assert out(Group(Text("one ", end=""), "two")) == "one two\n"
    g = Group("x")
    g.renderables.append("y")
    assert out(g) == "x\ny\n"
    assert Group.__module__ == "pyvorn.console" and Renderables.__module__ == "pyvorn.containers"


def test_group_measure_by_mode():
    c = console(30)
    assert tuple(c.measure(Group())) == (0, 0)
    assert tuple(c.measure(Group(fit=False))) == (30, 30)
    assert tuple(c.measure(Renderables())) == (1, 1)
    assert tuple(c.measure(Group("ab", "abcd"))) == (4, 4)
    with pytest.raises(TypeError):
        Group(fit=1)


def test_group_refuses_unrenderable_children_when_printed():
    g = Group(object())
    with pytest.raises(NotRenderableError):
        out(g)


def test_renderables():
    assert out(Renderables(["a", "b"])) == "a\nb\n"
    assert list(Renderables(None)) == []
    r = Renderables()
    r.append("z")
    assert list(r) == ["z"]
    with pytest.raises(TypeError):
        Renderables(5)


def test_group_decorator():
    @group()
    def make(n):
        """Docs."""
        return [str(i) for i in range(n)]

    assert make.__name__ == "make" and make.__doc__ == "Docs."
    g = make(3)
    assert isinstance(g, Group) and g.renderables == ["0", "1", "2"] and g.fit is True
    assert group(fit=False)(lambda: [])().fit is False
    assert "pyvorn._group" in sys.modules
    bad = group()(lambda: None)
    with pytest.raises(TypeError):
        bad()
    with pytest.raises(IndexError):
        group()()


def test_measure_renderables():
    c = console(30)
    assert measure_renderables(c, c.options, []) == Measurement(0, 0)
    assert measure_renderables(c, c.options, ["ab", "abcd efg"]) == Measurement(4, 8)


def test_end_child_follows_wrappers():
    c = console()
    c.print(Styled(Group("a", Text("b", end="")), "bold"), "c")
    assert c.file.getvalue() == "a\nbc\n"


# ---- Columns


def test_columns_attributes():
    assert Columns().padding == (0, 1)
    pad = [1, 2]
    assert Columns(padding=pad).padding is pad
    with pytest.raises(ValueError, match='not \'middle\''):
        Columns(align="middle")
    with pytest.raises(TypeError):
        Columns(5)


@pytest.mark.parametrize(
    "columns",
    [
        Columns(["a", "b"], padding=0, width=0),
        Columns(["a", "bb"], width=100),
        Columns(["a"], width=18),
        Columns(["a", "b"], width=2**64 - 1),
    ],
)
def test_columns_with_a_width_that_does_not_fit_draw_one_column(columns):
    text = out(columns, width=20)
    assert [line.strip() for line in text.splitlines()] == [str(x) for x in columns.renderables]


def test_columns_layout_and_title():
    assert out(Columns(["a", "b", "c"], width=3), width=12).rstrip() == "a   b   c"
    assert out(Columns([], width=100)) == ""
    assert out(Columns(["abc", "def"], title=42)).splitlines()[0].strip() == "42"
    assert out(Columns(["[b]x[/b]"]), markup=False).strip() == "[b]x[/b]"
    c = console()
    c.print(Columns(["[b]x[/b]"]), markup=False)
    assert c.file.getvalue().strip() == "[b]x[/b]"
    t = Table("A")
    t.add_row(Columns(["a" * 50]))
    assert tuple(console(30).measure(Columns(["a" * 50]))) == (0, 30)


# ---- Tree


def test_tree_attributes():
    t = Tree("root", highlight=True)
    assert (t.style, t.guide_style, t.children, t.expanded, t.hide_root) == ("tree", "tree.line", [], True, False)
    a = t.add("a")
    assert a.style is t.style and a.guide_style is t.guide_style and a.highlight is False
    assert t.add("b", highlight=None).highlight is True
    assert t.children == [a, t.children[1]]
    assert Tree.ASCII_GUIDES == ("    ", "|   ", "+-- ", "`-- ")
    assert Tree.TREE_GUIDES[0] == ("    ", "│   ", "├── ", "└── ")
    with pytest.raises(TypeError):
        t.children = (1, 2)
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Tree("x", style=1)


def test_tree_refuses_itself_and_strangers():
    t = Tree("root")
    t.add("a").children.append(t)
    with pytest.raises(RecursionError, match="a Tree cannot contain itself"):
        out(t)
    s = Tree("s")
    s.children.append("x")
    with pytest.raises(TypeError, match="'str' object is not an instance of 'Tree'"):
        out(s)


def test_tree_shared_child_draws_twice_and_hide_root():
    t = Tree("root", hide_root=True)
    child = Tree("leaf")
    t.children.extend([child, child])
    assert out(t) == "leaf\nleaf\n"


def test_deep_tree_converts_without_native_recursion():
    root = Tree("0")
    node = root
    for i in range(100000):
        node = node.add("n")
    text = out(root, width=12)
    assert text.splitlines()[:2] == ["0", "└── n"]
    c = console(12)
    assert c.measure(root).maximum == 12


@pytest.mark.parametrize(
    "title, markup",
    [
        (Text("Hello world", style="bold"), "[bold]Hello [red]world"),
        (Text("a [b] c"), "a \\[b] c"),
        (Text("none here", style="none"), "none here"),
    ],
)
def test_text_title_is_written_back_as_markup(title, markup):
    if title.plain == "Hello world":
        title.stylize("red", 6, 11)
    title.stylize("italic", 2, 2)  # an empty span adds no tag

    def sgr(obj):
        c = Console(file=io.StringIO(), width=30, force_terminal=True, color_system="truecolor")
        c.print(obj)
        return c.file.getvalue().split("\n")[0]

    items = ["x" * 28]
    assert sgr(Columns(items, title=title)) == sgr(Columns(items, title=markup))
