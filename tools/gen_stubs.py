#!/usr/bin/env python3
"""Writes python/pyvorn/_native.pyi, the type stub of the extension module,
from the signatures the module itself shows (`inspect.signature`).

The modules of the package re-export the extension's classes and functions,
so this one stub gives editors and type checkers (with the package's
`py.typed`) every class, method, property and function of the library, with
its parameters, their defaults and their value types.

Value types come from the C++ function each binding row calls (its
parameter and result types: `bool`, integers, `double`, strings and
`std::optional` of them; see `tools/cxx_types.py`), so they follow the code.
A parameter the binding takes as a plain object (checked in the function's
body) gets its type from `PARAMETER_TYPES` below, by name or by callable, or
stays `Any`. An entry that names no parameter of the module fails the run.

    PYTHONPATH=python /usr/bin/python3 tools/gen_stubs.py [--check]

`--check` compares instead of writing, and fails when the stub is stale
(tests/python/test_stubs.py does the same).
"""
import ast
import inspect
import pathlib
import re
import sys
import types

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cxx_types  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUB = ROOT / "python" / "pyvorn" / "_native.pyi"

# The special methods a stub keeps: those that make `with`, `for`, `len()`,
# indexing, calls and operators type-check.
KEPT_DUNDERS = {
    "__init__", "__enter__", "__exit__", "__aenter__", "__aexit__", "__iter__", "__next__", "__len__",
    "__getitem__", "__setitem__", "__delitem__", "__contains__", "__call__", "__bool__", "__add__", "__radd__",
    "__iadd__", "__sub__", "__mul__", "__truediv__", "__lt__", "__le__", "__gt__", "__ge__", "__eq__", "__ne__",
    "__hash__", "__int__", "__float__", "__index__", "__reversed__",
}

HEADER = '''# The type stub of pyvorn._native, written by tools/gen_stubs.py from the
# module's own signatures and the types of its C++ functions: do not edit,
# run the tool again.
import logging
from typing import IO, Any, Callable, ClassVar, Dict, Iterable, List, Optional, Protocol, Sequence, Tuple, Union

class _VornConsole(Protocol):
    def __vorn_console__(self, console: Any, options: Any) -> Any: ...

class _VornCast(Protocol):
    def __vorn__(self) -> Any: ...

'''

STYLE = "Optional[_StyleType]"
RENDERABLE = "_RenderableType"

# Parameters the binding takes as plain objects, by name (any callable) ...
PARAMETER_TYPES = {
    "renderable": RENDERABLE,
    "*renderables": RENDERABLE,
    "console": "Optional[Console]",
    **{name: STYLE for name in (
        "style", "header_style", "footer_style", "border_style", "title_style", "caption_style", "guide_style",
        "complete_style", "finished_style", "pulse_style", "spinner_style")},
}
# ... and by callable, where a name means something else there.
CALLABLE_TYPES = {
    "Console": {"color_system": "Optional[str]", "file": "Optional[IO[str]]", "theme": "Optional[Theme]"},
    # The printing road reads its own keywords.
    "Console.print": {"*objects": "Any", "sep": "str", "end": "str", "justify": "Optional[str]",
                      "overflow": "Optional[str]", "no_wrap": "Optional[bool]", "emoji": "Optional[bool]",
                      "markup": "Optional[bool]", "highlight": "Optional[bool]", "width": "Optional[int]",
                      "height": "Optional[int]", "crop": "bool", "soft_wrap": "Optional[bool]",
                      "new_line_start": "bool", "->": "None"},
    "Console.log": {"*objects": "Any"},
    "Console.out": {"*objects": "Any"},
    "Table": {"title": "Optional[Union[str, Text]]",
              "caption": "Optional[Union[str, Text]]"},
    # None is an empty cell.
    "Table.add_row": {"*renderables": "Optional[_RenderableType]"},
    "Table.add_column": {"header": "Optional[_RenderableType]", "footer": "Optional[_RenderableType]"},
    "Panel": {"title": "Optional[Union[str, Text]]", "subtitle": "Optional[Union[str, Text]]"},
    "Panel.fit": {"title": "Optional[Union[str, Text]]", "subtitle": "Optional[Union[str, Text]]"},
    "Progress.add_task": {"description": "str", "total": "Optional[float]", "completed": "Optional[float]"},
    "Progress.update": {"total": "Optional[float]", "completed": "Optional[float]", "advance": "Optional[float]",
                        "description": "Optional[str]", "visible": "Optional[bool]"},
    "Progress.advance": {"advance": "float"},
    "Progress.reset": {"total": "Optional[float]", "completed": "float", "description": "Optional[str]",
                       "visible": "Optional[bool]"},
    "Syntax": {"code": "str"},
    "track": {"description": "str", "total": "Optional[float]", "completed": "float"},
    "Markdown": {"markup": "str"},
    "Text": {"text": "str"},
}


