"""Constraint layout from Python: Constraint, allocate, LayoutNode,
Overflowing and fit_segments."""
import io

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.layout import (
    Constraint,
    ConstraintError,
    LayoutNode,
    Overflowing,
    allocate,
    fit_segments,
)
from pyvorn.segment import Segment
from pyvorn.style import Style


def printed(obj, width=20, height=None):
    console = Console(file=io.StringIO(), width=width, height=height or 25, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order_and_module():
    names = native.__all__
    start = names.index("Constraint")
    assert names[start : start + 7] == [
        "Constraint", "allocate", "LayoutNode", "Overflowing", "fit_segments", "RegionId", "LiveCoordinator",
    ]
    assert names.index("RenderFrame") < start
    for name in ("Constraint", "LayoutNode", "Overflowing"):
        assert getattr(native, name).__module__ == "pyvorn.ext.layout"
    for name in ("RegionId", "LiveCoordinator"):
        assert getattr(native, name).__module__ == "pyvorn.ext.live"
    assert issubclass(ConstraintError, native.ExtError)
    assert allocate.__text_signature__ == "(total, constraints)"
    assert fit_segments.__text_signature__ == '(segments, width, overflow="fold")'


# ---- Constraint


@pytest.mark.parametrize(
    "kwargs, fields",
    [
        ({}, (0, None, None, 1)),
        ({"preferred": 5}, (0, None, 5, 0)),
        ({"min": 2, "max": 9, "flex": 3}, (2, 9, None, 3)),
        ({"min": 2, "max": 2, "preferred": 2}, (2, 2, 2, 0)),
        ({"flex": None}, (0, None, None, 1)),
    ],
)
def test_constraint_fields(kwargs, fields):
    c = Constraint(**kwargs)
    assert (c.min, c.max, c.preferred, c.flex) == fields


@pytest.mark.parametrize(
    "kwargs, variant",
    [
        ({"preferred": 5, "flex": 1}, "InvalidWeight"),
        ({"flex": 0}, "InvalidWeight"),
        ({"min": 3, "max": 2}, "InvalidBounds"),
        ({"min": 3, "preferred": 2}, "InvalidPreference"),
        ({"max": 4, "preferred": 5}, "InvalidPreference"),
        ({"min": 3, "max": 2, "preferred": 1, "flex": 1}, "InvalidBounds"),
    ],
)
def test_constraint_validity(kwargs, variant):
    with pytest.raises(ConstraintError) as e:
        Constraint(**kwargs)
    assert str(e.value) == f"invalid layout constraint: {variant}"


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"min": None}, TypeError),
        ({"min": -1}, OverflowError),
        ({"max": -1}, OverflowError),
        ({"preferred": 1.5}, TypeError),
        ({"flex": "2"}, TypeError),
    ],
)
def test_constraint_argument_errors(kwargs, error):
    with pytest.raises(error):
        Constraint(**kwargs)
    with pytest.raises(TypeError):
        Constraint(3)  # keyword-only


def test_constraint_repr_and_fixed():
    assert repr(Constraint.fixed(3)) == "Constraint { min: 0, max: None, preferred: Some(3), flex: 0 }"
    assert repr(Constraint(min=1, max=7)) == "Constraint { min: 1, max: Some(7), preferred: None, flex: 1 }"
    f = Constraint.fixed(0)
    assert (f.min, f.max, f.preferred, f.flex) == (0, None, 0, 0)
    with pytest.raises(OverflowError):
        Constraint.fixed(-2)
    with pytest.raises(AttributeError):
        f.min = 3


# ---- allocate


@pytest.mark.parametrize(
    "total, constraints, result",
    [
        (10, [], ([], 10, [])),
        (10, [3, 3], ([3, 3], 4, [])),
        (5, [3, 3], ([3, 2], 0, [1])),
        (10, [Constraint(), Constraint(flex=2)], ([4, 6], 0, [])),
        (3, [Constraint(min=2), Constraint(min=2)], ([2, 1], 0, [1])),
        (10, [Constraint(max=3), Constraint()], ([3, 7], 0, [])),
        (10, [Constraint(max=2)], ([2], 8, [])),
        (0, [Constraint(), 4], ([0, 0], 0, [1])),
        (7, (c for c in [1, Constraint(min=1, max=2), Constraint(flex=3)]), ([1, 2, 4], 0, [])),
    ],
)
def test_allocate(total, constraints, result):
    assert allocate(total, constraints) == result


