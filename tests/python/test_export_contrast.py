"""Exports: the renderer's own prose colours can be read on every export theme's page."""
import io
import re

import pytest

from pyvorn import terminal_theme
from pyvorn._native import Console, Markdown
from pyvorn.ext.a11y import contrast_ratio
from test_cli import vorn

THEMES = ["DEFAULT_TERMINAL_THEME", "SVG_EXPORT_THEME", "MONOKAI", "DIMMED_MONOKAI", "NIGHT_OWLISH"]
MONOKAI_PANEL = "#272822"  # the background of Markdown's code panels
DOCUMENT = """# Title

## Section

> quoted *text* with a [link](https://example.org)

```python
def f(x):
    return "s"  # note
```

| name | value |
|------|-------|
| a    | `one` |

---

###### small heading
"""
RST = """Title
=====

.. note::

   Keep this in mind.

A paragraph.

    Quoted text in a block quote.

    -- Someone

::

    x = 1  # a literal block

=====  =====
name   value
=====  =====
a      one
=====  =====
"""


def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


def html_runs(page):
    """(text, colour, background) of every run of the class-form HTML page."""
    body = re.search(r"body \{\s*color: (#\w{6});\s*background-color: (#\w{6});", page)
    fg, bg = body.group(1), body.group(2)
    rules = {}
    for number, rule in re.findall(r"^\.r(\d+) \{(.*)\}$", page, re.M):
        color = re.search(r"(?:^|; )color: (#\w{6})", rule)
        back = re.search(r"background-color: (#\w{6})", rule)
        rules[number] = (color.group(1) if color else fg, back.group(1) if back else bg)
    for number, text in re.findall(r'<(?:span|a) class="r(\d+)"[^>]*>([^<]*)</', page):
        yield (text, *rules[number])


def svg_runs(page):
    """(text, fill, background) of every text element, the background found under it."""
    page_bg = re.search(r'<rect fill="(#\w{6})" stroke=', page).group(1)
    fills = dict(re.findall(r"\.([\w-]+-r\d+) \{ fill: (#\w{6})", page))
    rects = [(float(x), float(y), float(w), fill) for fill, x, y, w in
             re.findall(r'<rect fill="(#\w{6})" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="[\d.]+" shape', page)]
    for cls, x, y, text in re.findall(r'<text class="([\w-]+-r\d+)" x="([\d.]+)" y="([\d.]+)"[^>]*>([^<]*)</text>', page):
        row = round((float(y) - 20) / 24.4)
        back = page_bg
        for rx, ry, rw, fill in rects:
            if round((ry - 1.5) / 24.4) == row and rx <= float(x) < rx + rw:
                back = fill
        yield (text.replace("&#160;", " "), fills[cls], back)


def check(runs, panel):
    """Every visible run off the code panel reaches 4.5:1; the panel's own colours are returned."""
    low, panel_colours = [], set()
    for text, fg, bg in runs:
        if not text.strip():
            continue
        if bg == panel:
            panel_colours.add(fg)
            continue
        ratio = contrast_ratio(rgb(fg), rgb(bg))
        if ratio < 4.5:
            low.append((text, fg, bg, round(ratio, 2)))
    assert low == []
    return panel_colours


@pytest.fixture(scope="module")
def recorded():
    console = Console(record=True, width=60, file=io.StringIO(), force_terminal=True, color_system="truecolor")
    console.print(Markdown(DOCUMENT))
    return console


@pytest.mark.parametrize("theme", THEMES)
def test_markdown_exports_reach_the_contrast_on_every_theme(recorded, theme):
    chosen = getattr(terminal_theme, theme)
    # The code panel keeps the code theme's colours on every page.
    assert "#f92672" in check(html_runs(recorded.export_html(theme=chosen, clear=False)), MONOKAI_PANEL)
    assert "#f92672" in check(svg_runs(recorded.export_svg(theme=chosen, clear=False)), MONOKAI_PANEL)


def test_rst_note_quote_code_and_table_exports(tmp_path):
    (tmp_path / "doc.rst").write_text(RST)
    done = vorn("--force-terminal", str(tmp_path / "doc.rst"), "--export-html", str(tmp_path / "doc.html"),
                "--export-svg", str(tmp_path / "doc.svg"))
    assert done.returncode == 0, done.stderr
    html = (tmp_path / "doc.html").read_text()
    svg = (tmp_path / "doc.svg").read_text()
    for page, runs in ((html, html_runs), (svg, svg_runs)):
        shown = "".join(text for text, _, _ in runs(page))
        assert "Keep this in mind." in shown and "Quoted text" in shown and "value" in shown
        # The literal block's panel is drawn in the default code theme's colours.
        assert check(runs(page), "#2b303b")


def test_truecolor_text_keeps_its_colour_and_palette_text_is_made_readable():
    # A colour the user chose is exported as chosen, low contrast or not.
    console = Console(record=True, width=20, file=io.StringIO(), force_terminal=True, color_system="truecolor")
    console.print("[#eeeeee]pale[/] [white]white[/]")
    page = console.export_html(clear=False)
    colours = {fg for text, fg, bg in html_runs(page)}
    assert "#eeeeee" in colours and "#c0c0c0" not in colours
