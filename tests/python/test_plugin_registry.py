"""Python plug-ins, ExtensionRegistry and installation onto consoles."""
import gc
import io
import threading
import weakref

import pytest

from pyvorn.box import ASCII, ROUNDED
from pyvorn.console import Console
from pyvorn.plugins import (
    BuiltinPlugin,
    Capability,
    ExtensionRegistry,
    HighlighterChoiceError,
    Plugin,
    PluginError,
    PluginMetadata,
    PluginRegistrar,
    install_defaults,
)
from pyvorn.style import Style
from pyvorn.text import Text
from pyvorn.theme import Theme


def console(**kw):
    return Console(file=io.StringIO(), width=60, force_terminal=True, color_system="truecolor", **kw)


def meta(id="demo"):
    return PluginMetadata(id, id.title(), "1.0")


class Shout:
    """A highlighter that makes every "!" bold red."""

    def highlight(self, text):
        text.highlight_regex("!", "bold red")


class Demo:
    """A plug-in with a highlighter, a theme and a transform."""

    def metadata(self):
        return meta("demo")

    def register(self, registrar):
        registrar.highlighter(Shout)
        registrar.theme("demo", Theme({"demo.title": "bold magenta"}, inherit=False))
        registrar.transform("upper", lambda text: Text(text.plain.upper()))


def snapshot(r):
    return (
        r.plugins(),
        r.transform_names(),
        r.code_highlighter_names(),
        r.provided_by(Capability("highlighter")),
        r.theme("demo") is None,
        repr(r),
    )


def test_python_plugin_works_on_a_console_end_to_end():
    r = ExtensionRegistry()
    r.add_plugin(Demo())
    assert [p.metadata.id for p in r.plugins()] == ["demo"]
    c = console(theme=r.theme("demo"))
    r.install(c)
    loud = r.transform("upper")(Text("hi there!"))
    c.print(loud.plain, "[demo.title]title[/]")
    out = c.file.getvalue()
    assert out == "HI THERE\x1b[1;31m!\x1b[0m \x1b[1;35mtitle\x1b[0m\n"


def test_render_str_runs_the_installed_highlighters_as_a_print_does():
    r = ExtensionRegistry()
    r.add_plugin(Demo())
    c = console()
    before = c.render_str("hi there!")
    r.install(c)
    after = c.render_str("hi there!")
    assert [(s.start, s.end, str(s.style)) for s in before.spans] == []
    assert [(s.start, s.end, str(s.style)) for s in after.spans] == [(8, 9, "bold red")]
    # The print shows the same styles.
    c.print(after)
    printed = c.file.getvalue()
    c.file.seek(0)
    c.file.truncate()
    c.print("hi there!")
    assert c.file.getvalue() == printed == "hi there\x1b[1;31m!\x1b[0m\n"
    assert c.render_str("hi there!", highlight=False).spans == []


def test_failing_plugin_leaves_the_registry_unchanged():
    class HalfWay:
        def metadata(self):
            return meta("half")

        def register(self, registrar):
            registrar.highlighter(Shout())
            registrar.transform("a", lambda t: t)
            registrar.transform("b", lambda t: t)
            registrar.transform("c", lambda t: t)
            raise ValueError("boom")

    r = ExtensionRegistry.with_defaults()
    before = snapshot(r)
    with pytest.raises(PluginError) as e:
        r.add_plugin(HalfWay())
    assert e.value.kind == "failed" and e.value.plugin == "half"
    assert str(e.value).endswith("ValueError: boom") and isinstance(e.value.__cause__, ValueError)
    assert snapshot(r) == before
    # Nothing of it reaches a console either: one number highlighter only.
    c = console()
    r.install(c)
    c.print("a!", highlight=True)
    assert "31m" not in c.file.getvalue()


def test_conflict_half_way_leaves_the_registry_unchanged():
    class Second:
        def metadata(self):
            return meta("second")

        def register(self, registrar):
            registrar.highlighter(Shout)
            registrar.transform("fresh", lambda t: t)
            registrar.transform("upper", lambda t: t)

    r = ExtensionRegistry()
    r.add_plugin(Demo())
    before = snapshot(r)
    with pytest.raises(PluginError) as e:
        r.add_plugin(Second())
    assert e.value.kind == "conflict" and e.value.existing == "demo"
    assert snapshot(r) == before