def literal(value):
    """The default as source text when it reads back as the same literal."""
    text = repr(value)
    try:
        if ast.literal_eval(text) == value and type(ast.literal_eval(text)) is type(value):
            return text
    except (ValueError, SyntaxError, TypeError, RecursionError):
        pass
    return "..."


class Types:
    """Value types of parameters and results: the C++ functions' types, then
    the tables above. Remembers which table entries were used."""

    def __init__(self, known=()):
        self.rows = cxx_types.index()
        self.attributes = cxx_types.attribute_index()
        self.known = set(known)
        self.used = set()

    def attribute(self, cls, member):
        """The type of a property (its getter's result, where every getter of
        that name gives one type) or of a class variable (its annotation)."""
        for klass in cls.__mro__:
            hint = vars(klass).get("__annotations__", {}).get(member)
            if hint is not None:
                text = annotation_text(hint, self.known)
                if text:
                    return text[len("ClassVar["):-1] if text.startswith("ClassVar[") else text
        for key in ((cls.__name__, member), member):
            found = self.attributes.get(key, set())
            if len(found) == 1 and None not in found:
                return next(iter(found))
            if found:
                break
        return "Any"

    def lookup(self, where, key, params):
        """({parameter label: type}, result type) for the callable `where`
        ("Class.method", "Class" or "function") whose text signature is `key`."""
        names = [p.name for p in params]
        cxx, result = self.types_for(key, names)
        out = {}
        own = CALLABLE_TYPES.get(where, {})
        for p in params:
            label = ("*" if p.kind is p.VAR_POSITIONAL else "**" if p.kind is p.VAR_KEYWORD else "") + p.name
            t = cxx.get(p.name)
            if label in own:
                t = own[label]
                self.used.add((where, label))
            elif t is None and label in PARAMETER_TYPES and p.kind is not p.VAR_KEYWORD:
                t = PARAMETER_TYPES[label]
            if t is None:
                t = annotation_text(p.annotation, self.known)
            if t is not None and p.default is None and not t.startswith(("Optional[", "Any")):
                t = f"Optional[{t}]"
            if t is not None:
                out[p.name] = t
        if "->" in own:
            result = own["->"]
            self.used.add((where, "->"))
        return out, result

    def python_result(self, sig):
        return annotation_text(sig.return_annotation, self.known) if sig is not None else None

    def types_for(self, key, names):
        if key is None:
            return {}, None
        return cxx_types.types_for(self.rows, key, names)

    def check(self, seen):
        """Every callable entry names a callable and parameters that exist."""
        stale = [f"{w}: {label}" for w, own in CALLABLE_TYPES.items() for label in own
                 if (w, label) not in self.used]
        missing = [w for w in CALLABLE_TYPES if w not in seen]
        if stale or missing:
            raise SystemExit("tools/gen_stubs.py: CALLABLE_TYPES names what the module lacks: "
                             + ", ".join(missing + stale))


