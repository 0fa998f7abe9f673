"""Diagrams from graphs and DOT sources, drawn as text."""
from ._native import (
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

__all__ = [
    "DIAGRAM_MAX_EDGE_LENGTH", "Diagram", "DiagramEdge", "DiagramError", "DiagramLayoutError", "DiagramNode",
    "Dot", "DotCluster", "DotError", "DotGraph", "Graph", "draw_graph", "parse_dot",
]