def test_plugin_base_class_and_protocol_errors():
    p = Plugin(1, 2, x=3)
    assert repr(p) == "<Plugin>"
    with pytest.raises(NotImplementedError, match=r"a Plugin subclass must implement metadata\(\)"):
        p.metadata()
    r = ExtensionRegistry()
    with pytest.raises(TypeError) as e:
        r.add_plugin(object())
    assert str(e.value).startswith("a plugin needs metadata() and register(registrar); got <object object")

    class NoMeta(Plugin):
        def register(self, registrar):
            pass

    with pytest.raises(PluginError) as e:
        r.add_plugin(NoMeta())
    assert e.value.plugin == "(unknown)"
    assert str(e.value) == (
        'plugin "(unknown)" failed to register: metadata failed: '
        "NotImplementedError: a Plugin subclass must implement metadata()"
    )
    assert isinstance(e.value.__cause__, NotImplementedError)

    class BadMeta:
        def metadata(self):
            raise TypeError("mine")

        def register(self, registrar):
            pass

    with pytest.raises(TypeError, match="mine"):
        r.add_plugin(BadMeta())

    class DictMeta(BadMeta):
        def metadata(self):
            return {}

    with pytest.raises(TypeError, match="a plugin's metadata\\(\\) must return a PluginMetadata"):
        r.add_plugin(DictMeta())

    class AttrMeta:
        metadata = meta("attr")
        register = 3

    with pytest.raises(TypeError, match=r"a plugin needs register\(registrar\)"):
        r.add_plugin(AttrMeta())
    AttrMeta.register = lambda self, registrar: None
    r.add_plugin(AttrMeta())
    assert r.plugins()[-1].metadata.id == "attr"


def test_registrar_life():
    kept = []

    class Keeper:
        def metadata(self):
            return meta("keeper")

        def register(self, registrar):
            registrar.transform("a", lambda t: t)
            registrar.transform("b", lambda t: t)
            kept.append(repr(registrar))
            kept.append(registrar)

    r = ExtensionRegistry()
    r.add_plugin(Keeper())
    assert kept[0] == "<PluginRegistrar open, 2 registered>"
    assert repr(kept[1]) == "<PluginRegistrar closed>"
    with pytest.raises(RuntimeError, match="this PluginRegistrar is closed"):
        kept[1].theme("late", Theme())
    # An argument error comes before the closed check.
    with pytest.raises(TypeError):
        kept[1].theme("late", "not a theme")
    with pytest.raises(PluginError) as e:
        BuiltinPlugin().register(kept[1])
    assert e.value.kind == "other"
    assert str(e.value) == "RuntimeError: this PluginRegistrar is closed: register capabilities inside Plugin.register"
    with pytest.raises(TypeError):
        PluginRegistrar()


def test_python_plugin_includes_the_builtin_one():
    class WithBuiltins:
        def metadata(self):
            return meta("mine")

        def register(self, registrar):
            BuiltinPlugin().register(registrar)
            registrar.transform("t", lambda t: t)

    r = ExtensionRegistry()
    r.add_plugin(WithBuiltins())
    assert r.plugins()[0].capabilities == [
        Capability("highlighter"),
        Capability("code_highlighter", "grammars"),
        Capability("transform", "t"),
    ]


def test_builtin_plugin_class():
    b = BuiltinPlugin()
    assert repr(b) == '<BuiltinPlugin "vorn-ext">' and isinstance(b, Plugin)
    assert b.metadata().id == "vorn-ext"
    with pytest.raises(TypeError):
        BuiltinPlugin(1)
    with pytest.raises(TypeError):
        type("Sub", (BuiltinPlugin,), {})
    with pytest.raises(TypeError):
        b.register("not a registrar")
    r = ExtensionRegistry.with_defaults()
    with pytest.raises(PluginError) as e:
        r.add_plugin(BuiltinPlugin())
    assert e.value.kind == "duplicate_plugin"


