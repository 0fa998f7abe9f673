"""The diagram module: Graph, Diagram, draw_graph, Dot and parse_dot."""
import io
import threading

import pytest

from pyvorn._native import Console
from pyvorn.diagram import (
    DIAGRAM_MAX_EDGE_LENGTH,
    Diagram,
    DiagramEdge,
    DiagramError,
    DiagramLayoutError,
    DiagramNode,
    Dot,
    DotCluster,
    DotError,
    DotGraph,
    Graph,
    draw_graph,
    parse_dot,
)

SHAPES = ("rect, round, stadium, subroutine, cylinder, circle, double_circle, asymmetric, rhombus, hexagon, "
          "parallelogram, parallelogram_alt, trapezoid, trapezoid_alt")


def printed(obj, width=40, **kw):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None, **kw).print(obj)
    return f.getvalue()


def test_module_names_and_constant():
    for cls in (Graph, Diagram, DiagramNode, DiagramEdge, Dot, DotGraph, DotCluster):
        assert cls.__module__ == "pyvorn.diagram"
    assert DIAGRAM_MAX_EDGE_LENGTH == 10
    assert issubclass(DotError, DiagramError) and issubclass(DiagramLayoutError, DiagramError)
    assert Graph.edge.__text_signature__ == (
        '($self, source, target, *, label=None, stroke="solid", start=None, end=..., min_length=1)')
    for cls in (DiagramNode, DiagramEdge, DotGraph, DotCluster):
        with pytest.raises(TypeError, match=f"cannot create 'pyvorn.diagram.{cls.__name__}' instances"):
            cls()


@pytest.mark.parametrize("given, shown", [("TD", "TD"), ("tb", "TD"), ("Lr", "LR"), ("bt", "BT"), ("RL", "RL")])
def test_directions(given, shown):
    g = Graph(given)
    assert g.direction == shown
    assert repr(g) == f"<Graph {shown} nodes=0 edges=0>"
    assert len(g) == 0


@pytest.mark.parametrize("kind, call, names", [
    ("direction", lambda: Graph("up"), "td, tb, bt, lr, rl"),
    ("shape", lambda: Graph().node("a", shape="blob"), SHAPES),
    ("stroke", lambda: Graph().edge("a", "b", stroke="wavy"), "solid, thick, dotted, invisible"),
    ("head", lambda: Graph().edge("a", "b", end="spear"), "none, arrow, circle, cross"),
])
def test_bad_choices(kind, call, names):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value).startswith(f"invalid {kind} \"")
    assert str(info.value).endswith(f"; expected {names}")


def test_node_and_edge_builders():
    g = Graph()
    assert g.node("a", "Alpha", shape="Double-Circle") is g
    assert len(g.nodes) == 1 and g.nodes[0] is not g.nodes[0]
    assert repr(g.nodes[0]) == "DiagramNode(id='a', label='Alpha', shape='double_circle')"
    g.node("a")
    assert repr(g.nodes[0]) == "DiagramNode(id='a', label='a', shape='rect')"

    g.edge("a", "b", end=None).edge("a", "b", start="arrow", label="x").edge("a", "b", min_length=25)
    g.link("b", "c", label="l")
    edges = g.edges
    assert repr(edges[0]) == ("DiagramEdge(source=0, target=1, label=None, stroke='solid', start=None, end=None, "
                              "length=1)")
    assert (edges[1].start, edges[1].end, edges[1].label) == ("arrow", "arrow", "x")
    assert edges[2].length == 25
    assert (edges[3].start, edges[3].end, edges[3].stroke) == (None, None, "solid")
    assert g.node_index("c") == 2 and g.node_index("zz") is None
    assert repr(g) == "<Graph TD nodes=3 edges=4>"


def test_failed_edge_changes_nothing():
    g = Graph()
    for bad in (dict(stroke="wavy"), dict(start="x"), dict(end="x"), dict(min_length=0)):
        with pytest.raises(ValueError):
            g.edge("new1", "new2", **bad)
    with pytest.raises(ValueError, match="min_length must be at least 1"):
        g.edge("a", "b", min_length=0)
    with pytest.raises(OverflowError):
        g.edge("a", "b", min_length=-1)
    with pytest.raises(TypeError):
        g.edge("a", 3)
    assert len(g) == 0 and g.edges == []


