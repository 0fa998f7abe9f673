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
import enum
import inspect
import pathlib
import re
import sys
import types
from types import GetSetDescriptorType, WrapperDescriptorType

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
    # The rendering protocol, for code that renders through a value of the
    # module, and the copy protocol.
    "__vorn__", "__vorn_console__", "__vorn_measure__", "__vorn_repr__", "__copy__", "__deepcopy__",
}

HEADER = '''# The type stub of pyvorn._native, written by tools/gen_stubs.py from the
# module's own signatures and the types of its C++ functions: do not edit,
# run the tool again.
import enum
import logging
from datetime import datetime, timedelta
from os import PathLike
from re import Pattern
from types import ModuleType, TracebackType
from typing import IO, Any, Callable, ClassVar, Dict, Iterable, Iterator, List, Mapping, NamedTuple, NoReturn, Optional, Protocol, Sequence, Set, Tuple, Union, final, overload

class _VornConsole(Protocol):
    def __vorn_console__(self, console: Any, options: Any) -> Any: ...

class _VornCast(Protocol):
    def __vorn__(self) -> Any: ...

class _RenderHook(Protocol):
    def process_renderables(self, renderables: List[Any]) -> List[Any]: ...

class _PillowImage(Protocol):
    @property
    def mode(self) -> str: ...
    @property
    def size(self) -> Tuple[int, int]: ...
    def convert(self, mode: str) -> Any: ...
    def tobytes(self) -> bytes: ...

class _TraceParser(Protocol):
    def detect(self, text: str) -> object: ...
    def parse(self, text: str) -> Optional[StackTrace]: ...

class _PipelineStage(Protocol):
    def apply(self, value: Any) -> Any: ...

class _InteractHandler(Protocol):
    def handle(self, event: Any) -> Any: ...
    def render(self, context: Any) -> Any: ...

'''

STYLE = "Optional[_StyleType]"
RENDERABLE = "_RenderableType"
PADDING = "_PaddingType"
# A highlighter: a Highlighter or any callable that takes and gives a Text.
HIGHLIGHTER = "Optional[Callable[[Any], Text]]"
PATH = "Union[str, PathLike[str]]"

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
    "Console": {"color_system": "Optional[str]", "file": "Optional[IO[str]]", "theme": "Optional[Theme]",
                "log_time_format": "Union[str, Callable[[Any], Text]]", "highlighter": "Optional[Callable[[Any], Text]]",
                "get_datetime": "Optional[Callable[[], datetime]]", "get_time": "Optional[Callable[[], float]]"},
    # The printing road reads its own keywords.
    "Console.print": {"*objects": "Any", "sep": "str", "end": "str", "justify": "Optional[str]",
                      "overflow": "Optional[str]", "no_wrap": "Optional[bool]", "emoji": "Optional[bool]",
                      "markup": "Optional[bool]", "highlight": "Optional[bool]", "width": "Optional[int]",
                      "height": "Optional[int]", "crop": "bool", "soft_wrap": "Optional[bool]",
                      "new_line_start": "bool", "->": "None"},
    "Console.log": {"*objects": "Any"},
    "Console.out": {"*objects": "Any"},
    "Table": {"*headers": "Union[str, Text]", "box": "Optional[Box]", "padding": "Optional[_PaddingType]", "row_styles": "Optional[Iterable[_StyleType]]",
              "title": "Optional[Union[str, Text]]",
              "caption": "Optional[Union[str, Text]]"},
    # None is an empty cell.
    "Table.add_row": {"*renderables": "Optional[_RenderableType]"},
    "Table.add_column": {"header": "Optional[_RenderableType]", "footer": "Optional[_RenderableType]"},
    "Panel": {"title": "Optional[Union[str, Text]]", "subtitle": "Optional[Union[str, Text]]", "box": "Box",
              "padding": PADDING},
    "Progress": {"*columns": "Union[str, ProgressColumn]"},
    **{f"{c}.apply": {"text": "Union[str, Text]", "->": "Text"} for c in ("KeepLines", "HighlightMatches")},
    **{f"{c}.apply": {"document": "Union[DataNode, Document]", "->": "Document"}
       for c in ("Filter", "Highlight", "Redact", "Select")},
    **{f"{c}.highlight": {"text": "Text", "->": "None"} for c in ("NumberHighlighter", "Hyperlinker")},
    # Called as a function, each does what its `apply` (or `highlight`) does.
    **{f"{c}.__call__": {"->": "Text"} for c in ("NumberHighlighter", "Hyperlinker", "KeepLines", "HighlightMatches")},
    **{f"{c}.__call__": {"->": "Document"} for c in ("Filter", "Highlight", "Redact", "Select")},
    "TextTransform.transform": {"text": "Text", "->": "Text"}, "TextPipeline.apply": {"text": "Text", "->": "Text"},
    # A pipeline's stages take and give any value.
    "Pipeline.apply": {"value": "Any", "->": "Any"},
    "Syntax.from_path": {"path": PATH, "line_range": "Optional[Tuple[Optional[int], Optional[int]]]",
                         "highlight_lines": "Optional[Set[int]]", "padding": PADDING, "highlighter": "Any"},
    "Syntax.guess_lexer": {"path": PATH}, "Syntax.highlight": {"line_range": "Optional[Tuple[Optional[int], Optional[int]]]"},
    "Syntax.stylize_range": {"start": "Tuple[int, int]", "end": "Tuple[int, int]"},
    "Traceback.from_exception": {"exc_type": "type", "exc_value": "BaseException", "traceback": "Optional[TracebackType]",
                                 "theme": "Optional[str]", "locals_max_depth": "Optional[int]",
                                 "locals_overflow": "Optional[str]", "suppress": "Iterable[Union[str, ModuleType]]"},
    "Traceback.extract": {"exc_type": "type", "exc_value": "BaseException", "traceback": "Optional[TracebackType]",
                          "locals_max_depth": "Optional[int]", "_visited_exceptions": "Optional[Set[BaseException]]", "->": "Trace"},
    "PromptBase.ask": {"stream": "Optional[IO[str]]", "->": "Any"},
    "PromptBase.get_input": {"prompt": "Union[str, Text]", "stream": "Optional[IO[str]]", "->": "str"},
    "PromptBase.check_choice": {"value": "str"}, "PromptBase.process_response": {"value": "str", "->": "Any"},
    "Confirm.render_default": {"->": "Text"},
    "Layout.__getitem__": {"key": "str", "->": "Layout"},
    "Measurement.get": {"options": "ConsoleOptions"}, "Measurement.__getitem__": {"key": "int"},
    # Kept exactly as given: the engine reads only whether there is one.
    "Segment": {"control": "Any"}, "Segment.__getitem__": {"key": "int", "->": "Any"},
    "Lines.__getitem__": {"key": "Union[int, slice]"}, "Lines.__delitem__": {"key": "Union[int, slice]", "->": "None"},
    "Lines.__setitem__": {"key": "int", "value": "Text", "->": "None"},
    "Live.process_renderables": {"renderables": "List[Any]", "->": "List[Any]"},
    "TextColumn": {"text_format": "str", "highlighter": HIGHLIGHTER},
    "TaskProgressColumn": {"highlighter": HIGHLIGHTER}, "Pretty": {"highlighter": HIGHLIGHTER},
    "Layout.split": {"*layouts": RENDERABLE, "splitter": "Optional[Union[str, Splitter]]"},
    **{f"Layout.{m}": {"*layouts": RENDERABLE} for m in ("add_split", "split_column", "split_row")},
    **{w: {"file": "Union[str, PathLike[str], IO[bytes]]", "encoding": "Optional[str]", "errors": "Optional[str]",
           "newline": "Optional[str]"} for w in ("Progress.open", "open")},
    **{w: {"theme": "Optional[str]", "locals_max_depth": "Optional[int]", "locals_overflow": "Optional[str]",
           "suppress": "Iterable[Union[str, ModuleType]]", "trace": "Optional[Trace]"} for w in ("Traceback", )},
    # A highlighter's name, or any object that highlights (duck-typed).
    "Syntax": {"code": "str", "line_range": "Optional[Tuple[Optional[int], Optional[int]]]",
               "highlight_lines": "Optional[Set[int]]", "padding": PADDING, "highlighter": "Any"},
    "Spinner": {"text": RENDERABLE}, "Spinner.update": {"text": "Optional[_RenderableType]"},
    "JSON": {"json": "str", "indent": "Union[None, int, str]"}, "JSON.from_data": {"data": "Any", "indent": "Union[None, int, str]"},
    "TaskProgressColumn.render_speed": {"speed": "Optional[float]", "->": "Text"},
    "Columns": {"renderables": "Optional[Iterable[_RenderableType]]", "padding": PADDING,
                "title": "Optional[_RenderableType]"},
    "Progress.add_task": {"description": "str", "total": "Optional[float]", "completed": "Optional[float]"},
    "Progress.update": {"total": "Optional[float]", "completed": "Optional[float]", "advance": "Optional[float]",
                        "description": "Optional[str]", "visible": "Optional[bool]"},
    "Progress.advance": {"advance": "float"},
    "Progress.reset": {"total": "Optional[float]", "completed": "float", "description": "Optional[str]",
                       "visible": "Optional[bool]"},

    "track": {"description": "str", "total": "Optional[float]", "completed": "float"},
    # Strings read in the body (lone surrogates shown as escapes).
    "_vorn_handler_render_message": {"message": "str"},
    "Markdown": {"markup": "str"},
    "Text.__add__": {"value": "Union[str, Text]"},
    "Text": {"text": "str", "tab_size": "Optional[int]", "spans": "Optional[List[Span]]"},
    "Style.test": {"->": "None"},
    "Console.push_render_hook": {"hook": "_RenderHook"},
    "Console.update_screen_lines": {"lines": "List[List[Segment]]"},
    "Text.align": {"align": "str", "width": "int"}, "Text.append": {"text": "Union[str, Text]"},
    "Text.append_tokens": {"tokens": "Iterable[Tuple[str, Optional[_StyleType]]]"},
    "Text.apply_meta": {"meta": "Dict[str, Any]"},
    "Text.on": {"meta": "Optional[Dict[str, Any]]"}, "Text.copy_styles": {"text": "Text"},
    "Text.divide": {"offsets": "Iterable[int]"}, "Text.fit": {"width": "int"},
    "Text.highlight_regex": {"re_highlight": "Union[str, Pattern[str]]"}, "Text.highlight_words": {"words": "Iterable[str]"},
    "Text.join": {"lines": "Iterable[Text]"},
    "Text.wrap": {"width": "int", "justify": "Optional[str]", "overflow": "Optional[str]", "no_wrap": "Optional[bool]"},
    "Style": {"color": "Optional[Union[str, Color]]", "bgcolor": "Optional[Union[str, Color]]",
              "meta": "Optional[Dict[str, Any]]",
              **{a: "Optional[bool]" for a in ("bold", "dim", "italic", "underline", "blink", "blink2", "reverse",
                                                "conceal", "strike", "underline2", "frame", "encircle", "overline")}},
    "Style.from_color": {"color": "Optional[Union[str, Color]]", "bgcolor": "Optional[Union[str, Color]]"},
    "Style.from_meta": {"meta": "Optional[Dict[str, Any]]"}, "Style.on": {"meta": "Optional[Dict[str, Any]]"},
    "Style.combine": {"styles": "Iterable[Style]"}, "Style.chain": {"*styles": "Style"},
    "Style.pick_first": {"*values": "Optional[_StyleType]"},
    "Text.assemble": {"*parts": "Union[str, Text, Tuple[str, _StyleType]]", "meta": "Optional[Dict[str, Any]]"},
    "Table.grid": {"*headers": "Union[str, Text]", "padding": PADDING}, "Style.render": {"color_system": "Optional[ColorSystem]"},
    "Tree": {"label": RENDERABLE}, "Tree.add": {"label": RENDERABLE},
    **{f"Align.{m}": {"vertical": "Optional[str]", "width": "Optional[int]", "height": "Optional[int]", "->": "Align"}
       for m in ("left", "center", "right")},
    "Panel.fit": {"title": "Optional[Union[str, Text]]",
                                                 "subtitle": "Optional[Union[str, Text]]", "box": "Box",
                                                 "padding": PADDING},
    "Console.get_style": {"name": "Union[str, Style]", "default": "Optional[_StyleType]"},
    "Console.input": {"prompt": "Union[str, Text]", "stream": "Optional[IO[str]]"},
    "Console.print_json": {"json": "Optional[str]", "data": "Any", "default": "Optional[Callable[[Any], Any]]",
                           "indent": "Union[None, int, str]"},
    "Console.rule": {"title": "Union[str, Text]"},
    **{f"Console.{m}": {"path": PATH, "theme": "Optional[TerminalTheme]"} for m in ("save_html", "save_svg")},
    "Console.save_text": {"path": PATH},
    **{f"Console.{m}": {"theme": "Optional[TerminalTheme]"} for m in ("export_html", "export_svg")},
    "Progress.track": {"sequence": "Iterable[Any]", "completed": "float", "description": "str"},
    "Progress.wrap_file": {"file": "IO[bytes]", "description": "str"},
    "Theme": {"styles": "Optional[Dict[str, _StyleType]]"},
    "Theme.read": {"path": PATH, "->": "Theme"}, "Theme.from_file": {"config_file": "IO[str]", "->": "Theme"},
    "Status": {"status": RENDERABLE}, "Status.update": {"status": "Optional[_RenderableType]"},
    "Padding": {"pad": PADDING}, "Padding.indent": {"level": "int"}, "Padding.unpack": {"pad": PADDING},
    "Color.downgrade": {"system": "ColorSystem"}, "Color.from_ansi": {"number": "int"},
    "Color.from_rgb": {"red": "float", "green": "float", "blue": "float"},
    "Color.from_triplet": {"triplet": "ColorTriplet"}, "Color.get_truecolor": {"theme": "Optional[TerminalTheme]"},
    "Color.parse": {"color": "str"},
    "Text.__getitem__": {"key": "Union[int, slice]"},
    "Style.__add__": {"value": "Optional[Style]"},
}