def literal(value):
    """The default as source text when it reads back as the same literal."""
    text = repr(value)
    try:
        if ast.literal_eval(text) == value and type(ast.literal_eval(text)) is type(value):
            return text
    except (ValueError, SyntaxError, TypeError, RecursionError):
        pass
    return "..."


# Modules whose classes a stub may name as a base or in an annotation: the
# header imports them.
IMPORTED = {"logging"}
TYPING_NAMES = {"Any", "Callable", "ClassVar", "Dict", "Iterable", "List", "Optional", "Sequence", "Tuple", "Union",
                "IO"}


def annotation_text(annotation, known):
    """A Python annotation as stub text, or None when it names something the
    stub cannot (a class of another module than those it imports)."""
    if annotation is inspect.Parameter.empty or annotation is inspect.Signature.empty:
        return None
    text = annotation if isinstance(annotation, str) else inspect.formatannotation(annotation)
    text = text.replace("typing.", "")
    for word in re.findall(r"[A-Za-z_][\w.]*", text):
        head = word.split(".")[0]
        if word in TYPING_NAMES or word in known or head in IMPORTED or word in (
                "None", "int", "str", "float", "bool", "bytes", "type", "object", "list", "dict", "tuple"):
            continue
        return None
    return text


def parameters(sig, drop_first, annotations=None):
    annotations = annotations or {}
    params = list(sig.parameters.values())
    if drop_first and params:
        params = params[1:]
    out = []
    star_done = False
    positional_only = False
    for p in params:
        if p.kind is p.POSITIONAL_ONLY:
            positional_only = True
        elif positional_only:
            out.append("/")
            positional_only = False
        if p.kind is p.KEYWORD_ONLY and not star_done:
            out.append("*")
            star_done = True
        note = f": {annotations[p.name]}" if p.name in annotations else ""
        if p.kind is p.VAR_POSITIONAL:
            star_done = True
            out.append(f"*{p.name}{note}")
        elif p.kind is p.VAR_KEYWORD:
            out.append(f"**{p.name}{note}")
        elif p.default is p.empty:
            out.append(f"{p.name}{note}")
        else:
            out.append(f"{p.name}{note} = {literal(p.default)}" if note else f"{p.name}={literal(p.default)}")
    if positional_only:
        out.append("/")
    return out


def signature_of(obj):
    try:
        return inspect.signature(obj)
    except (TypeError, ValueError):
        return None


def text_signature_key(name, obj):
    text = getattr(obj, "__text_signature__", None)
    return f"{name}{text}" if text else None


def function_lines(name, obj, indent="", kind=None, types=None, where=None):
    sig = signature_of(obj)
    first = "cls" if kind == "classmethod" else "self"
    result = None
    if sig is None:
        params = ["*args", "**kwargs"]
    else:
        # A class method is read bound to its class: `cls` is already gone.
        drop = kind == "method"
        shown = list(sig.parameters.values())[1 if drop and sig.parameters else 0:]
        notes, result = types.lookup(where or name, text_signature_key(name, obj), shown) if types else ({}, None)
        if result is None and types:
            result = types.python_result(sig)
        params = parameters(sig, drop_first=drop, annotations=notes)
    if kind in ("method", "classmethod"):
        params = [first, *params]
    lines = []
    if kind == "classmethod":
        lines.append(f"{indent}@classmethod")
    elif kind == "staticmethod":
        lines.append(f"{indent}@staticmethod")
    if name == "__init__":
        result = "None"
    arrow = f" -> {result}" if result else ""
    lines.append(f"{indent}def {name}({', '.join(params)}){arrow}: ...")
    return lines


def init_lines(cls, indent, types=None):
    """The constructor, from the class's own signature."""
    sig = signature_of(cls)
    if sig is None:
        return [f"{indent}def __init__(self, *args, **kwargs) -> None: ..."]
    notes = {}
    if types:
        params = list(sig.parameters.values())
        text = getattr(cls, "__text_signature__", None)
        key = f"{cls.__name__}{text}" if text else None
        if key not in types.rows and text:
            key = "__init__($self, " + text[1:] if text != "()" else "__init__($self)"
        notes, _ = types.lookup(cls.__name__, key, params)
    return [f"{indent}def __init__({', '.join(['self', *parameters(sig, drop_first=False, annotations=notes)])}) -> None: ..."]


