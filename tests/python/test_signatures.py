"""Every public class and callable of pyvorn shows its real parameters to
`inspect.signature` and a docstring that says what it does."""
import ast
import enum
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

# Catch-all keyword parameters whose docstring describes them by what they
# set rather than by their name (the docstring is given word for word).
DESCRIBED_KEYWORDS = {
    # "Arguments not given keep their value": the options' own names
    ("pyvorn.console.ConsoleOptions.update", "changes"),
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


def documented_parameters(obj):
    """The parameters a docstring must name: all but `self` and `cls`."""
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError):
        return []
    return [p for p in sig.parameters.values() if p.name not in ("self", "cls")]


# `name=default` as a docstring states it: a literal (either quote style), or
# any word for a default without a literal form.
STATED_DEFAULT = r"\b{name}=(\"(?:[^\"\\]|\\.)*\"|'(?:[^'\\]|\\.)*'|\([^)]*\)|[^\s,;]+)"


def default_faults(where, doc, p):
    if p.default is p.empty:
        return []
    found = re.findall(STATED_DEFAULT.format(name=re.escape(p.name)), doc)
    if not found:
        return [f"{where}: the default of {p.name} is not stated ({p.name}=...)"]
    if p.default is Ellipsis or any(s.rstrip(".") == "..." for s in found):
        return []
    for stated in found:
        try:
            if ast.literal_eval(stated.rstrip(".")) == p.default:
                return []
        except (ValueError, SyntaxError):
            pass
    return [f"{where}: {p.name} is stated as {found}, the signature says {p.default!r}"]


def parameter_faults(where, obj):
    params = documented_parameters(obj)
    if not params:
        return []
    doc = inspect.getdoc(obj) or ""
    faults = []
    for p in params:
        if p.kind is p.VAR_KEYWORD and (where, p.name) in DESCRIBED_KEYWORDS:
            continue
        if not re.search(rf"\b{re.escape(p.name)}\b", doc):
            faults.append(f"{where}: {p.name} is not named in the docstring")
        else:
            faults += default_faults(where, doc, p)
    return faults


def public_callables():
    """Every public function and class (its constructor's parameters are in
    the class's docstring; an enumeration's are the enum machinery's) and
    every public method of those classes."""
    for where, obj in public_names():
        if has_signature(obj) and not (isinstance(obj, type) and issubclass(obj, enum.Enum)):
            yield where, obj
        if isinstance(obj, type):
            for name, member in public_members(obj):
                if name != "__init__":
                    yield f"{where}.{name}", member


def test_every_parameter_is_named_with_its_default():
    faults = []
    for where, obj in public_callables():
        faults += parameter_faults(where, obj)
    assert not faults, f"{len(faults)} parameters undocumented:\n" + "\n".join(faults)


def test_an_undocumented_keyword_is_caught():
    def draw(text, *, width=80, style="bold"):
        """Draw text.

        text       what to draw.
        width=80   the width in cells.
        """
    assert parameter_faults("draw", draw) == ["draw: style is not named in the docstring"]
    draw.__doc__ = draw.__doc__.replace("width=80", "width=72")
    assert parameter_faults("draw", draw)[0] == "draw: width is stated as ['72'], the signature says 80"


def test_console_print_names_its_keywords():
    from pyvorn.console import Console
    assert not parameter_faults("Console.print", Console.print)
    assert len([p for p in documented_parameters(Console.print) if p.kind is p.KEYWORD_ONLY]) == 14
