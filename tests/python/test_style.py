import io
import sys

import pytest

import pyvorn._native as native
from pyvorn._native import Style, StyleStack, StyleSyntaxError


# ---- construction, truth, str and repr


def test_empty_style_is_null():
    s = Style()
    assert not s
    assert str(s) == "none"
    assert repr(s) == "Style()"
    assert s.link_id == ""


def test_attribute_set_off_differs_from_unset():
    off = Style(bold=0)
    assert off.bold is False
    assert str(off) == "not bold"
    assert off
    unset = Style(bold=None)
    assert unset.bold is None and not unset


def test_repr_lists_parts_in_order():
    assert repr(Style(overline=True)) == "Style(overline=True)"
    assert repr(Style(italic=False, bold=True)) == "Style(bold=True, italic=False)"
    s = Style(color="red", bgcolor="#000001", underline2=True, link="x")
    assert repr(s) == (
        "Style(color=Color('red', ColorType.STANDARD, number=1), "
        "bgcolor=Color('#000001', ColorType.TRUECOLOR, triplet=ColorTriplet(red=0, green=0, blue=1)), "
        "underline2=True, link='x')"
    )


def test_empty_link_and_update_link():
    s = Style(link="")
    assert s.link is None and s.link_id == ""
    linked = Style(link="http://a")
    assert linked.update_link("").link is None
    assert linked.update_link(None).link is None
    assert linked.update_link("http://b").link == "http://b"


def test_link_must_be_str():
    with pytest.raises(TypeError):
        Style(link=3)


def test_attribute_truth_error_propagates():
    class Bad:
        def __bool__(self):
            raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        Style(bold=Bad())


def test_colour_arguments():
    assert Style(color=native.Color.parse("blue")).color.number == 4
    with pytest.raises(native.ColorParseError):
        Style(color="nocolour")
    with pytest.raises(TypeError, match="a color must be a str or a Color"):
        Style(bgcolor=1.5)


def test_transparent_and_background_style():
    assert Style().transparent_background
    assert Style(bgcolor="default").transparent_background
    assert not Style(bgcolor="red").transparent_background
    s = Style(bold=True, color="red", bgcolor="blue", link="x")
    bg = s.background_style
    assert str(bg) == "on blue" and bg.link_id == ""


# ---- link ids


def test_link_ids_count_up_and_copies_keep_or_draw():
    a = Style(link="http://a")
    b = Style(link="http://b")
    assert int(b.link_id) == int(a.link_id) + 1
    assert (a + None).link_id == a.link_id
    assert (a + Style()).link_id == a.link_id
    assert Style.combine([a]).link_id == a.link_id
    assert a.copy().link_id != a.link_id
    assert a.update_link("http://a").link_id != a.link_id


def test_link_id_takes_no_part_in_equality():
    a = Style(link="http://a")
    b = a.copy()
    assert a.link_id != b.link_id
    assert a == b and hash(a) == hash(b)


# ---- metadata


def test_empty_dict_meta():
    s = Style(meta={})
    assert not s
    assert s.meta == {}
    assert repr(s) == "Style(meta={})"
    assert s.link_id != ""
    for plain in (s.copy(), s.without_color, s.clear_meta_and_links()):
        assert plain.meta == {} and repr(plain) == "Style()"


def test_meta_kept_on_python_side_when_engine_cannot_hold_it():
    s = Style(meta={1: "a"})
    assert s.meta == {1: "a"}
    nested = Style(meta={"k": {"x": 1}})
    assert nested.meta == {"k": {"x": 1}}
    with pytest.raises(ValueError):
        Style(meta={"k": object()})


def test_meta_reads_are_independent():
    s = Style(meta={"a": [1, 2]})
    m1, m2 = s.meta, s.meta
    assert m1 == m2 and m1 is not m2
    m1["a"].append(3)
    assert s.meta == {"a": [1, 2]}


