"""AccessibilityPolicy, status_marker, semantic_text, and the contrast and
colour-vision checks."""
import io

import pytest

from pyvorn.console import Console
from pyvorn.ext.a11y import (
    AccessibilityPolicy,
    ContrastFinding,
    ContrastReport,
    check_theme,
    contrast_ratio,
    delta_e,
    relative_luminance,
    semantic_text,
    simulate_deficiency,
    status_marker,
    suggest_color,
    to_lab,
)
from pyvorn.terminal_theme import DEFAULT_TERMINAL_THEME, MONOKAI
from pyvorn.theme import Theme

DEFAULT_REPR = (
    "AccessibilityPolicy { compact: false, screen_reader: false, no_animation: false, reduced_motion: false, "
    "high_contrast: false, monochrome: false, status_symbols: Unicode, warnings: [] }"
)
FLAGS = ["compact", "screen_reader", "no_animation", "reduced_motion", "high_contrast", "monochrome"]


def flags(p):
    return {f for f in FLAGS if getattr(p, f)}


def test_default_policy():
    p = AccessibilityPolicy()
    assert flags(p) == set() and p.status_symbols == "unicode" and p.warnings == []
    assert p.fidelity_ceiling() == "animated"
    assert repr(p) == DEFAULT_REPR
    assert p.warnings is not p.warnings
    with pytest.raises(AttributeError):
        p.compact = True


@pytest.mark.parametrize(
    "policy, set_flags, symbols, ceiling",
    [
        (AccessibilityPolicy(screen_reader=True), {"screen_reader"}, "unicode", "plain"),
        (AccessibilityPolicy.for_screen_reader(), {"compact", "screen_reader", "no_animation", "reduced_motion"},
         "words", "plain"),
        (AccessibilityPolicy.for_reduced_motion(), {"no_animation", "reduced_motion"}, "unicode", "vorn"),
        (AccessibilityPolicy.for_high_contrast(), {"high_contrast"}, "unicode", "animated"),
        (AccessibilityPolicy.for_monochrome(), {"monochrome"}, "ascii", "styled"),
        (AccessibilityPolicy(screen_reader=True, monochrome=True), {"screen_reader", "monochrome"}, "unicode",
         "plain"),
        (AccessibilityPolicy(reduced_motion=True), {"reduced_motion"}, "unicode", "vorn"),
        (AccessibilityPolicy(no_animation=True, monochrome=True), {"no_animation", "monochrome"}, "unicode",
         "styled"),
        (AccessibilityPolicy(compact=True, status_symbols="Ascii"), {"compact"}, "ascii", "animated"),
        (AccessibilityPolicy(status_symbols="WORDS"), set(), "words", "animated"),
    ],
)
def test_policies(policy, set_flags, symbols, ceiling):
    assert flags(policy) == set_flags
    assert policy.status_symbols == symbols
    assert policy.fidelity_ceiling() == ceiling


def test_docs():
    assert AccessibilityPolicy.for_screen_reader.__doc__ == "Compact, words for symbols, no animation."
    doc = AccessibilityPolicy.from_env.__doc__
    assert "NO_COLOR" in doc and "VORN_A11Y" in doc and "screen-reader,reduced-motion,..." in doc
    assert AccessibilityPolicy.__module__ == "pyvorn.ext.a11y"


MARKERS = {
    "ok": ("✔ ok", "[OK]", "ok:"),
    "warning": ("⚠ warning", "[WARN]", "warning:"),
    "error": ("✖ error", "[ERROR]", "error:"),
    "info": ("ℹ info", "[INFO]", "info:"),
    "pending": ("… pending", "[PENDING]", "pending:"),
    "skipped": ("↷ skipped", "[SKIP]", "skipped:"),
}


@pytest.mark.parametrize("status", list(MARKERS))
@pytest.mark.parametrize("index, symbols", [(0, "unicode"), (1, "ascii"), (2, "words")])
def test_status_markers(status, index, symbols):
    expected = MARKERS[status][index]
    assert status_marker(status, symbols) == expected
    assert status_marker(status.upper(), symbols.capitalize()) == expected
    assert AccessibilityPolicy(status_symbols=symbols).status(status) == expected


