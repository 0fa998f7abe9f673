"""The type information the package ships: the extension's stub is what
tools/gen_stubs.py makes from the module as built and the types of the C++
functions (so it cannot fall behind a signature), and mypy accepts the
README's examples and a script using the main classes with their keywords,
while it still catches a wrong keyword or a value of the wrong type."""
import enum
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import pyvorn

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
gen_stubs = importlib.import_module("gen_stubs")

MYPY = shutil.which("mypy")

SCRIPT = '''
from pyvorn.console import Console
from pyvorn.markdown import Markdown
from pyvorn.panel import Panel
from pyvorn.progress import Progress, track
from pyvorn.syntax import Syntax
from pyvorn.table import Table

console = Console(record=True, width=60, color_system=None)
table = Table("name", "size", title="Files", show_lines=True)
table.add_column("kind", justify="right", style="cyan")
table.add_row("a.py", "1 kB", "code")
console.print(table, justify="center", crop=False, soft_wrap=False, new_line_start=True)
console.print(Panel("body", title="t", subtitle="s", expand=False, padding=(0, 1)))
console.print(Syntax("x = 1", "python", line_numbers=True, theme="monokai", word_wrap=True))
console.print(Markdown("# Title", code_theme="monokai", hyperlinks=False))
with Progress(transient=True) as progress:
    task = progress.add_task("work", total=10)
    progress.update(task, advance=5)
    progress.advance(task, 5)
for _ in track(range(3), description="loop"):
    pass
text: str = console.export_text(clear=False, styles=True)
console.save_svg("out.svg", title="demo", font_aspect_ratio=0.6)
console.save_html("out.html", inline_styles=True)
'''


# The logging handler with logging's own API, and the console's values.
LOGGING_SCRIPT = '''
import logging
from pyvorn.console import Console
from pyvorn.logging import VornHandler

console = Console(width=80)
logging.basicConfig(level=logging.INFO, handlers=[VornHandler(console=console)])
logger = logging.getLogger("app")
handler = VornHandler(level=logging.DEBUG, show_path=False, markup=True)
handler.setLevel(logging.WARNING)
handler.setFormatter(logging.Formatter("%(message)s"))
logger.addHandler(handler)
base: logging.Handler = handler
width: int = console.width
height: int = console.height
terminal: bool = console.is_terminal
logger.removeHandler(handler)
'''


# Common uses, as the README and the docstrings show them.
# The extension modules with their plain-object arguments: components,
# key names, scripts, data documents, durations, table cells.
EXTENSION_SCRIPT = '''
from datetime import timedelta
from pyvorn.console import Console
from pyvorn.interact import Component, Done, Event, Context, Select, Item, Input, Stack, Split, Tabs, Label, Layer, Layers, Script, Keymap
from pyvorn.ext.data import Explorer, TableView, parse_data
from pyvorn.ext.diagnostic import Diagnostic
from pyvorn.ext.workflow import TaskTree, ManualClock, CompletionSummary
from pyvorn.ext.transfer import Transfer
from pyvorn.ext.table import TableData, DataColumn, SortKey
from pyvorn.text import Text


class Counter(Component):
    def render(self, context: Context) -> str:
        return "count"

    def handle(self, event: Event) -> Done:
        return Done(1)


pick = Select("Pick", [Item(1, "one", preview=Text("first"), keywords=["uno"]), "two"])
name = Input("Name", history=["ann"], suggestions=["bob", ("cy", "a friend")])
screen = Stack(pick, Split.horizontal(name, Label("[b]x"), mins=(5, 5)), Counter())
tabs = Tabs({"a": pick}).tab("b", Counter())
layers = Layers(screen).open(Layer.modal(Label("help"), title="Help"))
keys: list[str] = Keymap().bind("go", ["enter", "ctrl+j"]).keys("go")
record = screen.headless(Script("down enter").wait(0.5).drag((0, 0), (3, 1)), width=40)
console = Console()
console.print(Explorer({"a": [1, 2]}, fold="a", highlight={"a": "bold"}))
console.print(TableView([{"x": 1}], columns=["x"], headers={"x": "X"}))
console.print(Diagnostic("bad", location=("a.py", 3, 1), notes="n", metadata={"k": 1}))
tree = TaskTree("build", clock=ManualClock(timedelta(seconds=1)))
root = tree.add("all")
children: list[int] = tree.children(root)
console.print(CompletionSummary("done", counts={"succeeded": 2}, duration=timedelta(seconds=3), items=[("failed", "x")]))
transfer = Transfer("file", total=100, rate_window=timedelta(seconds=5))
transfer.advance(10, now=1.5)
table = TableData(["a", DataColumn("b", format=lambda v: f"<{v}>")], [[1, "x"], [2, None]], sort=[SortKey(0)])
order: list[int] = table.sort_by(1).order()
from pyvorn.text import Lines
from pyvorn.ext.frame import RenderFrame
from pyvorn.segment import Segment
lines = Lines([Text("a"), Text("b")])
first: str = lines[0].plain
some: list[Text] = lines[0:1]
frame = RenderFrame.from_console(console, "x")
changed = frame.diff(RenderFrame.from_segments([Segment("y")]).merged())
from pathlib import Path
from pyvorn._native import (AccessibilityPolicy, Badge, Badges, ContrastReport, Degrade, EnvView, ExplanationView,
                            Graph, Hyperlinker, PathView, UnicodeView, check_theme, explain)
Badges(iter([Badge.label("a")])), ContrastReport(check_theme()), Degrade("x", policy=AccessibilityPolicy())
EnvView([("A", 1)], separator=":"), PathView("P", "/x:/y", separator=":", probe=lambda entry: "directory")
ExplanationView(b"\x1b[1mx"), ExplanationView(explain("x")), Hyperlinker(base_dir=Path("/tmp"))
Graph().edge("a", "b", end=None), UnicodeView(b"ab")
'''

