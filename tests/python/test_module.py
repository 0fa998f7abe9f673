"""The extension module: start-up, registration order and exception types."""
import importlib
import os
import pathlib
import subprocess
import sys

import pytest

import pyvorn._native as native

# The folder that holds the pyvorn package.
PACKAGE_PARENT = pathlib.Path(native.__file__).resolve().parents[1]

CONSOLE_FAMILY = [
    ("ConsoleError", Exception, None),
    ("StyleError", Exception, None),
    ("StyleSyntaxError", "ConsoleError", None),
    ("MissingStyle", "StyleError", None),
    ("StyleStackError", "ConsoleError", None),
    ("NotRenderableError", "ConsoleError", None),
    ("MarkupError", "ConsoleError", None),
    ("LiveError", "ConsoleError", None),
    ("NoAltScreen", "ConsoleError", None),
    ("CaptureError", Exception, None),
    ("ThemeStackError", Exception, None),
]

EXT_FAMILY = [
    ("ExtError", Exception, None),
    ("DiagnosticSpanError", "ExtError", None),
    ("TransformError", "ExtError", None),
    ("PipelineError", "TransformError", None),
    ("DataError", "ExtError", None),
    ("SelectError", "ExtError", None),
    ("PatchParseError", "ExtError", None),
    ("TestParseError", "ExtError", None),
    ("ConstraintError", "ExtError", None),
    ("LiveCoordinatorError", "ExtError", None),
    ("RedactPatternError", "ExtError", None),
    ("EncodingError", "ExtError", None),
    ("TransferCancelled", "ExtError", None),
]

OTHER_CLASSES = [
    ("ColorParseError", Exception, None),
    ("NoEmoji", Exception, None),
    ("PluginError", Exception, None),
    ("HighlightError", Exception, None),
    ("UnknownThemeError", "HighlightError", None),
    ("HighlighterChoiceError", ValueError, None),
    ("LayoutError", Exception, "Layout related error."),
    ("NoSplitter", "LayoutError", "Requested splitter does not exist."),
    ("InteractError", Exception, None),
    ("Cancelled", "InteractError", None),
    ("NotInteractive", "InteractError", None),
    ("ArtError", Exception, None),
    ("ImageArtError", "ArtError", None),
    ("ImageDecodeError", "ArtError", None),
    ("FigletFontError", "ArtError", None),
    ("ImageDiffError", "ArtError", None),
    ("MermaidError", Exception, None),
    ("MermaidParseError", "MermaidError", None),
    ("MermaidLayoutError", "MermaidError", None),
    ("MmdcError", "MermaidError", None),
    ("DiagramError", Exception, None),
    ("DotError", "DiagramError", None),
    ("DiagramLayoutError", "DiagramError", None),
    ("MicroError", Exception, None),
]

ALL_CLASSES = CONSOLE_FAMILY + EXT_FAMILY + OTHER_CLASSES


def test_version():
    assert native.__version__ == "0.0.4"
    assert native.__all__[0] == "__version__"


def test_module_definition():
    assert native.__doc__ == ""
    assert native.__name__ == "pyvorn._native"


