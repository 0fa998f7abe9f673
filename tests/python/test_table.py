"""Table: construction, columns, rows, properties and conversion."""
import io

import pytest

import pyvorn._native as native
from pyvorn import box
from pyvorn._native import (
    Console,
    MarkupError,
    NotRenderableError,
    Style,
    StyleSyntaxError,
    Table,
    Text,
)


def render(table, width=30, **console_kw):
    f = io.StringIO()
    Console(file=f, width=width, color_system=None, **console_kw).print(table)
    return f.getvalue()


class Shown:
    """A Python renderable that records the highlight switch it is drawn under."""

    def __init__(self, text="obj"):
        self.text = text

    def __vorn_console__(self, console, options):
        yield self.text


def test_defaults_read_back():
    t = Table()
    assert (t.style, t.border_style, t.title_style, t.caption_style) == ("none", None, None, None)
    assert (t.header_style, t.footer_style) == ("table.header", "table.footer")
    assert t.box is box.HEAVY_HEAD and t.padding == (0, 1, 0, 1)
    assert (t.title, t.caption, t.width, t.min_width, t.safe_box, t.row_count) == (None, None, None, None, None, 0)
    assert (t.title_justify, t.caption_justify, t.leading) == ("center", "center", 0)
    assert Table(header_style=None).header_style == ""
    assert Table(box=None).box is None
    g = Table.grid()
    assert (g.box, g.padding, g.show_header, g.show_edge, g.collapse_padding, g.pad_edge) == (
        None, (0, 0, 0, 0), False, False, True, False)
    assert Table(padding=(1, 2)).padding == (1, 2, 1, 2)
    assert Table.__module__ == "pyvorn.table"
    with pytest.raises(TypeError):
        type("Sub", (Table,), {})


def test_rows_add_blank_columns_with_the_table_highlight():
    t = Table("A")
    t.add_row("x", "y", "z")
    assert t.row_count == 1
    assert render(t).splitlines()[3] == "│ x │ y │ z │"
    t = Table(highlight=True)
    t.add_row(Shown("1"), "2")
    t.add_row()
    assert t.row_count == 2


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda t: t.add_row(1), NotRenderableError,
         "unable to render int; a string or other renderable object is required"),
        (lambda t: t.add_row("a", "b", style=5), TypeError, "style must be a str or a Style"),
        (lambda t: t.add_row("a", 2.5), NotRenderableError,
         "unable to render float; a string or other renderable object is required"),
        (lambda t: t.add_row("a", end_section=1), TypeError, None),
        # A str is checked when its row is added, not when the table prints.
        (lambda t: t.add_row("a", "\ud800"), UnicodeEncodeError, None),
    ],
)
def test_failed_add_row_leaves_the_table_as_it_was(call, error, message):
    t = Table()
    with pytest.raises(error) as info:
        call(t)
    if message:
        assert str(info.value) == message
    assert t.row_count == 0
    t.add_row("only")
    # No blank column was left behind by the failed call.
    fresh = Table()
    fresh.add_row("only")
    assert render(t) == render(fresh)


def test_str_and_str_subclass_cells_draw_alike():
    class Sub(str):
        pass

    cells = ["plain", "[bold]b[/bold] x", "caf\u00e9", "", ":smile:"]
    as_str, as_sub = Table("h"), Table(Sub("h"))
    for c in cells:
        as_str.add_row(c)
        as_sub.add_row(Sub(c))
    for kw in ({}, {"force_terminal": True}):
        assert render(as_str, **kw) == render(as_sub, **kw)
    assert "│ b x   │" in render(as_str)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: Table(width=65537), "width must be at most 65536, got 65537"),
        (lambda: Table(min_width=70000), "min_width must be at most 65536, got 70000"),
        (lambda: Table().add_column(ratio=4294967296), "ratio must be at most 4294967295, got 4294967296"),
        (lambda: Table().add_column(max_width=65537), "max_width must be at most 65536, got 65537"),
        (lambda: Table().add_column(vertical="Middle"), 'invalid vertical "Middle"; expected top, middle or bottom'),
        (lambda: Table().add_column(justify="centre"),
         'invalid justify "centre"; expected left, center, right, full or default'),
        (lambda: Table().add_column(overflow="wrap"), 'invalid overflow "wrap"; expected fold, crop, ellipsis or ignore'),
        (lambda: Table(padding=(1, 2, 3)), "padding must be 1, 2 or 4 integers"),
    ],
)
def test_value_errors(make, message):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: Table(title=5), "a title or caption must be a str or a Text"),
        (lambda: Table(box=...), "box must be one of pyvorn.box's constants or None"),
        (lambda: Table(header_style=...), "style must be a str or a Style"),
        (lambda: Table(style=3), "style must be a str or a Style"),
    ],
)
def test_type_errors(make, message):
    with pytest.raises(TypeError) as info:
        make()
    assert str(info.value) == message


