"""Every public class and callable of pyvorn shows its real parameters to
`inspect.signature` and a docstring that says what it does."""
import importlib
import inspect
import pkgutil
import re
import typing

import pytest

import pyvorn

# What a signature shows when the real parameters were not written down.
PLACEHOLDER_PARAMS = {"_args", "_kwargs"}
# A docstring that only names the call: "`pyvorn.x.Name(...)`." and the like.
NAME_ONLY_DOC = re.compile(r"^\s*`[^`]*`[.:]?\s*$")
# Parameters whose default has no literal form, shown as `...`: the call
# tells an omitted argument from every value it could be given.
NO_LITERAL_DEFAULT = {
    # an arrow when omitted, no head when None
    ("pyvorn.diagram.Graph.edge", "end"),
    # the settings of the absent mmdc back end, shown as they are documented
    *((("pyvorn.mermaid.MmdcOptions", name)) for name in ("program", "max_input", "max_output", "background")),
    # a box-drawing object
    ("pyvorn.panel.Panel", "box"),
    ("pyvorn.panel.Panel.fit", "box"),
    ("pyvorn.table.Table", "box"),
    # no default at all unless given
    ("pyvorn.prompt.PromptBase.ask", "default"),
    # omitted gives False, None follows the console's options
    ("pyvorn.pretty.Pretty", "no_wrap"),
    # the colour system of the terminal the style is rendered for
    ("pyvorn.style.Style.render", "color_system"),
    # each made fresh for the node or the stack
    *((("pyvorn.pretty.Node", name)) for name in ("key_repr", "value_repr", "open_brace", "close_brace", "empty",
                                                   "key_separator", "separator")),
    ("pyvorn.traceback.Stack", "notes"),
    # the JSON renderable's indent: 2, or None from `data` (another change)
    ("pyvorn.json.JSON", "indent"),
    ("pyvorn.json.JSON.from_data", "indent"),
}


def public_modules():
    yield pyvorn
    for info in pkgutil.iter_modules(pyvorn.__path__):
        if info.name.startswith("_"):
            continue
        yield importlib.import_module(f"pyvorn.{info.name}")


def public_names():
    seen = set()
    for module in public_modules():
        for name in getattr(module, "__all__", ()):
            obj = getattr(module, name)
            if id(obj) in seen or not callable(obj):
                continue
            seen.add(id(obj))
            yield f"{module.__name__}.{name}", obj


def public_members(cls):
    for name, member in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(member, (staticmethod, classmethod)):
            member = member.__func__
        if callable(member) and not isinstance(member, type):
            yield name, member


def has_signature(obj):
    """Exception classes and type aliases have no call signature of their own."""
    if isinstance(obj, type) and issubclass(obj, BaseException):
        return False
    return not isinstance(obj, typing.NewType)


def signature_faults(where, obj):
    if not has_signature(obj):
        return []
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError) as e:
        return [f"{where}: no signature ({e})"]
    faults = []
    for p in sig.parameters.values():
        if p.name in PLACEHOLDER_PARAMS:
            faults.append(f"{where}: placeholder parameter {p.name} in {sig}")
        if p.default is Ellipsis and (where, p.name) not in NO_LITERAL_DEFAULT:
            faults.append(f"{where}: default of {p.name} reads Ellipsis in {sig}")
    return faults


def doc_faults(where, obj):
    doc = inspect.getdoc(obj)
    if not doc or not doc.strip():
        return [f"{where}: no docstring"]
    if NAME_ONLY_DOC.match(doc):
        return [f"{where}: the docstring only names the call: {doc!r}"]
    return []


def test_every_public_name_has_a_real_signature_and_a_docstring():
    faults = []
    for where, obj in public_names():
        faults += doc_faults(where, obj)
        faults += signature_faults(where, obj)
        if isinstance(obj, type):
            for name, member in public_members(obj):
                faults += signature_faults(f"{where}.{name}", member)
    assert not faults, "\n".join(faults)


def keyword_names(obj):
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError):
        return []
    return [p.name for p in sig.parameters.values()
            if p.kind in (p.KEYWORD_ONLY, p.POSITIONAL_OR_KEYWORD) and p.name not in ("self", "cls")]


def test_every_public_method_has_a_docstring():
    faults = []
    for where, obj in public_names():
        if isinstance(obj, type):
            for name, member in public_members(obj):
                if name == "__init__":
                    continue
                faults += doc_faults(f"{where}.{name}", member)
    assert not faults, f"{len(faults)} without a docstring of their own:\n" + "\n".join(faults)


@pytest.mark.parametrize("where", [
    "pyvorn.console.Console.print",
    "pyvorn.console.Console.export_text", "pyvorn.console.Console.save_text",
    "pyvorn.console.Console.export_html", "pyvorn.console.Console.save_html",
    "pyvorn.console.Console.export_svg", "pyvorn.console.Console.save_svg",
])
def test_the_printing_and_export_docstrings_name_every_keyword(where):
    module, cls, name = where.rsplit(".", 2)
    method = getattr(getattr(importlib.import_module(module), cls), name)
    doc = inspect.getdoc(method)
    missing = [k for k in keyword_names(method) if not re.search(rf"\b{k}\b", doc)]
    assert not missing, f"{where} does not name {missing}:\n{doc}"
