"""The QA checks from Python: QaReport, lint, the capability matrix and its
fixtures, approval screenshots, render snapshots, highlighter conformance,
fuzz, stress, explanations, profiles and benchmarks."""
import io
import json
import os
import pathlib
import subprocess
import threading
import time

import pytest

import pyvorn._native as native
from pyvorn._native import Console, NotRenderableError, Text
from pyvorn.ext.target import RenderTarget
from pyvorn.plugins import UnknownThemeError

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "qa"

STANDARD_PROFILES = [
    "16-unicode-links", "16-unicode-nolinks", "16-ascii-links", "16-ascii-nolinks",
    "256-unicode-links", "256-unicode-nolinks", "256-ascii-links", "256-ascii-nolinks",
    "truecolor-unicode-links", "truecolor-unicode-nolinks", "truecolor-ascii-links", "truecolor-ascii-nolinks",
    "dumb", "ci", "windows-terminal", "screen-reader",
]


def golden(name, text):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


def printed(obj, width=80):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


class Raising:
    def __vorn_console__(self, console, options):
        raise ValueError("from the callback")
        yield


class Counted:
    """A Python renderable that counts its renders."""

    def __init__(self, text="counted"):
        self.text = text
        self.renders = 0

    def __vorn_console__(self, console, options):
        self.renders += 1
        yield self.text


# ---- QaReport


def test_qa_report_protocol():
    passing = native.qa_lint(Text("fine"), widths=[20])
    assert repr(passing) == "<QaReport lint ok=True>" and passing and passing.ok is True
    failing = native.qa_lint("[/bold]")
    assert bool(failing) is False and repr(failing) == "<QaReport lint ok=False>"
    for name in ("kind", "ok", "data"):
        with pytest.raises(AttributeError):
            setattr(failing, name, 1)
    assert isinstance(failing, native.QaReport) and failing.kind == "lint"
    drawn = printed(failing)
    assert "markup" in drawn and "QaReport" not in drawn
    assert "1 error" in [line for line in drawn.splitlines() if line.strip()][-1]


# ---- lint


def test_lint_markup_error_is_a_finding():
    report = native.qa_lint("[/bold]")
    [finding] = report.data["findings"]
    assert list(finding) == ["rule", "severity", "message", "width", "line"]
    assert (finding["rule"], finding["severity"], finding["width"], finding["line"]) == (
        "markup_error", "error", None, None)
    assert report.ok is False


def test_lint_renderables():
    wide = Text("x" * 30, no_wrap=True, overflow="ignore")
    report = native.qa_lint(wide, widths=[10])
    assert report.kind == "lint" and not report.ok
    assert {f["rule"] for f in report.data["findings"]} >= {"overflow"}
    assert all(f["width"] == 10 for f in report.data["findings"] if f["rule"] == "overflow")
    counted = Counted()
    assert native.qa_lint(counted, widths=[]).data == {"findings": []}
    assert counted.renders == 0
    with pytest.raises(ValueError, match="invalid color depth"):
        native.qa_lint(counted, color="lots")
    assert counted.renders == 0
    assert native.qa_lint(Text("ok"), color=" TrueColor ", widths=[20]).ok


# ---- the capability matrix


def test_matrix_fixtures_and_data():
    calls = []

    def factory():
        calls.append(1)
        return "[red]made[/red]"

    class Both(Counted):
        def __call__(self):
            raise AssertionError("a renderable with __vorn_console__ is not called")

    both = Both("both")
    report = native.qa_matrix({"made": factory, "text": Text("plain"), "both": both}, width=40)
    assert len(calls) == len(STANDARD_PROFILES) and both.renders >= len(STANDARD_PROFILES)
    data = report.data
    assert list(data) == ["width", "fixtures", "profiles", "cells"]
    assert data["width"] == 40 and data["fixtures"] == ["made", "text", "both"]
    assert data["profiles"] == STANDARD_PROFILES
    assert len(data["cells"]) == 3 * len(STANDARD_PROFILES)
    assert list(data["cells"][0]) == ["fixture", "profile", "status", "reasons"]
    assert data["cells"][0] == {"fixture": "made", "profile": "16-unicode-links", "status": "pass", "reasons": []}
    assert report.ok and report.kind == "matrix"
    assert "3 fixtures × 16 profiles at width 40: 48 passed, 0 failed" in printed(report)