def test_styles_are_parsed_when_given_and_kept_as_given():
    with pytest.raises(StyleSyntaxError):
        Table(style="not a colour at all")
    with pytest.raises(StyleSyntaxError):
        Table().add_column(style="bold nonsense")
    t = Table(style="bold", border_style=Style(italic=True), row_styles=["dim", None])
    assert t.style == "bold" and t.border_style == Style(italic=True)
    assert t.row_styles == ["dim", Style()]
    assert Table(row_styles="ab").row_styles == ["a", "b"]
    assert Table(width=65536).width == 65536


def test_setters_check_and_keep_the_old_value():
    t = Table()
    with pytest.raises(ValueError, match="padding must be 1, 2 or 4 integers"):
        t.padding = None
    with pytest.raises(ValueError):
        t.width = 65537
    assert t.width is None and t.padding == (0, 1, 0, 1)
    with pytest.raises(AttributeError, match="property has no deleter"):
        del t.title
    with pytest.raises(AttributeError):
        t.row_count = 3
    t.leading = 100000
    assert t.leading == 100000


def test_title_text_is_copied_and_read_as_new_objects():
    title = Text("Title")
    t = Table("H", title=title)
    title.append(" changed")
    assert str(t.title) == "Title" and t.title is not t.title
    assert render(t).splitlines()[0].strip() == "Title"


def test_section_marks_the_last_row_once():
    t = Table("A")
    t.add_section()
    t.add_row("1")
    t.add_section()
    t.add_section()
    t.add_row("2")
    assert render(t).splitlines() == [
        "┏━━━┓", "┃ A ┃", "┡━━━┩", "│ 1 │", "├───┤", "│ 2 │", "└───┘"]


def test_leading_is_checked_when_printed_with_two_rows():
    t = Table("A", leading=100000)
    t.add_row("1")
    assert "1" in render(t)
    t.add_row("2")
    with pytest.raises(MemoryError, match="leading must be at most 65536, got 100000"):
        render(t)
    t.leading = 2**63
    with pytest.raises(OverflowError, match="cannot fit 'int' into an index-sized integer"):
        render(t)


def test_markup_cells_are_checked_only_when_printed_with_markup_on():
    t = Table("[/bad]")
    t.add_row("[/oops]")
    with pytest.raises(MarkupError):
        render(t)
    for off in ({"markup": False}, {}):
        f = io.StringIO()
        Console(file=f, width=30, color_system=None, **off).print(t, markup=False)
        assert "│ [/oops] │" in f.getvalue()


def test_each_print_converts_the_current_state():
    t = Table("A")
    t.add_row("one")
    first = render(t)
    t.add_row("two")
    assert "two" not in first and "two" in render(t)
    cell_text = Text("as added")
    obj = Shown("before")
    t.add_row(cell_text)
    t.add_row(obj)
    cell_text.append("!")
    obj.text = "after"
    out = render(t)
    assert "as added" in out and "as added!" not in out and "after" in out


def test_object_cells_draw_under_the_table_highlight():
    def highlighted(flag):
        t = Table("A", highlight=flag)
        t.add_row(Shown("123"))
        f = io.StringIO()
        Console(file=f, width=20, force_terminal=True, color_system="truecolor").print(t)
        return "\x1b[1;36m123" in f.getvalue()

    assert highlighted(True) and not highlighted(False)


def test_no_box_draws_no_borders_and_measures_none():
    t = Table("ab", "cd", box=None)
    t.add_row("1", "2")
    c = Console(file=io.StringIO(), width=30, color_system=None)
    assert render(t).splitlines() == [" ab  cd ", " 1   2  "]
    assert (c.measure(t).minimum, c.measure(t).maximum) == (8, 8)
    t.box = box.ASCII
    assert c.measure(t).maximum == 11


