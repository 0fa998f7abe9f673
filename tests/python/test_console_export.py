"""Export of recorded output: text, HTML and SVG (compared with golden
files), clearing, unique ids, templates, save methods and the log line."""
import datetime
import errno
import hashlib
import io
import os
import pathlib

import pytest
from xml.etree import ElementTree

from pyvorn._native import Console, Segment, Style, Text, TerminalTheme
from test_cli_guards import small_fs  # noqa: F401  (a fixture)

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "console"


def recording(**kw):
    kw.setdefault("width", 40)
    return Console(file=io.StringIO(), record=True, force_terminal=True, color_system="truecolor", **kw)


def session():
    c = recording()
    c.print(Text.from_markup("[bold red]Error[/] in [link=https://example.com]docs[/link]"))
    c.print(Text.from_markup("[on blue] x < y & z [/]"), "plain")
    c.bell()
    return c


def golden(name, text):
    path = FIXTURES / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


def test_html_export_matches_golden():
    golden("session.html", session().export_html())


def test_html_inline_export_matches_golden():
    golden("session_inline.html", session().export_html(inline_styles=True))


def test_svg_export_matches_golden():
    golden("session.svg", session().export_svg(title="Session"))


class Raw:
    """Draws the segments as they are."""

    def __init__(self, *segments):
        self.segments = segments

    def __vorn_console__(self, console, options):
        yield from self.segments
        yield Segment("\n")


def shapes():
    """Neighbours of one style on a line, across a line feed, parted by a
    control or by an empty segment of another style; unstyled and null
    styles side by side; runs of spaces long and short; links live and
    refused; text the page would hide, with and without ink; wide
    characters, a zero-width one at the edge, text to escape, and a last
    line without a line feed."""
    red, blue, link = Style.parse("red"), Style.parse("on blue"), Style.parse("u link https://x.org/?a=1&b=2")
    white = Style.parse("white")
    c = recording(width=24)
    c.print(Raw(Segment("a", red), Segment("b", red), Segment("c\nd", red), Segment("\ne", red), Segment("f\n", red),
                Segment("g", red)))
    c.print(Raw(Segment("a", red), Segment("\x1b[2J", None, [(1,)]), Segment("b", red), Segment("", blue),
                Segment("c", red), Segment("", red), Segment("d", red)))
    c.print(Raw(Segment("a"), Segment("b", Style()), Segment("c", Style(bold=False)), Segment("d"), Segment("\n"),
                Segment("e", Style())))
    c.print(Raw(Segment("x" + " " * 12 + "y", blue), Segment(" " * 8, blue), Segment(" " * 7), Segment(" " * 9, red)))
    c.print(Raw(Segment("docs", link), Segment(" & ", link), Segment("bad", Style.parse("link javascript:x")),
                Segment("rel", Style.parse("link a/b"))))
    c.print(Raw(Segment("   ", white), Segment("\n"), Segment("ink", white), Segment(" \n ", white),
                Segment("dim", Style.parse("dim")), Segment("rev", Style.parse("reverse green")),
                Segment("def", Style.parse("on default"))))
    c.print(Raw(Segment("\u4e2d" * 11 + "a"), Segment("\u4e2d\u200b", red), Segment("b")))
    for before, after in ((11, ""), (12, ""), (12, "y"), (24, "y")):
        c.print(Raw(Segment("x" * before), Segment("\u200b", red), Segment(after)))
    c.print(Raw(Segment("<a href='x'>\"&amp;\"</a>   two  spaces", red)))
    c.print("last", end="")
    return c


@pytest.mark.parametrize("name, export", [
    ("shapes.html", lambda c: c.export_html(clear=False)),
    ("shapes_inline.html", lambda c: c.export_html(inline_styles=True, clear=False)),
    ("shapes.svg", lambda c: c.export_svg(unique_id="s", clear=False)),
    # Lines cut at a narrower width: a wide character at the edge, and the
    # zero-width one after a line that fills it.
    ("shapes_narrow.svg", lambda c: (setattr(c, "width", 12), c.export_svg(unique_id="s", clear=False))[1]),
    ("shapes_template.html", lambda c: c.export_html(code_format="{code}|{{{stylesheet}}}|{code}", clear=False)),
], ids=lambda v: v if isinstance(v, str) else "")
def test_recorded_shapes_match_golden(name, export):
    golden(name, export(shapes()))