# The core renderables' remaining plain-object parameters and results.
RGB = "Tuple[int, int, int]"
CORE_TYPES = {
    "Bar": {"size": "float", "begin": "float", "end": "float", "color": "Optional[Union[str, Color]]",
            "bgcolor": "Optional[Union[str, Color]]"},
    # Its settings are read by attribute from whatever object is given.
    **{f"{c}": {"table_column": "Any"} for c in (
        "ProgressColumn", "BarColumn", "DownloadColumn", "FileSizeColumn", "MofNCompleteColumn", "RenderableColumn",
        "SpinnerColumn", "TextColumn", "TaskProgressColumn", "TimeElapsedColumn", "TimeRemainingColumn",
        "TotalFileSizeColumn", "TransferSpeedColumn")},
    "ProgressColumn.get_table_column": {"->": "Any"},
    **{f"{c}.divide": {"children": "Iterable[Layout]", "->": "List[Tuple[Layout, Region]]"}
       for c in ("ColumnSplitter", "RowSplitter")},
    **{f"{c}.get_tree_icon": {"->": "str"} for c in ("ColumnSplitter", "RowSplitter")},
    "Layout.render": {"->": "Dict[Layout, LayoutRender]"},
    "LayoutRender": {"region": "Region", "render": "List[List[Segment]]"},
    "Region": {"x": "int", "y": "int", "width": "int", "height": "int"},
    "ConsoleDimensions": {"width": "int", "height": "int"},
    # A default is given back as it is when the answer is empty.
    "PromptBase.ask": {"default": "Any"}, "PromptBase.make_prompt": {"default": "Any"},
    "PromptBase.render_default": {"default": "Any"}, "PromptBase.on_validate_error": {"_value": "str"},
    "PromptBase.__call__": {"->": "Any"},
    "Confirm": {"choices": "Optional[Sequence[str]]"}, "Confirm.process_response": {"value": "str"},
    "Confirm.render_default": {"default": "Any"},
    "Frame": {"locals": "Optional[Dict[str, Any]]",
              "last_instruction": "Optional[Tuple[Tuple[int, int], Tuple[int, int]]]"},
    "Stack": {"syntax_error": "Optional[_SyntaxError]", "frames": "Optional[List[Frame]]", "notes": "Sequence[str]",
              "exceptions": "Optional[List[Stack]]"},
    "Trace": {"stacks": "List[Stack]"},
    "Inspect": {"obj": "Any", "title": "Optional[Union[str, Text]]"},
    # A highlighter's name or any object that highlights; fence renderers
    # are callables or objects with render_fence (duck-typed).
    "Markdown": {"highlighter": "Any", "fences": "Optional[Iterable[Any]]"},
    "Node": {"children": "Optional[Sequence[Node]]"},
    "Pager.show": {"_content": "str"}, "SystemPager.show": {"content": "str"},
    "PagerContext": {"pager": "Optional[Pager]"},
    "Progress.make_tasks_table": {"tasks": "Iterable[Task]"},
    "ProgressBar": {"completed": "Optional[float]"},
    "ProgressBar.update": {"completed": "float", "total": "Optional[float]"},
    **{f"Span.{m}": {a: "int"} for m, a in (("extend", "cells"), ("move", "offset"), ("right_crop", "offset"),
                                             ("split", "offset"))},
    "Task": {"id": "int", "total": "Optional[float]", "completed": "float", "_get_time": "Callable[[], float]",
             "finished_time": "Optional[float]", "fields": "Optional[Dict[str, Any]]",
             "finished_speed": "Optional[float]", "_lock": "Any"},
    "TerminalTheme": {"background": RGB, "foreground": RGB, "normal": f"Sequence[{RGB}]",
                      "bright": f"Optional[Sequence[{RGB}]]"},
    # The style, or the default as given.
    "ThemeStack.get": {"default": "Any", "->": "Any"},
    **{f"LiveRender.{m}": {"->": "_Control"} for m in ("position_cursor", "restore_cursor")},
}


# The interactive widgets. A component is a built-in, a container, a Label,
# a Map, a Component subclass or any object with handle() and render().
COMPONENT = "_InteractComponentType"
INTERACT_COMPONENTS = ("Select", "MultiSelect", "Input", "Confirm", "Pager", "Form", "FilePicker", "AssetPicker",
                       "ColorPicker", "TextArea", "Container", "Stack", "Column", "Row", "Split", "Tabs", "Layers",
                       "Label", "Map", "Component")
KEYS = "Union[str, Iterable[str]]"  # key names: one str, or several
FLOW = "Optional[Union[InteractDone, InteractCancel, InteractIgnored]]"
WIDGETS = ("AssetPicker", "ColorPicker", "Component", "Confirm", "Container", "FilePicker", "Form", "Input", "Map",
           "MultiSelect", "Pager", "Select", "TextArea")
INTERACT_TYPES = {
    # The answer, whatever the component finishes with.
    **{f"Interact{c}.ask": {"->": "Any"} for c in WIDGETS},
    **{f"Interact{c}.headless": {"script": "Optional[Union[str, InteractScript]]", "->": "InteractRecord"}
       for c in WIDGETS},
    **{f"Interact{c}.map": {"->": "InteractMap"} for c in ("Component", "Container")},
    "InteractComponent.handle": {"event": "InteractEvent", "->": FLOW},
    "InteractComponent.render": {"context": "InteractContext", "->": "Optional[_RenderableType]"},
    "InteractComponent.start": {"context": "InteractContext", "->": FLOW},
    "InteractComponent.keymap": {"->": "Optional[InteractKeymap]"}, "InteractComponent.tick": {"->": "Optional[float]"},
    "InteractComponent.default_value": {"->": "Any"},
    "InteractContainer.keymap": {"->": "InteractKeymap"},
    **{f"InteractContainer.{m}": {"keys": KEYS, "handler": "Callable[[], Any]"} for m in ("on", "shortcut")},
    "InteractContainer.rebind": {"keys": KEYS},
    "InteractBinding": {"keys": KEYS}, "InteractKeymap.bind": {"keys": KEYS}, "InteractKeymap.rebind": {"keys": KEYS},
    "InteractKeymap.action": {"key": "Union[str, InteractEvent]"}, "InteractKeymap.keys": {"->": "List[str]"},
    **{f"Interact{c}": {"*children": COMPONENT} for c in ("Column", "Row", "Stack")},
    "InteractStack.child": {"component": COMPONENT},
    "InteractTabs": {"tabs": f"Optional[Union[Mapping[str, {COMPONENT}], Iterable[Tuple[str, {COMPONENT}]]]]"},
    "InteractTabs.tab": {"component": COMPONENT},
    "InteractSplit": {"first": COMPONENT, "second": COMPONENT, "mins": "Optional[Tuple[int, int]]"},
    "InteractSplit.horizontal": {"left": COMPONENT, "right": COMPONENT, "mins": "Optional[Tuple[int, int]]",
                                 "->": "InteractSplit"},
    "InteractSplit.vertical": {"top": COMPONENT, "bottom": COMPONENT, "mins": "Optional[Tuple[int, int]]",
                               "->": "InteractSplit"},
    **{w: {"component": COMPONENT, "title": "Optional[str]", "backdrop": "Optional[bool]"}
       for w in ("InteractLayer", "InteractLayer.modal", "InteractLayer.popover")},
    "InteractLayers": {"base": COMPONENT}, "InteractLayers.open": {"layer": "InteractLayer"},
    "InteractLayers.open_on": {"keys": KEYS, "factory": f"Callable[[], Union[InteractLayer, {COMPONENT}]]"},
    "InteractMap": {"component": COMPONENT},
    "InteractDone": {"value": "Any"}, "InteractOutcome.unwrap": {"->": "Any"},
    # Any value (the answer when chosen); the preview is markup or a renderable.
    "InteractItem": {"value": "Any", "preview": "Optional[_RenderableType]", "keywords": "Optional[Iterable[str]]",
                     "actions": "Optional[Iterable[InteractAction]]"},
    # Items, or any values (each shown as its str).
    "InteractSelect": {"items": "Iterable[Any]"},
    "InteractMultiSelect": {"items": "Iterable[Any]", "marked": "Optional[Iterable[int]]"},
    "InteractInput": {"history": "Optional[Iterable[str]]",
                      "suggestions": "Optional[Iterable[Union[str, Tuple[str, Optional[str]]]]]"},
    "InteractConfirm": {"body": "Optional[Union[_RenderableType, List[_RenderableType], Tuple[_RenderableType, ...]]]",
                        "warnings": "Optional[Iterable[str]]", "default": "Optional[str]", "body_height": "Optional[int]",
                        "choices": "Optional[Iterable[Union[InteractChoice, Tuple[str, str, str]]]]"},
    "InteractFilePicker": {"extensions": "Union[List[str], Tuple[str, ...]]", "default": f"Optional[{PATH}]"},
    "InteractAssetPicker": {"prompt": "Optional[str]", "default": "Optional[str]"},
    "InteractColorPicker": {"default": "Optional[str]"},
    "InteractTextArea": {"placeholder": "Optional[str]", "char_limit": "Optional[int]"},
    "InteractForm.choice": {"options": "Sequence[str]"},
    "InteractScript": {"keys": "Optional[str]"}, "InteractScript.keys": {"names": "str"},
    "InteractScript.drag": {"start": "Tuple[int, int]", "end": "Tuple[int, int]"},
    "interact_ask": {"component": COMPONENT, "->": "Any"},
    "interact_degrade": {"component": COMPONENT, "answers": "Optional[Iterable[str]]", "->": "InteractRecord"},
    "interact_headless": {"component": COMPONENT, "script": "Optional[Union[str, InteractScript]]"},
    "interact_keymap": {"component": COMPONENT, "->": "InteractKeymap"},
    "interact_run": {"component": COMPONENT, "->": "InteractOutcome"},
}
# Each returns the object it changed.
INTERACT_SELF = {
    "InteractContainer.shortcut": {"->": "InteractContainer"},
    "InteractLayer.modal": {"->": "InteractLayer"}, "InteractLayer.popover": {"->": "InteractLayer"},
    **{f"InteractForm.{m}": {"->": "InteractForm"} for m in ("choice", "input", "masked", "text", "toggle")},
    **{f"InteractScript.{m}": {"->": "InteractScript"}
       for m in ("click", "drag", "keys", "paste", "resize", "scroll", "text", "wait")},
}

