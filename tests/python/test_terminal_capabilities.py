"""The terminal group's registration, detect_capabilities, CapabilityReport and
the two constants."""
import io
import os

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.capabilities import CAPABILITY_OVERRIDE_VARS, CapabilityReport, detect_capabilities
from pyvorn.ext.fidelity import FIDELITY_LEVELS

GROUP = [
    ("AccessibilityPolicy", "pyvorn.ext.a11y"),
    ("status_marker", None),
    ("contrast_ratio", None),
    ("relative_luminance", None),
    ("delta_e", None),
    ("to_lab", None),
    ("simulate_deficiency", None),
    ("suggest_color", None),
    ("ContrastFinding", "pyvorn.ext.a11y"),
    ("check_theme", None),
    ("ContrastReport", "pyvorn.ext.a11y"),
    ("semantic_text", None),
    ("CapabilityReport", "pyvorn.ext.capabilities"),
    ("detect_capabilities", None),
    ("CAPABILITY_OVERRIDE_VARS", None),
    ("select_fidelity", None),
    ("Degrade", "pyvorn.ext.fidelity"),
    ("degrade_segments", None),
    ("ascii_text", None),
    ("FIDELITY_LEVELS", None),
    ("AnsiToken", "pyvorn.ext.ansi_explain"),
    ("Explanation", "pyvorn.ext.ansi_explain"),
    ("explain", None),
    ("ExplanationView", "pyvorn.ext.ansi_explain"),
    ("sgr_effects", None),
    ("csi_meaning", None),
    ("osc_meaning", None),
    ("control_name", None),
    ("escape_visible", None),
    ("sanitize_terminal_controls", None),
    ("sanitize_terminal_and_bidi_controls", None),
    ("sanitize_single_line", None),
    ("is_bidi_control", None),
    ("decode_text", None),
    ("has_utf16_bom", None),
    ("RenderTarget", "pyvorn.ext.target"),
    ("resolve_target_capabilities", None),
]


def test_registration_order_and_modules():
    names = native.__all__
    start = names.index("AccessibilityPolicy")
    assert names[start : start + len(GROUP)] == [n for n, _ in GROUP]
    # The group comes after the diff group.
    assert names.index("DIFF_STYLES") < start
    for name, module in GROUP:
        obj = getattr(native, name)
        if module:
            assert isinstance(obj, type) and obj.__module__ == module, name


@pytest.mark.parametrize("name", ["capabilities", "target", "fidelity", "a11y", "ansi_explain"])
def test_reexport_modules(name):
    import importlib

    mod = importlib.import_module(f"pyvorn.ext.{name}")
    for short in mod.__all__:
        assert getattr(mod, short) is getattr(native, short)


def test_constants():
    assert CAPABILITY_OVERRIDE_VARS == [
        "VORN_COLOR", "VORN_UNICODE", "VORN_HYPERLINKS", "VORN_GRAPHICS",
        "VORN_SIXEL", "VORN_ANIMATION", "VORN_WIDTH", "VORN_HEIGHT",
    ]
    assert FIDELITY_LEVELS == ["animated", "vorn", "styled", "plain", "ascii"]


def test_signature_and_doc():
    assert detect_capabilities.__text_signature__ == (
        "(env=None, *, terminal=None, size=None, windows=False, color=None, unicode=None, hyperlinks=None, "
        "graphics=None, sixel=None, animation=None, interactive=None, width=None, height=None)"
    )
    assert detect_capabilities.__doc__ == (
        "`detect_capabilities(env=None, *, terminal=None, size=None,\nwindows=False, color=None, unicode=None, "
        "...)`: what the terminal\nsupports, from `env` (a dict; default: the process environment) and\n"
        "explicit overrides."
    )
    assert CapabilityReport.__doc__ == "What a terminal supports, each fact with where it came from."
    assert CapabilityReport.rows.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match="cannot create"):
        CapabilityReport()


def rows(report):
    return {name: (value, origin, reason) for name, value, origin, reason in report.rows()}


def test_empty_env_is_not_a_terminal():
    r = detect_capabilities({})
    assert (r.color, r.color_system, r.hyperlinks, r.interactive, r.animation) == ("none", None, False, False, False)
    assert (r.width, r.height) == (80, 25)
    got = rows(r)
    assert got["animation"][2] == "not interactive"
    assert got["width"] == ("80", "default", "default 80")
    assert got["height"] == ("25", "default", "default 25")
    assert [row[0] for row in r.rows()] == [
        "color", "unicode", "hyperlinks", "graphics", "sixel", "width", "height", "interactive", "animation",
    ]
    assert all(len(row) == 4 and all(isinstance(x, str) for x in row) for row in r.rows())
    assert r.rows() is not r.rows() and r.warnings is not r.warnings


@pytest.mark.parametrize(
    "env, kw, width, origin, reason, warnings",
    [
        ({"COLUMNS": 120}, {"terminal": True}, 120, "environment (COLUMNS)", "COLUMNS=120", []),
        ({"COLUMNS": "0"}, {"terminal": True}, 80, "default", "default 80",
         ['ignored COLUMNS="0": unrecognised value']),
        ({"COLUMNS": "wide"}, {"terminal": True, "size": (100, 40)}, 100, "inferred", "terminal size",
         ['ignored COLUMNS="wide": unrecognised value']),
        ({}, {"size": (100, 40)}, 100, "inferred", "terminal size", []),
        ({"VORN_WIDTH": "90"}, {"size": (100, 40)}, 90, "environment (VORN_WIDTH)", "VORN_WIDTH=90", []),
        ({"VORN_WIDTH": "90"}, {"size": (100, 40), "width": 70}, 70, "override", "override", []),
    ],
)
def test_width_sources(env, kw, width, origin, reason, warnings):
    r = detect_capabilities(env, **kw)
    assert r.width == width
    assert rows(r)["width"][1:] == (origin, reason)
    assert r.warnings == warnings