def member_kind(raw):
    if isinstance(raw, (classmethod, types.ClassMethodDescriptorType)):
        return "classmethod"
    if isinstance(raw, staticmethod):
        return "staticmethod"
    if isinstance(raw, (property, types.GetSetDescriptorType, types.MemberDescriptorType)):
        return "attribute"
    if callable(raw):
        return "method"
    return "value"


def class_lines(name, cls, known, types=None, seen=None):
    bases = [b.__name__ if known.get(b.__name__) is b else f"{b.__module__}.{b.__qualname__}"
             for b in cls.__bases__ if b is not object and (known.get(b.__name__) is b or b.__module__ in IMPORTED)]
    if issubclass(cls, BaseException):
        bases = bases or [b.__name__ for b in cls.__bases__ if b.__module__ == "builtins"]
    lines = [f"class {name}({', '.join(bases)}):" if bases else f"class {name}:"]
    body = []
    own = vars(cls)
    if not issubclass(cls, BaseException) and ("__init__" in own or "__new__" in own or "__text_signature__" in own
                                               or cls.__bases__ == (object,)):
        body += init_lines(cls, "    ", types)
        if seen is not None:
            seen.add(name)
    for member in sorted(own):
        if member == "__init__":
            continue
        if member.startswith("__") and member not in KEPT_DUNDERS:
            continue
        raw = own[member]
        kind = member_kind(raw)
        if kind == "attribute" or kind == "value":
            body.append(f"    {member}: {types.attribute(cls, member) if types else 'Any'}")
        else:
            body += function_lines(member, getattr(cls, member) if kind != "staticmethod" else raw.__func__,
                                   "    ", kind, types, f"{name}.{member}")
            if seen is not None:
                seen.add(f"{name}.{member}")
    lines += body or ["    ..."]
    return lines


def generate():
    from pyvorn import _native

    names = sorted(n for n in dir(_native) if not (n.startswith("__") and n.endswith("__")))
    known = {n: getattr(_native, n) for n in names if isinstance(getattr(_native, n), type)}
    # Base classes first, so that every class statement names defined bases.
    ordered, placed = [], set()

    def place(n):
        if n in placed:
            return
        placed.add(n)
        for b in known[n].__bases__:
            if b.__name__ in known and known[b.__name__] is b:
                place(b.__name__)
        ordered.append(n)

    for n in known:
        place(n)
    value_types = Types(known)
    seen = set()
    out = [HEADER.rstrip("\n"), "", "__version__: str", ""]
    for n in ordered:
        out += class_lines(n, known[n], known, value_types, seen)
        out.append("")
    for n in names:
        if n in known:
            continue
        obj = getattr(_native, n)
        if isinstance(obj, (types.BuiltinFunctionType, types.FunctionType)) or (callable(obj) and signature_of(obj)):
            out += function_lines(n, obj, types=value_types)
            seen.add(n)
        else:
            out.append(f"{n}: Any")
    value_types.check(seen)
    # What a console renders: a str, an object of the module, or an object
    # following the rendering protocol.
    classes = [n for n in ordered if not issubclass(known[n], BaseException)]
    out += ["", "_StyleType = Union[str, Style]",
            "_RenderableType = Union[str, _VornConsole, _VornCast, " + ", ".join(classes) + "]"]
    return "\n".join(out).rstrip("\n") + "\n"


def main(argv):
    text = generate()
    if "--check" in argv:
        if not STUB.exists() or STUB.read_text(encoding="utf-8") != text:
            print(f"{STUB.relative_to(ROOT)} is stale: run tools/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    STUB.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
