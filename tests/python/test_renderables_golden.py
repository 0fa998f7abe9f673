"""Golden renders of the renderable classes printed through a Console: the
bytes written (colour sequences included) are compared exactly."""
import io
import os
import pathlib

import pytest

from pyvorn._native import (
    Align,
    Bar,
    Columns,
    Console,
    Constrain,
    Group,
    Layout,
    Padding,
    Panel,
    Renderables,
    Rule,
    Spinner,
    Styled,
    Table,
    Text,
    Tree,
    VerticalCenter,
)
from pyvorn import box

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "renderables"


def printed(*objects, width=40, **print_kw):
    f = io.StringIO()
    c = Console(file=f, width=width, height=10, force_terminal=True, color_system="truecolor", get_time=lambda: 0.0)
    for o in objects:
        c.print(o, **print_kw)
    return f.getvalue()


def table():
    t = Table("Name", Text("Qty", style="bold"), title="[i]Stock", caption="two rows", show_lines=True)
    t.add_column("Note", justify="right", style="green")
    t.add_row("apple", "3", "[red]fresh[/]")
    t.add_row("pear", None, Panel("boxed", box=box.ASCII))
    t.add_section()
    t.add_row("fig", "12", "end", style="dim")
    return t


def grid():
    g = Table.grid(padding=(0, 2))
    g.add_column(justify="right")
    g.add_column()
    g.add_row("key", "value")
    g.add_row("longer key", "v")
    return g


def layout():
    root = Layout(name="root")
    root.split_column(Layout("top line", size=2), Layout(name="body"))
    root["body"].split_row(Layout(Panel("left"), ratio=2), Layout(name="side"), Layout("hidden", visible=False))
    return root


def tree():
    t = Tree("[b]root", guide_style="blue")
    a = t.add("a")
    a.add(Text("styled leaf", style="magenta"))
    a.add("second")
    t.add("b", guide_style="bold red").add("deep")
    return t


CASES = {
    "table": lambda: printed(table()),
    "table_grid": lambda: printed(grid()),
    "panel": lambda: printed(Panel("content\nover two lines", title="[b]Title", subtitle=Text("sub", style="red"),
                                   title_align="left", border_style="blue", padding=(1, 2))),
    "panel_fit": lambda: printed(Panel.fit("fit", box=box.DOUBLE, style="on grey23")),
    "align": lambda: printed(Align.center("mid", style="on blue"), Align.right(Text("right", style="bold")),
                             Align("box", vertical="middle", height=3, width=10)),
    "vertical_center": lambda: printed(VerticalCenter("centred", style="on red"), height=5),
    "padding": lambda: printed(Padding("pad", (1, 3), style="on green"), Padding.indent("indent", 4)),
    "constrain_styled": lambda: printed(Constrain(Panel("narrow"), 12), Styled("all italic", "italic")),
    "group": lambda: printed(Group("first", Text("inline ", end=""), "joined", Rule(style="red"))),
    "renderables": lambda: printed(Renderables(["one", "two"])),
    "columns": lambda: printed(Columns([f"item {i}" for i in range(9)], title=Text("Items", style="bold"))),
    "columns_equal": lambda: printed(Columns(["a", "bbbb", "cc", "dddddd", "e"], equal=True, expand=True,
                                             align="center", column_first=True)),
    "tree": lambda: printed(tree()),
    "rule": lambda: printed(Rule(), Rule("[b]Title[/]", align="left", characters="=-"), Rule(Text("right"),
                            style="green", align="right")),
    "bar": lambda: printed(Bar(100, 0, 33, width=10, color="red", bgcolor="blue"), Bar(10, 1, 5, width=10)),
    "spinner": lambda: printed(Spinner("dots", "working", style="cyan"), Spinner("line", Panel("in a grid"))),
    "layout": lambda: printed(layout()),
    "layout_tree": lambda: printed(layout().tree),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_golden_render(name):
    out = CASES[name]()
    path = FIXTURES / f"{name}.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_text(out, encoding="utf-8")
    assert out == path.read_text(encoding="utf-8")