COMMON_SCRIPT = '''
import io
from pyvorn.console import Console
from pyvorn.style import Style
from pyvorn.text import Text
from pyvorn.table import Table
from pyvorn.tree import Tree
from pyvorn.panel import Panel
from pyvorn.align import Align
from pyvorn.color import Color

console = Console(file=io.StringIO(), width=60)
text = Text("Hello, world", style="bold")
text.stylize("red", 0, 5)
text.append(" and more", style=Style(italic=True))
text.append(Text("!"))
part: Text = text[0:5]
lines = text.wrap(console, 20, justify="left")
table = Table(title="t", box=None, padding=(0, 1))
table.add_column("name", justify="right", width=10, no_wrap=True)
table.add_row("a", Text("b"), None)
tree = Tree("root")
leaf: Tree = tree.add("leaf")
console.print(Align.center(Panel(tree, title="x", padding=1), width=40), end="", style=Style(color=Color.parse("red")))
console.rule(Text("title"))
style: Style = console.get_style("bold")
with console:
    console.print("inside")
with console.status("working") as status:
    status.update("still")
n: int = len(text)
same: bool = text == Text("x")
# The value tuples unpack, index and compare as the tuples they are.
from pyvorn.console import ConsoleDimensions
from pyvorn.text import Span
red, green, blue = Color.parse("red").get_truecolor()
first_channel: int = Color.parse("red").get_truecolor()[0]
start, end, span_style = Span(0, 1, "bold")
size: ConsoleDimensions = console.size
columns, rows = size
is_default: bool = Color.default().is_default
'''


def test_the_stub_is_what_the_module_shows():
    on_disk = (ROOT / "python" / "pyvorn" / "_native.pyi").read_text(encoding="utf-8")
    assert on_disk == gen_stubs.generate(), "python/pyvorn/_native.pyi is stale: run tools/gen_stubs.py"


def test_the_stub_is_valid_python_and_types_the_keywords():
    text = gen_stubs.generate()
    compile(text, "_native.pyi", "exec")
    # The console's print shows its keywords with their types, not (*args, **kwargs).
    (line,) = [l for l in text.splitlines() if re.match(r"    def print\(self, \*objects", l)]
    for keyword, typ in (("sep", "str"), ("end", "str"), ("style", "Optional[_StyleType]"),
                         ("justify", "Optional[str]"), ("soft_wrap", "Optional[bool]"), ("new_line_start", "bool")):
        assert f"{keyword}: {typ} = " in line
    assert line.endswith("-> None: ...")


# The public parameters and results the stub still leaves without a type:
# bindings that read or give a plain object and whose docstring does not
# name one type. These may only go down.
UNTYPED_PARAMETERS = 0
UNTYPED_RESULTS = 0
# The classes most scripts use have a type on every parameter and result.
FULLY_TYPED = ("Console", "Table", "Text", "Style", "Panel", "Tree", "Rule", "Theme", "Status", "Padding", "Align",
               "Group", "Syntax", "Color", "ColorSystem", "Spinner", "JSON", "Measurement", "Columns", "Traceback",
               "Segment")


def test_every_public_parameter_and_result_has_a_type_but_a_counted_few():
    text = gen_stubs.generate()
    params, results = gen_stubs.coverage(text)
    untyped = gen_stubs.untyped(text)
    assert sum(not done for *_, done in params) <= UNTYPED_PARAMETERS
    assert sum(not done for *_, done in results) <= UNTYPED_RESULTS
    assert [f"{w}: {label}" for w, label in untyped if w.split(".")[0] in FULLY_TYPED] == []
    # The ordering comparisons a native class does not answer are not shown,
    # nor its reflected addition (which answers only its own class).
    assert not re.search(r"def __lt__\(self, value, /\)", text)
    assert "def __radd__" not in text


@pytest.mark.parametrize("doc, label, typ", [
    ("Arguments:\n  text        a str or a Text.\n  style=None  the style.\n", "text", None),
    ("Arguments:\n  console=None  a Console to print to, or None.\n", "console", "Optional[Console]"),
    ("Arguments:\n  options  the render options giving the size.\n", "options", "ConsoleOptions"),
    ("Arguments:\n  no_wrap=None  True: do not wrap lines.\n", "no_wrap", "bool"),
    ("Arguments:\n  header_style=\"table.header\"\n                 the Style of the header row.\n", "header_style",
     "Style"),
    ("Arguments:\n  prompt  the question (console markup or Text).\n", "prompt", "Union[str, Text]"),
    ("Arguments:\n  highlight=False  Highlight the label.\n", "highlight", None),
    ("Arguments:\n  json=None  a JSON string, or None with `data`.\n", "json", None),
    ("Arguments:\n  source  the Mermaid source.\n", "source", None),
    ("Arguments:\n  states=None  the ChartStates the cells name, or None.\n", "states", None),
    ("Arguments:\n  lexer=None  the language name, or None to guess it.\n", "lexer", "Optional[str]"),
])
def test_a_parameter_description_gives_a_type_only_where_it_names_one(doc, label, typ):
    from pyvorn import _native
    known = {n: getattr(_native, n) for n in dir(_native) if isinstance(getattr(_native, n), type)}
    assert gen_stubs.described_type(gen_stubs.argument_notes(doc).get(label, ""), known) == typ


@pytest.mark.parametrize("doc, typ", [
    ("Appends a str (with an optional style) or a Text; returns this Text.", "Text"),
    ("Add a `note:` line. Returns the diagnostic.", "Diagnostic"),
    ("Lines no wider than width cells, as a new Lines; the text is unchanged.", "Lines"),
    ("The registered SourceRenderer, or None.", None),
    ("A new `Theme` adapted to this policy.", "Theme"),
    ("The FenceRenderer for `language`, or None.", "Optional[FenceRenderer]"),
])
def test_a_result_description_gives_a_type_only_where_it_names_one(doc, typ):
    from pyvorn import _native
    known = {n: getattr(_native, n) for n in dir(_native) if isinstance(getattr(_native, n), type)}
    owner = "Diagnostic" if "diagnostic" in doc else "Text"
    assert gen_stubs.described_result(doc, owner, known) == typ


def stub_result(text, where):
    cls, _, method = where.rpartition(".")
    body = re.split(rf"\nclass {cls}\b[(:]", text, maxsplit=1)[1].split("\nclass ", 1)[0] if cls else text
    indent = r"\s+" if cls else ""
    (line,) = [l for l in body.splitlines() if re.match(rf"{indent}def {re.escape(method)}\(", l)]
    return line.rsplit("-> ", 1)[1].removesuffix(": ...")


