"""Mermaid flowcharts drawn as text."""
from ._native import (
    MERMAID_HAS_MMDC,
    MERMAID_MAX_EDGES,
    MERMAID_MAX_LINK_LENGTH,
    MERMAID_MAX_NODES,
    MERMAID_MAX_SOURCE,
    Flowchart,
    FlowchartEdge,
    FlowchartNode,
    Mermaid,
    MermaidDiagram,
    MermaidError,
    MermaidFences,
    MermaidLayoutError,
    MermaidParseError,
    MmdcError,
    MmdcOptions,
    draw_flowchart,
    mermaid_clean_label,
    mmdc_render_png,
    parse_flowchart,
)

__all__ = [
    "MERMAID_HAS_MMDC", "MERMAID_MAX_EDGES", "MERMAID_MAX_LINK_LENGTH", "MERMAID_MAX_NODES", "MERMAID_MAX_SOURCE",
    "Flowchart", "FlowchartEdge", "FlowchartNode", "Mermaid", "MermaidDiagram", "MermaidError", "MermaidFences",
    "MermaidLayoutError", "MermaidParseError", "MmdcError", "MmdcOptions", "draw_flowchart", "mermaid_clean_label",
    "mmdc_render_png", "parse_flowchart",
]