def test_diagram_keeps_its_own_copy_and_draws():
    g = Graph().edge("a", "b")
    d = Diagram(g, ascii=True)
    g.edge("b", "c")
    assert repr(d) == "<Diagram nodes=2 edges=1>"
    assert d.ascii is True and Diagram(g).ascii is None
    assert repr(d.graph) == "<Graph TD nodes=2 edges=1>"
    assert d.drawing() == ["┌───┐", "│ a │", "└─┬─┘", "  │", "  ▼", "┌───┐", "│ b │", "└───┘"]
    assert d.drawing(ascii=True)[0] == "+---+"
    assert printed(d) == "+---+\n| a |\n+-+-+\n  |\n  v\n+---+\n| b |\n+---+\n"
    with pytest.raises(TypeError):
        Diagram("not a graph")


def test_self_loops_are_drawn_with_their_labels():
    assert draw_graph(Graph().edge("a", "a", label="retry")) == ["┌───┐", "│ a │↻ retry", "└───┘"]
    # Beside a node whose right side carries edges, the loop goes under it.
    lines = draw_graph(Graph("LR").edge("a", "b").edge("a", "a", label="S(a)"))
    assert lines[3] == "↻ S(a)" and lines[1].startswith("│ a ├")
    assert "↻ loop" in printed(Dot('digraph { rankdir=LR; a -> b; b -> b [label="loop"]; b -> c }'))


def test_draw_graph_and_its_refusal():
    g = Graph().edge("a", "b")
    assert draw_graph(g, True)[0] == "+---+"
    big = Graph()
    for _ in range(2001):
        big.edge("a", "b")
    with pytest.raises(DiagramLayoutError, match=r"^too large to draw: it has 2001 edges, more than 2000$"):
        draw_graph(big)
    with pytest.raises(TypeError):
        draw_graph(g, ascii=None)


def test_draw_graph_releases_the_lock():
    big = Graph()
    for i in range(400):
        big.edge(f"n{i}", f"n{(i * 7 + 1) % 400}")
    results = []
    threads = [threading.Thread(target=lambda: results.append(len(draw_graph(big)))) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results)) == 1


def test_dot_class():
    d = Dot("digraph { a -> b }")
    assert d.ascii is None and d.source == "digraph { a -> b }"
    assert repr(d) == "<Dot 18 bytes>"
    assert repr(Dot("graph { é }")) == "<Dot 12 bytes>"
    with pytest.raises(DotError) as info:
        Dot("graph {").parsed()
    assert str(info.value) == "line 1: a `{` is never closed"
    assert info.value.line == 1 and info.value.construct is None
    for bad in (dict(source=3), dict(source="x", ascii=1)):
        with pytest.raises(TypeError):
            Dot(**bad)
    assert printed(Dot("graph {")) == "DOT: line 1: a `{` is never closed\n  graph {\n"
    assert printed(Dot("digraph { a -> b }", ascii=True)).startswith(".---.\n| a |")


def test_parse_dot():
    with pytest.raises(DiagramError) as info:
        parse_dot("digraph { a:p -> b }")
    assert info.value.construct == "a node port (`a:…`)"
    assert "(connect the node itself)" in str(info.value)
    g = parse_dot("strict digraph G { a -> b; a -> b }")
    assert (g.strict, g.directed, g.name, g.label) == (True, True, "G", None)
    assert repr(g) == "<DotGraph digraph nodes=2 edges=1>"
    assert isinstance(g.graph, Graph) and len(g.graph.edges) == 1
    c = parse_dot("digraph { subgraph cluster_a { x; y } }").clusters
    assert len(c) == 1 and (c[0].id, c[0].label, c[0].nodes) == ("cluster_a", None, [0, 1])
    assert repr(c[0]) == "DotCluster(id='cluster_a', label=None, nodes=[0, 1])"
    assert parse_dot("digraph { a [shape=none] }").notes == [
        "nodes without an outline (`shape=plaintext`, `plain` or `none`) are drawn boxed: a"]
    with pytest.raises(TypeError):
        parse_dot(b"digraph {}")


@pytest.mark.parametrize("width, widest", [(30, 35), (10, 15), (0, 60)])
def test_labels_wrap_at_the_graphs_label_width(width, widest):
    label = "a label of some fifty cells that runs on and on"
    g = Graph().node("a", label).edge("a", "b")
    assert g.label_width == 30
    g.label_width = width
    lines = draw_graph(g)
    assert max(len(line) for line in lines) <= widest
    assert " ".join(" ".join(line.strip("│ ").split()) for line in lines).count("fifty") == 1
    if width == 0:
        assert any(label in line for line in lines)
    with pytest.raises((TypeError, OverflowError, ValueError)):
        g.label_width = -1
