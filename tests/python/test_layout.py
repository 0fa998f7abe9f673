"""Layout: the tree, splitters, division, rendering, repr and summary."""
import io

import pytest

from pyvorn._native import (
    ColumnSplitter,
    Console,
    Layout,
    LayoutError,
    LayoutRender,
    NoAltScreen,
    NoSplitter,
    Region,
    RowSplitter,
    Splitter,
    Tree,
)


def console(width=80, height=25):
    return Console(file=io.StringIO(), width=width, height=height, color_system=None)


def sizes(layout, width=80, height=25):
    c = console(width, height)
    m = layout.render(c, c.options)
    return {k.name: tuple(v.region) for k, v in m.items()}


def test_construction_and_attributes():
    for empty in ("", 0, []):
        assert type(Layout(empty).renderable).__name__ == "_Placeholder"
    a = Layout()
    assert a.renderable is not a.renderable and a.renderable.layout is a
    a.split(Layout(visible=False))
    assert a.renderable is a and a.children == []
    with pytest.raises(OverflowError):
        Layout(size=-1)
    assert (Layout(ratio=0).ratio, Layout(minimum_size=0).minimum_size) == (0, 0)
    assert Layout.splitters["row"] is RowSplitter and issubclass(NoSplitter, LayoutError)
    assert (RowSplitter.name, ColumnSplitter().get_tree_icon()) == ("row", "[layout.tree.column]⬍")
    assert Region._fields == ("x", "y", "width", "height") and Region.__module__ == "pyvorn.layout"
    assert LayoutRender._fields == ("region", "render")


def test_lookup_by_name():
    root = Layout(name="root")
    first, second = Layout(name="dup"), Layout(name="dup")
    root.split(Layout(first), second)
    root.children[0].split(first)
    root.add_split(Layout(name="hidden", visible=False))
    assert root.get("root") is root and root["dup"] is first and root.get("hidden") is not None
    assert root.get("missing") is None
    with pytest.raises(KeyError, match="No layout with name 'missing'"):
        root["missing"]
    with pytest.raises(TypeError):
        root[3]


def test_self_containing_layout_is_walked_boundedly():
    loop = Layout()
    loop.split(loop)
    assert loop.get("missing") is None
    with pytest.raises(RecursionError, match="a Layout cannot contain itself"):
        sizes(loop)
    with pytest.raises(RecursionError, match="a Layout cannot contain itself"):
        loop.tree


def test_splitters():
    l = Layout()
    l.splitter = "row"
    l.split(Layout(), Layout())
    assert isinstance(l.splitter, ColumnSplitter)
    l.split(Layout(), splitter="row")
    assert isinstance(l.splitter, RowSplitter)
    kids = l.children
    with pytest.raises(NoSplitter, match="No splitter called 'Row'"):
        l.split(Layout(), splitter="Row")
    assert l.children == kids and isinstance(l.splitter, RowSplitter)
    with pytest.raises(NotImplementedError, match="pyvorn layouts split only with RowSplitter and ColumnSplitter"):
        l.split(Layout(), splitter=Splitter())
    with pytest.raises(TypeError):
        l.splitter = RowSplitter
    l.splitter = ColumnSplitter()
    assert isinstance(l.splitter, ColumnSplitter)
    l.unsplit()
    l.add_split("a", "b")
    assert len(l.children) == 2 and isinstance(l.splitter, ColumnSplitter)


@pytest.mark.parametrize(
    "make, split, total, expected",
    [
        (lambda: [Layout(name="a"), Layout(name="b")], "column", 25, {"a": (0, 0, 80, 12), "b": (0, 12, 80, 13)}),
        (lambda: [Layout(name="a", size=10), Layout(name="b"), Layout(name="c", ratio=3)], "row", 25,
         {"a": (0, 0, 10, 25), "b": (10, 0, 17, 25), "c": (27, 0, 53, 25)}),
        (lambda: [Layout(name="a", minimum_size=8), Layout(name="b")], "column", 10,
         {"a": (0, 0, 80, 8), "b": (0, 8, 80, 2)}),
        (lambda: [Layout(name="a", size=8), Layout(name="b", size=8), Layout(name="c")], "column", 10,
         {"a": (0, 0, 80, 8), "b": (0, 8, 80, 8), "c": (0, 16, 80, 1)}),
        (lambda: [Layout(name="a"), Layout(name="h", visible=False)], "row", 10, {"a": (0, 0, 80, 10)}),
    ],
)
def test_regions(make, split, total, expected):
    root = Layout()
    root.split(*make(), splitter=split)
    assert sizes(root, 80, total) == expected


def test_console_render_assembles_rows():
    root = Layout()
    root.split_row(Layout("A"), Layout("B"))
    c = console(4, 2)
    segments = root.__vorn_console__(c, c.options)
    assert "".join(s.text for s in segments) == "A B \n    \n"
    assert sum(s.text == "\n" for s in segments) == 2
    assert len(root.map) == 2
    col = Layout()
    col.split(Layout("1\n2\n3", size=8), Layout("x\ny\nz", size=8), Layout("never"))
    c = console(3, 10)
    text = "".join(s.text for s in col.__vorn_console__(c, c.options))
    assert text.split("\n")[:10] == ["1  ", "2  ", "3  ", "   ", "   ", "   ", "   ", "   ", "x  ", "y  "]


def test_console_render_refuses_a_height_no_console_has():
    c = console(10, 4)
    with pytest.raises(MemoryError, match="height must be at most 65536"):
        Layout().__vorn_console__(c, c.options.update_dimensions(10, 10**9))