def test_matrix_profiles_and_failures():
    report = native.qa_matrix({"t": Text("x" * 30, no_wrap=True, overflow="ignore")}, profiles=["dumb", "dumb"],
                              width=10)
    assert report.data["profiles"] == ["dumb", "dumb"]
    assert not report.ok and {c["status"] for c in report.data["cells"]} == {"fail"}
    assert all(c["reasons"] for c in report.data["cells"])
    empty = native.qa_matrix({})
    assert empty.ok and empty.data["fixtures"] == [] and empty.data["cells"] == []
    with pytest.raises(ValueError) as info:
        native.qa_matrix({}, profiles=["dumb", "vt52"])
    assert str(info.value) == 'unknown capability profile "vt52"; expected one of ' + ", ".join(STANDARD_PROFILES)


def test_matrix_report_of_many_fixtures_draws():
    # Each grid cell is found by its profile and fixture at once, not by a
    # search through every cell (bench/qa_matrix_scaling_bench.cpp measures
    # the cost as the fixtures grow).
    out = printed(native.qa_matrix({f"f{i}": "x" for i in range(600)}, width=20), width=200)
    assert out.endswith("\n600 fixtures × 16 profiles at width 20: 9600 passed, 0 failed\n\n")


def test_matrix_fixture_errors():
    raised = KeyError("missing")

    def broken():
        raise raised

    class Odd:
        """A factory whose attribute lookups fail: it is called all the same."""

        def __getattr__(self, name):
            raise RuntimeError("no attributes here")

        def __call__(self):
            return Text("called")

    odd = native.qa_matrix({"odd": Odd()}, profiles=["dumb"])
    assert odd.ok and odd.data["cells"][0]["status"] == "pass"
    first = Counted("first")
    with pytest.raises(KeyError) as info:
        native.qa_matrix({"a": first, "b": broken, "c": Raising()})
    assert info.value is raised and first.renders > 0
    # The slot is empty again: a later run renders its own fixtures.
    assert native.qa_matrix({"d": Text("d")}, profiles=["dumb"]).ok
    with pytest.raises(ValueError, match="from the callback"):
        native.qa_matrix({"r": Raising()}, profiles=["dumb"])
    fixtures = {}

    def grows():
        fixtures["new"] = Text("n")
        return Text("g")

    fixtures["g"] = grows
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        native.qa_matrix(fixtures, profiles=["dumb"])
    with pytest.raises(TypeError):
        native.qa_matrix({1: Text("x")})
    with pytest.raises(TypeError):
        native.qa_matrix([("a", Text("x"))])


# ---- screenshots