# A data document: a DataNode, a Document or any plain Python value (dicts,
# lists and tuples, scalars, dataclasses, dates; anything else as its str).
DATA = "Any"
TEXTS = "Optional[Union[str, Iterable[str]]]"  # one str, or several
PAIRS = "Optional[Union[Dict[str, {0}], Iterable[Tuple[str, {0}]]]]"  # a dict, or (key, value) pairs
DATA_TYPES = {
    "Document": {"data": DATA}, "FlatView": {"data": DATA},
    "DataJson": {"value": DATA}, "DataDiffView": {"old": DATA, "new": DATA},
    # A dict of one value type each (a dict is invariant in it), or pairs.
    "Explorer": {"data": DATA, "fold": TEXTS,
                 "highlight": "Optional[Union[Dict[str, str], Dict[str, Style], Dict[str, _StyleType], "
                              "Iterable[Tuple[str, _StyleType]]]]"},
    "SearchResults": {"data": DATA, "query": "Optional[Union[str, SearchQuery]]"},
    "TableView": {"data": DATA, "columns": TEXTS, "headers": PAIRS.format("str"), "justify": PAIRS.format("str")},
    "ConfigFileView": {"data": DATA, "redaction": "Optional[Redaction]", "title": "Optional[str]"},
    "Redact": {"redaction": "Optional[Redaction]"}, "Redaction": {"patterns": TEXTS},
    "DataNode.__getitem__": {"key": "Union[str, int]"}, "DataNode.from_python": {"value": DATA},
    # The child, or the default as given.
    "DataNode.get": {"default": "Any", "->": "Any"},
    "search": {"data": DATA, "query": "Optional[Union[str, SearchQuery]]", "->": "List[SearchMatch]"},
    "select": {"data": DATA, "->": "List[Tuple[str, DataNode]]"},
    "flatten": {"data": DATA, "->": "List[Tuple[str, DataNode]]"},
    "unflatten": {"leaves": f"Iterable[Tuple[str, {DATA}]]", "->": "DataNode"},
    "diff_data": {"old": DATA, "new": DATA, "->": "List[DataChange]"},
}

# Durations are seconds or a timedelta; a metadata value is any value (kept
# as it is when it is a scalar, a list or a dict, else as its str).
SECONDS = "Union[float, timedelta]"
HYPERLINKS = "Optional[Union[bool, Hyperlinker]]"
DIAGNOSTIC_TYPES = {
    "Diagnostic": {"location": "Optional[Union[Location, str, Tuple[str, Optional[int]], "
                               "Tuple[str, Optional[int], Optional[int]]]]",
                   "causes": TEXTS, "notes": TEXTS, "help": TEXTS, "labels": TEXTS,
                   "suggestions": "Optional[Iterable[Union[str, Suggestion]]]",
                   "snippets": "Optional[Iterable[SourceSnippet]]", "metadata": PAIRS.format("Any"),
                   "trace": "Optional[StackTrace]", "hyperlinker": HYPERLINKS},
    "Diagnostic.add_metadata": {"value": "Any"}, "Diagnostic.add_suggestion": {"suggestion": "Union[str, Suggestion]"},
    "Diagnostic.from_exception": {"exception": "BaseException", "level": "Optional[str]"},
    "DiagnosticsDashboard": {"diagnostics": "Optional[Iterable[Diagnostic]]", "hyperlinker": HYPERLINKS},
    "DiagnosticsDashboard.extend": {"diagnostics": "Iterable[Diagnostic]"},
    "DiagnosticsDashboard.push": {"diagnostic": "Diagnostic"}, "DiagnosticsDashboard.counts": {"->": "Dict[str, int]"},
}

POLICY = "Optional[AccessibilityPolicy]"
WORKFLOW_TYPES = {
    "CommandRecord": {"args": TEXTS, "cwd": "Optional[Union[str, bytes, PathLike[str]]]",
                      "status": "Optional[Union[int, str, Tuple[str, Union[int, str]]]]",
                      "duration": f"Optional[{SECONDS}]"},
    "CommandRecord.view": {"tail": "Optional[int]", "help": TEXTS, "policy": POLICY},
    "CompletionSummary": {"counts": PAIRS.format("int"), "duration": f"Optional[{SECONDS}]",
                          "items": "Optional[Iterable[Union[SummaryItem, CommandRecord, Tuple[str, str]]]]",
                          "next_steps": TEXTS, "policy": POLICY},
    "CompletionSummary.counts": {"->": "Dict[str, int]"},
    "ManualClock": {"start": f"Optional[{SECONDS}]"}, "ManualClock.advance": {"seconds": SECONDS},
    "ManualClock.set": {"seconds": SECONDS}, "SummaryItem": {"duration": f"Optional[{SECONDS}]"},
    "TaskTree": {"clock": "Optional[ManualClock]", "policy": POLICY},
    "TaskTree.summary": {"next_steps": TEXTS, "policy": POLICY}, "TaskTree.view": {"policy": POLICY},
    **{f"TaskTree.{m}": {"->": "List[int]"} for m in ("children", "leaves", "roots", "tasks")},
    "TaskTree.counts": {"->": "Dict[str, int]"}, "TaskTree.get_progress": {"->": "Optional[Tuple[int, int]]"},
}

TRANSFER_TYPES = {
    "Transfer": {"rate_window": f"Optional[{SECONDS}]", "clock": "Optional[ManualClock]"},
    **{f"Transfer.{m}": {"now": f"Optional[{SECONDS}]"} for m in ("advance", "finish", "pause", "start", "update")},
    **{f"Transfer.{m}": {"file": "IO[bytes]", "cancel": "Optional[CancelToken]"} for m in ("wrap_reader", "wrap_writer")},
    "Transfer.task_fields": {"->": "Dict[str, Union[float, str]]"}, "TransferReader.read": {"->": "bytes"},
    "TransferWriter.write": {"data": "Union[str, bytes, bytearray, memoryview]"},
    "Transfers": {"transfers": "Optional[Iterable[Transfer]]"}, "Transfers.push": {"transfer": "Transfer"},
    "Transfers.__getitem__": {"key": "int", "->": "Transfer"},
}

# Table cells: any value (None, a number, a str or a Text as they are,
# anything else as its str); a cell read back is one of those.
CELL_OUT = "Optional[Union[int, float, str, Text]]"
SORT = "Union[int, SortKey, Iterable[Union[int, SortKey]]]"
TABLE_COLUMNS = "Iterable[Union[str, DataColumn]]"
TABLE_TYPES = {
    "Aggregate.compute": {"values": "Iterable[Any]", "->": CELL_OUT},
    "Aggregate.custom": {"function": "Callable[[List[Any]], Any]"},
    "DataColumn": {"format": "Optional[Callable[[Any], Union[str, Text]]]"},
    "DataColumn.cell": {"v": "Any", "->": "Text"},
    "GroupBy": {"aggregates": "Optional[Iterable[Aggregate]]"},
    "TableData": {"columns": TABLE_COLUMNS, "rows": "Optional[Iterable[Iterable[Any]]]", "sort": f"Optional[{SORT}]",
                  "group_by": "Optional[GroupBy]", "totals": "Optional[Iterable[Aggregate]]", "box": "Optional[Box]"},
    "TableData.extend": {"rows": "Iterable[Iterable[Any]]"}, "TableData.push": {"values": "Iterable[Any]"},
    "TableData.sort_by": {"keys": SORT, "->": "TableData"}, "TableData.order": {"->": "List[int]"},
    "TableGroup": {"group_by": "GroupBy"}, "TableGroup.apply": {"data": "TableData"},
    "TableSort": {"keys": SORT}, "TableSort.apply": {"data": "TableData"},
    **{f"{c}.__call__": {"->": "TableData"} for c in ("TableGroup", "TableSort")},
    # A row's key is any hashable value.
    "StreamingTable": {"columns": TABLE_COLUMNS,
                       "window": "Optional[Union[str, Tuple[str, int]]]", "sort": f"Optional[{SORT}]",
                       "box": "Optional[Box]"},
    "StreamingTable.__getitem__": {"key": "Any", "->": f"List[{CELL_OUT}]"},
    "StreamingTable.get": {"key": "Any", "->": f"Optional[List[{CELL_OUT}]]"},
    "StreamingTable.remove": {"key": "Any", "->": f"Optional[List[{CELL_OUT}]]"},
    "StreamingTable.rows": {"->": f"List[Tuple[Any, List[{CELL_OUT}]]]"},
    "StreamingTable.stats": {"->": "Dict[str, int]"}, "StreamingTable.sort_by": {"keys": SORT},
    "StreamingTable.update_cell": {"key": "Any", "v": "Any"},
    "StreamingTable.upsert": {"key": "Any", "values": "Iterable[Any]"},
}

