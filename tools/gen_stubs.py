#!/usr/bin/env python3
"""Writes python/pyvorn/_native.pyi, the type stub of the extension module,
from the signatures the module itself shows (`inspect.signature`).

The modules of the package re-export the extension's classes and functions,
so this one stub gives editors and type checkers (with the package's
`py.typed`) every class, method, property and function of the library, with
its parameters and their defaults. Parameters carry no types: a checker
verifies the names and the number of the arguments of each call.

    PYTHONPATH=python /usr/bin/python3 tools/gen_stubs.py [--check]

`--check` compares instead of writing, and fails when the stub is stale
(tests/python/test_stubs.py does the same).
"""
import ast
import inspect
import pathlib
import sys
import types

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
# module's own signatures: do not edit, run the tool again.
from typing import Any

'''


def literal(value):
    """The default as source text when it reads back as the same literal."""
    text = repr(value)
    try:
        if ast.literal_eval(text) == value and type(ast.literal_eval(text)) is type(value):
            return text
    except (ValueError, SyntaxError, TypeError, RecursionError):
        pass
    return "..."


def parameters(sig, drop_first):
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
        if p.kind is p.VAR_POSITIONAL:
            star_done = True
            out.append(f"*{p.name}")
        elif p.kind is p.VAR_KEYWORD:
            out.append(f"**{p.name}")
        elif p.default is p.empty:
            out.append(p.name)
        else:
            out.append(f"{p.name}={literal(p.default)}")
    if positional_only:
        out.append("/")
    return out


def signature_of(obj):
    try:
        return inspect.signature(obj)
    except (TypeError, ValueError):
        return None


def function_lines(name, obj, indent="", kind=None):
    sig = signature_of(obj)
    first = "cls" if kind == "classmethod" else "self"
    if sig is None:
        params = ["*args", "**kwargs"]
    else:
        # A class method is read bound to its class: `cls` is already gone.
        params = parameters(sig, drop_first=kind == "method")
    if kind in ("method", "classmethod"):
        params = [first, *params]
    lines = []
    if kind == "classmethod":
        lines.append(f"{indent}@classmethod")
    elif kind == "staticmethod":
        lines.append(f"{indent}@staticmethod")
    result = " -> None" if name == "__init__" else ""
    lines.append(f"{indent}def {name}({', '.join(params)}){result}: ...")
    return lines


def init_lines(cls, indent):
    """The constructor, from the class's own signature."""
    sig = signature_of(cls)
    if sig is None:
        return [f"{indent}def __init__(self, *args, **kwargs) -> None: ..."]
    return [f"{indent}def __init__({', '.join(['self', *parameters(sig, drop_first=False)])}) -> None: ..."]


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


def class_lines(name, cls, known):
    bases = [b.__name__ for b in cls.__bases__ if b is not object and known.get(b.__name__) is b]
    if issubclass(cls, BaseException):
        bases = bases or [b.__name__ for b in cls.__bases__ if b.__module__ == "builtins"]
    lines = [f"class {name}({', '.join(bases)}):" if bases else f"class {name}:"]
    body = []
    own = vars(cls)
    if not issubclass(cls, BaseException) and ("__init__" in own or "__new__" in own or "__text_signature__" in own
                                               or cls.__bases__ == (object,)):
        body += init_lines(cls, "    ")
    for member in sorted(own):
        if member == "__init__":
            continue
        if member.startswith("__") and member not in KEPT_DUNDERS:
            continue
        raw = own[member]
        kind = member_kind(raw)
        if kind == "attribute" or kind == "value":
            body.append(f"    {member}: Any")
        else:
            body += function_lines(member, getattr(cls, member) if kind != "staticmethod" else raw.__func__,
                                   "    ", kind)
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
    out = [HEADER.rstrip("\n"), "", "__version__: str", ""]
    for n in ordered:
        out += class_lines(n, known[n], known)
        out.append("")
    for n in names:
        if n in known:
            continue
        obj = getattr(_native, n)
        if isinstance(obj, (types.BuiltinFunctionType, types.FunctionType)) or (callable(obj) and signature_of(obj)):
            out += function_lines(n, obj)
        else:
            out.append(f"{n}: Any")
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