def test_screenshot_shots(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shots = native.qa_screenshot("hello", "[red]hi[/red]")
    assert len(shots) == 12 and list(tmp_path.iterdir()) == []
    assert list(shots[0]) == ["key", "name", "width", "color", "unicode", "text", "contents"]
    assert [s["key"] for s in shots[:4]] == [
        "hello@40.truecolor.unicode", "hello@40.truecolor.ascii", "hello@40.none.unicode", "hello@40.none.ascii"]
    assert shots[0]["color"] == "truecolor" and shots[0]["text"] == "\x1b[31mhi\x1b[0m"
    assert shots[0]["contents"] == "\\e[31mhi\\e[0m\n"
    assert shots[2]["color"] == "none" and shots[2]["text"] == "hi" and shots[2]["contents"] == "hi\n"
    one = native.qa_screenshot("n", "x", widths=[10], color=["256", " TrueColor ", "ANSI", "off"], unicode=[False],
                               height=2)
    assert [(s["key"], s["color"], s["unicode"]) for s in one] == [
        ("n@10.ansi256.ascii", "256", False), ("n@10.truecolor.ascii", "truecolor", False),
        ("n@10.ansi16.ascii", "16", False), ("n@10.none.ascii", "none", False)]
    with pytest.raises(ValueError, match="invalid color depth"):
        native.qa_screenshot("n", "x", color=["many"])
    with pytest.raises(TypeError):
        native.qa_screenshot("n", "x", widths="40")


def test_screenshot_approval_round_trip(tmp_path, monkeypatch):
    monkeypatch.setenv("VORN_ASSERT_COLOR", "0")
    monkeypatch.delenv("VORN_APPROVE", raising=False)
    store = tmp_path / "approved"
    settings = dict(widths=[20], color=["none"], unicode=[True])
    with pytest.raises(AssertionError) as info:
        native.qa_screenshot("card", "first", approvals=store, **settings)
    text = str(info.value)
    assert text.startswith(f"screenshots `card` differ from {store}: 0 matched, 0 mismatched, 1 missing")
    assert "missing: card@20.none.unicode" in text
    assert text.endswith("review the .new files, then rerun with VORN_APPROVE=1 to accept them")
    assert (store / "card" / "card@20.none.unicode.new").read_text() == "first\n"
    native.qa_screenshot("card", "first", approvals=str(store), approve=True, **settings)
    assert (store / "card" / "card@20.none.unicode.txt").read_text() == "first\n"
    assert not (store / "card" / "card@20.none.unicode.new").exists()
    assert len(native.qa_screenshot("card", "first", approvals=store, **settings)) == 1
    with pytest.raises(AssertionError, match="mismatch: card@20.none.unicode"):
        native.qa_screenshot("card", "second", approvals=store, **settings)
    monkeypatch.setenv("VORN_APPROVE", "yes")
    with pytest.raises(AssertionError):
        native.qa_screenshot("card", "second", approvals=store, approve=False, **settings)
    native.qa_screenshot("card", "second", approvals=store, **settings)
    assert (store / "card" / "card@20.none.unicode.txt").read_text() == "second\n"


WRITER = """
import sys
import pyvorn._native as native
store, rounds = sys.argv[1], int(sys.argv[2])
bodies = ["\\n".join(ch * 70 for _ in range(n)) for ch, n in (("a", 12000), ("b", 3000))]
for i in range(rounds):
    native.qa_screenshot("race", bodies[i % 2], widths=[80], color=["none"], unicode=[True],
                         approvals=store, approve=True)
"""


def test_screenshot_parallel_workers_never_see_a_torn_file(tmp_path):
    # Test workers approving into one store at once: a reader sees one whole
    # version or the other, and no scratch file stays behind.
    import subprocess
    import sys
    store = tmp_path / "store"
    wanted = {("\n".join(ch * 70 for _ in range(n)) + "\n").encode() for ch, n in (("a", 12000), ("b", 3000))}
    workers = [subprocess.Popen([sys.executable, "-c", WRITER, str(store), "40"]) for _ in range(2)]
    approved = store / "race" / "race@80.none.unicode.txt"
    torn = reads = 0
    while any(w.poll() is None for w in workers):
        try:
            data = approved.read_bytes()
        except FileNotFoundError:
            continue
        reads += 1
        torn += data not in wanted
    assert [w.wait() for w in workers] == [0, 0]
    assert torn == 0 and reads > 0
    assert approved.read_bytes() in wanted
    assert sorted(p.name for p in (store / "race").iterdir()) == ["race@80.none.unicode.txt"]


def test_screenshot_store_in_odd_places(tmp_path, monkeypatch):
    monkeypatch.setenv("VORN_ASSERT_COLOR", "0")
    monkeypatch.delenv("VORN_APPROVE", raising=False)
    settings = dict(widths=[12], color=["truecolor"], unicode=[True])
    store = tmp_path / "with space" / "日本語 ünï" / "missing" / "deeper"
    native.qa_screenshot("名前 x", "[bold]界 hi[/]", approvals=store, approve=True, **settings)
    approved = store / "___x" / "___x@12.truecolor.unicode.txt"
    assert approved.read_text(encoding="utf-8") == "\\e[1m界 hi\\e[0m\n"
    assert oct(approved.stat().st_mode & 0o777) == oct(0o666 & ~current_umask())
    # CR LF line ends from an editor still match; a hand-truncated file does not.
    approved.write_bytes(b"\\e[1m\xe7\x95\x8c hi\\e[0m\r\n")
    native.qa_screenshot("名前 x", "[bold]界 hi[/]", approvals=store, **settings)
    approved.write_bytes(b"\\e[1m\xe7\x95\x8c hi\\e[")
    with pytest.raises(AssertionError, match="0 matched, 1 mismatched, 0 missing"):
        native.qa_screenshot("名前 x", "[bold]界 hi[/]", approvals=store, **settings)
    approved.write_bytes(b"")
    with pytest.raises(AssertionError, match="1 mismatched"):
        native.qa_screenshot("名前 x", "[bold]界 hi[/]", approvals=store, **settings)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_screenshot_unusable_store(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("not a directory")
    with pytest.raises(OSError) as info:
        native.qa_screenshot("s", "x", widths=[10], approvals=blocker, approve=True)
    assert str(info.value).startswith(f"cannot use {blocker}: ")


# ---- render snapshots


def test_render_snapshot_golden():
    snapshot = native.render_snapshot("[bold red on white]hi[/] [link=https://example.com]there[/link]", width=20)
    golden("snapshot.json", json.dumps(snapshot, indent=2, ensure_ascii=False) + "\n")
    assert list(snapshot) == ["schema_version", "width", "height", "plain", "ansi", "segments"]
    assert list(snapshot["segments"][0]) == ["text", "control", "foreground", "background", "attributes", "link"]


def test_render_snapshot_targets():
    plain = native.render_snapshot("x")
    assert (plain["schema_version"], plain["width"], plain["height"]) == (1, 80, 25)
    assert native.render_snapshot("x", width=0)["width"] == 1
    assert native.render_snapshot("x", width=10 ** 6)["width"] == 65536
    assert native.render_snapshot("x", target=RenderTarget(width=40), width=120)["width"] == 40
    with pytest.raises(TypeError):
        native.render_snapshot("x", target="wide")
    with pytest.raises(TypeError):
        native.render_snapshot("x", target=RenderTarget(width=40), width="wide")
    with pytest.raises(NotRenderableError):
        native.render_snapshot(object())


# ---- highlighter conformance


class GoodHighlighter:
    def highlight(self, code, language, theme):
        if theme not in self.themes():
            raise UnknownThemeError(theme)
        return [[] for _ in code.split("\n")]

    def default_theme(self):
        return "d"

    def themes(self):
        return ["d"]


class BrokenHighlighter(GoodHighlighter):
    """Its default theme is not among its themes, and it highlights with a
    theme it does not know."""

    def highlight(self, code, language, theme):
        return [[] for _ in code.split("\n")]

    def default_theme(self):
        return "zz"


def test_highlighter_conformance():
    assert native.highlighter_conformance(GoodHighlighter(), scaling=False) is None
    assert native.highlighter_conformance("grammars", scaling=False) is None
    with pytest.raises(AssertionError) as info:
        native.highlighter_conformance(BrokenHighlighter(), all_themes=True, scaling=False)
    assert str(info.value) == (
        "the adapter failed 2 conformance check(s):\n"
        '- themes: the default theme "zz" is not in themes()\n'
        '- unknown theme: "no-such-theme-for-conformance" highlighted instead of returning UnknownTheme\n'
    )
    with pytest.raises(ValueError, match="^a code highlighter is required$"):
        native.highlighter_conformance(None)
    with pytest.raises(ValueError):
        native.highlighter_conformance("no-such-highlighter")


def test_conformance_and_fuzz_run_beside_other_threads():
    class Slow(GoodHighlighter):
        def highlight(self, code, language, theme):
            time.sleep(0.002)  # gives the lock up while it sleeps
            return super().highlight(code, language, theme)

    ticks = []
    for work in (lambda: native.highlighter_conformance(Slow(), scaling=False),
                 lambda: native.qa_fuzz(3, 200)):
        span = []
        done = threading.Event()

        def run():
            span.append(time.monotonic())
            work()
            span.append(time.monotonic())
            done.set()

        worker = threading.Thread(target=run)
        worker.start()
        seen = []
        while not done.is_set():
            seen.append(time.monotonic())
            time.sleep(0.0005)
        worker.join()
        ticks.append(sum(span[0] < t < span[1] for t in seen))
    assert all(t > 3 for t in ticks), ticks


# ---- fuzz


def test_fuzz_is_reproducible():
    first = native.qa_fuzz(7, 30)
    assert first.kind == "fuzz" and list(first.data) == ["seed", "cases", "failures"]
    assert (first.data["seed"], first.data["cases"]) == (7, 30)
    assert native.qa_fuzz(7, 30).data == first.data == native.qa_fuzz(seed=7, cases=30).data
    assert first.ok == (first.data["failures"] == [])
    for failure in first.data["failures"]:
        assert list(failure) == ["seed", "case_index", "width", "invariant", "description", "minimized"]
    empty = native.qa_fuzz(1, 0)
    assert empty.ok and empty.data == {"seed": 1, "cases": 0, "failures": []}
    assert native.qa_fuzz(2 ** 64 - 1, 1).data["seed"] == 2 ** 64 - 1
    assert "seed 7: 30 cases" in printed(first)
    with pytest.raises(OverflowError):
        native.qa_fuzz(-1)
    with pytest.raises(TypeError):
        native.qa_fuzz(cases="many")


# ---- stress, explanations, profiles, benchmarks


def test_stress():
    report = native.qa_stress("hello world", widths=[5, 40], heights=[None, 3])
    assert report.kind == "stress" and list(report.data) == ["renders", "issues"]
    assert report.data["renders"] == 4 and report.ok
    wide = native.qa_stress(Text("x" * 30, no_wrap=True, overflow="ignore"), widths=[10], heights=[None])
    assert not wide.ok and wide.data["issues"][0]["kind"] == "overflow"
    assert wide.data["issues"][0]["height"] is None
    assert "1 render, 1 issue" in printed(wide)
    assert native.qa_stress("x", widths=[]).data == {"renders": 0, "issues": []}
    with pytest.raises(TypeError):
        native.qa_stress("x", heights=["tall"])


def test_explain():
    report = native.qa_explain("x" * 100)
    assert report.kind == "explain" and report.ok
    assert report.data["width"] == 80 and [e["kind"] for e in report.data["events"]] == ["fidelity", "wrapped"]
    assert native.qa_explain("x", width=0).data["width"] == 1
    assert native.qa_explain("x", RenderTarget(width=30), width=99).data["width"] == 30
    assert "wrapped" in printed(report, width=120)
    with pytest.raises(TypeError):
        native.qa_explain("x", target=30)


def test_profile():
    report = native.qa_profile("[bold]short[/bold]")
    data = report.data
    assert report.kind == "profile" and report.ok
    assert (data["width"], data["iterations"], data["frame"], data["allocations"]) == (80, 20, None, None)
    assert data["measure_time"]["samples"] == 20 and data["render_time"]["samples"] == 20
    framed = native.qa_profile("x", iterations=3, frame=(10, 3))
    assert framed.data["frame"]["width"] == 10 and framed.data["frame"]["height"] == 3
    assert framed.data["frame"]["time"]["samples"] == 3 and framed.data["frame"]["bytes"] >= 32
    drawn = printed(framed, width=200)
    assert "measure" in drawn and "frame 10x3" in drawn
    assert drawn.rstrip().endswith("; 32 bytes per frame; allocations not counted (no CountingAllocator)")
    for frame, error in [((1,), ValueError), ([1, 2], TypeError), ((1, -2), OverflowError)]:
        with pytest.raises(error):
            native.qa_profile("x", frame=frame)


def test_bench():
    report = native.qa_bench("tiny", "hi", warmup=-1, target_time=0.0, min_samples=0, max_samples=3)
    data = report.data
    assert report.kind == "bench" and report.ok
    assert list(data) == ["name", "samples", "mean", "median", "stddev", "p95", "min", "max", "unit"]
    assert data["name"] == "tiny" and 1 <= data["samples"] <= 3 and data["unit"] == "ns"
    assert printed(report).startswith("tiny: mean ")
    for warmup, target in [(float("nan"), 1.0), (0.0, float("inf"))]:
        with pytest.raises(ValueError, match="must be a finite number of seconds"):
            native.qa_bench("b", "x", warmup=warmup, target_time=target)


# Each runs for several seconds unless Ctrl+C stops it.
LONG_CHECKS = [
    ("qa_bench", lambda: native.qa_bench("b", "hello [bold]world[/]", warmup=0.0, target_time=6.0,
                                         max_samples=10 ** 9)),
    ("qa_profile", lambda: native.qa_profile("hello [bold]world[/]", iterations=2_000_000)),
    ("qa_fuzz", lambda: native.qa_fuzz(0, 300_000)),
    ("qa_stress", lambda: native.qa_stress("word " * 2000, widths=range(1, 8000), heights=[None] * 8)),
]


@pytest.mark.parametrize("name, call", LONG_CHECKS, ids=[n for n, _ in LONG_CHECKS])
def test_long_checks_stop_at_ctrl_c(name, call):
    # A real SIGINT from another process, as the terminal sends for Ctrl+C: a
    # thread of this process could not run while the check holds the lock.
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    returned = []
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            returned.append(True)
            time.sleep(5)  # old code: the signal arrives after the call ends
    finally:
        sender.wait()
    assert not returned, "the check ran to its end before Ctrl+C was seen"


def coloured(obj, width=100):
    console = Console(file=io.StringIO(), width=width, force_terminal=True, color_system="truecolor")
    console.print(obj)
    return console.file.getvalue()


def foreign_sequences(text):
    """Escape sequences other than SGR, and BEL, C1 CSI and bidi overrides."""
    import re
    return re.findall(r"\x1b(?!\[[0-9;]*m).{0,4}|[\x07\u009b\u202e]", text)


def test_reports_draw_caller_names_inert(tmp_path, monkeypatch):
    # Names often come from file names (a fixture per sample file), which may
    # hold anything; the drawn reports and messages keep them inert.
    monkeypatch.setenv("VORN_ASSERT_COLOR", "0")
    name = "f\x1b[2J\x1b]0;title\x07\u009b6n\u202e"
    matrix = native.qa_matrix({name: Text("\x1b[31mx"), "plain": "ok"}, profiles=["dumb", "16-ascii-links"])
    assert matrix.data["fixtures"] == [name, "plain"]
    drawn = coloured(matrix)
    assert foreign_sequences(drawn) == [] and "f␛[2J␛]0;title␇" in drawn
    bench = native.qa_bench(name, "hi", warmup=0.0, target_time=0.0, min_samples=0, max_samples=2)
    assert bench.data["name"] == name
    assert foreign_sequences(coloured(bench)) == []
    with pytest.raises(AssertionError) as info:
        native.qa_screenshot(name, "x", widths=[10], color=["none"], unicode=[True], approvals=tmp_path)
    message = str(info.value)
    assert foreign_sequences(message) == [] and message.startswith("screenshots `f␛[2J␛]0;title␇")
    assert "missing: f␛[2J" in message


# ---- what every rendering check shares


RENDERING_CALLS = [
    ("render_snapshot", lambda r: native.render_snapshot(r)),
    ("assert_render_eq", lambda r: native.assert_render_eq(r, "")),
    ("accessible_text", lambda r: native.accessible_text(r)),
    ("qa_screenshot", lambda r: native.qa_screenshot("s", r, widths=[10])),
    ("qa_lint", lambda r: native.qa_lint(r, widths=[10])),
    ("qa_stress", lambda r: native.qa_stress(r, widths=[10])),
    ("qa_explain", lambda r: native.qa_explain(r)),
    ("qa_profile", lambda r: native.qa_profile(r, iterations=1)),
    ("qa_bench", lambda r: native.qa_bench("b", r, target_time=0.0)),
]


@pytest.mark.parametrize("name, call", RENDERING_CALLS, ids=[n for n, _ in RENDERING_CALLS])
def test_rendering_checks_raise_callback_and_conversion_errors(name, call):
    with pytest.raises(ValueError, match="from the callback"):
        call(Raising())
    with pytest.raises(NotRenderableError):
        call(object())