REDACT_TYPES = {
    "Redacted": {"redactor": "Optional[Redactor]"},
    "Redactor": {"detectors": "Optional[Union[str, Iterable[str]]]",
                 "patterns": "Optional[Iterable[Union[str, Tuple[str, str]]]]"},
    "Redactor.find": {"->": "List[RedactMatch]"},
    "Redactor.redact_args": {"args": "Iterable[str]", "->": "List[str]"},
    "Redactor.redact_chunks": {"chunks": "Iterable[str]", "->": "List[str]"},
    "Redactor.redact_byte_chunks": {"chunks": "Iterable[bytes]", "->": "List[bytes]"},
    "Redactor.redact_segments": {"segments": "Iterable[Segment]", "->": "List[Segment]"},
}

COUNTDOWN_TYPES = {
    "Backoff": {"initial": SECONDS, "max": f"Optional[{SECONDS}]"}, "Backoff.delays": {"->": "List[float]"},
    "CountdownBar": {"total": SECONDS, "remaining": SECONDS},
    "RateLimit": {"resets_in": SECONDS, "bar": f"Optional[{SECONDS}]"}, "RateLimit.at": {"seconds": SECONDS},
    "RetryStatus": {"retrying_in": f"Optional[{SECONDS}]", "bar": f"Optional[{SECONDS}]"},
    "RetryStatus.at": {"seconds": SECONDS},
    "remaining_label": {"seconds": SECONDS},
    "countdown_wait": {"total": SECONDS, "tick": f"Optional[{SECONDS}]", "cancel": "Optional[CancelToken]",
                       "on_tick": "Optional[Callable[[float], Any]]", "sleep": "Optional[Callable[[float], Any]]"},
    "LiveCoordinator": {"file": "Optional[IO[str]]", "target": "Optional[RenderTarget]"},
    "LiveCoordinator.countdown": {"total": SECONDS, "frame": "Callable[[float], _RenderableType]",
                                  "tick": f"Optional[{SECONDS}]", "cancel": "Optional[CancelToken]",
                                  "policy": "Optional[AccessibilityPolicy]", "sleep": "Optional[Callable[[float], Any]]"},
    "LiveCoordinator.present": {"notifications": "Notifications", "now": SECONDS},
}

# A colour: a name or hex str, or an (r, g, b) tuple of ints from 0 to 255.
RGB_COLOR = "Union[str, Tuple[int, int, int]]"
OP = "Tuple[str, Tuple[int, int], Tuple[int, int]]"  # (tag, old range, new range)
TIME = "Union[float, datetime]"  # seconds since the epoch, or a datetime
# A list or tuple of command-line words; a list of one kind of word (the
# common `List[str]`) is its own member, as a List is invariant.
OS_WORD = "Union[str, bytes, PathLike[str]]"
OS_WORDS = f"Union[List[str], List[bytes], List[{OS_WORD}], Tuple[{OS_WORD}, ...]]"
FUNCTION_TYPES = {
    **{f: {"a": RGB_COLOR, "b": RGB_COLOR} for f in ("contrast_ratio", "delta_e")},
    **{f: {"color": RGB_COLOR} for f in ("relative_luminance", "to_lab", "simulate_deficiency")},
    "suggest_color": {"fg": RGB_COLOR, "bg": RGB_COLOR},
    "check_theme": {"theme": "Optional[Theme]", "backgrounds": "Optional[Iterable[TerminalTheme]]",
                    "groups": "Optional[Iterable[Union[str, Iterable[str]]]]", "->": "List[ContrastFinding]"},
    # Any hashable values.
    "diff_sequences": {"old": "Iterable[Any]", "new": "Iterable[Any]", "->": f"List[{OP}]"},
    "diff_lines": {"old": "Union[List[str], Tuple[str, ...]]", "new": "Union[List[str], Tuple[str, ...]]",
                   "->": f"List[{OP}]"},
    **{f: {"->": f"List[{OP}]"} for f in ("diff_words", "diff_chars")},
    "group_hunks": {"ops": f"Iterable[{OP}]", "->": "List[Hunk]"},
    "hunk_header": {"old": "Tuple[int, int]", "new": "Tuple[int, int]"},
    **{f: {"seconds": SECONDS} for f in ("format_clock", "format_duration")},
    "format_relative": {"then": TIME, "now": TIME}, "format_timestamp": {"t": TIME},
    "allocate": {"constraints": "Iterable[Union[int, Constraint]]", "->": "Tuple[List[int], int, List[int]]"},
    "chart_format": {"format": "Optional[Union[str, int]]"},
    "cli_main": {"program": OS_WORDS, "argv": OS_WORDS},
    "control_picture": {"char": "str"},
    "find_all": {"haystack": "bytes", "needle": "Union[str, bytes]"},
    "HexView": {"data": "Union[str, bytes, bytearray, Iterable[int]]", "highlight": "Optional[Union[str, bytes]]"},
    "fuzzy_rank": {"candidates": "Iterable[str]"}, "suggest": {"candidates": "Iterable[str]"},
}

# An image: an ArtImage, a path, the encoded bytes, or a Pillow image.
BUFFER = "Union[bytes, bytearray, memoryview]"
IMAGE = f"Union[ArtImage, str, PathLike[str], {BUFFER}, _PillowImage]"
ART_PATH = "Union[str, PathLike[str]]"
ART_TYPES = {
    **{c: {"image": IMAGE} for c in ("AsciiArt", "BlockArt", "BrailleArt", "QuadrantArt")},
    "SixelArt": {"image": IMAGE, "cell_px": "Optional[Tuple[int, int]]"},
    "ImageArt": {"image": IMAGE, "background": "Optional[Union[str, Tuple[int, int, int]]]",
                 "options": "Optional[ImageOptions]"},
    "ImageArt.native_grid": {"->": "Tuple[int, int]"},
    "ArtImage": {"source": IMAGE}, "ArtImage.open": {"path": ART_PATH}, "ArtImage.save": {"path": ART_PATH},
    "ArtImage.from_bytes": {"data": BUFFER}, "ArtImage.frombytes": {"data": BUFFER},
    "ArtImage.from_pil": {"image": "_PillowImage"},
    # A Pillow image (Pillow is optional: no type to name).
    "ArtImage.to_pil": {"->": "Any"},
    "DiffReport.highlight": {"after": IMAGE}, "image_diff": {"before": IMAGE, "after": IMAGE},
    # A GIF: its path or its bytes.
    "AnimatedArt": {"source": f"Union[str, PathLike[str], {BUFFER}]", "repeat": "Optional[Union[int, str]]"},
    "AnimatedArt.frames": {"->": "List[Tuple[GifFrame, float]]"},
    "Stage": {"*arts": "AnimatedArt"}, "Stage.add": {"art": "AnimatedArt", "->": "Stage"},
    "Figlet": {"font": "Optional[FigletFont]"}, "FigletFont.from_path": {"path": ART_PATH},
}

NATIVE_TYPES = {
    # Any values json.dumps can write.
    "assert_json_eq": {"left": "Any", "right": "Any"},
    **{f: {"segments": "Iterable[Segment]"} for f in ("degrade_segments", "fit_segments")},
    "detect_capabilities": {"env": PAIRS.format("Any")},
    "draw_flowchart": {"chart": "Union[str, Flowchart]"},
    "explain": {"text": "Union[str, bytes]"},
    "inspect": {"obj": "Any", "title": "Optional[Union[str, Text]]"},
    "is_path_like": {"separator": "Optional[str]"},
    "parse_patch": {"text": "str", "->": "Patch"},
    "traceback_install": {"suppress": "Iterable[Union[str, ModuleType]]"},
    # The items are whatever the sequence holds.
    "track": {"sequence": "Iterable[Any]"},
    "wrap_file": {"file": "IO[bytes]"},
}

# A chart value: any number (None for a missing one); a value format is
# "compact" or a number of decimals.
NUMBER = "Optional[float]"
VALUE_FORMAT = "Optional[Union[str, int]]"
CHART_TYPES = {
    "ChartBar": {"value": NUMBER},
    "BarChart": {"bars": f"Iterable[Union[ChartBar, Tuple[str, {NUMBER}]]]", "format": VALUE_FORMAT},
    "Histogram": {"values": f"Iterable[{NUMBER}]"},
    "Gauge": {"bands": "Optional[Iterable[Band]]", "format": VALUE_FORMAT},
    "BulletChart": {"gauges": "Iterable[Gauge]"},
    "KpiCard": {"format": VALUE_FORMAT, "trend": f"Optional[Iterable[{NUMBER}]]"},
    # (x, y) pairs, or y values at x = 0, 1, 2, ...
    "Series": {"points": f"Union[Iterable[Tuple[{NUMBER}, {NUMBER}]], Iterable[{NUMBER}]]"},
    "LineChart": {"series": "Optional[Iterable[Series]]", "x_format": VALUE_FORMAT, "y_format": VALUE_FORMAT},
    "Heatmap": {"rows": f"Optional[Iterable[Tuple[str, Iterable[{NUMBER}]]]]", "columns": "Optional[Iterable[str]]",
                "format": VALUE_FORMAT},
    "Sparkline": {"values": f"Iterable[{NUMBER}]", "format": VALUE_FORMAT},
    "StatusMatrix": {"rows": "Optional[Iterable[Tuple[str, Iterable[str]]]]", "columns": "Iterable[str]",
                     "states": "Iterable[ChartState]"},
    "StatusMatrix.counts": {"->": "List[Tuple[str, int]]"},
    "Timeline": {"spans": f"Iterable[Union[TimelineSpan, Tuple[str, {NUMBER}, {NUMBER}]]]",
                 "milestones": f"Optional[Iterable[Tuple[str, {NUMBER}]]]", "format": VALUE_FORMAT},
}

PATCH = "Union[str, Patch]"  # a Patch, or the text of one
DIFF_TYPES = {
    "DiffView": {"titles": "Optional[Tuple[str, str]]"}, "DiffView.from_diff": {"titles": "Optional[Tuple[str, str]]"},
    "DiffView.stats": {"->": "Tuple[int, int, int]"}, "DiffView.style_changed_lines": {"->": "List[int]"},
    "TextDiff.hunks": {"->": "List[Hunk]"}, "TextDiff.stats": {"->": "Tuple[int, int]"},
    "Patch.stats": {"->": "Tuple[int, int]"},
    "KeepFiles": {"patterns": "Union[str, Iterable[str]]"}, "KeepFiles.apply": {"patch": PATCH, "->": "Patch"},
    "KeepFiles.__call__": {"->": "Patch"},
    "PatchView": {"patch": PATCH, "annotations": "Optional[Iterable[Annotation]]",
                  "links": "Optional[Union[bool, TemplateLinks, Hyperlinker]]"},
    "SourceDiff": {"paths": "Optional[Tuple[str, str]]", "hyperlinker": HYPERLINKS},
    "TestCase": {"duration": f"Optional[{SECONDS}]"},
    "TestSuite": {"cases": "Optional[Iterable[TestCase]]", "duration": f"Optional[{SECONDS}]"},
    "TestRun": {"suites": "Optional[Iterable[TestSuite]]", "duration": f"Optional[{SECONDS}]"},
    **{f"{c}.totals": {"->": "Dict[str, int]"} for c in ("TestSuite", "TestRun")},
    # A TestRun, or a JUnit XML or libtest text report.
    "TestReport": {"run": "Union[str, TestRun]"},
}

