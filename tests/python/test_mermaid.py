"""The Mermaid module: parse_flowchart, draw_flowchart, Mermaid, MermaidFences and MmdcOptions."""
import io
import math

import pytest

from pyvorn._native import Console, Markdown
from pyvorn.mermaid import (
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
    MmdcOptions,
    draw_flowchart,
    mermaid_clean_label,
    mmdc_render_png,
    parse_flowchart,
)
from pyvorn.plugins import MermaidPlugin


def printed(obj, width=60):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None).print(obj)
    return f.getvalue()


def test_constants_and_classes():
    assert (MERMAID_HAS_MMDC, MERMAID_MAX_SOURCE, MERMAID_MAX_NODES, MERMAID_MAX_EDGES, MERMAID_MAX_LINK_LENGTH) == (
        False, 65536, 500, 2000, 10)
    for cls in (Mermaid, MermaidFences, MmdcOptions, Flowchart, FlowchartNode, FlowchartEdge, MermaidDiagram):
        assert cls.__module__ == "pyvorn.mermaid"
    for cls in (Flowchart, FlowchartNode, FlowchartEdge, MermaidDiagram):
        with pytest.raises(TypeError):
            cls()
    assert issubclass(MermaidParseError, MermaidError) and issubclass(MermaidLayoutError, MermaidError)


def test_parse_flowchart():
    chart = parse_flowchart("graph LR\nA-->B")
    assert repr(chart) == "<Flowchart LR nodes=2 edges=1>"
    assert chart.direction == "LR" and chart.notes == []
    assert repr(chart.nodes[0]) == "FlowchartNode(id='A', label='A', shape='rect')"
    assert repr(chart.edges[0]) == (
        "FlowchartEdge(source=0, target=1, label=None, stroke='solid', start=None, end='arrow', length=1)")
    assert parse_flowchart("flowchart TB").direction == "TD"


@pytest.mark.parametrize("source, message, kind, line", [
    ("", "the diagram is empty", "empty", None),
    ("graph TD\nA -->", "line 2: an arrow needs a node after it", "syntax", 2),
    ("gantt", "Gantt diagrams are not drawn as text", "unsupported", None),
    (" " * 65537, "the diagram is too large: 65537 bytes, more than 65536", "too_large", None),
])
def test_parse_errors(source, message, kind, line):
    with pytest.raises(MermaidParseError) as info:
        parse_flowchart(source)
    assert str(info.value) == message
    assert info.value.kind == kind and info.value.line == line


def test_draw_flowchart():
    d = draw_flowchart("graph LR\nA-->B")
    assert str(d) == "\n".join(d.lines)
    assert repr(d) == f"<MermaidDiagram {d.width}x{len(d.lines)}>"
    assert draw_flowchart(parse_flowchart("graph LR\nA-->B"), ascii=True).lines[0] == "+---+  +---+"
    with pytest.raises(TypeError, match="expected a Flowchart or Mermaid source"):
        draw_flowchart(42)
    with pytest.raises(TypeError):
        draw_flowchart("graph\nA", ascii=None)
    with pytest.raises(MermaidParseError):
        draw_flowchart("graph\nA -->")


def test_mermaid_and_its_settings():
    m = Mermaid("graph LR\nA-->B")
    assert (m.source, m.backend, m.ascii, m.mmdc) == ("graph LR\nA-->B", "text", None, None)
    assert repr(m) == "<Mermaid 14 bytes>"
    for backend in ("MMDC", " mmdc "):
        assert Mermaid("x", backend=backend).backend == "mmdc"
    with pytest.raises(ValueError) as info:
        Mermaid("x", backend="svg")
    assert str(info.value) == "invalid backend 'svg'; expected text or mmdc"
    assert printed(Mermaid("graph LR\nA-->B")) == "┌───┐  ┌───┐\n│ A ├─►│ B │\n└───┘  └───┘\n"
    out = printed(Mermaid("graph LR\nA-->B", backend="mmdc"))
    assert out.endswith("Mermaid: this build has no mmdc backend; drawn as text\n")
    assert printed(Mermaid("")) == "Mermaid: the diagram is empty\n"
    opts = MmdcOptions()
    assert Mermaid("x", mmdc=opts).mmdc is not opts and repr(Mermaid("x", mmdc=opts).mmdc) == repr(opts)


def test_mmdc_options():
    assert repr(MmdcOptions()) == ("MmdcOptions(program='mmdc', timeout=20.0, max_input=65536, max_output=16777216, "
                                   "puppeteer_config=None, background='white')")
    for bad in (0, math.inf, math.nan, -1, 1e9):
        with pytest.raises(ValueError, match="timeout must be a positive, finite number of seconds"):
            MmdcOptions(timeout=bad)
    assert MmdcOptions(timeout=0.001).timeout == 0.001
    with pytest.raises(OverflowError):
        MmdcOptions(max_input=-1)
    with pytest.raises(NotImplementedError, match="this pyvorn build has no mmdc backend"):
        mmdc_render_png("graph")
    with pytest.raises(TypeError):
        mmdc_render_png(3)


def test_fences_and_markdown():
    f = MermaidFences()
    assert isinstance(f.render_fence("Mermaid", "graph\nA"), Mermaid)
    assert f.render_fence("python", "x") is None
    assert f.accepts("MERMAID") and not f.accepts("python")
    doc = "```mermaid\ngraph LR\nA-->B\n```\n"
    assert "│ A ├─►│ B │" in printed(Markdown(doc, fences=[MermaidFences()]))
    assert "+->" in printed(Markdown(doc, fences=[MermaidFences(ascii=True)]))


def test_clean_label_and_plugin():
    assert mermaid_clean_label('"a<br>b"') == "a\nb"
    assert repr(MermaidPlugin()) == '<MermaidPlugin "mermaid">'


@pytest.mark.parametrize("label", ["漢\u0301x", "👍🏽", "👨\u200d👩\u200d👧 family", "日本語", "e\u0301 and 漢"])
@pytest.mark.parametrize("direction", ["TD", "LR"])
def test_labels_stand_whole_in_closed_boxes_of_both_readers(label, direction):
    # Each cluster (a wide character and its mark, a modifier, a joined
    # family) is measured and painted as one, so the box closes around it.
    from pyvorn.diagram import Dot
    from pyvorn._native import Text

    rankdir = {"TD": "TB", "LR": "LR"}[direction]
    sources = [Mermaid(f'graph {direction}\n  A["{label}"] --> B[next]'),
               Dot(f'digraph {{ rankdir={rankdir}; a [label="{label}", shape=box]; a -> b }}')]
    for source in sources:
        f = io.StringIO()
        Console(file=f, width=120, color_system=None).print(source)
        lines = f.getvalue().splitlines()
        row = next(line for line in lines if label in line)
        at = row.index(label)
        assert row[at - 2] in "│┤" and row[at + len(label):].lstrip(" ")[0] in "│├", row
        box = [line for line in lines if line.strip()]
        left = Text(row[:at - 2]).cell_len
        width = Text(row[at - 2:]).cell_len if direction == "TD" else None
        if width is not None:
            assert all(Text(line).cell_len == left + width for line in box[:3]), "\n".join(lines)