def test_the_annotated_results_are_what_the_module_gives(tmp_path):
    """Calls a sample with arguments of the annotated types and checks each
    result against its annotation."""
    import io
    import pathlib as pl
    from datetime import datetime, timedelta
    from pyvorn import _native as n
    text = gen_stubs.generate()
    console = n.Console(file=io.StringIO(), width=40, record=True)
    t = n.Text("hello world")
    progress = n.Progress(console=console)
    task = progress.add_task("work", total=3.5)
    console.print("x", end="\n", justify="left", style=n.Style(bold=True))
    document = n.parse_data('{"a": {"b": 1}}', "json")
    layout = n.Layout()
    layout.split_row(n.Layout(name="left"), n.Layout(name="right"))
    try:
        raise ValueError("sample")
    except ValueError as caught:
        error = caught
    select = n.InteractSelect("pick", ["a", "b"])
    tree = n.TaskTree("t", clock=n.ManualClock(timedelta(seconds=2)))
    tree.add("a")
    tree.progress(tree.add("b", 0), 1, 3)
    table = n.TableData(["a", n.DataColumn("b", justify="right")], [[1, "x"], (2.5, None), [3, n.Text("t")]],
                        sort=0, box=n.ROUNDED)
    registry = n.ExtensionRegistry.with_defaults()
    png = n.ArtImage.frombytes("RGB", (2, 2), bytes(12)).to_png()
    stream = n.StreamingTable(["a", "b"], window=("tail", 5), sort=[0])
    stream.upsert(("k", 1), [1, object()])
    transfer = n.Transfer("f", total=10, rate_window=timedelta(seconds=5), clock=n.ManualClock(0))
    transfer.start(now=timedelta(seconds=1))
    transfer.advance(3, now=2.5)

    class Widget(n.InteractComponent):
        def render(self, context):
            return "x"

        def handle(self, event):
            return n.InteractDone(1)

    cases = [
        ("Color.parse", lambda: n.Color.parse("red")), ("Color.from_rgb", lambda: n.Color.from_rgb(1.5, 2, 3)),
        ("Color.get_truecolor", lambda: n.Color.parse("red").get_truecolor()),
        ("Color.get_ansi_codes", lambda: n.Color.parse("red").get_ansi_codes()),
        ("Console.get_style", lambda: console.get_style("bold")), ("Console.measure", lambda: console.measure("ab")),
        ("Console.render", lambda: console.render("ab")), ("Console.render_lines", lambda: console.render_lines("ab")),
        ("Console.render_str", lambda: console.render_str("ab")), ("Console.status", lambda: console.status("x")),
        ("Console.input", lambda: console.input("name", stream=io.StringIO("a\n"))),
        ("Console.export_text", lambda: console.export_text(clear=False)),
        ("Console.save_text", lambda: console.save_text(pl.Path(tmp_path / "out.txt"))),
        ("Progress.add_task", lambda: task), ("Padding.unpack", lambda: n.Padding.unpack((1, 2))),
        ("Text.copy", lambda: t.copy()), ("Text.__getitem__", lambda: t[1:3]), ("Text.__add__", lambda: t + "!"),
        ("Text.wrap", lambda: t.wrap(console, 5, justify="left", no_wrap=False)),
        ("Text.append", lambda: t.copy().append("x", "bold")), ("Text.split", lambda: t.split(" ")),
        ("Text.get_style_at_offset", lambda: t.get_style_at_offset(console, 0)),
        ("Text.highlight_regex", lambda: t.copy().highlight_regex(re.compile("l"), "bold")),
        ("Text.stylize", lambda: t.copy().stylize("bold", 0, 2)), ("Style.__add__", lambda: n.Style(bold=True) + None),
        ("Style.render", lambda: n.Style(bold=True, color=n.Color.parse("red")).render("x")),
        ("Syntax.highlight", lambda: n.Syntax("x = 1", "python").highlight("x = 1")),
        ("Style.from_color", lambda: n.Style.from_color("red", n.Color.parse("blue"))),
        ("Tree.add", lambda: n.Tree("root").add(n.Text("leaf"))), ("Align.center", lambda: n.Align.center("x", width=4)),
        ("Table.add_column", lambda: n.Table().add_column("a", justify="right", width=4, no_wrap=True)),
        ("Spinner.render", lambda: n.Spinner("dots").render(0.0)), ("Layout.get", lambda: n.Layout().get("none")),
        ("Segment.__len__", lambda: len(n.Segment("ab"))), ("Console.__enter__", lambda: console.__enter__()),
        ("Syntax.highlight", lambda: n.Syntax("a = 1\nb = 2", "python", line_range=(1, None), highlight_lines={1},
                                              padding=(0, 1)).highlight("a = 1", line_range=(1, 1))),
        ("Layout.__getitem__", lambda: layout["left"]), ("Measurement.get", lambda: n.Measurement.get(
            console, console.options, n.Columns(["a", "b"], title=n.Text("t"), padding=(0, 1)))),
        ("TaskProgressColumn.render_speed", lambda: n.TaskProgressColumn().render_speed(None)),
        ("Traceback.from_exception", lambda: n.Traceback.from_exception(type(error), error, error.__traceback__,
                                                                         theme="monokai", locals_max_depth=2)),
        ("JSON.from_data", lambda: n.JSON.from_data({"a": [1]}, indent="\t")),
        ("code_themes", lambda: n.code_themes()), ("suggest", lambda: n.suggest("colr", ["color", "colour"])),
        ("tokenize", lambda: n.tokenize("a b")), ("simulate_deficiency", lambda: n.simulate_deficiency("red", "protan")),
        ("ExtensionRegistry.transform_names", lambda: n.ExtensionRegistry().transform_names()),
        ("KeepLines.apply", lambda: n.KeepLines("a").apply("a1\nb2")),
        ("Filter.apply", lambda: n.Filter("$.a").apply(n.parse_data('{"a": 1}', "json"))),
        ("NumberHighlighter.__call__", lambda: n.NumberHighlighter()("a1")),
        ("JSONHighlighter.highlight", lambda: n.JSONHighlighter().highlight(n.Text('{"a": 1}'))),
        ("parse_data", lambda: document), ("DataNode.keys", lambda: document.keys()),
        ("DataNode.at", lambda: document.at("a.b")), ("DataNode.walk", lambda: document.walk()),
        ("ArtImage.to_png", lambda: n.ArtImage.frombytes("RGB", (2, 2), bytes(12)).to_png()),
        ("render_markup", lambda: n.render_markup("[bold]x")), ("fit_segments", lambda: n.fit_segments(
            [n.Segment("abc")], 2)), ("sgr_effects", lambda: n.sgr_effects("1;31")),
        ("suggest_color", lambda: n.suggest_color("#777777", "#888888")), ("find_all", lambda: n.find_all(b"abab", "ab")),
        ("fuzzy_match", lambda: n.fuzzy_match("a", "abc")), ("Histogram.edges", lambda: n.Histogram([1, 2, 3]).edges()),
        ("measure_renderables", lambda: n.measure_renderables(console, console.options, ["a", "bb"])),
        ("ColumnSplitter.divide", lambda: n.ColumnSplitter().divide(layout.children, n.Region(0, 0, 10, 4))),
        ("Layout.render", lambda: layout.render(console, console.options)),
        ("LiveRender.position_cursor", lambda: n.LiveRender("x").position_cursor()),
        ("InteractKeymap.keys", lambda: n.InteractKeymap().bind("go", ["enter", "ctrl+j"]).keys("go")),
        ("InteractSplit.horizontal", lambda: n.InteractSplit.horizontal(select, n.InteractLabel("x"), mins=(1, 1))),
        ("InteractLayer.modal", lambda: n.InteractLayer.modal(select, title="t", backdrop=False)),
        ("InteractContainer.keymap", lambda: n.InteractTabs({"a": select}).keymap()),
        ("InteractContainer.shortcut", lambda: n.InteractStack(select).shortcut("x", "ctrl+x", "x", lambda: None)),
        ("InteractForm.choice", lambda: n.InteractForm("f").choice("c", "C", ("a", "b"))),
        ("InteractScript.drag", lambda: n.InteractScript("down").drag((0, 0), (2, 1))),
        ("interact_keymap", lambda: n.interact_keymap(Widget())),
        ("interact_degrade", lambda: n.interact_degrade(n.InteractInput(
            "name", history=["a"], suggestions=["b", ("c", None), ("d", "why")]), ["x"], fallback="prompt")),
        ("InteractSelect.headless", lambda: n.InteractSelect("p", [n.InteractItem(
            1, preview=n.Text("p"), keywords=("one",), actions=[n.InteractAction("a", "A", "ctrl+a")]), 2]).headless(
            "enter")),
        ("InteractConfirm.headless", lambda: n.InteractConfirm(
            body=["a", n.Text("b")], warnings=("w",), choices=[("yes", "Yes", "y"), n.InteractChoice("no", "No", "n")],
            default="no").headless("enter")),
        ("InteractComponent.headless", lambda: Widget().headless(n.InteractScript("enter"))),
        ("search", lambda: n.search({"a": {"b": 1}}, "b")), ("select", lambda: n.select(document, "$.a")),
        ("flatten", lambda: n.flatten(document)), ("unflatten", lambda: n.unflatten([("a.b", 1), ("a.c", [2])])),
        ("diff_data", lambda: n.diff_data(document, {"a": {"b": 2}})),
        ("DiagnosticsDashboard.counts", lambda: n.DiagnosticsDashboard([n.Diagnostic(
            "m", location=("a.py", 3, None), causes="c", notes=["n"], suggestions=["s", n.Suggestion("t")],
            metadata=[("k", {"x": [1]})], hyperlinker=False).add_metadata("o", object())], hyperlinker=True).counts()),
        ("CompletionSummary.counts", lambda: n.CompletionSummary(
            "t", counts=[("succeeded", 2)], duration=timedelta(seconds=1.5),
            items=[("failed", "x"), n.SummaryItem("succeeded", "y", duration=2),
                   n.CommandRecord("ls", args="-l", status=("signal", 9), duration=0.5)]).counts()),
        ("TaskTree.children", lambda: tree.children(0)), ("TaskTree.counts", lambda: tree.counts()),
        ("TaskTree.get_progress", lambda: tree.get_progress(1)), ("TaskTree.roots", lambda: tree.roots()),
        ("Transfer.task_fields", lambda: transfer.task_fields()),
        ("TransferReader.read", lambda: transfer.wrap_reader(io.BytesIO(b"abc"), cancel=n.CancelToken()).read(2)),
        ("TransferWriter.write", lambda: transfer.wrap_writer(io.BytesIO()).write(memoryview(b"ab"))),
        ("Transfers.__getitem__", lambda: n.Transfers([transfer])[0]),
        ("Aggregate.compute", lambda: n.Aggregate.custom(0, lambda values: sum(values)).compute([1, 2.5])),
        ("DataColumn.cell", lambda: n.DataColumn("x", format=lambda v: n.Text(str(v))).cell(object())),
        ("TableData.sort_by", lambda: table.sort_by([1, n.SortKey(0)])), ("TableData.order", lambda: table.order()),
        ("TableSort.__call__", lambda: n.TableSort(n.SortKey(1))(table)),
        ("TableGroup.__call__", lambda: n.TableGroup(n.GroupBy(0, aggregates=[n.Aggregate("sum", 1)]))(table)),
        ("StreamingTable.__getitem__", lambda: stream[("k", 1)]), ("StreamingTable.get", lambda: stream.get("none")),
        ("StreamingTable.rows", lambda: stream.rows()), ("StreamingTable.stats", lambda: stream.stats()),
        ("Redactor.find", lambda: n.Redactor(detectors="jwt", patterns=["x+", ("name", "y+")]).find("xx")),
        ("Redactor.redact_byte_chunks", lambda: n.Redactor().redact_byte_chunks([b"a", b"b"])),
        ("Redactor.redact_segments", lambda: n.Redactor().redact_segments([n.Segment("a")])),
        ("Backoff.delays", lambda: n.Backoff(timedelta(seconds=1), max=30).delays(3)),
        ("check_theme", lambda: n.check_theme(n.Theme(), groups=["red", ("green", "blue")])),
        ("diff_sequences", lambda: n.diff_sequences([1, (2, 3)], [(2, 3)])), ("diff_lines", lambda: n.diff_lines(
            ("a", "b"), ["a", "c"])), ("diff_words", lambda: n.diff_words("a b", "a c")),
        ("group_hunks", lambda: n.group_hunks(n.diff_lines(["a", "b"], ["a", "c"]))),
        ("allocate", lambda: n.allocate(10, [3, n.Constraint.fixed(2)])),
        ("contrast_ratio", lambda: n.contrast_ratio("red", (0, 0, 0))),
        ("format_relative", lambda: n.format_relative(datetime(2020, 1, 1), 1577836900.5)),
        ("format_duration", lambda: n.format_duration(timedelta(minutes=1))),
        ("ImageArt.native_grid", lambda: n.ImageArt(memoryview(png), background=(0, 0, 0)).native_grid("blocks", 10)),
        ("ArtImage.to_png", lambda: n.ArtImage(bytearray(png)).to_png()),
        ("parse_patch", lambda: n.parse_patch("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n")),
        ("explain", lambda: n.explain(b"\x1b[1mx")),
        ("StatusMatrix.counts", lambda: n.StatusMatrix([("r", ["ok"])], columns=["c"], states=[
            n.ChartState("ok", "v", "v", "green")]).counts()),
        ("DiffView.stats", lambda: n.DiffView("a\n", "b\n", titles=("old", "new")).stats()),
        ("TextDiff.hunks", lambda: n.TextDiff("a\n", "b\n").hunks()),
        ("KeepFiles.apply", lambda: n.KeepFiles("*").apply("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n")),
        ("ExtensionRegistry.plugins", lambda: registry.plugins()),
        ("ExtensionRegistry.code_highlighter", lambda: registry.code_highlighter(registry.code_highlighter_names()[0])),
        ("ExtensionRegistry.box_style", lambda: registry.box_style("none")),
        ("CodeHighlighter.token_style", lambda: registry.code_highlighter(
            registry.code_highlighter_names()[0]).token_style("base16-ocean.dark", "keyword")),
        ("CommandSpec.to_man_pages", lambda: n.CommandSpec("x", aliases="y", examples=[("x a", "does a")],
                                                          heading_notes={"Options": "n"}).to_man_pages()),
        ("CompletionCatalog.items", lambda: n.CommandSpec("x", args=[n.ArgSpec.flag("v")]).completion_catalog().items()),
        ("Precedence.resolve", lambda: n.Precedence([n.ConfigLayer("a", [("k", 1)])]).resolve()),
        ("Explanation.escapes", lambda: n.explain("\x1b[1mx\x1b[").escapes()),
        ("Graph.edge", lambda: n.Graph().node("a").edge("a", "b")), ("draw_graph", lambda: n.draw_graph(
            n.Graph().edge("a", "b"))),
        ("Hyperlinker.find", lambda: n.Hyperlinker().find("see https://example.org")),
        ("UnicodeView.summary", lambda: n.UnicodeView("ab").summary()),
        ("PathView.entries", lambda: n.PathView("PATH", "/bin:/usr/bin").entries()),
        ("StackTrace.chain", lambda: n.StackTrace.parse(
            'Traceback (most recent call last):\n  File "a.py", line 1, in <module>\nValueError: x\n').chain()),
        ("CapabilityReport.rows", lambda: n.detect_capabilities({"TERM": "xterm"}).rows()),
        ("RenderTarget.frame", lambda: n.RenderTarget(width=10).frame("x")),
        ("RenderFrame.row", lambda: n.RenderTarget(width=10).frame("[bold]x").row(0)),
        ("RenderFrame.diff", lambda: n.RenderTarget(width=10).frame("x").diff(n.RenderTarget(width=10).frame("y"))),
        ("TestRun.totals", lambda: n.TestRun([n.TestSuite("s", [n.TestCase("c", duration=0.5)])],
                                            duration=timedelta(seconds=1)).totals()),
        # The checking helpers, with list arguments as tuples and generators.
        ("qa_lint", lambda: n.qa_lint("hi", widths=(10, 20))),
        ("qa_stress", lambda: n.qa_stress("hi", widths=[10], heights=(None, 3))),
        ("qa_explain", lambda: n.qa_explain("hi", n.RenderTarget(width=12, color_system=None, theme=n.Theme()))),
        ("qa_profile", lambda: n.qa_profile("hi", iterations=1, warmup=0, frame=(10, 2))),
        ("qa_fuzz", lambda: n.qa_fuzz(0, 2)),
        ("qa_matrix", lambda: n.qa_matrix({"plain": "hi", "text": n.Text("t")}, profiles=(p for p in ["dumb", "ci"]))),
        ("qa_bench", lambda: n.qa_bench("b", "hi", warmup=0.0, target_time=0.001, min_samples=1, max_samples=2)),
        ("qa_screenshot", lambda: n.qa_screenshot("s", "hi", widths=[10], color=("16",), unicode=[True, False],
                                                  approvals=tmp_path / "shots", approve=True)),
        ("render_snapshot", lambda: n.render_snapshot("hi", target=n.RenderTarget(width=8))),
        ("resolve_target_capabilities", lambda: n.resolve_target_capabilities(
            color_system="256", overrides={"width": 5, "color_system": "standard", "unicode": False})),
        ("AccessibilityPolicy.theme", lambda: n.AccessibilityPolicy.from_env([("NO_COLOR", 1)]).theme(n.Theme())),
        ("run_command", lambda: n.run_command((a for a in [sys.executable, "-c", "print(1)"]), cwd=tmp_path,
                                              env={"N": 1}, cancel=n.CancelToken(), tick=timedelta(seconds=0.01),
                                              on_update=updates.append)),
        ("micro_create_package", lambda: n.micro_create_package(memoryview(png), tmp_path / "pkg", name="dot",
                                                                alt="a dot")),
        ("micro_load_package", lambda: n.micro_load_package(tmp_path / "pkg")),
        ("MicroRegistry.add", lambda: micro.add(n.micro_load_package(tmp_path / "pkg"))),
        ("MicroRegistry.assets", lambda: micro.assets()), ("MicroRegistry.get", lambda: micro.get("dot")),
        ("MicroRegistry.require", lambda: micro.require("dot")),
        ("micro_markup", lambda: n.micro_markup(":dot:", micro)),
        ("EventHandler.render", lambda: n.EventHandler(level_width=None, keywords="GET", time=lambda: "t").render(
            event)),
        ("EventHandler.render_message", lambda: n.EventHandler(keywords=["GET"], time="t0").render_message(event)),
        ("StructuredEvent.field", lambda: event.field("c", [1, {"x": 2}])),
        ("StructuredEvent.add_diagnostic", lambda: event.add_diagnostic(n.Diagnostic("y"))),
        ("parse_stacktrace", lambda: n.parse_stacktrace("TRACE", parsers=[TraceParser()])),
        ("StackTrace.parse", lambda: n.StackTrace.parse("TRACE", parsers=(TraceParser(),))),
        ("StackTrace.from_exception", lambda: n.StackTrace.from_exception(error)),
        ("LayoutNode.split", lambda: n.LayoutNode.split(
            "horizontal", [n.LayoutNode("a", width=5, height="content", align=("center", "end")), "b", n.Text("c")],
            width=n.Constraint.fixed(10), align=None)),
        ("Notifications.push", lambda: n.Notifications(default_ttl=1).push(
            n.Notification("m", ttl=timedelta(seconds=2)), 0.5)),
        ("Notifications.expire", lambda: n.Notifications().expire(timedelta(seconds=10))),
        ("Pipeline.then", lambda: n.Pipeline([("up", Upper()), ("strip", str.strip)]).then("rev", lambda v: v[::-1])),
        ("RenderFrame.from_console", lambda: n.RenderFrame.from_console(console, "hi", console.options)),
        ("RenderFrame.from_segments", lambda: n.RenderFrame.from_segments(iter([n.Segment("a")]))),
        ("RenderFrame.merged", lambda: n.RenderFrame.from_segments([n.Segment("a")]).merged()),
        ("Diagram.drawing", lambda: n.Diagram(n.Graph().edge("a", "b")).drawing(True)),
        ("SourceView.matches", lambda: n.SourceView("a\nab", "python", search="a").matches()),
        ("records_table", lambda: n.records_table([n.Record({1: 2, "b": object()}),
                                                   n.Record([n.RecordField("a", 3), ("b", None)]),
                                                   n.Record.from_object(Upper()), Upper()])),
    ]

    class Upper:
        def apply(self, value):
            return value.upper()
    event = n.StructuredEvent("m", fields=[("a", 1), ("b", object())], field_order="a", hide_fields=["b"],
                              spans=["s", ("t", {"k": 2})], span_event="close", elapsed=timedelta(seconds=1.5),
                              diagnostics=[n.Diagnostic("x")])

    class TraceParser:
        def detect(self, text):
            return "TRACE" in text

        def parse(self, text):
            return n.StackTrace("rust", kind="panic", frames=[n.TraceFrame(function="f", metadata={"k": 1})],
                                cause=n.StackTrace(), location=n.TraceFrame(path="a.rs"), hyperlinker=True)

    updates: list = []
    micro = n.MicroRegistry(user=tmp_path / "user", project=None)
    console.__exit__(None, None, None)
    n.Mermaid("graph TD; a-->b", mmdc=n.MmdcOptions())
    n.MermaidFences(mmdc=None)
    with pytest.raises(NotImplementedError):  # annotated NoReturn: this build has no mmdc backend
        n.mmdc_render_png("graph TD; a-->b", n.MmdcOptions())
    assert "def mmdc_render_png(source: str, options: Optional[MmdcOptions] = None) -> NoReturn" in text
    # Constructors of the annotated argument types (the same calls mypy checks in the extension script).
    n.Badges(iter([n.Badge.label("a")])), n.ContrastReport(n.check_theme()), n.Degrade("x", policy=n.AccessibilityPolicy())
    n.EnvView([("A", 1)], separator=":"), n.PathView("P", "/x:/y", separator=":", probe=lambda entry: "directory")
    n.ExplanationView(b"\x1b[1mx"), n.ExplanationView(n.explain("x")), n.Hyperlinker(base_dir=b"/tmp")
    n.Graph().edge("a", "b", end=None), n.UnicodeView(b"ab")
    # The item of an index, the list of a slice.
    assert isinstance(n.Lines([n.Text("a")])[0], n.Text) and isinstance(n.Lines([n.Text("a")])[0:1], list)
    assert "def __getitem__(self, key: int, /) -> Text" in text
    assert "def __getitem__(self, key: slice, /) -> List[Text]" in text
    names = {"None": type(None), "str": str, "int": int, "float": float, "bool": bool, "bytes": bytes,
             "List": list, "Tuple": tuple, "Dict": dict, "range": range, "_StyleType": (str, n.Style)}
    for where, call in cases:
        value = call()
        typ = stub_result(text, where)
        if where == "Console.__enter__":
            console.__exit__(None, None, None)
        outer = typ.removeprefix("Optional[")
        head = outer.split("[")[0].rstrip("]")
        if head == "Union":  # of plain names
            expected = tuple(names.get(name) or getattr(n, name) for name in re.findall(r"\w+", outer[len("Union["):]))
        else:
            expected = names.get(head) or getattr(n, head)
        ok = isinstance(value, expected) or (typ.startswith("Optional[") and value is None)
        assert ok, f"{where}: annotated {typ}, gives {type(value).__name__}"
        if head in ("List", "Tuple") and value:
            inner = outer[len(head) + 1:-1].split("[")[0].split(",")[0]
            if inner not in ("Optional", "Union", "Any"):
                assert isinstance(value[0], names.get(inner) or getattr(n, inner)), where