# A plug-in's parts are duck-typed: a highlighter is any object with
# highlight(text) (or a class making one), a code highlighter any object
# with highlight(code, language, theme) and default_theme(), a transform, a
# renderer and a fence renderer a callable or an object with transform(text),
# render(source) or render_fence(...). Any object with the method is right.
PLUGIN_TYPES = {
    **{w: {"highlighter": "Any"} for w in ("ExtensionRegistry.register_highlighter",
                                           "ExtensionRegistry.register_code_highlighter",
                                           "PluginRegistrar.highlighter", "PluginRegistrar.code_highlighter")},
    **{w: {"transform": "Any"} for w in ("ExtensionRegistry.register_transform", "PluginRegistrar.transform")},
    "PluginRegistrar.renderer": {"renderer": "Any"}, "PluginRegistrar.fence_renderer": {"renderer": "Any"},
    "ExtensionRegistry.add_plugin": {"plugin": "Plugin"},
    "ExtensionRegistry.provided_by": {"capability": "Capability"},
    "ExtensionRegistry.text_pipeline": {"names": "Sequence[str]"},
    "ExtensionRegistry.box_style": {"->": "Optional[Box]"},
    "ExtensionRegistry.code_highlighter": {"->": "Optional[CodeHighlighter]"},
    "ExtensionRegistry.fences": {"->": "Optional[FenceRenderer]"},
    "ExtensionRegistry.plugins": {"->": "List[RegisteredPlugin]"},
    "ExtensionRegistry.renderer": {"->": "Optional[SourceRenderer]"},
    "ExtensionRegistry.transform": {"->": "Optional[TextTransform]"},
    "Plugin.metadata": {"->": "PluginMetadata"},
    "PluginMetadata": {"id": "str", "version": "str", "description": "Optional[str]"},
    "CodeHighlighter.language_for_path": {"path": PATH}, "CodeHighlighter.token_style": {"->": "Optional[Style]"},
    "FenceRenderer.render_fence": {"language": "str", "code": "str", "->": "Optional[List[Segment]]"},
    **{f"SourceRenderer.{m}": {"->": RENDERABLE} for m in ("render", "__call__")},
    "HighlightedCode": {"lines": "Optional[Iterable[Union[HighlightedLine, Iterable[Union[HighlightSpan, "
                                 "Tuple[int, int, _StyleType]]]]]]",
                        "background": "Optional[str]", "default_style": "Optional[_StyleType]"},
    "HighlightedLine": {"spans": "Optional[Iterable[Union[HighlightSpan, Tuple[int, int, _StyleType]]]]",
                        "newline_style": "Optional[_StyleType]"},
}

CLI_DOC_TYPES = {
    "CliError": {"suggestions": TEXTS, "possible_values": TEXTS},
    "CliError.invalid_value": {"possible": "Iterable[str]"}, "CliError.missing_required": {"arguments": "Iterable[str]"},
    **{f"CliError.{m}": {"candidates": "Iterable[str]"} for m in ("unknown_argument", "unknown_subcommand")},
    "CommandSpec": {"aliases": TEXTS, "usage": TEXTS, "args": "Optional[Iterable[ArgSpec]]",
                    "subcommands": "Optional[Iterable[CommandSpec]]", "examples": "Optional[Iterable[Tuple[str, str]]]",
                    "sections": "Optional[Iterable[Tuple[str, str]]]", "heading_notes": PAIRS.format("str")},
    "CommandSpec.help": {"path": "Optional[Iterable[str]]"}, "HelpView": {"path": "Optional[Iterable[str]]"},
    "CommandSpec.switch_names": {"->": "List[str]"}, "CommandSpec.usage_lines": {"->": "List[str]"},
    "CommandSpec.to_man_pages": {"->": "List[Tuple[str, str]]"},
    "CompletionCatalog.items": {"->": "List[Tuple[List[str], str, str, str, str]]"},
    "ConfigEntry": {"choices": TEXTS},
    # Each value is kept as its str.
    "ConfigLayer": {"values": PAIRS.format("Any")},
    "ConfigReference": {"sources": "Optional[Iterable[Tuple[str, str, str]]]", "entries": "Optional[Iterable[ConfigEntry]]"},
    "ConfigReference.from_spec": {"sources": "Optional[Iterable[Tuple[str, str, str]]]",
                                  "entries": "Optional[Iterable[ConfigEntry]]"},
    "Precedence": {"layers": "Iterable[ConfigLayer]"}, "Precedence.resolve": {"->": "List[Tuple[str, str]]"},
}

# What the inspection, frame and diagram helpers give.
RUN = "Tuple[str, int, Optional[Style]]"  # (text, cells, style)
INSPECT_TYPES = {
    **{f"Explanation.{m}": {"->": "List[AnsiToken]"} for m in ("escapes", "invalid")},
    **{f"Graph.{m}": {"->": "Graph"} for m in ("edge", "link", "node")},
    "draw_graph": {"->": "List[str]"}, "Hyperlinker.find": {"->": "List[FoundLink]"},
    "UnicodeView.clusters": {"->": "List[GraphemeCluster]"}, "UnicodeView.summary": {"->": "Dict[str, int]"},
    "EnvView.vars": {"->": "List[Tuple[str, str]]"},
    # (position, directory, state)
    **{f"PathView.{m}": {"->": "List[Tuple[int, str, str]]"} for m in ("entries", "problems")},
    "Notifications.take_log": {"->": "List[Notification]"},
    "StackTrace.chain": {"->": "List[StackTrace]"},
    "CapabilityReport.rows": {"->": "List[Tuple[str, str, str, str]]"},
    "RenderTarget.frame": {"->": "RenderFrame"}, "RenderTarget.segments": {"->": "List[Segment]"},
    **{f"RenderFrame.{m}": {"->": f"List[{RUN}]"} for m in ("cells", "row")},
    "RenderFrame.diff": {"previous": "RenderFrame", "->": "List[Tuple[int, range]]"},
    # A pipeline's stages take and give any value.
    "Pipeline.__call__": {"->": "Any"},
}

# The checking helpers: a list argument is any iterable but a str or bytes.
ENV = "Optional[Union[Dict[str, Any], Iterable[Tuple[str, Any]]]]"  # values are read as their str
QA_TYPES = {
    **{f: {"->": "QaReport"} for f in ("qa_bench", "qa_fuzz")},
    "qa_explain": {"target": "Optional[RenderTarget]", "->": "QaReport"}, "render_snapshot": {"target": "Optional[RenderTarget]",
                                                                           "->": "Dict[str, Any]"},
    "qa_lint": {"widths": "Optional[Iterable[int]]", "->": "QaReport"},
    "qa_matrix": {"fixtures": f"Dict[str, {RENDERABLE}]", "profiles": "Optional[Iterable[str]]", "->": "QaReport"},
    "qa_profile": {"frame": "Optional[Tuple[int, int]]", "->": "QaReport"},
    "qa_screenshot": {"widths": "Optional[Iterable[int]]", "color": "Optional[Iterable[str]]",
                      "unicode": "Optional[Iterable[bool]]", "approvals": f"Optional[{PATH}]",
                      "->": "List[Dict[str, Any]]"},
    "qa_stress": {"widths": "Optional[Iterable[int]]", "heights": "Optional[Iterable[Optional[int]]]", "->": "QaReport"},
    # A code highlighter is duck-typed by its methods.
    "highlighter_conformance": {"highlighter": "Any"},
    "resolve_target_capabilities": {"color_system": "Optional[str]", "overrides": "Optional[Dict[str, Any]]",
                                    "->": "Tuple[Dict[str, Any], Dict[str, str]]"},
    "RenderTarget": {"color_system": "Optional[str]", "theme": "Optional[Theme]"},
    "AccessibilityPolicy.from_env": {"env": ENV}, "AccessibilityPolicy.theme": {"theme": "Optional[Theme]"},
}

# Commands, micro assets and Mermaid's mmdc.
WORKFLOW_RUN_TYPES = {
    "run_command": {"args": "Union[str, Iterable[str]]", "cwd": "Optional[Union[str, bytes, PathLike[str]]]",
                    "env": ENV, "cancel": "Optional[CancelToken]", "tick": f"Optional[{SECONDS}]",
                    "on_update": "Optional[Callable[[CommandRecord], Any]]", "->": "CommandRecord"},
    "MicroRegistry": {"user": f"Optional[{ART_PATH}]", "project": f"Optional[{ART_PATH}]"},
    "MicroRegistry.add": {"->": "List[str]"}, "MicroRegistry.assets": {"->": "List[MicroAsset]"},
    "MicroRegistry.get": {"->": "Optional[MicroAsset]"}, "MicroRegistry.require": {"->": "MicroAsset"},
    "micro_create_package": {"image": f"Union[str, PathLike[str], {BUFFER}]", "dest": ART_PATH, "->": "MicroAsset"},
    "micro_load_package": {"path": ART_PATH, "->": "MicroAsset"},
    "micro_markup": {"->": "Tuple[Text, List[str]]"},
    **{c: {"mmdc": "Optional[MmdcOptions]"} for c in ("Mermaid", "MermaidFences")},
    # This build has no mmdc backend: the call always raises NotImplementedError.
    "mmdc_render_png": {"source": "str", "->": "NoReturn"},
}

# Stack traces and structured events.
EVENT_PAIRS = "Union[Dict[str, Any], Iterable[Tuple[str, Any]]]"  # values: plain data, anything else by its str
SPAN = f"Union[str, Tuple[str, {EVENT_PAIRS}]]"  # a span's name, or (name, fields)
EVENT_TYPES = {
    "StackTrace": {"frames": "Optional[Iterable[TraceFrame]]", "cause": "Optional[StackTrace]",
                   "location": "Optional[TraceFrame]", "hyperlinker": HYPERLINKS},
    "StackTrace.from_exception": {"exception": "BaseException"},
    "StackTrace.parse": {"parsers": "Optional[Iterable[_TraceParser]]"},
    "parse_stacktrace": {"parsers": "Optional[Iterable[_TraceParser]]", "->": "Optional[StackTrace]"},
    "TraceFrame": {"metadata": PAIRS.format("Any")},
    "StructuredEvent": {"fields": f"Optional[{EVENT_PAIRS}]", "field_order": TEXTS, "hide_fields": TEXTS,
                        "spans": f"Optional[Iterable[{SPAN}]]", "elapsed": f"Optional[{SECONDS}]",
                        "diagnostics": "Optional[Iterable[Diagnostic]]"},
    "StructuredEvent.add_diagnostic": {"diagnostic": "Diagnostic"}, "StructuredEvent.field": {"value": "Any"},
    # time: a callable giving the time text, or the text itself (either through str()).
    "EventHandler": {"level_width": "Optional[int]", "keywords": TEXTS, "time": "Any"},
    **{f"EventHandler.{m}": {"event": "StructuredEvent"} for m in ("render", "render_message")},
    # None is refused (TypeError): the row is printed to that console.
    "EventHandler.emit": {"console": "Console", "event": "StructuredEvent"},
}

