import pytest

import pyvorn.box
import pyvorn._native as native
from pyvorn._native import Box, TerminalTheme

BOXES = ["ASCII", "ASCII2", "ASCII_DOUBLE_HEAD", "SQUARE", "SQUARE_DOUBLE_HEAD", "MINIMAL", "MINIMAL_HEAVY_HEAD",
         "MINIMAL_DOUBLE_HEAD", "SIMPLE", "SIMPLE_HEAD", "SIMPLE_HEAVY", "HORIZONTALS", "ROUNDED", "HEAVY",
         "HEAVY_EDGE", "HEAVY_HEAD", "DOUBLE", "DOUBLE_EDGE", "MARKDOWN"]
THEMES = ["DEFAULT_TERMINAL_THEME", "SVG_EXPORT_THEME", "MONOKAI", "DIMMED_MONOKAI", "NIGHT_OWLISH"]


def test_registration_order():
    names = native.__all__
    assert names.index("Segment") < names.index("Box") < names.index("TerminalTheme")
    assert [n for n in names if n in BOXES] == BOXES
    assert [n for n in names if n in THEMES] == THEMES
    assert names[names.index("Box") + 1] == "ASCII"


def test_box_constants():
    assert repr(native.ROUNDED) == "box.ROUNDED"
    assert pyvorn.box.HEAVY_HEAD is native.HEAVY_HEAD
    assert Box.__module__ == "pyvorn.box"
    with pytest.raises(TypeError):
        Box()
    assert native.ASCII != native.ASCII2 and native.ASCII == native.ASCII


def test_terminal_theme_constants():
    t = native.DEFAULT_TERMINAL_THEME
    assert t.background_color == (255, 255, 255) and t.foreground_color == (0, 0, 0)
    owl = native.NIGHT_OWLISH.ansi_colors
    assert owl[7] == (122, 129, 129) and owl[8] == (122, 129, 129)
    assert len(native.MONOKAI.ansi_colors) == 16
    assert native.SVG_EXPORT_THEME.background_color == (41, 41, 41)
    assert TerminalTheme.__module__ == "pyvorn.terminal_theme"


NORMAL = [(i, i, i) for i in range(8)]


def test_terminal_theme_construction():
    t = TerminalTheme((1, 2, 3), (4, 5, 6), NORMAL)
    assert t.ansi_colors[8:] == t.ansi_colors[:8] == NORMAL
    bright = [(9, 9, i) for i in range(8)]
    assert TerminalTheme((1, 2, 3), (4, 5, 6), NORMAL, bright).ansi_colors[8:] == bright


@pytest.mark.parametrize(
    "args, error",
    [
        (((1, 2, 3), (4, 5, 6), NORMAL[:7]), ValueError),
        (((1, 2, 3), (4, 5, 6), NORMAL, NORMAL[:3]), ValueError),
        (((256, 2, 3), (4, 5, 6), NORMAL), OverflowError),
        (((1, 2, 3), (4, 5, 6), "abc"), TypeError),
    ],
)
def test_terminal_theme_errors(args, error):
    with pytest.raises(error) as e:
        TerminalTheme(*args)
    if error is ValueError:
        assert str(e.value) == "normal and bright must each hold 8 (r, g, b) colours"