def test_no_type_table_names_a_callable_twice():
    """A second entry of a dict literal silently replaces the first."""
    import ast
    tree = ast.parse((ROOT / "tools" / "gen_stubs.py").read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Dict):
            keys = []
            for key, value in zip(node.value.keys, node.value.values):
                if key is None:  # a `**{...}` part: its keys, as the module makes them
                    keys += list(eval(compile(ast.Expression(value), "gen_stubs.py", "eval"), vars(gen_stubs)))
                elif isinstance(key, ast.Constant):
                    keys.append(key.value)
            assert sorted({k for k in keys if keys.count(k) > 1}) == [], node.targets[0].id


def test_a_type_entry_for_a_parameter_the_module_lacks_fails_the_generation(monkeypatch):
    monkeypatch.setitem(gen_stubs.CALLABLE_TYPES, "Console.print", {"colour": "str"})
    with pytest.raises(SystemExit, match="Console.print: colour"):
        gen_stubs.generate()


@pytest.mark.parametrize("cxx, python", [
    ("bool", "bool"), ("std::optional<bool>", "Optional[bool]"), ("uint64_t", "int"),
    ("const std::int64_t&", "int"), ("double", "float"), ("const std::string&", "str"),
    ("std::optional<std::string_view>", "Optional[str]"), ("Borrowed", None), ("std::vector<int>", None),
])
def test_cxx_parameter_types_have_one_python_meaning(cxx, python):
    assert gen_stubs.cxx_types.py_type(cxx) == python