def large_recording():
    """Thousands of short styled lines, and one line far longer than the
    pieces a page is written in: text with runs of spaces, then 70,000
    spaces in a style and 70,000 characters unstyled."""
    c = recording(width=60)
    red, link = Style.parse("bold red on grey11"), Style.parse("link https://x.org")
    for i in range(3000):
        c.print(Raw(Segment(f"line {i} <&> ", red if i % 3 else None), Segment(" " * (i % 50), link if i % 7 == 0 else red)))
    c.print(Raw(Segment(("word & <w> " + " " * 9) * 5000, red), Segment(" " * 70000, red), Segment("x" * 70000)),
            crop=False)
    return c


# The pages too large for golden files, by their size and SHA-256.
@pytest.mark.parametrize("export, size, digest", [
    (lambda c: c.export_html(clear=False), 522813, "6e2e77bce7cf4f3934482bfd499ce9114e192ff977ea705e8a7baf272036a920"),
    (lambda c: c.export_html(inline_styles=True, clear=False), 775216,
     "4f32bbd6fb015e1ec37c2e2b805523df3d85190d7425752f06caa9a9c8b633f5"),
    (lambda c: c.export_svg(unique_id="l", clear=False), 1444415,
     "79e0807c5853cc701102ca1790197f23b473d323a5309f32a4eea88e9cd56850"),
], ids=["html", "inline html", "svg"])
def test_large_recording_matches_digest(export, size, digest):
    page = export(large_recording()).encode()
    assert (len(page), hashlib.sha256(page).hexdigest()) == (size, digest)


def test_text_export_and_clearing():
    c = session()
    assert c.export_text(clear=False) == "Error in docs\n x < y & z  plain\n"
    styled = c.export_text(styles=True, clear=False)
    assert "\x1b[1;38;2;128;0;0mError\x1b[0m" in styled or "\x1b[1;31mError\x1b[0m" in styled
    assert styled.endswith("\x07")
    assert c.export_text() == "Error in docs\n x < y & z  plain\n"
    assert c.export_text() == ""


def test_styles_of_one_segment():
    c = recording()
    c.print(Text.from_markup("[bold]b[/]"))
    assert c.export_text(styles=True, clear=False) == "\x1b[1mb\x1b[0m\n"
    assert c.export_text() == "b\n"


@pytest.mark.parametrize(
    "method, args",
    [
        ("export_text", ()),
        ("export_html", ()),
        ("export_svg", ()),
    ],
)
def test_exports_need_record(method, args):
    c = Console(file=io.StringIO())
    with pytest.raises(RuntimeError, match="To export console contents set record=True in the constructor or instance"):
        getattr(c, method)(*args)


def test_save_needs_record_and_creates_no_file(tmp_path):
    c = Console(file=io.StringIO())
    for name in ("save_text", "save_html", "save_svg"):
        target = tmp_path / name
        with pytest.raises(RuntimeError):
            getattr(c, name)(str(target))
        assert not target.exists()


def test_unique_id():
    c = session()
    a = c.export_svg(clear=False)
    b = c.export_svg(clear=False)
    other = c.export_svg(title="Other", clear=False)
    given = c.export_svg(unique_id="mine", clear=False)
    ida = a.split("terminal-")[1].split("-")[0]
    assert ida.isdigit() and "terminal-" + ida in b and "terminal-" + ida not in other
    assert "mine-" in given and "terminal-" not in given


def test_svg_uses_width_at_export():
    c = session()
    narrow = c.export_svg(clear=False, unique_id="u")
    c.width = 80
    wide = c.export_svg(clear=False, unique_id="u")
    assert narrow != wide


def test_default_colours():
    c = session()
    html = c.export_html(clear=False)
    assert "#ffffff" in html and "#000000" in html
    svg = c.export_svg(clear=False)
    assert "#292929" in svg and "#c5c8c6" in svg


def test_bad_template_raises_keyerror_and_keeps_the_record():
    c = session()
    with pytest.raises(KeyError) as info:
        c.export_html(code_format="{nope}")
    assert info.value.args[0].startswith("invalid code_format: ")
    assert c.export_text() == "Error in docs\n x < y & z  plain\n"