@pytest.mark.parametrize("name, base, doc", ALL_CLASSES)
def test_exception_class(name, base, doc):
    cls = getattr(native, name)
    base = getattr(native, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "_native"
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__doc__ == doc
    assert name in native.__all__


def test_all_exception_classes_are_counted():
    assert len(ALL_CLASSES) == 48
    assert len({name for name, _, _ in ALL_CLASSES}) == 48


def test_hierarchy_edge_cases():
    assert issubclass(native.PipelineError, native.ExtError)
    assert issubclass(native.HighlighterChoiceError, ValueError)
    with pytest.raises(native.ConsoleError):
        raise native.NoAltScreen("no")
    assert not issubclass(native.MissingStyle, native.ConsoleError)
    assert not issubclass(native.CaptureError, native.ConsoleError)
    assert not issubclass(native.ThemeStackError, native.ConsoleError)
    assert str(native.MarkupError("bad")) == "bad"


def test_families_are_registered_in_order():
    names = native.__all__
    console = [name for name, _, _ in CONSOLE_FAMILY]
    assert names[: 2 + len(console)] == ["__version__", "escape", *console]
    ext = [name for name, _, _ in EXT_FAMILY]
    start = names.index("ExtError")
    assert names[start : start + len(ext)] == ext
    assert len(names) == len(set(names))


def test_rarely_used_classes_are_made_on_first_use():
    # In a fresh interpreter: listed in __all__ and dir() from the start, made
    # (once) when first looked up, and the import leaves the collections
    # module unloaded.
    code = """
import sys
import pyvorn._native as n
lazy = ["ConsoleDimensions", "Region", "LayoutRender", "ReprHighlighter", "MarkupError", "LayoutError", "SPINNERS"]
print([name for name in lazy if name in vars(n)], "collections" in sys.modules)
print(all(name in n.__all__ and name in dir(n) for name in lazy))
first = [getattr(n, name) for name in lazy]
print(all(getattr(n, name) is cls for name, cls in zip(lazy, first)), all(name in vars(n) for name in lazy))
print(issubclass(n.MarkupError, n.ConsoleError), n.ConsoleDimensions(1, 2).height)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)}).stdout
    assert out.splitlines() == ["[] False", "True", "True True", "True 2"]


def test_classes_are_made_on_first_use_in_registration_order():
    # The native classes are listed from the start and made when first needed:
    # by a lookup, or by native code returning an instance before any lookup.
    # However they are first looked up, the module's attributes end in the
    # order of __all__.
    code = """
import pyvorn._native as n
print(sorted(name for name in ("Text", "Segment", "Table", "Layout", "RowSplitter") if name in vars(n)))
made = n.Console().render_str("[bold]x[/]")
print(type(made) is n.Text, type(made).__module__, "Text" in vars(n))
print(n.Layout.splitters["row"] is n.RowSplitter, n.RowSplitter.__module__)
for name in reversed(n.__all__):
    getattr(n, name)
listed = [name for name in vars(n) if name in n.__all__]
print(listed == n.__all__)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)}).stdout
    assert out.splitlines() == ["[]", "True pyvorn.text True", "True pyvorn.layout", "True"]


def test_classes_described_on_first_use():
    # The extension layer's classes are not even described at import: a
    # lookup, or native code returning an instance first, makes them, each
    # under its own name and kind (a renderable one prints).
    code = """
import pyvorn._native as n
names = ("DataNode", "QaReport", "Badge", "TaskTree")
print([name for name in names if name in vars(n)], all(name in n.__all__ for name in names))
node = n.parse_data('{"a": 1}', "json")
print(type(node) is n.DataNode, type(node).__name__, type(node).__module__, node.to_python())
print([getattr(n, name).__name__ for name in names[1:]])
console = n.Console(width=20, record=True, file=__import__("io").StringIO())
console.print(n.Badge.label("beta"))
print(console.export_text().strip())
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)}).stdout
    assert out.splitlines() == ["[] True", "True DataNode pyvorn.ext.data {'a': 1}",
                                "['QaReport', 'Badge', 'TaskTree']", "[beta]"]


def test_the_exception_classes_pickle_across_processes(tmp_path):
    """An error raised in a worker process reaches the parent as itself: each
    class pickles (any protocol) with its arguments, notes and attributes,
    though it reports the module "_native"; a subclass of another module
    pickles as that subclass."""
    import pickle
    for name, _, _ in ALL_CLASSES:
        error = getattr(native, name)("message")
        error.add_note("a note")
        error.detail = 1
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(error, protocol))
            assert type(back) is type(error), name
            assert (back.args, back.__notes__, back.detail) == (("message",), ["a note"], 1), name
    back = pickle.loads(pickle.dumps(Mine("x")))
    assert type(back) is Mine and back.args == ("x",)
    code = """
import concurrent.futures, pyvorn._native as native
def work():
    native.Text.from_markup("[/bold]")
if __name__ == "__main__":
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        try:
            pool.submit(work).result()
        except native.MarkupError as e:
            print("MarkupError", e)
