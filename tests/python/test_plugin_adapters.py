"""Adapters: Python objects as highlighters, transforms, source renderers and
fence renderers, and the classes that run registered ones."""
import io
import threading
import weakref

import pytest

from pyvorn.console import Console
from pyvorn.plugins import (
    ExtensionRegistry,
    FenceRenderer,
    PluginError,
    SourceRenderer,
    TextPipeline,
    TextTransform,
)
from pyvorn.segment import Segment
from pyvorn.text import Text


def console():
    return Console(file=io.StringIO(), width=40, color_system=None)


def registry_with(**transforms):
    r = ExtensionRegistry()
    for name, t in transforms.items():
        r.register_transform(name, t)
    return r


def upper(text):
    return Text(text.plain.upper())


def test_transform_results():
    def in_place(text):
        text.stylize("bold", 0, 1)

    r = registry_with(upper=upper, styler=in_place, bad=lambda t: "str")
    out = r.transform("styler").transform(Text("ab"))
    assert out.plain == "ab" and len(out.spans) == 1
    assert r.transform("upper")(Text("ab")).plain == "AB"
    with pytest.raises(PluginError) as e:
        r.transform("bad").transform(Text("x"))
    assert str(e.value) == "TypeError: a transform must return a Text (or None), not str"
    assert isinstance(e.value.__cause__, TypeError)
    arg = Text("keep")
    r.transform("upper").transform(arg)
    assert arg.plain == "keep"


def test_pipelines():
    def fails(text):
        raise ValueError("no")

    r = registry_with(upper=upper, fails=fails, exclaim=lambda t: Text(t.plain + "!"))
    p = r.text_pipeline(["upper", "exclaim"])
    assert p(Text("a")).plain == "A!" and p.apply(Text("a")).plain == "A!"
    assert p.names() == ["upper", "exclaim"] and len(p) == 2
    assert repr(p) == '<TextPipeline ["upper", "exclaim"]>'
    empty = r.text_pipeline([])
    assert repr(empty) == "<TextPipeline []>" and len(empty) == 0
    ran = []
    r.register_transform("after", lambda t: ran.append(t))
    with pytest.raises(PluginError) as e:
        r.text_pipeline(["upper", "fails", "after"]).apply(Text("a"))
    assert (e.value.kind, e.value.stage, e.value.message) == ("pipeline", "fails", "ValueError: no")
    assert str(e.value) == "fails: ValueError: no"
    assert isinstance(e.value.__cause__, ValueError) and ran == []
    with pytest.raises(KeyError) as e:
        r.text_pipeline(["upper", "nope"])
    assert e.value.args[0] == 'no transform named "nope"'
    for names, message in [
        ("upper", "names must be a sequence of str, not a single str"),
        ((n for n in ["upper"]), "names must be a sequence of str, not generator"),
        ({"upper"}, "names must be a sequence of str, not set"),
    ]:
        with pytest.raises(TypeError, match=message):
            r.text_pipeline(names)
    # A pipeline registered as a transform shares its stages.
    r.register_transform("both", r.text_pipeline(["exclaim", "upper"]))
    assert r.transform("both").transform(Text("x")).plain == "X!"
    with pytest.raises(TypeError):
        TextPipeline()


def test_base_classes_without_engine_objects():
    with pytest.raises(NotImplementedError, match=r"a TextTransform subclass must implement transform\(text\)"):
        TextTransform(1, k=2)(Text("x"))
    with pytest.raises(TypeError):
        TextTransform().transform("not a text")
    with pytest.raises(NotImplementedError, match="a SourceRenderer subclass"):
        SourceRenderer().render("x")
    with pytest.raises(NotImplementedError, match="a FenceRenderer subclass"):
        FenceRenderer().render_fence("l", "c", console())
    with pytest.raises(TypeError):
        FenceRenderer().render_fence(1, "c", console())


def test_subclass_calls_use_the_override():
    class Shout(TextTransform):
        def transform(self, text):
            return Text(text.plain.upper())

    class Hello(SourceRenderer):
        def render(self, source):
            return "hello " + source

    assert Shout()(Text("a")).plain == "A"
    # Calling a SourceRenderer subclass runs its own render, as calling a
    # TextTransform subclass runs its own transform.
    assert Hello()("you") == "hello you"
    r = ExtensionRegistry()
    r.register_transform("shout", Shout())
    assert r.transform("shout").transform(Text("b")).plain == "B"


class Echo:
    """A source renderer and fence renderer in one."""

    def render(self, source):
        return f"[bold]{source}[/bold]"


def plugin_registry(**kinds):
    class P:
        def metadata(self):
            from pyvorn.plugins import PluginMetadata

            return PluginMetadata("p", "P", "1")

        def register(self, registrar):
            for name, (kind, value) in kinds.items():
                getattr(registrar, kind)(name, value)

    r = ExtensionRegistry()
    r.add_plugin(P())
    return r