def test_argument_types():
    c = session()
    with pytest.raises(TypeError):
        c.export_svg(title=None)
    with pytest.raises(TypeError):
        c.export_html(theme="dark")
    with pytest.raises(TypeError):
        c.export_text(clear=None)


def test_save_methods(tmp_path):
    c = session()
    c.save_text(tmp_path / "out.txt", clear=False)
    c.save_html(str(tmp_path / "out.html"), clear=False)
    c.save_svg(tmp_path / "out.svg", unique_id="u")
    assert (tmp_path / "out.txt").read_text(encoding="utf-8") == "Error in docs\n x < y & z  plain\n"
    assert (tmp_path / "out.html").read_text(encoding="utf-8").startswith("<!DOCTYPE html>")
    assert (tmp_path / "out.svg").read_text(encoding="utf-8").startswith("<svg")
    assert c.export_text() == ""


def test_failed_save_loses_nothing(tmp_path):
    c = session()
    with pytest.raises(FileNotFoundError):
        c.save_html(tmp_path / "missing" / "out.html")
    assert c.export_text() == "Error in docs\n x < y & z  plain\n"


class Meddling:
    """A path that, while a save opens it, has the console export what it
    recorded and record more: what another thread could do meanwhile."""

    def __init__(self, console, target, fail=False):
        self.console, self.target, self.fail, self.seen = console, target, fail, []

    def __fspath__(self):
        self.seen.append(self.console.export_text())
        self.console.print("later")
        if self.fail:
            raise PermissionError("refused")
        return str(self.target)


@pytest.mark.parametrize("name", ["save_text", "save_html", "save_svg"])
def test_save_clears_what_it_read_once(tmp_path, name):
    # Each recorded line goes to exactly one of the exports that clear.
    c = recording()
    c.print("first")
    path = Meddling(c, tmp_path / "out")
    getattr(c, name)(path)
    assert path.seen == [""]
    assert "first" in (tmp_path / "out").read_text(encoding="utf-8")
    assert c.export_text() == "later\n"


def test_failed_save_puts_its_segments_back_in_order(tmp_path):
    c = recording()
    c.print("first")
    path = Meddling(c, tmp_path / "out", fail=True)
    with pytest.raises(PermissionError):
        c.save_html(path)
    assert path.seen == [""]
    assert c.export_text() == "first\nlater\n"


@pytest.mark.parametrize("name", ["save_text", "save_html", "save_svg"])
def test_a_full_device_raises_and_keeps_the_record(name):
    c = session()
    with pytest.raises(OSError) as info:
        getattr(c, name)("/dev/full")
    assert info.value.errno == errno.ENOSPC and info.value.filename == "/dev/full"
    assert c.export_text() == "Error in docs\n x < y & z  plain\n"


@pytest.mark.parametrize("name", ["save_text", "save_html", "save_svg"])
def test_a_full_filesystem_keeps_the_previous_file_whole(small_fs, name):
    target = small_fs / "saved"
    previous = "the previous document\n" * 1000
    target.write_text(previous)
    c = recording(width=100)
    for i in range(800):
        c.print(f"line {i} " + "x" * 80)
    with pytest.raises(OSError) as info:
        getattr(c, name)(target)
    assert info.value.errno == errno.ENOSPC
    assert target.read_text() == previous
    assert [p.name for p in small_fs.iterdir()] == ["saved"]
    # What fits still replaces it, keeping its mode.
    target.chmod(0o600)
    small = recording()
    small.print("short")
    getattr(small, name)(target)
    assert "short" in target.read_text() and "previous" not in target.read_text()
    assert target.stat().st_mode & 0o777 == 0o600


def test_save_takes_str_bytes_and_path_like_names(tmp_path):
    for path in (str(tmp_path / "a.txt"), os.fsencode(tmp_path / "b.txt"), tmp_path / "c.txt"):
        c = session()
        c.save_text(path)
        assert pathlib.Path(os.fsdecode(path)).read_text() == "Error in docs\n x < y & z  plain\n"
    with pytest.raises(ValueError):
        session().save_text(str(tmp_path / "nul\0.txt"))
    with pytest.raises(TypeError):
        session().save_text(3.5)