def test_size_gives_height_too():
    r = detect_capabilities({}, size=(100, 40))
    assert r.height == 40 and rows(r)["height"][1:] == ("inferred", "terminal size")


@pytest.mark.parametrize(
    "color, depth, system",
    [
        ("TRUECOLOR ", "truecolor", "truecolor"),
        ("24bit", "truecolor", "truecolor"),
        ("256", "256", "256"),
        ("8bit", "256", "256"),
        ("ansi", "16", "standard"),
        ("off", "none", None),
    ],
)
def test_color_override(color, depth, system):
    r = detect_capabilities({}, color=color)
    assert (r.color, r.color_system) == (depth, system)
    assert rows(r)["color"][1:] == ("override", "override")


@pytest.mark.parametrize(
    "kw, message",
    [
        ({"color": ""}, 'invalid color depth ""'),
        ({"color": "rainbow\n"}, 'invalid color depth "rainbow\\n"'),
        ({"graphics": "png"}, 'invalid graphics "png"'),
    ],
)
def test_bad_override_text(kw, message):
    with pytest.raises(ValueError) as e:
        detect_capabilities({}, **kw)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "kw, sixel",
    [
        ({"graphics": "sixel"}, True),
        ({"graphics": "kitty"}, False),
        ({"graphics": "sixel", "sixel": False}, False),
        ({"graphics": "none", "sixel": True}, True),
    ],
)
def test_graphics_sets_sixel(kw, sixel):
    r = detect_capabilities({}, **kw)
    assert r.sixel is sixel
    assert rows(r)["sixel"][1:] == ("override", "override")


def test_graphics_names():
    assert detect_capabilities({}, graphics=" iTerm2").graphics == "iterm"


def test_interactive_override_drives_animation():
    r = detect_capabilities({"TERM": "xterm-256color"}, terminal=True, interactive=False)
    assert r.interactive is False and r.animation is False
    assert rows(r)["animation"][2] == "not interactive"
    r = detect_capabilities({"TERM": "xterm-256color"}, terminal=True, interactive=False, animation=True)
    assert r.animation is True and rows(r)["animation"][1] == "override"


def test_override_beats_vorn_variables():
    r = detect_capabilities({"VORN_UNICODE": "0", "VORN_HYPERLINKS": "yes"}, unicode=True, hyperlinks=False)
    assert r.unicode is True and r.hyperlinks is False
    assert rows(r)["unicode"][1] == "override"


def test_env_pairs_keep_the_last_value():
    last = detect_capabilities([("TERM", "xterm-256color"), ("TERM", "dumb")], terminal=True)
    assert last.terminal == detect_capabilities({"TERM": "dumb"}, terminal=True).terminal
    assert rows(last) == rows(detect_capabilities({"TERM": "dumb"}, terminal=True))
    assert rows(last) != rows(detect_capabilities({"TERM": "xterm-256color"}, terminal=True))


def test_env_reading_errors_propagate():
    class Bad:
        def __str__(self):
            raise KeyError("no str")

    with pytest.raises(TypeError):
        detect_capabilities(5)
    with pytest.raises((TypeError, ValueError)):
        detect_capabilities([("TERM",)])
    with pytest.raises(TypeError):
        detect_capabilities([(1, "x")])
    with pytest.raises(KeyError):
        detect_capabilities({"TERM": Bad()})
    # The environment is read before the override texts are parsed.
    with pytest.raises(TypeError):
        detect_capabilities(5, color="rainbow")


@pytest.mark.parametrize(
    "kw, exc",
    [
        ({"windows": None}, TypeError),
        ({"terminal": 1}, TypeError),
        ({"width": -1}, OverflowError),
        ({"height": "3"}, TypeError),
        ({"size": (1, -2)}, OverflowError),
        ({"size": [1, 2]}, TypeError),
        ({"size": (1, 2, 3)}, ValueError),
        ({"color": 16}, TypeError),
        ({"unicode": "yes"}, TypeError),
    ],
)
def test_argument_types(kw, exc):
    with pytest.raises(exc) as e:
        detect_capabilities({}, **kw)
    if exc is TypeError:
        name = next(iter(kw))
        assert name in str(e.value) or any(name in n for n in getattr(e.value, "__notes__", []))


def test_process_environment_cases(monkeypatch):
    monkeypatch.setenv("VORN_WIDTH", "77")
    monkeypatch.delenv("COLUMNS", raising=False)
    # Case 3: the process itself.
    assert detect_capabilities().width == 77
    # Case 2: a copy of the process variables, as Windows, without the real size.
    r = detect_capabilities(windows=True)
    assert r.width == 77
    monkeypatch.delenv("VORN_WIDTH")
    monkeypatch.delenv("LINES", raising=False)
    r = detect_capabilities(terminal=False)
    assert (r.width, r.height, r.interactive) == (80, 25, False)
    assert detect_capabilities(terminal=True).interactive is True
    # An explicit env does not see the process variables.
    monkeypatch.setenv("VORN_WIDTH", "77")
    assert detect_capabilities({}).width == 80


def test_printing_draws_the_table():
    r = detect_capabilities({"TERM": "xterm\x1b[31m"}, terminal=True, width=70)
    f = io.StringIO()
    Console(file=f, width=100, color_system=None).print(r)
    out = f.getvalue()
    for word in ("Capability", "Value", "Source", "color", "animation", "override"):
        assert word in out
    assert "\x1b" not in out
