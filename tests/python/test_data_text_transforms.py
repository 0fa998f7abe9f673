"""The transform group: KeepLines, HighlightMatches and Pipeline."""
import gc
import inspect

import pytest

import pyvorn._native as native
from pyvorn._native import HighlightMatches, KeepLines, Pipeline, PipelineError, Style, Text, TransformError

TEXT = "alpha 1\nbeta 2\ngamma 3\n"


def test_keep_lines():
    k = KeepLines(r"a\s\d")
    assert k.pattern == r"a\s\d" and k.invert is False
    kept = k.apply(TEXT)
    assert isinstance(kept, Text) and kept.plain == "alpha 1\nbeta 2\ngamma 3\n"
    two = KeepLines("^(alpha|gamma)")
    assert two(TEXT).plain == "alpha 1\ngamma 3\n"
    assert KeepLines("^(alpha|gamma)", invert=True)(TEXT).plain == "beta 2\n"
    styled = Text("x [b]y[/b]\nz")
    styled.stylize("bold", 0, 1)
    out = KeepLines(r"\[b\]").apply(styled)
    assert out.plain == "x [b]y[/b]" and out.spans


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: KeepLines("(a"), TransformError, 'invalid pattern "(a": '),
        (lambda: KeepLines(1), TypeError, None),
        (lambda: KeepLines("a", invert=1), TypeError, None),
        (lambda: KeepLines("a").apply(5), TypeError, "expected a str or Text, got int"),
        (lambda: HighlightMatches("(a", None), TypeError, "a style is required"),
        (lambda: HighlightMatches("a", 5), TypeError, "style must be a str or a Style"),
        (lambda: HighlightMatches("(a", "bold"), TransformError, 'invalid pattern "(a": '),
    ],
)
def test_construction_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert str(info.value).startswith(message)


def test_highlight_matches():
    h = HighlightMatches(r"\d", Style(bold=True))
    assert h.pattern == r"\d"
    out = h("a1 b2 [x]")
    assert out.plain == "a1 b2 [x]" and len(out.spans) == 2
    assert HighlightMatches("a", "red").apply(Text("aa")).plain == "aa"


def test_pipeline_runs_stages_in_order():
    p = Pipeline([("upper", str.upper)]).then("keep", KeepLines("ALPHA|GAMMA"))
    assert p is not None and len(p) == 2 and p.names() == ["upper", "keep"]
    assert p(TEXT).plain == "ALPHA 1\nGAMMA 3\n"
    assert repr(p) == 'Pipeline(["upper", "keep"])'
    empty = Pipeline()
    value = object()
    assert empty.apply(value) is value and empty.names() == [] and repr(empty) == "Pipeline([])" and not empty
    assert repr(Pipeline([('a"b', len)])) == 'Pipeline(["a\\"b"])'


def test_pipeline_errors():
    def bad(_):
        raise TransformError("bad")

    with pytest.raises(PipelineError) as info:
        Pipeline([("strip", bad)]).apply("x")
    e = info.value
    assert str(e) == "strip: bad" and e.stage == "strip" and e.reason == "bad"
    assert isinstance(e.__cause__, TransformError) and str(e.__cause__) == "bad"
    nested = Pipeline([("outer", Pipeline([("strip", bad)]))])
    with pytest.raises(PipelineError) as info:
        nested("x")
    assert str(info.value) == "outer: strip: bad" and info.value.reason == "strip: bad"

    def value_error(_):
        raise ValueError("plain")

    with pytest.raises(ValueError, match="plain"):
        Pipeline([("v", value_error)])(1)
    with pytest.raises(TypeError):
        Pipeline([("n", 5)])(1)
    with pytest.raises(TypeError, match="a stage must be a transform"):
        Pipeline().then("n", 5)

    class HasApply:
        apply = staticmethod(lambda v: v + 1)

    assert Pipeline().then("a", HasApply())(1) == 2
    with pytest.raises(TypeError):
        Pipeline().then(1, len)
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 1"):
        Pipeline([("a",)])
    with pytest.raises(TypeError):
        Pipeline([["a", len]])


def test_then_inside_a_run_is_refused():
    p = Pipeline()
    seen = []

    def grow(v):
        try:
            p.then("x", len)
        except RuntimeError as e:
            seen.append(str(e))
        seen.append(p.names())
        return v

    p.then("grow", grow)
    assert p(3) == 3
    assert seen == ["Already borrowed", ["grow"]]


def test_a_pipeline_in_a_cycle_is_collected():
    p = Pipeline()
    p.then("self", p)
    del p
    assert gc.collect() >= 1


def test_surface():
    for cls in (KeepLines, HighlightMatches, Pipeline):
        assert cls.__module__ == "pyvorn.ext.transform"
    assert str(inspect.signature(KeepLines)) == "(pattern, *, invert=False)"
    assert str(inspect.signature(Pipeline)) == "(stages=None)"
    order = [n for n in native.__all__ if n in ("KeepLines", "HighlightMatches", "Pipeline")]
    assert order == ["KeepLines", "HighlightMatches", "Pipeline"]
    import pyvorn.ext.transform as module

    assert module.Pipeline is Pipeline