@pytest.mark.parametrize("text", ["a\x1bb", "\x00\x07\x08\x0b\x0c\x1f", "x\ufffey\uffff", "ok \x1b[31mred"])
def test_svg_with_control_characters_is_well_formed(text):
    c = recording()
    c.print(text, markup=False)
    svg = c.export_svg(title="t\x1b]0;x\x07")
    root = ElementTree.fromstring(svg)
    shown = "".join("".join(e.itertext()) for e in root.iter("{http://www.w3.org/2000/svg}text"))
    assert "\x1b" not in shown and "\x07" not in shown
    if "\x1b" in text:
        assert "\u241b" in shown


# ---- Console.log


def log_console(**kw):
    f = io.StringIO()
    kw.setdefault("width", 50)
    kw.setdefault("color_system", None)
    return Console(file=f, **kw), f


def test_log_row_and_repeated_time():
    # A fixed clock: both rows fall in the same second however slow the run.
    moment = datetime.datetime(2024, 5, 6, 7, 8, 9)
    c, f = log_console(log_time_format="[%X]", get_datetime=lambda: moment)
    c.log("a")
    c.log("b")
    lines = f.getvalue().splitlines()
    assert lines[0].startswith("[") and lines[0][9] == "]"
    assert lines[1].startswith(" " * 11 + "b")
    assert lines[0].rstrip().endswith("test_console_export.py:" + lines[0].rstrip().rsplit(":", 1)[1])


def test_log_empty_and_stack_offset():
    c, f = log_console(log_time=False, width=60)
    c.log()
    c.log("x", _stack_offset=0)
    c.log("x", _stack_offset=1)
    lines = f.getvalue().splitlines()
    assert lines[0].strip().startswith("test_console_export.py:")
    assert lines[1].split()[-1].rsplit(":")[0] == lines[2].split()[-1].rsplit(":")[0]
    with pytest.raises(ValueError):
        c.log("x", _stack_offset=100000)
    with pytest.raises(TypeError):
        c.log("x", log_locals=None)


def test_log_time_sources():
    calls = []
    c, f = log_console(get_datetime=lambda: calls.append(1), log_time=False)
    c.log("x")
    assert calls == []
    c2, f2 = log_console(log_time_format=lambda moment: 12345)
    c2.log("x")
    assert f2.getvalue().startswith("12345 x")


def test_log_pseudo_file_has_no_link():
    f = io.StringIO()
    c = Console(file=f, width=60, force_terminal=True, color_system="truecolor", log_time=False)
    exec(compile("c.log('hi')", "<made>", "exec"), {"c": c})
    assert "<made>:1" in f.getvalue() and "file://" not in f.getvalue()


def test_log_locals():
    c, f = log_console(log_time=False, width=70)

    def fn():
        visible = 42
        c.log("msg", log_locals=True)

    fn()
    out = f.getvalue()
    assert "locals" in out and "visible = 42" in out and "__" not in out


def test_log_goes_through_hooks_as_one_item():
    seen = []

    class Hook:
        def process_renderables(self, items):
            seen.append(len(items))
            return items

    c, f = log_console(log_time=False)
    c.push_render_hook(Hook())
    c.log("a", "b", 1)
    assert seen == [1]


def live_session(transient):
    """A live display drawn over itself three times, shrinking from three
    lines to one, with a line printed above it and others around it."""
    from pyvorn._native import Live

    c = recording(width=30, height=10)
    c.print("before")
    live = Live("one\ntwo\nthree", console=c, auto_refresh=False, transient=transient)
    live.start(refresh=True)
    live.update("[bold]two[/]\nlines", refresh=True)
    c.print("printed above")
    live.update("last", refresh=True)
    live.stop()
    c.print("after")
    return c


@pytest.mark.parametrize("transient, shown", [
    (False, "before\nprinted above\nlast\nafter\n"),
    (True, "before\nprinted above\nafter\n"),
])
def test_exports_show_the_last_frame_of_a_live_display(transient, shown):
    c = live_session(transient)
    assert c.export_text(clear=False) == shown
    html = c.export_html(clear=False)
    svg = c.export_svg(clear=False)
    for doc in (html, svg):
        assert "three" not in doc and "lines" not in doc
        assert doc.count("printed") == 1
    # The text with its styles keeps every code, as the terminal received it.
    raw = c.export_text(styles=True)
    assert "\x1b[1A" in raw and "three" in raw