# Layout nodes, notifications, transform pipelines and records.
SIZE = "Optional[Union[int, str, Constraint]]"  # cells, a Constraint, or "content"
NODE = {"width": SIZE, "height": SIZE, "align": "Optional[Tuple[str, str]]"}  # align: (horizontal, vertical)
STAGE = "Union[Callable[[Any], Any], _PipelineStage]"  # a callable, or a transform with apply(value)
LAYOUT_TYPES = {
    "LayoutNode": NODE,
    "LayoutNode.split": {**NODE, "axis": "str", "children": f"Iterable[{RENDERABLE}]", "->": "LayoutNode"},
    "Notification": {"ttl": f"Optional[{SECONDS}]"}, "Notifications": {"default_ttl": "Optional[float]"},
    **{f"Notifications.{m}": {"now": SECONDS} for m in ("expire", "push")},
    "Pipeline": {"stages": f"Optional[Iterable[Tuple[str, {STAGE}]]]"},
    "Pipeline.then": {"name": "str", "stage": STAGE},
    # Any value: a str as it is, anything else as its str().
    "Record": {"fields": "Union[Dict[Any, Any], Iterable[Union[RecordField, Tuple[str, Any]]]]"},
    "Record.from_object": {"obj": "Any"}, "RecordField": {"value": "Any"},
    "records_table": {"records": "Iterable[Any]"},
}

# Frames, drawings and search matches; and the callables whose result type
# follows an argument's type, declared once per argument type.
FRAME_TYPES = {
    # The console's render(renderable, options) is called (None has none).
    "RenderFrame.from_console": {"console": "Console", "options": "Optional[ConsoleOptions]", "->": "RenderFrame"},
    "RenderFrame.from_segments": {"segments": "Iterable[Segment]", "->": "RenderFrame"},
    "RenderFrame.merged": {"->": "RenderFrame"},
    "Diagram.drawing": {"->": "List[str]"},
    "SourceView.matches": {"->": "List[Tuple[int, int]]"},  # (line number, match count)
}
OVERLOADS = {
    "Lines.__getitem__": [({"key": "int"}, "Text"), ({"key": "slice"}, "List[Text]")],
}

# The last few views and collections.
MISC_TYPES = {
    "Badges": {"badges": "Optional[Iterable[Badge]]"}, "ContrastReport": {"findings": "Iterable[ContrastFinding]"},
    "Degrade": {"policy": POLICY},
    # separator: one character (None: the platform's).
    "EnvView": {"vars": ENV, "separator": "Optional[str]"},
    # probe(entry) answers "directory", "file" or "not_a_directory"; anything else counts as missing.
    "PathView": {"separator": "Optional[str]", "probe": "Optional[Callable[[str], str]]"},
    "ExplanationView": {"explanation": "Union[Explanation, str, bytes]"},
    "Graph.edge": {"end": "Optional[str]"},  # None: no end marker; left out: the stroke's arrow
    "Hyperlinker": {"base_dir": "Optional[Union[str, bytes, PathLike[str]]]"},
    "UnicodeView": {"text": "Union[str, bytes]"},
}

def merged(*tables):
    """One table from several; a parameter (or result) named in two of them
    is an error."""
    out = {}
    for table in tables:
        for where, own in table.items():
            twice = sorted(set(out.get(where, {})) & set(own))
            if twice:
                raise SystemExit(f"tools/gen_stubs.py: named in two type tables: {where}: {', '.join(twice)}")
            out[where] = {**out.get(where, {}), **own}
    return out


CALLABLE_TYPES = merged(CALLABLE_TYPES, CORE_TYPES, INTERACT_TYPES, INTERACT_SELF, DATA_TYPES,
                        DIAGNOSTIC_TYPES, WORKFLOW_TYPES, TRANSFER_TYPES, TABLE_TYPES, REDACT_TYPES,
                        COUNTDOWN_TYPES, FUNCTION_TYPES, ART_TYPES, NATIVE_TYPES, CHART_TYPES,
                        DIFF_TYPES, PLUGIN_TYPES, CLI_DOC_TYPES, INSPECT_TYPES, QA_TYPES,
                        WORKFLOW_RUN_TYPES, EVENT_TYPES, LAYOUT_TYPES, FRAME_TYPES, MISC_TYPES)

# The special methods' types, by the protocol each follows ("Self": the
# class). The ordering comparisons of a native class are left out: its
# comparison slot answers only == and != (the others raise TypeError).
EXIT = {"exc_type": "Optional[type]", "exc_value": "Optional[BaseException]", "traceback": "Optional[TracebackType]",
        "_exc_value": "Optional[BaseException]", "_traceback": "Optional[TracebackType]",
        "*_args": "Any", "*args": "Any", "*exc": "Any", "->": "Optional[bool]"}
DUNDER_TYPES = {
    "__len__": {"->": "int"}, "__bool__": {"->": "bool"}, "__hash__": {"->": "int"}, "__int__": {"->": "int"},
    "__index__": {"->": "int"}, "__float__": {"->": "float"},
    "__eq__": {"value": "object", "->": "bool"}, "__ne__": {"value": "object", "->": "bool"},
    "__contains__": {"key": "object", "value": "object", "->": "bool"},
    "__enter__": {"->": "Self"}, "__aenter__": {"->": "Self"}, "__exit__": EXIT, "__aexit__": EXIT,
    "__iter__": {"->": "Iterator[Any]"}, "__next__": {"->": "Any"},
    "__vorn__": {"->": RENDERABLE}, "__vorn_repr__": {"->": "Iterable[Any]"},
    "__copy__": {"->": "Self"}, "__deepcopy__": {"memo": "Dict[int, Any]", "->": "Self"},
    **{name: {"console": "Console", "_console": "Console", "options": "ConsoleOptions", "_options": "ConsoleOptions",
              "->": result} for name, result in (("__vorn_console__", "Iterable[Any]"), ("__vorn_measure__", "Measurement"))},
}
ORDERING = {"__lt__", "__le__", "__gt__", "__ge__"}
# Nor is the reflected addition of a native class shown: the slot answers
# only when both operands are of the class, where `__add__` has answered
# already (`"x" + Text("a")` and `None + Style()` raise TypeError).
REFLECTED = {"__radd__"}

# Methods a class and its subclasses share, by the base class.
COLUMN_RENDER = {"task": "Task", "_task": "Task", "->": RENDERABLE}
HIGHLIGHT = {"text": "Text", "_text": "Text", "->": "None"}
FAMILY_TYPES = {"ProgressColumn.render": COLUMN_RENDER, "ProgressColumn.__call__": COLUMN_RENDER,
                # A highlighter styles a Text in place; called, it makes one.
                "Highlighter.highlight": HIGHLIGHT, "Highlighter.__call__": {"text": "Union[str, Text]", "->": "Text"}}

# Results a binding gives as a plain object, by callable (each one as the
# module gives it: tests/python/test_stubs.py calls a sample).
RESULT_TYPES = {
    **{f"Color.{m}": "Color" for m in ("default", "downgrade", "from_ansi", "from_rgb", "from_triplet", "parse")},
    "Color.get_ansi_codes": "Tuple[str, ...]", "Color.get_truecolor": "ColorTriplet",
    "Console.get_style": "Style", "Console.line": "None", "Console.measure": "Measurement",
    "Console.pager": "PagerContext", "Console.render": "List[Segment]", "Console.render_lines": "List[List[Segment]]",
    "Console.render_str": "Text", "Console.screen": "ScreenContext", "Console.status": "Status", "Console.input": "str",
    "JSON.from_data": "JSON", "Layout.get": "Optional[Layout]", "Padding.unpack": "Tuple[int, int, int, int]",
    "Progress.add_task": "int", "Progress.get_default_columns": "Tuple[ProgressColumn, ...]",
    "Progress.track": "Iterator[Any]", "Progress.open": "IO[Any]", "Progress.wrap_file": "IO[bytes]",
    "Style.__add__": "Style", "Style.pick_first": "_StyleType", "Style.render": "str",
    "Syntax.highlight": "Text", "Text.__add__": "Text", "Text.__getitem__": "Text", "Text.align": "None",
    "Text.right_crop": "None", "Text.rstrip": "None", "Text.get_style_at_offset": "Style", "Text.highlight_regex": "int",
    "Text.join": "Text", "Text.render": "List[Segment]", "Spinner.render": "Text", "Tree.add": "Tree",
    "PromptBase.make_prompt": "Text", "PromptBase.render_default": "Text",
    "Span.extend": "Span", "Span.move": "Span", "Span.right_crop": "Span", "Span.split": "Tuple[Span, Optional[Span]]",
    "Measurement.get": "Measurement", "Measurement.__getitem__": "int", "Task.get_time": "float",
    "Diagnostic.error": "Diagnostic", "Diagnostic.warning": "Diagnostic", "Progress.get_renderable": RENDERABLE,
    "Progress.get_renderables": "Iterable[_RenderableType]", "Progress.make_tasks_table": RENDERABLE,
    "Live.get_renderable": RENDERABLE, "suggest": "List[str]", "tokenize": "List[Tuple[int, int]]",
    "simulate_deficiency": "Tuple[int, int, int]",
    **{f"ArtImage.{m}": "bytes" for m in ("to_png", "to_rgba", "tobytes")},
    "selector_backends": "List[str]", "code_highlighters": "List[str]", "parse_data": "DataNode",
    "DataNode.keys": "List[str]", "DataNode.from_python": "DataNode", "DataNode.at": "Optional[DataNode]",
    "DataNode.__getitem__": "DataNode", "DataNode.redacted": "DataNode", "DataNode.walk": "List[Tuple[str, DataNode]]",
    # Plain Python values: dicts, lists and scalars.
    "DataNode.to_python": "Any",
    "render_markup": "Text", "measure_renderables": "Measurement", "degrade_segments": "List[Segment]",
    "fit_segments": "List[List[Segment]]", "to_lab": "List[float]", "sgr_effects": "List[Tuple[str, str]]",
    "suggest_color": "Optional[Tuple[int, int, int]]", "EventHandler.level_text": "Text", "traverse": "Node",
    "Node.iter_tokens": "Iterator[str]", "find_all": "List[int]", "micro_mode": "Tuple[str, str]",
    "fuzzy_match": "Optional[FuzzyMatch]", "fuzzy_rank": "List[Tuple[int, FuzzyMatch]]",
    "Histogram.counts": "List[int]", "Histogram.edges": "List[float]", "Notifications.messages": "List[str]",
    "StackTrace.from_exception": "Optional[StackTrace]", "StackTrace.parse": "Optional[StackTrace]",
    "track": "Iterator[Any]", "open": "IO[Any]", "wrap_file": "IO[bytes]",
    "group": "Callable[[Callable[..., Iterable[_RenderableType]]], Callable[..., Group]]",
    "TextPipeline.__call__": "Text", "TextTransform.__call__": "Text",
}

