"""The fuzzer's reproduction code, run as a user would run it: for every case
of the fixture, the program is executed and `renderable` is drawn on a console
of the case's width, which must give the lines the engine drew for the same
case. The fixture is written by the C++ test that keeps it current."""
import ast
import io
import json
import pathlib
import re

import pytest

from pyvorn.console import Console

CASES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "qa" / "repro_cases.json"


@pytest.fixture(scope="module")
def cases():
    data = json.loads(CASES.read_text(encoding="utf-8"))
    assert len(data) >= 200
    return data


def plain_lines(console, renderable):
    """The text of the non-control segments cut at line feeds, a final line
    feed ending the last line."""
    text = "".join(s.text for s in console.render(renderable) if not s.control)
    if not text:
        return []
    lines = text.split("\n")
    if text.endswith("\n"):
        lines.pop()
    return lines


def run(code):
    namespace = {}
    exec(compile(code, "<reproduction>", "exec"), namespace)
    return namespace["renderable"]


# Cases where pyvorn draws something other than the engine for the same
# construction. Each is a fault in one of the two; the test fails when the
# set changes, so that a mend (or a new difference) is seen.
PADDING_EMPTY = "Padding draws no row for content that draws nothing (the engine keeps one)"
KNOWN = {
    25: PADDING_EMPTY,
    72: PADDING_EMPTY,
    97: "a text ending in a line feed draws a last empty line (the engine does not)",
    104: PADDING_EMPTY,
    121: PADDING_EMPTY,
    125: PADDING_EMPTY,
    135: PADDING_EMPTY,
    149: PADDING_EMPTY,
    163: PADDING_EMPTY,
    178: PADDING_EMPTY,
    187: "a tree with an empty label draws one empty line (the engine draws none)",
    276: PADDING_EMPTY,
    293: PADDING_EMPTY,
}


def case_index(code):
    return int(re.match(r"# seed \d+, case (\d+),", code).group(1))


def test_reproductions_draw_what_the_engine_draws(cases):
    differing = {}
    for case in cases:
        console = Console(width=case["width"], file=io.StringIO(), color_system="truecolor",
                          force_terminal=True, legacy_windows=False)
        got = plain_lines(console, run(case["code"]))
        if got != case["lines"]:
            differing[case_index(case["code"])] = (case["code"], case["lines"], got)
    unexpected = {i: d for i, d in differing.items() if i not in KNOWN}
    detail = "\n\n".join(f"{code}\nengine: {want!r}\npython: {got!r}"
                          for code, want, got in list(unexpected.values())[:3])
    assert not unexpected, f"{len(unexpected)} of {len(cases)} cases differ; first:\n{detail}"
    assert set(differing) == set(KNOWN), f"no longer differ: {sorted(set(KNOWN) - set(differing))}"


def test_code_is_printable_and_imports_exactly_what_it_uses(cases):
    kinds = set()
    for case in cases:
        code = case["code"]
        header, _, _ = code.partition("\n")
        assert re.fullmatch(rf"# seed \d+, case \d+, width {case['width']}", header), header
        assert all(c == "\n" or c.isprintable() for c in code), code
        tree = ast.parse(code)
        imported = {a.asname or a.name for n in tree.body if isinstance(n, ast.ImportFrom) for a in n.names}
        assert all(n.module.startswith("pyvorn.") for n in tree.body if isinstance(n, ast.ImportFrom))
        loaded = {n.id for n in ast.walk(tree) if isinstance(n, ast.Name) and isinstance(n.ctx, ast.Load)}
        assigned = {n.id for n in ast.walk(tree) if isinstance(n, ast.Name) and isinstance(n.ctx, ast.Store)}
        assert imported == loaded - assigned, code
        assert isinstance(tree.body[-1], ast.Assign) and tree.body[-1].targets[0].id == "renderable"
        kinds |= imported
    # The fixture reaches every node kind.
    assert {"Text", "Table", "Panel", "Padding", "Align", "Columns", "Tree", "escape"} <= kinds