def test_allocate_errors():
    with pytest.raises(TypeError, match="Constraint"):
        allocate(10, [3, -1])
    with pytest.raises(TypeError, match="Constraint"):
        allocate(10, ["3"])
    with pytest.raises(TypeError):
        allocate(10, 3)
    with pytest.raises(OverflowError):
        allocate(-1, [])
    # sums are exact far past 64 bits: no overflow from Python's sizes
    assert allocate(10, [2**64 - 1, 2**64 - 1]) == ([5, 5], 0, [0, 1])


# ---- LayoutNode


def test_layout_node_splits_by_constraint():
    row = LayoutNode.split("horizontal", [LayoutNode("left", width=6), "right"], height=1)
    assert printed(row, width=16, height=1) == "left  right     \n"
    column = LayoutNode.split(
        "vertical", [LayoutNode("top", height=1), LayoutNode("rest", height=Constraint(min=1))], height=3
    )
    assert printed(column, width=6, height=3) == "top   \nrest  \n      \n"
    # the root fills the height it is given
    assert printed(LayoutNode("x", height=1), width=2, height=3) == "x \n  \n  \n"
    row.validate()


def test_layout_node_content_sizes_and_alignment():
    node = LayoutNode.split(
        "horizontal",
        [LayoutNode("abc", width="content"), LayoutNode("x", align=("END", "start"))],
        height=1,
    )
    assert printed(node, width=10, height=1) == "abc      x\n"
    centred = LayoutNode("ab", align=("Center", "center"), height=3)
    assert printed(centred, width=6, height=3) == "      \n  ab  \n      \n"


def test_layout_node_overflow_policies():
    long = "abcdefghij"
    assert printed(LayoutNode(long, overflow="crop"), width=4, height=1) == "abcd\n"
    assert printed(LayoutNode(long, overflow="Ellipsis"), width=4, height=1) == "abc…\n"
    assert printed(LayoutNode(long, overflow="FOLD"), width=4, height=3) == "abcd\nefgh\nij  \n"
    assert printed(LayoutNode("ab cdefgh", overflow="wrap"), width=4, height=3) == "ab  \ncdef\n    \n"


def test_shared_children_and_validate_walks_the_tree():
    shared = LayoutNode("s", width=2)
    tree = LayoutNode.split("vertical", [LayoutNode.split("horizontal", [shared, shared]), shared])
    tree.validate()
    assert printed(tree, width=4, height=2) == "s s \ns   \n"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"width": "Content"}, ValueError, 'invalid size "Content"; expected a Constraint, an int or "content"'),
        ({"height": ""}, ValueError, 'invalid size ""; expected a Constraint, an int or "content"'),
        ({"width": -1}, TypeError, None),
        ({"width": 2.5}, TypeError, None),
        ({"align": ("middle", "start")}, ValueError, 'invalid alignment "middle"; expected start, center, end'),
        ({"align": ("start", "Top")}, ValueError, 'invalid alignment "Top"; expected start, center, end'),
        ({"align": "start"}, TypeError, None),
        ({"align": ("start",)}, TypeError, None),
        ({"align": ("start", 1)}, TypeError, None),
        ({"overflow": "bogus"}, ValueError, 'invalid overflow "bogus"; expected wrap, fold, crop, ellipsis, visible'),
        ({"overflow": None}, TypeError, None),
        ({"content_width": 1}, TypeError, None),
        ({"content_height": None}, TypeError, None),
    ],
)
def test_layout_node_argument_errors(kwargs, error, message):
    with pytest.raises(error) as e:
        LayoutNode("x", **kwargs)
    if message:
        assert str(e.value) == message
    with pytest.raises(error):
        LayoutNode.split("vertical", [], **kwargs)


def test_layout_node_check_order():
    # the types of the flags and names come first, then sizes, then names
    with pytest.raises(TypeError):
        LayoutNode("x", width="bogus", content_width=1)
    with pytest.raises(ValueError, match="invalid size"):
        LayoutNode("x", width="bogus", overflow="bogus")
    with pytest.raises(ValueError, match="invalid alignment"):
        LayoutNode("x", align=("x", "y"), overflow="bogus")
    seen = []

    def children():
        seen.append(1)
        yield "a"
        seen.append(2)
        yield LayoutNode("b")
        seen.append(3)

    with pytest.raises(ValueError) as e:
        LayoutNode.split("diagonal", children())
    assert str(e.value) == 'invalid axis "diagonal"; expected horizontal, vertical'
    assert seen == [1, 2, 3]
    LayoutNode.split("Horizontal", [])
    LayoutNode.split("VERTICAL", [])
    with pytest.raises(TypeError):
        LayoutNode.split(5, [])
    with pytest.raises(TypeError):
        LayoutNode.split("vertical", 5)