# Parameters that count in fractions though their default is a whole number.
FRACTIONAL = {"total", "completed", "advance", "seconds", "delay", "interval", "speed", "refresh_per_second",
              "duration", "timeout", "elapsed", "ratio_limit", "font_aspect_ratio"}


def argument_notes(doc):
    """{parameter label: its description} from a docstring's "Arguments:"
    list (`  name=default  text`, continued on deeper-indented lines)."""
    notes, last = {}, None
    if not doc or "Arguments:" not in doc:
        return notes
    # The list is indented as its heading is (a Python class's docstring
    # keeps its source indentation).
    head, body = doc.split("Arguments:", 1)
    indent = len(head) - len(head.rstrip(" "))
    for line in body.split("\n"):
        line = line[indent:] if line[:indent].strip() == "" else line
        m = re.match(r"  (\*{0,2}\w+)(?:=(?:\"(?:[^\"\\]|\\.)*\"|\S+))?(?:\s+(.*))?$", line)
        if m and not line.startswith("   "):
            last = m.group(1)
            notes[last] = m.group(2) or ""
        elif last and line.startswith("   ") and line.strip():
            notes[last] = (notes[last] + " " + line.strip()).strip()
        elif not line.strip():
            last = None
    return notes


def named_class(word, known, aliases):
    """The module's class a docstring's word names: the interactive
    widgets' docstrings name their classes as their own module shows them
    (`Script`, `Record`), the extension as `InteractScript`, ..."""
    word = aliases.get(word, word)
    return word if word in known else None


def interact_aliases(where, known):
    if not where.lower().startswith("interact"):
        return {}
    return {n[len("Interact"):]: n for n in known if n.startswith("Interact") and len(n) > len("Interact")}


def described_type(text, known, aliases=None):
    """A parameter's type from the words of its description, where they
    leave one reading."""
    aliases = aliases or {}
    t = text.strip().rstrip(".")
    low = t.lower()
    if not t:
        return None
    if re.match(r"(?:true|false)\b", low) or low.startswith(("whether ", "show ", "draw ", "use ", "keep ")):
        return "bool"
    if re.match(r"(?:a |the )?(?:number of|count of)\b", low) or re.search(r"\b(?:in cells|columns wide)\b", low):
        return "int"
    # A class named as the noun ("a Column ..."), not as a word before one
    # ("a JSON string", "the UTF-8 text").
    m = re.match(r"(?:an? |the |its )`?([A-Z]\w*)`?\b(?!')(.*)$", t)
    if m and (m.group(1).isupper() or re.match(r" (?:string|text|name|file|path|value|document|source|code)s?\b", m.group(2))):
        m = None
    if m and named_class(m.group(1), known, aliases):
        name = named_class(m.group(1), known, aliases)
        rest = re.sub(r",? or `?None`?\b.*", "", m.group(2))
        if " or " not in rest and "(or" not in rest:
            return f"Optional[{name}]" if rest != m.group(2) else name
    if re.match(r"a clock \(a callable returning seconds\)", low):
        return "Callable[[], float]"
    if re.match(r"an? callable\b", low):
        return "Callable[..., Any]"
    if re.fullmatch(r"the object(?: to (?:show|print|inspect))?", low):
        return "Any"  # any Python object
    if re.fullmatch(r"(?:its |the )?`?\(width, height\)`?(?:,? or none(?: for the default)?)?", low):
        return "Tuple[int, int]"
    if re.fullmatch(r"an? dict\b[^,;()]*(?:, or none)?", low):
        return "Dict[str, Any]"
    if re.fullmatch(r"texts(?:, or none for none)?", low):
        return "Iterable[Text]"
    if re.fullmatch(r"an iterable of renderables(?:, or none for none)?|the renderables to measure", low):
        return "Iterable[_RenderableType]"
    if re.fullmatch(r"the only answers accepted, or none for any", low):
        return "Sequence[str]"
    if re.search(r"\(console markup\)$", low) and " or " not in low:
        return "str"
    if re.fullmatch(r"(?:the|a) (?!(?:the|a|an) )(?:[\w-]+ ){0,2}name", low):
        return "str"
    if re.fullmatch(r"(?:the|a) (?!(?:the|a|an) )(?:[\w-]+ ){0,2}name, or none\b.*", low):
        return "Optional[str]"
    if re.match(r"(?:the )?render options\b", low):
        return "ConsoleOptions"
    if re.fullmatch(r"the id `add_task` returned|a task to advance, or none for a new one", low):
        return "int"
    if re.search(r"\(?console markup\)? or (?:a )?text\)?$|a str of console markup, or a text", low):
        return "Union[str, Text]"
    if re.match(r"(?:an? |the )?str\b", low) and " or " not in low:
        return "str"
    return None


def described_result(doc, owner, known, aliases=None):
    """A result's type from its docstring's words: "returns this Text",
    "Returns the diagnostic" (the class itself), "... as a new Lines",
    "A new `Theme` ..." (a class of the module), ", or None" (Optional)."""
    if not doc:
        return None
    aliases = aliases or {}
    first = " ".join(doc.split("\n\n")[0].split())
    t = None
    own = owner.lower()
    for m in re.finditer(r"\b[Rr]eturns? (?:this|the|a|an) (?:new )?`?(\w+)`?", first):
        word = m.group(1)
        if named_class(word, known, aliases) or named_class(word.capitalize(), known, aliases) in aliases.values():
            t = named_class(word, known, aliases) or named_class(word.capitalize(), known, aliases)
        elif owner and (len(word) >= 4 and word.lower() in own) or word == "self":
            t = owner
        break
    lead = re.sub(r"^`[^`]*`: ", "", first)
    if t is None and re.match(r"(?:Every|All) (?:[\w`-]+ )*?names?\b(?! of)|The (?:[\w`-]+ )*?names\b(?! of)", lead):
        return "List[str]"  # the module gives names as a list of str
    if t is None:
        m = re.search(r"\bas an? (?:new )?`?([A-Z]\w*)`?(?: instance)?[.,;]?", first) or re.match(
            r"(?:An?|The) (?:new |copy of an? )?`?([A-Z]\w*)`?\b(?!')", first)
        if m and named_class(m.group(1), known, aliases):
            t = named_class(m.group(1), known, aliases)
    if t is None:
        return None
    if re.search(r",? or `?None`?[.)]?$", first.rstrip(".")) or re.search(r"\bor `?None`?\b", first):
        return f"Optional[{t}]"
    return t


def default_type(name, default):
    """The type of a literal default, where that is the parameter's type."""
    if isinstance(default, bool):
        return "bool"
    if isinstance(default, str):
        return "str"
    if isinstance(default, float) or (isinstance(default, int) and name in FRACTIONAL):
        return "float"
    if isinstance(default, int):
        return "int"
    return None


class Types:
    """Value types of parameters and results: the C++ functions' types, then
    the tables above. Remembers which table entries were used."""

    def __init__(self, known=()):
        self.rows = cxx_types.index()
        self.attributes = cxx_types.attribute_index()
        self.read_only = cxx_types.read_only_attributes()
        self.known = set(known)
        self.classes = dict(known) if isinstance(known, dict) else {}
        self.used = set()

    def attribute(self, cls, member):
        """The type of a property (its getter's result, where every getter of
        that name gives one type) or of a class variable (its annotation)."""
        if isinstance(vars(cls).get(member), type):
            return "type"
        if f"{cls.__name__}.{member}" in ATTRIBUTE_TYPES:
            return ATTRIBUTE_TYPES[f"{cls.__name__}.{member}"]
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

    def lookup(self, where, key, params, doc=None):
        """({parameter label: type}, result type) for the callable `where`
        ("Class.method", "Class" or "function") whose text signature is `key`;
        `doc` is its docstring."""
        names = [p.name for p in params]
        owner, _, method = where.rpartition(".")
        cxx, result = self.types_for(key, names, owner or where)
        out = {}
        own = CALLABLE_TYPES.get(where, {})
        protocol = {label: t.replace("Self", owner) for label, t in DUNDER_TYPES.get(method, {}).items()}
        for klass in getattr(self.classes.get(owner), "__mro__", ()):
            protocol = {**FAMILY_TYPES.get(f"{klass.__name__}.{method}", {}), **protocol}
        described = argument_notes(doc)
        for p in params:
            label = ("*" if p.kind is p.VAR_POSITIONAL else "**" if p.kind is p.VAR_KEYWORD else "") + p.name
            t = cxx.get(p.name)
            if label in own:
                t = own[label]
                self.used.add((where, label))
            elif t is None and label in protocol:
                t = protocol[label]
            elif t is None and label in PARAMETER_TYPES and p.kind is not p.VAR_KEYWORD:
                t = PARAMETER_TYPES[label]
            if t is None:
                t = annotation_text(p.annotation, self.known)
            takes_none = re.search(r"(?<!bool )\bor `?None`?(?: for\b|\.?$)|\bNone: |\(`None`\)",
                                   described.get(label, ""))
            if t is None and isinstance(p.default, (bool, str, float)):
                t = default_type(p.name, p.default)
                t = f"Optional[{t}]" if takes_none else t
            if t is None:
                t = described_type(described.get(label, ""), self.known, interact_aliases(where, self.known))
            if t is None and p.default is not p.empty and default_type(p.name, p.default):
                t = default_type(p.name, p.default)
                t = f"Optional[{t}]" if takes_none else t
            if t is not None and label not in own and annotation_text(t, self.known) is None:
                t = None  # a class the module does not show
            if t is None and (p.kind is p.VAR_KEYWORD or (p.kind is p.VAR_POSITIONAL and p.name in ("args", "_args"))):
                # Forwarded as they come (or kept as given, as a task's
                # fields): each one is checked where it lands.
                t = "Any"
            if (t is not None and p.default is None and not t.startswith(("Optional[", "Any")) and t != "object"
                    and "None" not in re.split(r"[\[\]|, ]+", t)):
                t = f"Optional[{t}]"
            if t is not None:
                out[p.name] = t
        if "->" in own:
            result = own["->"]
            self.used.add((where, "->"))
        elif result is None and "->" in protocol:
            result = protocol["->"]
        if result is not None and "->" not in own and annotation_text(result, self.known) is None:
            result = None  # a class the module does not show (or shows by another name)
        if result is None:
            result = RESULT_TYPES.get(where)
            if result is not None:
                self.used.add((where, "->"))
        return out, result

    def python_result(self, sig):
        return annotation_text(sig.return_annotation, self.known) if sig is not None else None

    def types_for(self, key, names, owner=None):
        if key is None:
            return {}, None
        return cxx_types.types_for(self.rows, key, names, owner)

    def check(self, seen):
        """Every callable entry names a callable and parameters that exist."""
        stale = [f"{w}: {label}" for w, own in CALLABLE_TYPES.items() for label in own
                 if (w, label) not in self.used]
        stale += [f"{w}: ->" for w in RESULT_TYPES if (w, "->") not in self.used]
        missing = [w for w in CALLABLE_TYPES if w not in seen]
        if stale or missing:
            raise SystemExit("tools/gen_stubs.py: CALLABLE_TYPES or RESULT_TYPES names what the module lacks: "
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
IMPORTED = {"logging", "enum"}
TYPING_NAMES = {"Any", "Callable", "ClassVar", "Dict", "Iterable", "Iterator", "List", "Optional", "Sequence", "Set", "Tuple",
                "Union", "IO", "TracebackType", "ModuleType", "datetime", "timedelta", "Mapping"}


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
                "None", "int", "str", "float", "bool", "bytes", "type", "object", "list", "dict", "tuple", "slice",
                "BaseException", "range", "_StyleType", "_RenderableType", "_PaddingType", "_InteractComponentType", "PathLike",
                "Pattern"):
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
        notes, result = types.lookup(where or name, text_signature_key(name, obj), shown,
                                     getattr(obj, "__doc__", None)) if types else ({}, None)
        if result is None and types:
            result = types.python_result(sig)
        if result is None and types and name != "__init__":
            result = described_result(getattr(obj, "__doc__", None), (where or name).rpartition(".")[0], types.known,
                                      interact_aliases(where or name, types.known))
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
    variants = OVERLOADS.get(where or name) if sig is not None else None
    if variants:
        # One declaration per argument type, each with its own result.
        for own, own_result in variants:
            shown_params = parameters(sig, drop_first=drop, annotations={**notes, **own})
            if kind in ("method", "classmethod"):
                shown_params = [first, *shown_params]
            lines += [f"{indent}@overload", f"{indent}def {name}({', '.join(shown_params)}) -> {own_result}: ..."]
        return lines
    arrow = f" -> {result}" if result else ""
    lines.append(f"{indent}def {name}({', '.join(params)}){arrow}: ...")
    return lines