def test_mermaid_plugin():
    from pyvorn.plugins import MermaidPlugin

    assert issubclass(MermaidPlugin, Plugin)
    p = MermaidPlugin()
    assert repr(p) == '<MermaidPlugin "mermaid">'
    assert MermaidPlugin(backend="mmdc", ascii=True).metadata().version == "0.0.4"
    with pytest.raises(ValueError, match='^backend must be "text" or "mmdc", not "svg"$'):
        MermaidPlugin(backend="svg")
    for bad in ((("text",), {}), ((), {"ascii": 1}), ((), {"backend": 2})):
        with pytest.raises(TypeError):
            MermaidPlugin(*bad[0], **bad[1])
    with pytest.raises(TypeError):
        type("Sub", (MermaidPlugin,), {})
    r = ExtensionRegistry()
    r.add_plugin(p)
    assert r.renderer("mermaid") is not None


def test_empty_and_default_registries():
    r = ExtensionRegistry()
    assert r.plugins() == [] and r.default_code_highlighter() is None and r.fences() is None
    for lookup in (r.theme, r.box_style, r.renderer, r.transform, r.code_highlighter):
        assert lookup("x") is None
    assert repr(r) == "<ExtensionRegistry plugins=[]>"
    r.register_highlighter(Shout())
    assert r.provided_by(Capability("highlighter")) == "(direct)"
    d = ExtensionRegistry.with_defaults()
    assert repr(d) == '<ExtensionRegistry plugins=["vorn-ext"]>'
    assert d.code_highlighter_names() == ["grammars"]
    assert d.provided_by(Capability("highlighter")) == "vorn-ext"
    with pytest.raises(TypeError):
        d.provided_by("highlighter")
    with pytest.raises(TypeError):
        ExtensionRegistry(1)


def test_direct_registrations_refused_by_the_engine():
    r = ExtensionRegistry()
    r.register_transform("t", lambda t: t)
    with pytest.raises(PluginError) as e:
        r.register_transform("t", lambda t: t)
    assert e.value.kind == "conflict" and e.value.plugin == "(direct)"
    with pytest.raises(PluginError) as e:
        r.register_transform("Bad", lambda t: t)
    assert e.value.kind == "invalid_name"


def test_default_code_highlighter_choice():
    r = ExtensionRegistry.with_defaults()
    with pytest.raises(HighlighterChoiceError) as e:
        r.set_default_code_highlighter("nope")
    assert (e.value.name, e.value.available, e.value.theme) == ("nope", ["grammars"], None)
    assert str(e.value) == 'unknown code highlighter "nope"; available: grammars'
    with pytest.raises(HighlighterChoiceError) as e:
        r.set_default_code_highlighter("grammars", "no-such")
    assert (e.value.name, e.value.available, e.value.theme) == ("grammars", None, "no-such")
    assert r.default_code_highlighter() is None
    r.set_default_code_highlighter("grammars", "ansi_dark")
    assert r.default_code_highlighter() == "grammars"


def test_reentry_while_adding_is_refused():
    r = ExtensionRegistry()
    seen = []

    class Nosy:
        def metadata(self):
            return meta("nosy")

        def register(self, registrar):
            try:
                r.plugins()
            except RuntimeError as e:
                seen.append(str(e))
                raise

    with pytest.raises(PluginError):
        r.add_plugin(Nosy())
    assert seen == ["Already mutably borrowed"]
    assert r.plugins() == []


def test_theme_and_box_lookups():
    class Styles:
        def metadata(self):
            return meta("styles")

        def register(self, registrar):
            registrar.theme("t", Theme({"b.x": "bold", "a.y": "red"}, inherit=False))
            registrar.box_style("round", ROUNDED)
            registrar.box_style("ascii", ASCII)

    r = ExtensionRegistry()
    r.add_plugin(Styles())
    t = r.theme("t")
    assert t is not r.theme("t")
    assert list(t.styles) == ["a.y", "b.x"] and t.styles["b.x"] == Style(bold=True)
    assert r.box_style("round") is ROUNDED and r.box_style("ascii") is ASCII
    with pytest.raises(PluginError):
        r.add_plugin(type("B", (), {"metadata": lambda s: meta("b"), "register": lambda s, g: g.box_style("x", 1)})())