def test_named_policy_markers():
    assert AccessibilityPolicy.for_screen_reader().status("ok") == "ok:"
    assert AccessibilityPolicy.for_monochrome().status("warning") == "[WARN]"
    assert status_marker("Skipped", "WORDS") == "skipped:"
    assert status_marker("ok") == "✔ ok"


STATUS_ERROR = 'invalid status {}; expected ok, warning, error, info, pending, skipped'
SYMBOLS_ERROR = 'invalid symbols {}; expected unicode, ascii, words'


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: status_marker("done"), STATUS_ERROR.format('"done"')),
        (lambda: status_marker("ok", "emoji"), SYMBOLS_ERROR.format('"emoji"')),
        (lambda: status_marker("done", "emoji"), STATUS_ERROR.format('"done"')),
        (lambda: status_marker(""), STATUS_ERROR.format('""')),
        (lambda: status_marker("ok ", "ascii"), STATUS_ERROR.format('"ok "')),
        (lambda: status_marker("OK", 'Wo"rds\n'), SYMBOLS_ERROR.format('"Wo\\"rds\\n"')),
        (lambda: AccessibilityPolicy(status_symbols="emoji"), SYMBOLS_ERROR.format('"emoji"')),
        (lambda: AccessibilityPolicy().status("Done"), STATUS_ERROR.format('"Done"')),
    ],
)
def test_name_errors(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == message


@pytest.mark.parametrize(
    "call",
    [
        lambda: AccessibilityPolicy(compact=1),
        lambda: AccessibilityPolicy(status_symbols=None),
        lambda: AccessibilityPolicy(True),
        lambda: status_marker(1),
        lambda: status_marker("ok", symbols=2),
        lambda: semantic_text("x", width="3"),
        lambda: AccessibilityPolicy().theme({}),
    ],
)
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "env, set_flags, symbols, warnings",
    [
        ({"VORN_A11Y": "sparkles"}, set(), "unicode", ['ignored VORN_A11Y item "sparkles"']),
        ({"NO_COLOR": ""}, set(), "unicode", []),
        ({"NO_COLOR": "1"}, {"monochrome"}, "unicode", []),
        ({"VORN_A11Y": " Screen-Reader , ,ascii-symbols"},
         {"compact", "screen_reader", "no_animation", "reduced_motion"}, "ascii", []),
        ({"VORN_A11Y": "high-contrast,reduced_motion"}, {"high_contrast"}, "unicode",
         ['ignored VORN_A11Y item "reduced_motion"']),
        ([("VORN_A11Y", "compact"), ("VORN_A11Y", "monochrome")], {"monochrome"}, "unicode", []),
    ],
)
def test_from_env(env, set_flags, symbols, warnings):
    p = AccessibilityPolicy.from_env(env)
    assert flags(p) == set_flags and p.status_symbols == symbols and p.warnings == warnings


def test_from_env_process_and_errors(monkeypatch):
    monkeypatch.setenv("VORN_A11Y", "compact")
    monkeypatch.delenv("NO_COLOR", raising=False)
    assert flags(AccessibilityPolicy.from_env()) == {"compact"}
    with pytest.raises(TypeError):
        AccessibilityPolicy.from_env(3)
    p = AccessibilityPolicy.from_env({"VORN_A11Y": "x\x1b"})
    assert p.warnings == ['ignored VORN_A11Y item "x\\u{1b}"']
    assert "warnings: [" in repr(p)