"""
    script = tmp_path / "worker.py"
    script.write_text(code, encoding="utf-8")
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)})
    assert out.stdout.startswith("MarkupError closing tag '[/bold]'"), out.stdout + out.stderr


class Mine(native.MarkupError):
    pass


def test_reimport_reuses_the_exception_classes():
    first = native.MarkupError
    saved = sys.modules.pop("pyvorn._native")
    try:
        again = importlib.import_module("pyvorn._native")
        assert again is not saved
        assert again.MarkupError is first
        assert again.__all__ == saved.__all__
    finally:
        sys.modules["pyvorn._native"] = saved


def test_not_renderable_error_from_native_code(probe):
    # The probe carries its own copy of the exception classes.
    with pytest.raises(Exception) as info:
        probe.not_renderable("cannot render a lambda")
    assert type(info.value).__qualname__ == "NotRenderableError"
    assert type(info.value).__module__ == "_native"
    assert type(info.value).__base__.__qualname__ == "ConsoleError"
    assert info.value.args == ("cannot render a lambda",)


def test_sub_interpreter_import_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    package_dir = str(PACKAGE_PARENT)
    # A legacy sub-interpreter, which loads any extension, so that the
    # module's own refusal is what answers.
    interp = interpreters.create(isolated=False)
    try:
        with pytest.raises(interpreters.RunFailedError) as info:
            interpreters.run_string(
                interp, f"import sys; sys.path.insert(0, {package_dir!r}); import pyvorn._native"
            )
    finally:
        interpreters.destroy(interp)
    assert str(info.value) == (
        "<class 'ImportError'>: pyvorn._native can only be imported in the main interpreter, "
        "not in a sub-interpreter"
    )


def _native_callables():
    import pyvorn._native as native

    for name in sorted(dir(native)):
        obj = getattr(native, name)
        if getattr(obj, "__text_signature__", None):
            yield f"{name}", obj
        if isinstance(obj, type):
            for member_name, member in sorted(vars(obj).items()):
                if getattr(member, "__text_signature__", None):
                    yield f"{name}.{member_name}", member


def test_every_text_signature_parses():
    # help() and inspect.signature() read these; a default that the
    # signature parser cannot take makes both fail for the user.
    import inspect

    failures = []
    for name, obj in _native_callables():
        try:
            inspect.signature(obj)
        except (ValueError, UnicodeError, SyntaxError) as error:
            failures.append(f"{name}: {type(error).__name__}: {error}")
    assert failures == []


def test_signatures_fit_their_functions_when_first_called():
    # A signature is parsed on its function's first call, in a fresh process
    # here. An unknown keyword makes each module function, class and class or
    # static method parse it and fail as any wrong call does (TypeError), never
    # with the internal failure of a table whose signature does not fit its
    # function.
    code = """
import re
import pyvorn._native as n
wrong = []
checked = 0
def check(name, fn, text, takes_any=False):
    global checked
    if not text or re.search(r"[*][*]?[A-Za-z_]", text):
        return  # *args or **kwargs could take the call
    try:
        fn(no_such_parameter=1)
    except TypeError:
        checked += 1
    except BaseException as error:
        wrong.append(f"{name}: {type(error).__name__}: {error}")
    else:
        # A base class for Python subclasses may take any arguments.
        if not takes_any:
            wrong.append(f"{name}: accepted an unknown keyword")
for name in sorted(n.__all__):
    obj = getattr(n, name)
    if isinstance(obj, type):
        if not (obj.__flags__ & (1 << 7)):  # Py_TPFLAGS_DISALLOW_INSTANTIATION
            check(name, obj, getattr(obj, "__text_signature__", None), takes_any=obj.__flags__ & (1 << 10))  # Py_TPFLAGS_BASETYPE
        for member, value in sorted(vars(obj).items()):
            if isinstance(value, (classmethod, staticmethod)) or type(value).__name__ == "classmethod_descriptor":
                bound = getattr(obj, member)
                check(f"{name}.{member}", bound, getattr(bound, "__text_signature__", None))
    elif callable(obj) and type(obj).__name__ == "builtin_function_or_method":
        check(name, obj, obj.__text_signature__)
print(checked, wrong)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)}).stdout
    checked, wrong = out.split(" ", 1)
    assert int(checked) > 150 and wrong.strip() == "[]"


def test_public_classes_import_from_the_module_they_name():
    # A class that reports `pyvorn.X` as its module can be imported from
    # pyvorn.X (type hints and pickling look it up there).
    missing = []
    for name in native.__all__:
        cls = getattr(native, name)
        module = getattr(cls, "__module__", "")
        if not isinstance(cls, type) or name.startswith("_") or not module.startswith("pyvorn."):
            continue
        if module == "pyvorn._native":
            continue
        if getattr(importlib.import_module(module), cls.__name__, None) is not cls:
            missing.append(f"{module}.{cls.__name__}")
    assert missing == []


def test_console_size_pickles_and_stays_lazy():
    code = """
import sys
import pyvorn.console as c
print("ConsoleDimensions" in vars(c.__dict__.get("_native", sys.modules["pyvorn._native"])))
import pickle
size = c.Console(width=33, height=7).size
back = pickle.loads(pickle.dumps(size))
print(back == (33, 7), type(back) is c.ConsoleDimensions, c.ConsoleOptions is type(c.Console().options))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONPATH": str(PACKAGE_PARENT)}).stdout
    assert out.splitlines() == ["False", "True True True"]