def mypy(tmp_path, code):
    script = tmp_path / "script.py"
    script.write_text(code, encoding="utf-8")
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    return subprocess.run([MYPY, "--no-incremental", "--follow-imports=silent", "--cache-dir", str(tmp_path / "cache"),
                           str(script)], capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)


def readme_examples():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    return re.findall(r"```python\n(.*?)```", text, re.S)


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
@pytest.mark.parametrize("name, code", [("script", SCRIPT), ("logging", LOGGING_SCRIPT), ("common", COMMON_SCRIPT),
                                          ("extensions", EXTENSION_SCRIPT)] + [(f"readme-{i}", c) for i, c in enumerate(readme_examples())])
def test_mypy_accepts(tmp_path, name, code):
    run = mypy(tmp_path, code)
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
@pytest.mark.parametrize("code, message", [
    ("from pyvorn.console import Console\nConsole().print('x', justfy='left')\n",
     'Unexpected keyword argument "justfy"'),
    ("from pyvorn.console import Console\nConsole(width='80')\n",
     'Argument "width" to "Console" has incompatible type "str"; expected "Optional[int]"'),
    ("from pyvorn.table import Table\nTable().add_row(1)\n",
     'Argument 1 to "add_row" of "Table" has incompatible type "int"'),
    ("from pyvorn.table import Table\nTable().add_column('a', no_wrap='yes')\n",
     'Argument "no_wrap" to "add_column" of "Table" has incompatible type "str"; expected "bool"'),
    ("from pyvorn.progress import Progress\nProgress().add_task('download', total='10')\n",
     'Argument "total" to "add_task" of "Progress" has incompatible type "str"'),
    ("from pyvorn.panel import Panel\nPanel([1, 2])\n", 'Argument 1 to "Panel" has incompatible type "List[int]"'),
    ("from pyvorn.console import Console\nConsole().print('x', style=3)\n",
     'Argument "style" to "print" of "Console" has incompatible type "int"'),
    ("from pyvorn.console import Console\nn: int = Console().export_text()\n",
     'Incompatible types in assignment (expression has type "str", variable has type "int")'),
    ("from pyvorn.console import Console\nw: str = Console().width\n",
     'Incompatible types in assignment (expression has type "int", variable has type "str")'),
    ("from pyvorn.logging import VornHandler\nVornHandler(show_time='yes')\n",
     'Argument "show_time" to "VornHandler" has incompatible type "str"; expected "bool"'),
    ("from pyvorn.console import Console\nConsole().print('x', end=1)\n",
     'Argument "end" to "print" of "Console" has incompatible type "int"; expected "str"'),
    ("from pyvorn.table import Table\nTable().add_column('a', justify=1)\n",
     'Argument "justify" to "add_column" of "Table" has incompatible type "int"; expected "str"'),
    ("from pyvorn.table import Table\nTable().add_column('a', width='10')\n",
     'Argument "width" to "add_column" of "Table" has incompatible type "str"; expected "Optional[int]"'),
    ("from pyvorn.text import Text\nText('abc').stylize(3)\n",
     'Argument 1 to "stylize" of "Text" has incompatible type "int"'),
    ("from pyvorn.text import Text\nText('abc').stylize('bold', '0')\n",
     'Argument 2 to "stylize" of "Text" has incompatible type "str"; expected "int"'),
    ("from pyvorn.style import Style\nStyle(bold='yes')\n",
     'Argument "bold" to "Style" has incompatible type "str"; expected "Optional[bool]"'),
    ("from pyvorn.text import Text\nn: int = Text('a').copy()\n",
     'Incompatible types in assignment (expression has type "Text", variable has type "int")'),
    ("from pyvorn.console import Console\nwith Console() as c:\n    c.no_such_method()\n",
     '"Console" has no attribute "no_such_method"'),
    # A native class adds only with itself on the left.
    ("from pyvorn.text import Text\nt = 'x' + Text('a')\n", 'Unsupported operand types for + ("str" and "Text")'),
    ("from pyvorn.style import Style\ns = None + Style()\n", 'Unsupported left operand type for + ("None")'),
    ("from pyvorn.interact import Select\nSelect('p', ['a']).headless(3)\n",
     'Argument 1 to "headless" of "InteractSelect" has incompatible type "int"'),
    ("from pyvorn.ext.diagnostic import Diagnostic\nDiagnostic('m', location=5)\n",
     'Argument "location" to "Diagnostic" has incompatible type "int"'),
    ("from pyvorn.ext.workflow import TaskTree\nTaskTree(clock=1.0)\n",
     'Argument "clock" to "TaskTree" has incompatible type "float"; expected "Optional[ManualClock]"'),
    # A notification centre's default lifetime is a number of seconds only.
    ("from datetime import timedelta\nfrom pyvorn._native import Notifications\n"
     "Notifications(default_ttl=timedelta(seconds=1))\n",
     'Argument "default_ttl" to "Notifications" has incompatible type "timedelta"; expected "Optional[float]"'),
    ("from pyvorn.ext.frame import RenderFrame\nRenderFrame.from_console(None, 'x')\n",
     'Argument 1 to "from_console" of "RenderFrame" has incompatible type "None"; expected "Console"'),
    ("from pyvorn.ext.log_handler import EventHandler\nfrom pyvorn.ext.event import StructuredEvent\n"
     "EventHandler().emit(None, StructuredEvent('m'))\n",
     'Argument 1 to "emit" of "EventHandler" has incompatible type "None"; expected "Console"'),
    # What Python code cannot do at run time: derive from a native class,
    # assign to a named tuple's computed property.
    ("from pyvorn.text import Text\nclass Mine(Text):\n    pass\n", 'Cannot inherit from final class "Text"'),
    ("from pyvorn.color import Color\nColor.parse('red').get_truecolor().hex = '#000000'\n",
     'Property "hex" defined in "ColorTriplet" is read-only'),
    ("from pyvorn.segment import Segment\nSegment('x').text = 'y'\n", 'Property "text" defined in "Segment" is read-only'),
], ids=["keyword", "console-width", "table-row", "column-no-wrap", "task-total", "panel-content", "print-style",
        "export-result", "width-is-int", "handler-keyword", "print-end", "column-justify", "column-width",
        "stylize-style", "stylize-start", "style-bold", "copy-result", "enter-result", "str-plus-text",
        "none-plus-style", "headless-script", "diagnostic-location", "task-tree-clock",
        "default-ttl-timedelta", "frame-without-console", "emit-without-console", "derive-from-text",
        "assign-triplet-hex", "assign-segment-text"])