def test_theme_adaptation():
    default = AccessibilityPolicy().theme()
    assert isinstance(default, Theme)
    assert set(default.styles) == set(Theme().styles)
    mine = Theme({"alpha": "bold red on white", "beta": "dim color(8)"}, inherit=False)
    mono = AccessibilityPolicy.for_monochrome().theme(mine)
    assert set(mono.styles) == {"alpha", "beta"}
    assert str(mono.styles["alpha"]) == "bold"
    high = AccessibilityPolicy.for_high_contrast().theme(mine)
    # Dim is dropped and the dark grey foreground becomes the default colour.
    assert str(high.styles["beta"]) == "default"
    assert str(high.styles["alpha"]) == "bold red on white"


def test_semantic_text():
    out = semantic_text("[bold]Hi[/bold]")
    assert "Hi" in out and "[" not in out and "\x1b" not in out
    assert semantic_text("Hi there", width=0) == semantic_text("Hi there", width=1)
    with pytest.raises(OverflowError):
        semantic_text("x", width=-1)

    class Boom:
        def __vorn_console__(self, console, options):
            raise KeyError("callback")
            yield

    with pytest.raises(KeyError):
        semantic_text(Boom())
    with pytest.raises(Exception, match="Unable to render"):
        semantic_text(object())


# ---- contrast


@pytest.mark.parametrize(
    "a, b, ratio",
    [
        ((0, 0, 0), (255, 255, 255), 21.0),
        ((255, 255, 255), (0, 0, 0), 21.0),
        ((12, 200, 7), (12, 200, 7), 1.0),
        ("black", "#ffffff", 21.0),
        ("color(15)", "rgb(0,0,0)", 21.0),
    ],
)
def test_contrast_ratio(a, b, ratio):
    assert contrast_ratio(a, b) == pytest.approx(ratio)


def test_luminance_lab_delta():
    assert relative_luminance((255, 255, 255)) == 1.0
    assert relative_luminance((0, 0, 0)) == 0.0
    # The sRGB threshold is 0.04045: 10/255 is below it, 11/255 above.
    assert relative_luminance((10, 10, 10)) == pytest.approx(10 / 255 / 12.92)
    assert relative_luminance((11, 11, 11)) == pytest.approx(((11 / 255 + 0.055) / 1.055) ** 2.4)
    lab = to_lab((255, 255, 255))
    assert isinstance(lab, list) and len(lab) == 3 and lab[0] == pytest.approx(100, abs=0.01)
    # A colour name goes through its palette: "white" is standard colour 7.
    assert to_lab("white") == to_lab("color(7)") != lab
    assert delta_e((1, 2, 3), (1, 2, 3)) == 0.0
    assert delta_e("red", "blue") == pytest.approx(delta_e("blue", "red"))
    assert delta_e(a="red", b="green") > 10


@pytest.mark.parametrize("name", ["protan", "DEUTAN", "Tritan"])
def test_simulate_deficiency(name):
    out = simulate_deficiency((200, 30, 30), name)
    assert isinstance(out, tuple) and len(out) == 3 and all(0 <= c <= 255 for c in out)
    assert simulate_deficiency((255, 255, 255), name) == (255, 255, 255)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: simulate_deficiency((1, 2, 3), "protanopia"), ValueError,
         'invalid deficiency "protanopia"; expected protan, deutan, tritan'),
        (lambda: simulate_deficiency((1, 2, 3), 5), TypeError, None),
        # The colour is converted before the name is checked.
        (lambda: simulate_deficiency("nocolour", "protanopia"), ValueError, None),
        (lambda: simulate_deficiency([1, 2, 3], "protanopia"), TypeError, None),
        (lambda: contrast_ratio("default", "red"), ValueError, '"default" has no RGB value'),
        (lambda: contrast_ratio((256, 0, 0), "red"), TypeError, None),
        (lambda: contrast_ratio([0, 0, 0], "red"), TypeError, None),
        (lambda: contrast_ratio(7, "red"), TypeError, None),
        (lambda: contrast_ratio((1, 2), "red"), TypeError, None),
        (lambda: suggest_color("red", "white", min_ratio="x"), TypeError, None),
    ],
)
def test_colour_errors(call, exc, message):
    with pytest.raises(exc) as e:
        call()
    if message:
        assert str(e.value) == message