def test_source_renderers():
    r = plugin_registry(echo=("renderer", Echo()), plain=("renderer", lambda s: 42))
    c = console()
    rendered = r.renderer("echo").render("hi")
    assert repr(rendered) == "<Rendered>"
    c.print(rendered)
    assert c.file.getvalue() == "hi\n"
    with pytest.raises(PluginError) as e:
        r.renderer("plain")("x")
    assert str(e.value) == "TypeError: a renderer must return a renderable, not 42"
    # An argument error inside register fails the whole plug-in.
    with pytest.raises(PluginError) as e:
        plugin_registry(bad=("renderer", 3))
    assert isinstance(e.value.__cause__, TypeError)
    assert str(e.value.__cause__) == "a renderer must be callable or have a render(source) method; got 3"


@pytest.mark.parametrize(
    "answer, expected",
    [
        ([], []),
        (None, None),
        (lambda: [Segment("x"), Segment("\n")], ["x"]),
    ],
)
def test_fence_renderer_answers(answer, expected):
    def fence(language, code):
        return answer() if callable(answer) else answer

    r = plugin_registry(dot=("fence_renderer", fence))
    out = r.fence_renderer("dot").render_fence("dot", "g", console())
    if expected is None:
        assert out is None
    else:
        assert [s.text for s in out if s.text != "\n"] == expected


def test_fence_answer_that_is_not_segments_is_rendered_as_an_object():
    from pyvorn._native import NotRenderableError

    r = plugin_registry(dot=("fence_renderer", lambda language, code: ["plain str"]))
    # The list is rendered as a Python object; its failure belongs to the
    # console.render call that drew the fence, which raises it.
    with pytest.raises(NotRenderableError):
        r.fence_renderer("dot").render_fence("dot", "g", console())
    r = plugin_registry(dot=("fence_renderer", lambda language, code: "[bold]x[/bold]"))
    assert [s.text for s in r.fence_renderer("dot").render_fence("dot", "g", console())] == ["x", "\n"]


def test_fence_router_and_render_fence_method():
    class Full:
        def render_fence(self, language, code, console, options):
            return [Segment(f"{language}:{code}:{options.max_width}")]

    r = plugin_registry(dot=("fence_renderer", Full()))
    router = r.fences()
    assert [s.text for s in router.render_fence("dot", "g", console())][0] == "dot:g:40"
    # Fence names match without case (a ```DOT fence is a dot fence).
    assert [s.text for s in router.render_fence("DOT", "g", console())][0] == "DOT:g:40"
    assert ExtensionRegistry().fences() is None


@pytest.mark.parametrize(
    "obj, message",
    [
        (lambda text: None, "a highlighter needs a highlight(text) method; got "),
        (type("H", (), {"highlight": 3})(), "a highlighter needs a highlight(text) method; got "),
    ],
)
def test_highlighter_factory_refusals(obj, message):
    with pytest.raises(TypeError) as e:
        ExtensionRegistry().register_highlighter(obj)
    assert str(e.value).startswith(message)


def test_transform_and_fence_refusals():
    with pytest.raises(TypeError, match="a transform must be callable or have a transform"):
        ExtensionRegistry().register_transform("t", 3)
    with pytest.raises(PluginError) as e:
        plugin_registry(f=("fence_renderer", 3))
    assert str(e.value.__cause__).startswith("a fence renderer must be callable as f(language, code)")


def test_bridges_release_their_object_from_another_thread():
    # The last holder of a bridge lets go on a thread without the lock: the
    # Python object is released later, under the lock, not leaked.
    class T:
        def transform(self, text):
            return text

    t = T()
    gone = weakref.ref(t)
    r = ExtensionRegistry()
    r.register_transform("t", t)
    handle = r.transform("t")
    del t, r

    done = threading.Event()

    def drop():
        nonlocal handle
        handle = None
        done.set()

    worker = threading.Thread(target=drop)
    worker.start()
    worker.join()
    import gc

    gc.collect()
    assert gone() is None


_NESTED_PIPELINES = """
import sys
from pyvorn.plugins import ExtensionRegistry, PluginError
from pyvorn.text import Text

def nested(depth):
    # Each pipeline's only stage is the pipeline made just before it.
    r = ExtensionRegistry()
    r.register_transform("p0", lambda t: Text(t.plain + "!"))
    for i in range(1, depth):
        r.register_transform(f"p{i}", r.text_pipeline([f"p{i - 1}"]))
    return r, r.transform(f"p{depth - 1}")

r, shallow = nested(50)
print(shallow.transform(Text("x")).plain)
# A thread with a small stack still runs a few pipelines inside each other.
import threading
threading.stack_size(64 * 1024)
worker = threading.Thread(target=lambda: print(nested(3)[1].transform(Text("y")).plain))
worker.start()
worker.join()
r, deep = nested(20000)
try:
    deep.transform(Text("x"))
except PluginError as e:
    print(e.kind, str(e).startswith("p19998: p19997: "), str(e).endswith("pipelines inside each other fill this thread's stack"))
del r, deep

# A chain released from its outer end lets go of every level.
outer = ExtensionRegistry()
outer.register_transform("p", lambda t: t)
chain = outer.text_pipeline(["p"])
for _ in range(300000):
    step = ExtensionRegistry()
    step.register_transform("p", chain)
    chain = step.text_pipeline(["p"])
del step, chain
print("released")
"""


def test_pipelines_nested_deeper_than_the_stack():
    # A run fails with a plug-in error where the stack would run out, and a
    # long chain is released without a native frame per level; either used to
    # end the process.
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", _NESTED_PIPELINES], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["x!", "y!", "other True True", "released"]