def test_on_and_from_meta():
    assert Style.on(click="go").meta == {"@click": "go"}
    given = {"x": 1}
    s = Style.on(given, hover="h")
    assert given == {"x": 1, "@hover": "h"}
    assert s.meta == given
    with pytest.raises(TypeError):
        Style.on([1])
    with pytest.raises(ValueError):
        Style.on(click=lambda: None)
    empty = Style.from_meta({})
    assert not empty and empty.meta == {}
    none_meta = Style.from_meta(None)
    assert not none_meta
    with pytest.raises(TypeError):
        none_meta.meta


def test_metadata_merges_with_right_winning():
    left = Style(bold=True, meta={"a": 1, "b": 2})
    right = Style(italic=True, meta={"b": 3, "c": 4})
    combined = left + right
    assert combined.meta == {"a": 1, "b": 3, "c": 4}
    assert str(combined) == "bold italic"


def test_equal_metadata_compares_equal_whatever_its_serialisation():
    # The same dictionary value built two ways may serialise differently
    # (shared references are written once); the styles are still equal.
    shared = "x" * 3
    a = Style(meta={"a": shared, "b": shared})
    b = Style(meta={"a": "xxx", "b": "".join(["xx", "x"])})
    assert a == b and hash(a) == hash(b)
    assert a != Style(meta={"a": "xxx"})


# ---- parse errors


@pytest.mark.parametrize(
    "definition, message",
    [
        ("bold not", "expected style attribute after 'not', found ''"),
        ("not BOLD", "expected style attribute after 'not', found 'BOLD'"),
        ("on", "color expected after 'on'"),
        ("link", "URL expected after 'link'"),
        ("bold nocolour", "unable to parse 'nocolour' as color; 'nocolour' is not a valid color"),
        ("on color(300)", "unable to parse 'color(300)' as background color; "
                          "color number must be <= 255 in 'color(300)'"),
        ("RED Blah", "unable to parse 'blah' as color; 'blah' is not a valid color"),
    ],
)
def test_parse_errors(definition, message):
    with pytest.raises(StyleSyntaxError) as e:
        Style.parse(definition)
    assert str(e.value) == message


@pytest.mark.parametrize("definition", ["", "  ", "none"])
def test_parse_null(definition):
    assert not Style.parse(definition)


def test_parse_and_normalize():
    assert Style.parse("BOLD") == Style(bold=True)
    assert Style.parse("b not i red on blue link x") == Style(
        bold=True, italic=False, color="red", bgcolor="blue", link="x"
    )
    assert Style.normalize(" Bold  RED ") == "bold red"
    assert Style.normalize(" NOT A STYLE ") == "not a style"


# ---- class helpers


def test_pick_first_combine_chain():
    assert Style.pick_first(None, "bold") == "bold"
    with pytest.raises(ValueError, match="expected at least one non-None style"):
        Style.pick_first(None, None)
    with pytest.raises(StopIteration):
        Style.combine([])
    with pytest.raises(StopIteration):
        Style.chain()
    with pytest.raises(TypeError):
        Style.combine([Style(), "bold"])
    assert Style.chain(Style(bold=True), Style(color="red"), Style(bold=False)) == Style(bold=False, color="red")


def test_operators():
    s = Style(bold=True)
    with pytest.raises(TypeError):
        None + s
    with pytest.raises(TypeError):
        s + "italic"
    with pytest.raises(TypeError):
        s < s
    assert s != "bold"


def test_without_color_keeps_attributes_and_link():
    s = Style(bold=True, color="red", bgcolor="blue", link="x", meta={"a": 1})
    w = s.without_color
    assert str(w) == "bold link x" and w.meta == {}
    assert Style().without_color == Style()


# ---- rendering


def test_render_forms():
    s = Style(bold=True, color="red")
    assert s.render("x", color_system=None) == "x"
    assert s.render("") == ""
    assert Style().render("x") == "x"
    assert s.render("x") == "\x1b[1;31mx\x1b[0m"
    assert Style(color="#ff8000").render("x", color_system=native.ColorSystem.EIGHT_BIT) == "\x1b[38;5;208mx\x1b[0m"
    with pytest.raises(ValueError, match="5 is not a valid ColorSystem"):
        s.render("x", color_system=5)
    with pytest.raises(TypeError):
        s.render("x", color_system="3")


