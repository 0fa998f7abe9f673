"""KeepLines, HighlightMatches and Pipeline."""
import inspect

import pytest

from pyvorn._native import HighlightMatches, KeepLines, Pipeline, PipelineError, Text, TransformError
from pyvorn.ext import transform as transform_module


def test_surface():
    for cls in (KeepLines, HighlightMatches, Pipeline):
        assert cls.__module__ == "pyvorn.ext.transform"
        assert cls.__doc__.startswith("`" + cls.__name__ + "(")
    assert str(inspect.signature(KeepLines)) == "(pattern, *, invert=False)"
    assert str(inspect.signature(HighlightMatches)) == "(pattern, style)"
    assert str(inspect.signature(Pipeline)) == "(stages=None)"
    assert transform_module.Pipeline is Pipeline
    assert Pipeline.apply.__doc__.startswith("Run every stage on `value`. A stage raising `TransformError` stops\n")


def test_keep_lines():
    k = KeepLines("^a")
    assert (k.pattern, k.invert) == ("^a", False)
    text = "ab\ncd\nax\n"
    kept = k(text).plain
    dropped = KeepLines("^a", invert=True).apply(text).plain
    assert kept == "ab\nax\n" and dropped == "cd\n"
    assert KeepLines("a")("[b]a[/b]").plain == "[b]a[/b]"  # a str is plain text
    styled = Text("a1\nb2")
    styled.stylize("bold", 0, 2)
    assert k(styled).spans[0].style == "bold"
    with pytest.raises(TypeError, match="expected a str or Text, got int"):
        k(1)


def test_bad_patterns():
    with pytest.raises(TransformError) as e:
        KeepLines("(a")
    assert str(e.value).startswith('invalid pattern "(a"')
    with pytest.raises(TypeError, match="a style is required"):
        HighlightMatches("(a", None)
    with pytest.raises(TransformError):
        HighlightMatches("(a", "bold")


def test_highlight_matches():
    h = HighlightMatches("o", "red")
    out = h("foo")
    assert out.plain == "foo" and [(s.start, s.end) for s in out.spans] == [(1, 2), (2, 3)]
    assert h.pattern == "o"
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        HighlightMatches("o", 1)


def test_empty_pipeline_returns_its_input():
    p = Pipeline()
    obj = object()
    assert p.apply(obj) is obj and p(obj) is obj
    assert p.names() == [] and repr(p) == "Pipeline([])" and not p and len(p) == 0


def test_pipeline_stages():
    p = Pipeline([("up", str.upper)]).then("keep", KeepLines("A")).then("strip", lambda t: t.plain.strip())
    assert p.names() == ["up", "keep", "strip"] and len(p) == 3
    assert p("a\nb\n") == "A"
    assert repr(Pipeline([('q"', str)])) == 'Pipeline(["q\\""])'

    class ApplyOnly:
        apply = staticmethod(lambda v: v + 1)

    assert Pipeline().then("x", ApplyOnly())(1) == 2
    with pytest.raises(TypeError, match="a stage must be a transform"):
        Pipeline().then("bad", 5)
    with pytest.raises(TypeError):
        Pipeline([("x", 5)])(1)
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 1"):
        Pipeline([("x",)])
    with pytest.raises(TypeError):
        Pipeline([["x", str]])


def test_pipeline_errors():
    def strip(v):
        raise TransformError("bad")

    def other(v):
        raise ValueError("plain")

    with pytest.raises(PipelineError) as e:
        Pipeline([("strip", strip)])("x")
    assert str(e.value) == "strip: bad" and e.value.stage == "strip" and e.value.reason == "bad"
    assert isinstance(e.value.__cause__, TransformError) and str(e.value.__cause__) == "bad"
    with pytest.raises(ValueError, match="plain"):
        Pipeline([("other", other)])("x")
    inner = Pipeline([("in", strip)])
    with pytest.raises(PipelineError) as e:
        Pipeline([("out", inner)])("x")
    assert str(e.value) == "out: in: bad" and e.value.stage == "out" and e.value.reason == "in: bad"


def test_pipeline_borrow():
    p = Pipeline()

    def grow(v):
        p.then("more", str)
        return v

    p.then("grow", grow)
    with pytest.raises(RuntimeError, match="Already"):
        p("x")
    p2 = Pipeline()
    p2.then("reads", lambda v: (len(p2), p2.names(), repr(p2)))
    assert p2("x") == (1, ["reads"], 'Pipeline(["reads"])')


def test_pipeline_collects_cycles():
    import gc
    import weakref

    class Marker:
        def __call__(self, v):
            return v

    marker = Marker()
    ref = weakref.ref(marker)
    p = Pipeline()
    p.then("self", p).then("marker", marker)
    del p, marker
    gc.collect()
    assert ref() is None