def test_install_defaults_and_order_of_highlighters():
    class Tag:
        def __init__(self, tag):
            self.tag = tag

        def highlight(self, text):
            text.append(self.tag)

    first, second = ExtensionRegistry(), ExtensionRegistry()
    first.register_highlighter(Tag("1"))
    second.register_highlighter(Tag("2"))
    c = console()
    first.install(c)
    second.install(c)
    first.register_highlighter(Tag("3"))  # not installed until install runs again
    c.print("x", highlight=True)
    assert c.file.getvalue().startswith("x12")
    with pytest.raises(TypeError):
        first.install("not a console")
    with pytest.raises(TypeError):
        install_defaults(None)


def test_a_class_highlighter_is_made_anew_per_operation():
    made = []

    class Counting:
        def __init__(self):
            made.append(self)

        def highlight(self, text):
            pass

    r = ExtensionRegistry()
    r.register_highlighter(Counting)
    c = console()
    r.install(c)
    c.print("a")
    c.print("b")
    assert len(made) >= 2 and made[0] is not made[1]


class Cyclic(Console):
    pass


@pytest.mark.parametrize("in_a_cycle", [False, True])
def test_gone_consoles_leave_the_table(in_a_cycle):
    # The installed snapshot holds the highlighter; dropping the console must
    # release it without another print or install, also when the console is
    # part of a reference cycle.
    class H:
        def highlight(self, text):
            pass

    h = H()
    gone = weakref.ref(h)
    r = ExtensionRegistry()
    r.register_highlighter(h)
    c = Cyclic(file=io.StringIO())
    if in_a_cycle:
        c.cycle = c
    r.install(c)
    del r, h
    gc.collect()
    assert gone() is not None
    del c
    gc.collect()
    assert gone() is None


def test_highlighter_used_from_another_thread_takes_the_lock():
    calls = []

    class H:
        def highlight(self, text):
            calls.append(threading.current_thread().name)

    r = ExtensionRegistry()
    r.register_highlighter(H())
    c = console()
    r.install(c)
    t = threading.Thread(target=lambda: c.print("x"), name="worker")
    t.start()
    t.join()
    assert calls == ["worker"]


def test_bridge_called_and_released_on_a_native_thread(probe):
    class Themes:
        default_theme = "a"

        def highlight(self, code, language, theme):
            return []

        def themes(self):
            return ["a", threading.current_thread().name.startswith("Dummy") and "foreign" or "known"]

    obj = Themes()
    gone = weakref.ref(obj)
    names, queued = probe.themes_on_native_thread(obj)
    # The callback ran on a thread Python had never seen, holding the lock.
    assert names == ["a", "foreign"]
    # The bridge's reference was dropped there without the lock: queued, not
    # released on the wrong thread, and released later under the lock.
    assert queued >= 1
    del obj
    import time

    for _ in range(100):
        if gone() is None:
            break
        time.sleep(0.01)
    assert gone() is None and probe.deferred_count() == 0


def test_a_failing_highlighter_fails_the_print_with_its_own_error():
    class Broken:
        def highlight(self, text):
            raise ValueError("bad highlight")

    r = ExtensionRegistry()
    r.register_highlighter(Broken())
    c = console()
    r.install(c)
    with pytest.raises(ValueError, match="bad highlight"):
        c.print("x")


def test_a_class_that_cannot_be_made_highlights_nothing(monkeypatch):
    seen = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: seen.append(u.exc_value))

    class Refuses:
        def __init__(self):
            raise RuntimeError("no instance")

    r = ExtensionRegistry()
    r.register_highlighter(Refuses)
    c = console()
    r.install(c)
    c.print("x")
    assert c.file.getvalue() == "x\n"
    assert any(isinstance(e, RuntimeError) and str(e) == "no instance" for e in seen)