def test_render_windows_uses_windows_palette():
    assert Style(bold=True, color="#ff0000").render("x", color_system=4) == "\x1b[1;31mx\x1b[0m"
    assert Style(color="#787878", bgcolor="color(244)").render("x", color_system=4) == "\x1b[90;100mx\x1b[0m"


def test_render_link_carries_its_id():
    s = Style(link="http://a")
    assert s.render("x") == f"\x1b]8;id={s.link_id};http://a\x1b\\x\x1b]8;;\x1b\\"
    assert s.render("x", legacy_windows=True) == "x"


def test_render_link_cannot_end_its_sequence():
    s = Style(link="http://a\x1b\\\x07\x9cb")
    out = s.render("x")
    head = out[: out.index("\x1b\\")]
    assert "\x07" not in head and "\x9c" not in head and head.count("\x1b") == 1
    assert out.endswith("x\x1b]8;;\x1b\\")


def test_a_long_link_wrapped_over_many_lines_costs_its_length_once():
    # An autolink's text is its target: wrapped over n/width lines, each line
    # would write the whole target again. A target past the longest written
    # is left out, its text kept, so the output stays in proportion.
    target = "http://e.com/" + "a" * 50_000
    console = native.Console(file=io.StringIO(), force_terminal=True, width=40, color_system="truecolor")
    console.print(native.Markdown(f"<{target}>"))
    out = console.file.getvalue()
    assert len(out) < 3 * len(target)
    assert "\x1b]8;" not in out and out.replace("\n", "").count("a" * 20) >= 50_000 // 20 - 2
    short = "http://e.com/" + "b" * 200
    console = native.Console(file=io.StringIO(), force_terminal=True, width=40, color_system="truecolor")
    console.print(native.Markdown(f"<{short}>"))
    assert console.file.getvalue().count(f"\x1b]8;;{short}\x1b\\") == 6


def test_test_writes_to_stdout(monkeypatch):
    buf = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buf)
    Style(bold=True).test()
    assert buf.getvalue() == "\x1b[1mbold\x1b[0m\n"


def test_html_style():
    assert Style(color="red").get_html_style() == Style(color="red").get_html_style(native.DEFAULT_TERMINAL_THEME)
    with pytest.raises(TypeError):
        Style().get_html_style("theme")


# ---- StyleStack


def test_style_stack_push_pop():
    bold = Style(bold=True, link="x")
    stack = StyleStack(bold)
    assert stack.current == bold and stack.current.link_id == bold.link_id
    stack.push(Style(italic=True))
    assert str(stack.current) == "bold italic link x"
    assert stack.pop() == bold
    with pytest.raises(IndexError, match="list index out of range"):
        stack.pop()
    assert stack.current == Style()
    with pytest.raises(IndexError):
        stack.pop()
    pushed = Style(underline=True, link="y")
    stack.push(pushed)
    assert stack.current == pushed and stack.current.link_id == pushed.link_id


def test_style_stack_repr_and_types():
    s = StyleStack(Style())
    assert repr(s) == "<stylestack [Style()]>"
    with pytest.raises(TypeError):
        StyleStack("bold")
    with pytest.raises(TypeError):
        s.push("bold")


def test_module_names():
    assert Style.__module__ == "pyvorn.style"
    assert StyleStack.__module__ == "pyvorn.style"


# ---- engine metadata (what survives a trip through the engine)


def engine_meta(meta):
    # A segment keeps only the engine style, so its style shows the engine form.
    return native.Segment("x", Style(meta=meta)).style.meta


@pytest.mark.parametrize(
    "meta, engine",
    [
        ({"a": True, "b": 1}, {"a": True, "b": 1}),
        ({"t": (1, "a", [None, 2.5])}, {"t": [1, "a", [None, 2.5]]}),
        ({"b": 1, "a": 2}, {"b": 1, "a": 2}),
        ({"big": -(2**63)}, {"big": -(2**63)}),
        ({"big": 2**63}, {}),
        ({"d": {"x": 1}}, {}),
        ({1: "a"}, {}),
    ],
)
def test_engine_metadata_forms(meta, engine):
    got = engine_meta(meta)
    assert got == engine
    assert list(got) == list(engine)

    assert all(type(got[k]) is type(engine[k]) for k in engine)