def test_colour_error_from_the_parser():
    with pytest.raises(ValueError) as e:
        contrast_ratio("nocolour", "red")
    assert "nocolour" in str(e.value)


def test_suggest_color():
    got = suggest_color((119, 119, 119), (136, 136, 136))
    assert isinstance(got, tuple) and contrast_ratio(got, (136, 136, 136)) >= 4.5
    assert suggest_color("white", "white", min_ratio=22) is None
    assert suggest_color((0, 0, 0), (255, 255, 255), 1.0) != (0, 0, 0)


def test_check_theme_defaults():
    findings = check_theme()
    assert findings and all(isinstance(f, ContrastFinding) for f in findings)
    names = [f.style_name for f in findings]
    assert names == sorted(names, key=lambda n: n.encode())
    for f in findings:
        assert f.kind in ("low_contrast", "color_only_distinction", "color_blind_confusable")
        assert f.severity in ("error", "warning", "info")
        assert (f.ratio is not None) == (f.kind == "low_contrast")
        assert repr(f) == f"<ContrastFinding {f.style_name}: {f.describe()}>"
    low = next(f for f in findings if f.kind == "low_contrast")
    assert isinstance(low.ratio, float) and low.describe().startswith("contrast ")
    with pytest.raises(TypeError):
        ContrastFinding()


def test_check_theme_options():
    theme = Theme({"a.one": "grey23", "a.two": "grey23 on grey19", "b": "red", "c": "green"}, inherit=False)
    only_dark = check_theme(theme, backgrounds=[MONOKAI], groups=[])
    assert {f.style_name for f in only_dark} <= {"a.one", "a.two", "b", "c"}
    assert all(f.kind == "low_contrast" for f in only_dark)
    assert not [f for f in check_theme(theme, backgrounds=[], groups=[]) if f.kind == "low_contrast"]
    pair = check_theme(Theme({"x": "red", "y": "blue"}, inherit=False), backgrounds=[], groups=[("x", "y")])
    assert [f.kind for f in pair] == ["color_only_distinction"]
    assert pair[0].describe() == "x and y differ only by colour"
    single = check_theme(Theme({"x": "red"}, inherit=False), backgrounds=[], groups=["x"])
    assert all(f.kind != "color_only_distinction" for f in single)
    strict = check_theme(theme, backgrounds=[DEFAULT_TERMINAL_THEME], min_ratio=21.0, error_ratio=1.0, groups=[])
    assert strict and all(f.severity == "warning" for f in strict)


@pytest.mark.parametrize(
    "kw",
    [
        {"theme": "default"},
        {"backgrounds": 3},
        {"backgrounds": ["monokai"]},
        {"groups": 3},
        {"groups": [[1, 2]]},
        {"min_ratio": "4.5"},
        {"error_ratio": None},
        {"cvd_threshold": []},
    ],
)
def test_check_theme_errors(kw):
    with pytest.raises(TypeError):
        check_theme(**kw)


def printed(obj):
    f = io.StringIO()
    Console(file=f, width=120, color_system=None).print(obj)
    return f.getvalue()


def test_contrast_report():
    assert ContrastReport.__doc__ == "`ContrastReport(findings)`: a table of findings, then a summary line."
    assert printed(ContrastReport([])) == "0 findings, 0 errors\n"
    error = next(f for f in check_theme() if f.severity == "error")
    out = printed(ContrastReport([error]))
    for word in ("Style", "Severity", "Issue", "Suggestion", error.style_name, error.describe()):
        assert word in out
    assert out.endswith("1 finding, 1 error\n")
    findings = check_theme()
    errors = sum(f.severity == "error" for f in findings)
    assert printed(ContrastReport(iter(findings))).endswith(
        f"{len(findings)} findings, {errors} error{'' if errors == 1 else 's'}\n"
    )
    with pytest.raises(TypeError):
        ContrastReport(3)
    with pytest.raises(TypeError):
        ContrastReport([error, "x"])