def test_all_hidden_children_draw_blank():
    root = Layout("content")
    root.split(Layout(visible=False), Layout(visible=False))
    c = console(5, 3)
    c.print(root)
    assert c.file.getvalue() == "     \n     \n     \n"


def test_placeholder_and_repr():
    assert repr(Layout()) == "Layout()" and repr(Layout(minimum_size=1, ratio=1)) == "Layout()"
    assert repr(Layout(size=0)) == "Layout(size=0)"
    assert repr(Layout(name="top", size=3, ratio=2)) == "Layout(name='top', size=3, ratio=2)"
    assert repr(Layout(name="it's")) == 'Layout(name="it\'s")'
    assert Layout(name="x").__vorn_repr__() == [("name", "x", None), ("size", None, None), ("minimum_size", 1, 1),
                                                ("ratio", 1, 1)]
    assert Layout(name="", size=0).__vorn_repr__()[:2] == [("name", None, None), ("size", None, None)]
    c = console(80, 24)
    c.print(Layout(name="top"))
    lines = c.file.getvalue().split("\n")
    assert "'top' (80 x 24)" in lines[0] and "Layout(name='top')" in lines[11]


def test_tree_of_a_layout():
    root = Layout()
    root.split_row(Layout(name="a"), Layout(visible=False))
    t = root.tree
    assert isinstance(t, Tree) and t.guide_style == "layout.tree.row" and len(t.children) == 2
    assert t.children[0].guide_style == "layout.tree.column" and t.highlight
    c = Console(file=io.StringIO(), width=40, force_terminal=True, color_system="truecolor")
    c.print(t)
    last = c.file.getvalue().split("\n")[2]
    assert "\x1b[1;2;35mLayout" in last and "\x1b[34m⬍" in last


def test_refresh_screen():
    root = Layout(name="root")
    root.split(Layout(name="a"))
    c = console(10, 4)
    with pytest.raises(KeyError, match="No layout with name 'zz'"):
        root.refresh_screen(c, "zz")
    with pytest.raises(KeyError):
        root.refresh_screen(c, "a")
    root.__vorn_console__(c, c.options)
    with pytest.raises(KeyError) as info:
        root.refresh_screen(c, "root")
    assert info.value.args[0] is root
    before = root.map[root["a"]]
    with pytest.raises(NoAltScreen):
        root.refresh_screen(c, "a")
    assert root.map[root["a"]] is not before and root.map[root["a"]].region is before.region


def test_divide():
    got = RowSplitter().divide([Layout(), Layout(visible=False)], (0, 0, 10, 5))
    assert [r for _, r in got] == [Region(0, 0, 5, 5), Region(5, 0, 5, 5)]
    assert ColumnSplitter().divide([Layout()], (1, 2, 3, 4))[0][1] == Region(1, 2, 3, 4)


def test_positions_past_two_to_the_64_stay_exact():
    # Fixed sizes of up to 2^64 - 1 add up past 2^64: the later children
    # lie past the earlier ones, not wrapped around to the top of the area.
    huge = 2**64 - 1
    got = ColumnSplitter().divide([Layout(size=huge), Layout(size=2), Layout()], (0, 7, 5, 5))
    assert [r.y for _, r in got] == [7, 7 + huge, 9 + huge]
    got = RowSplitter().divide([Layout(size=huge), Layout(size=huge), Layout()], (3, 0, 5, 5))
    assert [r.x for _, r in got] == [3, 3 + huge, 3 + 2 * huge]
    # Such a region divides again from where it lies.
    far = Region(got[2][1].x, 0, 5, 5)
    assert [tuple(r) for _, r in RowSplitter().divide([Layout(), Layout()], far)] == [
        (far.x, 0, 2, 5), (far.x + 2, 0, 3, 5)]
    with pytest.raises(OverflowError):
        RowSplitter().divide([Layout()], (2**128, 0, 5, 5))
    with pytest.raises(OverflowError):
        RowSplitter().divide([Layout()], (0, 0, 2**64, 5))

    big = Layout(size=huge)
    big.split_column(Layout("top", size=1))
    root = Layout()
    root.split_column(big, Layout("past", name="b", size=2), Layout("far past", name="c"))
    c = console(10, 4)
    text = "".join(s.text for s in root.__vorn_console__(c, c.options))
    assert text == "top       \n\n\n\n"
    assert root.map[root["b"]].region.y == huge
    assert root.map[root["c"]].region.y == huge + 2


def test_a_region_past_an_uncovered_part_starts_at_its_own_column():
    # The fixed sizes of the left split's children (1 + 3) fall short of its
    # width (6): the columns after them belong to no leaf, and the right
    # leaf was drawn from where they ended, at column 4 instead of 6.
    left = Layout()
    left.split_row(Layout("p" * 9, size=1), Layout("q" * 9, size=3))
    root = Layout()
    root.split_row(left, Layout("R" * 9, name="right", size=4))
    c = console(10, 2)
    text = "".join(s.text for s in root.__vorn_console__(c, c.options))
    assert text == "pqqq  RRRR\npqqq  RRRR\n"
    assert root.map[root["right"]].region.x == 6
    # Nothing is added past the regions: a row ends where its last one does.
    short = Layout()
    short.split_row(Layout("ab", size=2), Layout("cd", size=2))
    c = console(8, 1)
    assert "".join(s.text for s in short.__vorn_console__(c, c.options)) == "abcd\n"
