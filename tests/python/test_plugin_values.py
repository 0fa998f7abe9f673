"""Plug-in metadata, capabilities, the name rule and plug-in errors."""
import pytest

from pyvorn.plugins import (
    PLUGIN_API_VERSION,
    Capability,
    ExtensionRegistry,
    HighlightError,
    HighlighterChoiceError,
    PluginError,
    PluginMetadata,
    RegisteredPlugin,
    UnknownThemeError,
    is_valid_name,
)


def test_metadata_defaults_repr_and_fields():
    m = PluginMetadata("a", "A", "1")
    assert (m.id, m.name, m.version, m.description, m.api_version) == ("a", "A", "1", None, 1)
    assert repr(m) == 'PluginMetadata(id="a", name="A", version="1")'
    full = PluginMetadata("a", "A", "1", "does\tthings", api_version=2)
    assert repr(full) == 'PluginMetadata(id="a", name="A", version="1", description="does\\tthings", api_version=2)'
    assert PLUGIN_API_VERSION == 1
    # Not checked here: the registry refuses it later.
    assert PluginMetadata("Bad Id!", "n", "1").id == "Bad Id!"


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(id=1, name="n", version="1"), TypeError),
        (dict(id="a", name="n", version="1", description=3), TypeError),
        (dict(id="a", name="n", version="1", api_version="1"), TypeError),
        (dict(id="a", name="n", version="1", api_version=-1), OverflowError),
        (dict(id="a", name="n", version="1", api_version=2**32), OverflowError),
    ],
)
def test_metadata_argument_errors(kwargs, error):
    with pytest.raises(error):
        PluginMetadata(**kwargs)


def test_metadata_equality_and_hash():
    a = PluginMetadata("a", "A", "1")
    b = PluginMetadata("a", "B", "1")
    assert a == PluginMetadata("a", "A", "1")
    assert a != b and hash(a) == hash(b)
    assert (a == "a") is False and (a != "a") is True
    assert PluginMetadata("a", "A", "1", "") != a
    with pytest.raises(TypeError):
        a < b


def test_hashes_do_not_depend_on_the_interpreter_seed():
    # SipHash-1-3 with the zero key over id, 0xFF, version, 0xFF.
    assert hash(PluginMetadata("a", "A", "1")) == hash(PluginMetadata("a", "Z", "1"))
    import subprocess
    import sys

    code = (
        "from pyvorn.plugins import PluginMetadata, Capability;"
        "print(hash(PluginMetadata('vorn-ext','x','0.0.13')), hash(Capability('theme','dark')))"
    )
    outs = {
        subprocess.run(
            [sys.executable, "-c", code], capture_output=True, text=True, env={"PYTHONHASHSEED": seed, **_env()}
        ).stdout
        for seed in ("0", "1", "12345")
    }
    assert len(outs) == 1 and outs.pop().strip()


def _env():
    import os

    return {k: v for k, v in os.environ.items() if k != "PYTHONHASHSEED"}


@pytest.mark.parametrize(
    "kind, name, message",
    [
        ("highlighter", "x", "highlighters are not named"),
        ("theme", None, "a theme capability needs a name"),
        (
            "Theme",
            "x",
            'unknown capability kind "Theme"; expected one of highlighter, code_highlighter, theme, box_style, '
            "renderer, fence_renderer, transform, component",
        ),
        (
            "action",
            "x",
            'unknown capability kind "action"; expected one of highlighter, code_highlighter, theme, box_style, '
            "renderer, fence_renderer, transform, component",
        ),
    ],
)
def test_capability_refusals(kind, name, message):
    with pytest.raises(ValueError) as e:
        Capability(kind, name)
    assert str(e.value) == message


def test_capability_forms_order_and_hash():
    h = Capability("highlighter")
    assert repr(h) == 'Capability("highlighter")' and str(h) == "highlighter" and h.name is None
    assert str(Capability("fence_renderer", "mermaid")) == 'fence renderer "mermaid"'
    assert repr(Capability("theme", "dark")) == 'Capability("theme", "dark")'
    caps = [Capability("transform", "b"), Capability("theme", "z"), h, Capability("transform", "a")]
    assert [str(c) for c in sorted(caps)] == ["highlighter", 'theme "z"', 'transform "a"', 'transform "b"']
    assert len({Capability("theme", "x"), Capability("theme", "x")}) == 1
    assert Capability("theme", "x") > Capability("highlighter")
    with pytest.raises(TypeError):
        Capability("theme", "x") <= Capability("theme", "y")
    assert Capability.KINDS is Capability.KINDS and len(Capability.KINDS) == 8
    with pytest.raises(TypeError):
        Capability(1)


@pytest.mark.parametrize(
    "name, valid",
    [("", False), ("a" * 64, True), ("a" * 65, False), ("-a", False), ("a.b-c_d", True), ("9lives", True)],
)
def test_is_valid_name(name, valid):
    assert is_valid_name(name) is valid


def test_is_valid_name_needs_a_str():
    with pytest.raises(TypeError):
        is_valid_name(b"a")


def test_registered_plugin():
    r = ExtensionRegistry.with_defaults()
    (p,) = r.plugins()
    assert repr(p) == '<RegisteredPlugin "vorn-ext" [highlighter, code highlighter "grammars"]>'
    assert p == ExtensionRegistry.with_defaults().plugins()[0] and (p == 1) is False
    assert p.metadata == PluginMetadata(
        "vorn-ext", "vorn-ext built-ins", "0.0.13", "number highlighting and the grammars code highlighter"
    )
    assert p.capabilities == [Capability("highlighter"), Capability("code_highlighter", "grammars")]
    assert p.capabilities is not p.capabilities
    with pytest.raises(TypeError):
        hash(p)
    with pytest.raises(TypeError):
        RegisteredPlugin()


def test_error_classes():
    assert issubclass(UnknownThemeError, HighlightError)
    assert issubclass(HighlighterChoiceError, ValueError)
    assert PluginError.__qualname__ == "PluginError" and PluginError.__module__ == "_native"
    assert not hasattr(PluginError("x"), "kind")


class Plain:
    def __init__(self, id, version="1", api=1):
        self._meta = PluginMetadata(id, id, version, api_version=api)

    def metadata(self):
        return self._meta

    def register(self, registrar):
        registrar.transform("t", lambda text: text)


def test_plugin_error_attributes_by_kind():
    r = ExtensionRegistry()
    with pytest.raises(PluginError) as e:
        r.add_plugin(Plain("a", api=2))
    err = e.value
    assert err.kind == "incompatible_api" and err.plugin == "a" and err.built_for == 2 and err.host == 1
    assert err.name is None and err.existing is None and err.capability is None and err.message is None
    assert err.stage is None
    assert str(err) == (
        'plugin "a" was built for plugin API 2, but this host supports plugin API 1; '
        "use a version of the plugin built for API 1"
    )
    r.add_plugin(Plain("a"))
    with pytest.raises(PluginError) as e:
        r.add_plugin(Plain("a"))
    assert e.value.kind == "duplicate_plugin" and e.value.plugin == "a"
    with pytest.raises(PluginError) as e:
        r.add_plugin(Plain("b"))
    assert e.value.kind == "conflict" and e.value.existing == "a" and e.value.plugin == "b"
    assert e.value.capability == Capability("transform", "t")
    with pytest.raises(PluginError) as e:
        r.add_plugin(Plain("Bad"))
    assert e.value.kind == "invalid_name" and e.value.name == "Bad"