def init_lines(cls, indent, types=None, where=None):
    """The constructor, from the class's own signature (`where`: the name
    the module exports the class by)."""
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
        notes, _ = types.lookup(where or cls.__name__, key, params, cls.__doc__)
    return [f"{indent}def __init__({', '.join(['self', *parameters(sig, drop_first=False, annotations=notes)])}) -> None: ..."]


def member_kind(raw):
    if isinstance(raw, (classmethod, types.ClassMethodDescriptorType)):
        return "classmethod"
    if isinstance(raw, staticmethod):
        return "staticmethod"
    if isinstance(raw, (property, types.GetSetDescriptorType, types.MemberDescriptorType)):
        return "attribute"
    if isinstance(raw, type):
        return "value"  # a class kept as a class attribute (a prompt's response_type)
    if callable(raw):
        return "method"
    return "value"


# Attributes whose getters say no type of their own: the properties written
# in Python (on the named tuples) carry no annotation, and the native getters
# here give a plain object.
ATTRIBUTE_TYPES = {
    "Console.options": "ConsoleOptions", "Console.get_time": "Callable[[], float]",
    "Console.get_datetime": "Callable[[], datetime]", **{f"Console.{name}": "bool" for name in ("quiet", "record", "soft_wrap")},
    "Text.end": "str", "Text.markup": "str", "Text.justify": "Optional[str]", "Text.overflow": "Optional[str]",
    "Text.tab_size": "Optional[int]", "Text.spans": "List[Span]", "Text.style": "Union[str, Style]",
    **{f"Style.{name}": "Optional[bool]" for name in (
        "bold", "dim", "italic", "underline", "blink", "blink2", "reverse", "conceal", "strike", "underline2", "frame",
        "encircle", "overline")},
    "Style.color": "Optional[Color]", "Style.bgcolor": "Optional[Color]", "Style.meta": "Dict[str, Any]",
    "Progress.tasks": "List[Task]", "Progress.task_ids": "List[int]", "Progress.finished": "bool",
    "Progress.console": "Console", "Progress.disable": "bool", "Progress.speed_estimate_period": "float",
    "Task.description": "str", "Task.fields": "Dict[str, Any]",
    **{f"Task.{name}": "Optional[float]" for name in (
        "elapsed", "finished_speed", "finished_time", "remaining", "speed", "stop_time", "time_remaining")},
    "Color.system": "ColorSystem", "Color.is_default": "bool", "Color.is_system_defined": "bool",
    "ColorTriplet.rgb": "str", "ColorTriplet.normalized": "Tuple[float, float, float]", "Tag.markup": "str",
}
TPFLAGS_BASETYPE = 1 << 10
# What typing.NamedTuple gives every named tuple class on its own.
NAMED_TUPLE_OWN = {"_asdict", "_field_defaults", "_fields", "_make", "_replace"}


def named_tuple_fields(cls):
    """The field names of a named tuple class, or None for another class."""
    fields = vars(cls).get("_fields")
    if issubclass(cls, tuple) and isinstance(fields, tuple) and all(isinstance(f, str) for f in fields):
        return fields
    return None


def named_tuple_lines(cls, fields, types, where):
    """The fields of a named tuple as class annotations, typed as its
    constructor takes them."""
    sig = signature_of(cls)
    params = {p.name: p for p in sig.parameters.values()} if sig is not None else {}
    notes = {}
    if types and sig is not None:
        text = getattr(cls, "__text_signature__", None)
        key = f"{cls.__name__}{text}" if text else None
        notes, _ = types.lookup(where, key, list(sig.parameters.values()), cls.__doc__)
    defaults = cls._field_defaults
    lines = []
    for field in fields:
        typ = "Any" if field not in params else notes.get(field) or (types.attribute(cls, field) if types else "Any")
        default = f" = {literal(defaults[field])}" if field in defaults else ""
        lines.append(f"    {field}: {typ}{default}")
    return lines


def class_lines(name, cls, known, types=None, seen=None):
    if issubclass(cls, enum.Enum):
        # Its members with their values: a checker knows them as members.
        base = next(b for b in cls.__mro__[1:] if b.__module__ == "enum")
        return [f"class {name}(enum.{base.__qualname__}):"] + [f"    {m.name} = {m.value!r}" for m in cls]
    # A base by the name the module exports it by (pyvorn.interact's Stack
    # derives from Container, exported as InteractContainer).
    exported = {id(v): k for k, v in known.items()}
    bases = [exported[id(b)] if id(b) in exported else f"{b.__module__}.{b.__qualname__}"
             for b in cls.__bases__ if b is not object and (id(b) in exported or b.__module__ in IMPORTED)]
    if issubclass(cls, BaseException):
        bases = bases or [b.__name__ for b in cls.__bases__ if b.__module__ == "builtins"]
    # A named tuple is one to a checker too: it unpacks, indexes and
    # compares as the tuple it is; its fields come typed from the
    # constructor, in their order, with their defaults.
    fields = named_tuple_fields(cls)
    if fields is not None:
        bases = ["NamedTuple"]
    lines = [f"class {name}({', '.join(bases)}):" if bases else f"class {name}:"]
    # A class Python code cannot derive from is final to a checker.
    if not cls.__flags__ & TPFLAGS_BASETYPE:
        lines.insert(0, "@final")
    body = []
    own = vars(cls)
    if fields is not None:
        body += named_tuple_lines(cls, fields, types, name)
        if seen is not None:
            seen.add(name)
    elif (not issubclass(cls, BaseException) and ("__init__" in own or "__new__" in own or "__text_signature__" in own
                                                  or cls.__bases__ == (object,))) or (
            issubclass(cls, BaseException) and "__init__" in own):  # an exception with arguments of its own
        body += init_lines(cls, "    ", types, name)
        if seen is not None:
            seen.add(name)
    for member in sorted(own):
        if member == "__init__" or (fields is not None and (member in fields or member in NAMED_TUPLE_OWN)):
            continue
        if member.startswith("__") and member not in KEPT_DUNDERS:
            continue
        raw = own[member]
        if member in ORDERING | REFLECTED and isinstance(raw, WrapperDescriptorType):
            continue
        kind = member_kind(raw)
        read_only = (isinstance(raw, property) and raw.fset is None) or (
            isinstance(raw, GetSetDescriptorType) and types is not None and (cls.__name__, member) in types.read_only)
        if kind == "attribute" and read_only:
            # Read-only: assigning to it is an error a checker reports.
            body += ["    @property", f"    def {member}(self) -> {types.attribute(cls, member) if types else 'Any'}: ..."]
        elif kind == "attribute" or kind == "value":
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
            for name, cls in known.items():
                if cls is b:
                    place(name)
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
    out += ["", "_StyleType = Union[str, Style]", "_PaddingType = Union[int, Tuple[int], Tuple[int, int], Tuple[int, int, int, int]]",
            "_RenderableType = Union[str, _VornConsole, _VornCast, " + ", ".join(classes) + "]",
            "_InteractComponentType = Union[" + ", ".join(f"Interact{c}" for c in INTERACT_COMPONENTS) + ", _InteractHandler]"]
    return "\n".join(out).rstrip("\n") + "\n"


def public(name):
    return not name.startswith("_") or (name.startswith("__") and name.endswith("__"))


def coverage(text):
    """(parameters, returns) of the stub's public functions and methods:
    each a list of (callable, label, annotated)."""
    tree = ast.parse(text)
    params, returns = [], []

    def visit(where, fn):
        a = fn.args
        for arg in [*a.posonlyargs, *a.args, *a.kwonlyargs]:
            if arg.arg not in ("self", "cls"):
                params.append((where, arg.arg, arg.annotation is not None))
        for star, arg in (("*", a.vararg), ("**", a.kwarg)):
            if arg is not None:
                params.append((where, star + arg.arg, arg.annotation is not None))
        returns.append((where, "->", fn.returns is not None))

    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and public(node.name):
            visit(node.name, node)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            for fn in node.body:
                if isinstance(fn, ast.FunctionDef) and public(fn.name):
                    visit(f"{node.name}.{fn.name}", fn)
    return params, returns


def untyped(text):
    """The public parameters and results the stub leaves without a type."""
    params, returns = coverage(text)
    return [(w, label) for w, label, done in params + returns if not done]


def report(text, out=sys.stderr):
    params, returns = coverage(text)
    for what, items in (("parameters", params), ("returns", returns)):
        print(f"{what}: {sum(done for *_, done in items)} of {len(items)} annotated", file=out)


def main(argv):
    text = generate()
    if "--check" in argv:
        if not STUB.exists() or STUB.read_text(encoding="utf-8") != text:
            print(f"{STUB.relative_to(ROOT)} is stale: run tools/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    STUB.write_text(text, encoding="utf-8")
    report(text)
    if "--untyped" in argv:
        for where, label in untyped(text):
            print(f"{where}: {label}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