# ---- a lone table drawn straight into the output text


class PassThrough:
    """A render hook that changes nothing: a print under it renders its items
    to segments (no table goes straight into the text)."""

    def process_renderables(self, renderables):
        return renderables


def plain_table():
    t = Table("id", "name", "price")
    for i in range(3):
        t.add_row(str(i), ["alpha", "beta gamma", None][i], f"{i * 1.5:.2f}")
    return t


def styled_table():
    t = Table("A", "B", title="[bold]T[/bold]", caption="cap", show_footer=True, show_lines=True,
              row_styles=["on blue", ""], border_style="green", header_style="bold magenta")
    t.add_column("C", footer="sum", style="red", justify="right")
    t.add_row("1", "two", "3", style="italic")
    t.add_row("a [bold]b[/bold]", ":smile: x", Text("text", style="underline"))
    t.add_row("a longer cell that wraps around", "caf\u00e9", "\u4e2d\u6587")
    t.add_section()
    t.add_row("x", "y", "z")
    return t


def object_cell_table():
    t = Table("A")
    t.add_row(Shown("obj"))
    return t


def highlighted_column_table():
    t = Table()
    t.add_column("n", highlight=True)
    t.add_row("123")
    return t


LONE_TABLES = {
    # name: (builder, drawn straight into the text)
    "plain": (plain_table, True),
    "styled": (styled_table, True),
    "grid": (lambda: Table.grid("a", "b"), True),
    "no columns": (Table, True),
    "wider than the console": (lambda: Table("a", "b", width=60, title="a title"), True),
    "long title": (lambda: Table("a", title="a title longer than the table"), True),
    "padded": (lambda: Table("a", padding=(1, 2), box=box.ASCII), True),
    "object cell": (object_cell_table, False),
    "highlighted table": (lambda: Table("1", highlight=True), False),
    "highlighted column": (highlighted_column_table, False),
}

LONE_CONSOLES = {
    # name: (console keywords, print keywords, a table may go straight into the text)
    "file": ({}, {}, True),
    "colour": ({"color_system": "truecolor", "force_terminal": True}, {}, True),
    "console style": ({"style": "bold on red", "color_system": "standard", "force_terminal": True}, {}, True),
    "cropped": ({"width": 12}, {}, True),
    "not cropped": ({"width": 12}, {"crop": False}, True),
    "justified": ({}, {"justify": "center"}, True),
    "justified left": ({}, {"justify": "left"}, True),
    "justified right, colour": ({"color_system": "truecolor", "force_terminal": True}, {"justify": "right"}, True),
    "justified, console style": ({"style": "on blue", "color_system": "standard", "force_terminal": True},
                                 {"justify": "center"}, True),
    "justified, cropped": ({"width": 12}, {"justify": "center"}, True),
    "justified, not cropped": ({"width": 12}, {"justify": "right", "crop": False}, True),
    "justified, print width": ({}, {"justify": "center", "width": 30}, True),
    "justified, own end": ({}, {"justify": "right", "end": "!\n"}, True),
    "justified, recording": ({"record": True}, {"justify": "center"}, False),
    "print width": ({}, {"width": 20}, True),
    "soft wrap": ({}, {"soft_wrap": True}, True),
    "no end": ({}, {"end": ""}, True),
    "own end": ({}, {"end": "!\n"}, True),
    "print style": ({}, {"style": "bold"}, False),
    "recording": ({"record": True}, {}, False),
    "quiet": ({"quiet": True}, {}, False),
}