def test_mypy_catches_a_wrong_call(tmp_path, code, message):
    run = mypy(tmp_path, code)
    assert run.returncode == 1 and message in run.stdout, run.stdout


STRICT_SCRIPT = '''
import pyvorn
from pyvorn.console import Console, ConsoleDimensions



def main() -> int:
    console = pyvorn.get_console()
    pyvorn.inspect(console, methods=True, title="the console", console=Console(width=40))
    if console.record or console.quiet or console.soft_wrap:
        return 0
    return console.options.max_width
'''


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
def test_mypy_strict_accepts_the_package_helpers(tmp_path):
    """A script checked with --strict calls the package's own helpers as
    typed functions. (Only the script's own lines count: mypy reports nothing
    from an installed package.)"""
    script = tmp_path / "script.py"
    script.write_text(STRICT_SCRIPT, encoding="utf-8")
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    run = subprocess.run([MYPY, "--strict", "--no-incremental", "--follow-imports=silent", "--cache-dir",
                          str(tmp_path / "cache"), script.name], capture_output=True, text=True, env=env, cwd=tmp_path,
                         timeout=300)
    assert [line for line in run.stdout.splitlines() if line.startswith(f"{script.name}:")] == [], run.stdout


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
def test_mypy_accepts_the_package_itself(tmp_path):
    """The package's own modules against the stub: `python -m pyvorn` hands
    cli_main the list of str it has."""
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    run = subprocess.run([MYPY, "--no-incremental", "--cache-dir", str(tmp_path / "cache"), "-p", "pyvorn"],
                         capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_stub_says_which_classes_take_subclasses_and_which_are_tuples():
    """A class Python code cannot derive from is @final; a named tuple is a
    NamedTuple with its fields in order; the others are neither."""
    from pyvorn import _native
    text = gen_stubs.generate()
    declared = {m.group(2): (bool(m.group(1)), m.group(3)) for m in re.finditer(
        r"^(@final\n)?class (\w+)(?:\((.*)\))?:", text, re.M)}
    for name in dir(_native):
        cls = getattr(_native, name)
        if not isinstance(cls, type) or name.startswith("__") or issubclass(cls, enum.Enum):
            continue  # an enum with members is final to a checker already
        try:
            type("Derived", (cls,), {})
            derives = True
        except TypeError:
            derives = False
        final, bases = declared[name]
        assert final is not derives, name
        fields = getattr(cls, "_fields", None) if issubclass(cls, tuple) else None
        assert (bases == "NamedTuple") is (fields is not None), name
        if fields is not None:
            body = text.split(f"class {name}(NamedTuple):\n", 1)[1].split("\n\n", 1)[0]
            assert re.findall(r"^    (\w+): ", body, re.M) == list(fields), name


def conforms(value, typ, n):
    """Whether `value` is of the stub type `typ` (the forms the attribute
    table uses)."""
    head, _, rest = typ.partition("[")
    inner = rest[:-1]
    if head == "Optional":
        return value is None or conforms(value, inner, n)
    if head == "Union":
        return any(conforms(value, part.strip(), n) for part in inner.split(","))
    if head in ("List", "Tuple"):
        item = inner.split(",")[0].strip()
        return isinstance(value, (list, tuple)) and all(conforms(v, item, n) for v in value)
    if head == "Dict":
        return isinstance(value, dict)
    if head == "Callable":
        return callable(value)
    builtin = {"str": str, "int": int, "float": (int, float), "bool": bool}
    return isinstance(value, builtin.get(head) or getattr(n, head))


def test_the_typed_attributes_hold_what_their_type_says():
    import io
    import time
    from pyvorn import _native as n
    console = n.Console(file=io.StringIO(), width=40)
    progress = n.Progress(console=console, auto_refresh=False)
    task = progress.add_task("work", total=4)
    progress.start()
    progress.advance(task, 1)
    time.sleep(0.01)
    progress.advance(task, 1)
    progress.stop()
    samples = {
        "Console": [console], "Progress": [progress], "Task": [progress.tasks[0]],
        "Text": [n.Text.from_markup("[b]x[/b] y", justify="left", overflow="fold"), n.Text("plain", tab_size=4)],
        "Style": [n.Style(bold=True, italic=False, color="red", bgcolor="blue", meta={"k": 1}), n.Style()],
        "Color": [n.Color.parse("red"), n.Color.default()], "ColorTriplet": [n.ColorTriplet(1, 2, 3)],
        "Tag": [n.Tag("b", None)],
    }
    text = gen_stubs.generate()
    for where, typ in gen_stubs.ATTRIBUTE_TYPES.items():
        cls, member = where.split(".")
        body = re.split(rf"\nclass {cls}\b[(:]", text, maxsplit=1)[1].split("\nclass ", 1)[0]
        assert f"    {member}: {typ}\n" in body or f"def {member}(self) -> {typ}: ..." in body, where
        for sample in samples[cls]:
            if sample is None:
                continue
            assert conforms(getattr(sample, member), typ, n), f"{where}: {typ}, holds {getattr(sample, member)!r}"


def test_an_attribute_the_stub_shows_read_only_refuses_assignment():
    """Every native attribute bound without a setter is a read-only property
    in the stub; on instances of the classes that can be made with no
    arguments (and a few common ones), assigning to it raises."""
    import io
    from types import GetSetDescriptorType
    from pyvorn import _native as n
    text = gen_stubs.generate()
    made = {"Console": n.Console(file=io.StringIO()), "Style": n.Style(bold=True), "Segment": n.Segment("x"),
            "Text": n.Text("x"), "ConsoleOptions": n.Console(file=io.StringIO()).options, "Measurement": n.Measurement(1, 2),
            "Syntax": n.Syntax("x", "python")}
    checked = 0
    for name in dir(n):
        cls = getattr(n, name)
        if not isinstance(cls, type) or issubclass(cls, BaseException):
            continue
        sample = made.get(name)
        if sample is None:
            try:
                sample = cls()
            except Exception:
                continue
        body = re.split(rf"\nclass {name}\b[(:]", text, maxsplit=1)[1].split("\nclass ", 1)[0]
        for member in re.findall(r"    @property\n    def (\w+)\(self\)", body):
            if not isinstance(vars(cls).get(member), GetSetDescriptorType):
                continue
            checked += 1
            with pytest.raises(AttributeError):
                setattr(sample, member, getattr(sample, member))
    assert checked > 100


# What stubtest reports that is no mismatch a user meets.
STUBTEST_ALLOWLIST = r"""
# A native class's constructor is shown as __init__ with the class's own
# signature; at run time the class takes its arguments in __new__.
pyvorn\..*\.__init__
pyvorn\..*Highlighter\.__new__
# pytest's collection marker on the test report classes.
pyvorn\..*\.Test(Case|Report|Run|Suite)\.__test__
# The null file's class derives from typing.IO, whose stub is not what it is at run time.
pyvorn\._null_file\..*
"""


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
def test_stubtest_finds_the_stub_and_the_runtime_alike(tmp_path):
    """Every name, class kind (final, named tuple), property and argument
    the checkers see is what the package has at run time."""
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text(STUBTEST_ALLOWLIST, encoding="utf-8")
    # The stub is the clone's; the module is the one these tests import (a
    # sanitizer build keeps its own copy of the package beside its module).
    runtime = pathlib.Path(pyvorn.__file__).resolve().parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(runtime), os.environ.get("PYTHONPATH", "")]),
               MYPYPATH=str(ROOT / "python"))
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "pyvorn", "--allowlist", str(allowlist)],
                         capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, run.stdout[-6000:] + run.stderr[-2000:]