def test_size_given_as_constraint_or_int():
    tree = LayoutNode.split("horizontal", [LayoutNode("a", width=Constraint(min=1, max=3)), LayoutNode("b", width=5)])
    tree.validate()
    assert printed(LayoutNode.split("horizontal", [LayoutNode("a", width=5), "b"]), width=7, height=1) == "a    b \n"


def test_unrenderable_leaf_fails_at_validate_and_print():
    node = LayoutNode(object())
    with pytest.raises(native.NotRenderableError):
        node.validate()
    with pytest.raises(native.NotRenderableError):
        printed(node)


def test_deep_tree_hits_the_nesting_guard():
    node = LayoutNode("leaf")
    for _ in range(20000):
        node = LayoutNode.split("vertical", [node])
    with pytest.raises(RecursionError):
        node.validate()


def test_a_tree_doubling_through_shared_children_is_refused():
    # Each level holds the one below twice: 30 Python nodes stand for an
    # engine tree of 2^31 - 1 nodes, which used to eat all memory.
    node = LayoutNode("leaf")
    for level in range(30):
        node = LayoutNode.split("vertical" if level % 2 else "horizontal", [node, node])
    message = "the nodes of a layout tree must be at most 1000000, got 1000001"
    with pytest.raises(MemoryError, match=message):
        node.validate()
    with pytest.raises(MemoryError, match=message):
        printed(node)
    # A shared tree within the bound still renders every use.
    small = LayoutNode("ab")
    for _ in range(3):
        small = LayoutNode.split("horizontal", [small, small])
    assert printed(small, width=16, height=1) == "ab" * 8 + "\n"


def test_layout_nodes_are_collected():
    import gc
    import weakref

    assert gc.is_tracked(LayoutNode("x")) and gc.is_tracked(Overflowing("x"))

    class Holder:
        pass

    h = Holder()
    node = LayoutNode(h)
    h.node = node
    ref = weakref.ref(h)
    del h, node
    gc.collect()
    assert ref() is None


# ---- Overflowing


@pytest.mark.parametrize(
    "name, canonical, output",
    [
        ("fold", "fold", "abcd\nefgh\nij\n"),
        ("Ellipsis", "ellipsis", "abc…\n"),
        ("CROP", "crop", "abcd\n"),
        ("visible", "visible", "abcd\n"),  # not wrapped; the console crops the line
    ],
)
def test_overflowing(name, canonical, output):
    o = Overflowing("abcdefghij", name)
    assert o.overflow == canonical
    assert printed(o, width=4) == output


def test_overflowing_errors():
    with pytest.raises(ValueError, match=r'^invalid overflow "wide"; expected wrap, fold, crop, ellipsis, visible$'):
        Overflowing("x", "wide")
    assert printed(Overflowing("fits"), width=10) == "fits\n"
    with pytest.raises(native.NotRenderableError):
        printed(Overflowing(object()))


# ---- fit_segments


def test_fit_segments_keeps_styles():
    bold = Style.parse("bold")
    lines = fit_segments([Segment("hello ", bold), Segment("world")], 5)
    assert [[(s.text, s.style or None) for s in line] for line in lines] == [[("hello", bold)], [("world", None)]]
    assert fit_segments([Segment("abcdef")], 3, "crop")[0][0].text == "abc"
    assert fit_segments([Segment("abcdef")], 3, "Visible")[0][0].text == "abcdef"
    assert [[s.text for s in line] for line in fit_segments([Segment("abcdef")], 3, "fold")] == [["abc"], ["def"]]
    assert fit_segments([Segment("abc")], 0) == []


def test_fit_segments_check_order():
    with pytest.raises(TypeError, match="Segment"):
        fit_segments([Segment("a"), "b"], 3, "bogus")
    with pytest.raises(ValueError, match=r'^invalid overflow "bogus"'):
        fit_segments([Segment("a")], 3, "bogus")
    with pytest.raises(OverflowError):
        fit_segments([], -1)
    with pytest.raises(TypeError):
        fit_segments(None, 3)