@pytest.mark.parametrize("console_name", list(LONE_CONSOLES))
def test_lone_table_straight_into_the_text_writes_what_the_full_print_writes(console_name):
    console_kw, print_kw, may_stream = LONE_CONSOLES[console_name]
    console_kw = {"width": 40, "color_system": None, **console_kw}
    fast_file, hooked_file = io.StringIO(), io.StringIO()
    fast = Console(file=fast_file, **console_kw)
    hooked = Console(file=hooked_file, **console_kw)
    hooked.push_render_hook(PassThrough())
    for name, (build, streams) in LONE_TABLES.items():
        before = native._streamed_tables()
        fast.print(build(), **print_kw)
        taken = native._streamed_tables() - before
        hooked.print(build(), **print_kw)
        assert native._streamed_tables() - before == taken, "a hook takes the full print"
        assert taken == (may_stream and streams), (name, console_name)
        assert fast_file.getvalue() == hooked_file.getvalue(), (name, console_name)
    if console_kw.get("record"):
        assert fast.export_text(styles=True) == hooked.export_text(styles=True)
    # With other objects the print takes the full road.
    before = native._streamed_tables()
    fast.print(plain_table(), "after", **print_kw)
    hooked.print(plain_table(), "after", **print_kw)
    assert native._streamed_tables() == before
    assert fast_file.getvalue() == hooked_file.getvalue()


# ---- cells under a height


@pytest.mark.parametrize(
    "cell, lines",
    [
        (lambda: native.ProgressBar(total=10, completed=5, width=6), 1),
        (lambda: native.Panel("p"), 3),
        (lambda: Table("h", box=box.ASCII), 4),
        (lambda: Text("t"), 1),
    ],
    ids=["bar", "panel", "table", "text"],
)
def test_each_row_keeps_its_own_height_when_the_table_is_given_one(cell, lines):
    # A table drawn with a height (a layout's region, a panel in one) draws
    # each row as tall as its tallest cell: a renderable cell given the whole
    # height filled it, and the first row pushed every other one out.
    g = Table.grid()
    g.add_column()
    g.add_column()
    g.add_row("a", cell())
    g.add_row("b", cell())
    c = Console(file=io.StringIO(), width=30, color_system=None)
    drawn = ["".join(s.text for s in line).rstrip() for line in c.render_lines(g, c.options.update(height=12))]
    assert len(drawn) == 12
    assert [i for i, line in enumerate(drawn) if line[:1] in ("a", "b")] == [0, lines]
    assert drawn[2 * lines:] == [""] * (12 - 2 * lines)


def test_a_progress_in_a_layout_region_shows_every_task():
    from pyvorn.layout import Layout
    from pyvorn.progress import Progress

    c = Console(file=io.StringIO(), width=60, height=20, color_system=None)
    p = Progress(console=c, auto_refresh=False)
    for name in ("first", "second", "third"):
        p.add_task(name, total=10)
    layout = Layout()
    layout.split_column(Layout(name="top"), Layout(p.get_renderable(), name="bottom", size=6))
    text = render(layout, width=60, height=20)
    assert [name for name in ("first", "second", "third") if name in text] == ["first", "second", "third"]


class CountedLeaf:
    """A Python renderable at the bottom of a nesting, counting its calls."""

    def __init__(self):
        self.measured = 0
        self.drawn = 0

    def __vorn_console__(self, console, options):
        self.drawn += 1
        yield "leaf"

    def __vorn_measure__(self, console, options):
        self.measured += 1
        return native.Measurement(4, 4)


def one_column(kind, inner):
    if kind == "grid":
        t = Table.grid()
        t.add_column()
        t.add_row(inner)
    else:
        t = Table()
        t.add_column("a")
        if kind == "two":
            t.add_column("b")
        t.add_row(inner, *(["x"] if kind == "two" else []))
    return t


class Boxed:
    """A Python renderable around a table, made anew each time it is drawn."""

    def __init__(self, inner):
        self.inner = inner

    def __vorn_console__(self, console, options):
        yield one_column("table", self.inner)

    def __vorn_measure__(self, console, options):
        return native.Measurement.get(console, options, one_column("table", self.inner))


@pytest.mark.parametrize("kind", ["table", "grid", "two", "python"])
def test_nested_tables_measure_the_bottom_a_few_times_per_level(kind):
    # Each table measures its cells at two or three widths before it draws
    # them; nested, the bottom was measured 2^depth times (depth 16: 65535).
    depth = 16
    leaf = CountedLeaf()
    r = leaf
    for i in range(depth):
        r = Boxed(r) if kind == "python" and i % 2 else one_column("table" if kind == "python" else kind, r)
    out = render(r, width=200)
    assert out.count("leaf") == 1 and leaf.drawn == 1
    assert leaf.measured <= 4 * depth
