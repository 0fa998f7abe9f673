"""print_json of JSON text on the streamed road (read and written by the engine,
drawn straight into the output text) writes what the general road writes: the
road a print takes under a render hook, through json.loads, json.dumps, the
highlighter and a render of the whole text."""
import io
import json

import pytest

from pyvorn import _native as native
from pyvorn._native import Console

from consoles import road_consoles

DEEP = "[" * 300 + "]" * 300

DOCUMENTS = {
    # name: (text, takes the streamed road)
    "nested": ('{"name": "x", "n": [1, 2.5, -3e4, true, false, null], "o": {"k": {}}, "e": []}', True),
    "numbers": ("[0, -0, 1e5, 1E-7, 0.1, 0.30000000000000004, 1.7976931348623157e308, 5e-324, 1e400, -1e400, "
                "1e-400, -1e-400, -0.0, 12345678901234567890123, 3.141592653589793, NaN, Infinity, -Infinity]", True),
    "escapes": ('{"q": "a\\"b\\\\c\\/d\\n\\t\\u0007\\u001b[31m", "u": "\\u00e9\\ud83d\\ude00 é😀 中文"}', True),
    "repeated keys": ('{"b": 1, "a": 2, "b": 3}', True),
    "trailing backslash": ('["a\\\\", "b", {"c\\\\": "d"}]', True),
    "lone surrogates": ('{"\\ud800": 1, "\\udfff": "a\\ud83d"}', True),
    "long line": ('{"long": "' + "word " * 40 + '", "list": [' + ", ".join(str(i) for i in range(40)) + "]}", True),
    "scalar": ('"just a string"', True),
    "blank around": ('  \n [1, 2]\n\t ', True),
    # Python writes DEL and C1 controls raw, the engine's writer escapes them.
    "C1 control": ('["a\\u009bb", "\\u007f"]', False),
    "deep": (DEEP, False),
}

OPTIONS = {
    # name: (print_json keywords, takes the streamed road)
    "default": ({}, True),
    "one line": ({"indent": None}, True),
    "indent 0": ({"indent": 0}, True),
    "indent -1": ({"indent": -1}, True),
    "indent 4": ({"indent": 4}, True),
    "tab indent": ({"indent": "\t"}, True),
    "foreign indent": ({"indent": "->"}, False),
    "bool indent": ({"indent": True}, False),
    "ensure ascii": ({"ensure_ascii": True}, True),
    "sorted": ({"sort_keys": True}, True),
    "plain": ({"highlight": False}, True),
}

CONSOLES = {
    # name: (console keywords, takes the streamed road)
    "file": ({}, True),
    "truecolor": ({"color_system": "truecolor", "force_terminal": True}, True),
    "256": ({"color_system": "256", "force_terminal": True}, True),
    "standard": ({"color_system": "standard", "force_terminal": True}, True),
    "windows": ({"color_system": "windows", "force_terminal": True}, True),
    "no colour": ({"color_system": "truecolor", "force_terminal": True, "no_color": True}, True),
    "narrow": ({"width": 12, "color_system": "truecolor", "force_terminal": True}, True),
    "console style": ({"style": "bold on red", "color_system": "standard", "force_terminal": True}, True),
    "recording": ({"record": True, "color_system": "truecolor", "force_terminal": True}, True),
    "quiet": ({"quiet": True}, False),
}



@pytest.mark.parametrize("console_name", list(CONSOLES))
def test_streamed_print_json_writes_what_the_general_road_writes(console_name):
    console_kw, console_streams = CONSOLES[console_name]
    fast, general = road_consoles(console_kw)
    for doc_name, (doc, doc_streams) in DOCUMENTS.items():
        for option_name, (options, option_streams) in OPTIONS.items():
            case = (doc_name, option_name, console_name)
            before = native._streamed_json()
            fast.print_json(doc, **options)
            taken = native._streamed_json() - before
            general.print_json(doc, **options)
            assert native._streamed_json() - before == taken, "a hook takes the general road"
            assert taken == (doc_streams and option_streams and console_streams), case
            assert fast.file.getvalue() == general.file.getvalue(), case
    if console_kw.get("record"):
        assert fast.export_text(styles=True) == general.export_text(styles=True)
        assert fast.export_html() == general.export_html()
        assert fast.export_svg() == general.export_svg()


def test_streamed_print_json_is_captured_as_the_general_road_is():
    fast, general = road_consoles({"color_system": "truecolor", "force_terminal": True})
    doc = DOCUMENTS["nested"][0]
    with fast.capture() as fast_capture:
        fast.print_json(doc)
    with general.capture() as general_capture:
        general.print_json(doc)
    assert fast_capture.get() == general_capture.get() != ""
    assert fast.file.getvalue() == general.file.getvalue() == ""


@pytest.mark.parametrize("doc, options, error", [
    ("[1,", {}, json.JSONDecodeError),
    ('{"a": 1} x', {}, json.JSONDecodeError),
    ("\ufeff[1]", {}, json.JSONDecodeError),
    ("[NaN]", {"allow_nan": False}, ValueError),
    ("[1e400]", {"allow_nan": False}, ValueError),
    # Past Python's digit limit for integers.
    ("[" + "7" * 5000 + "]", {}, ValueError),
])
def test_text_python_refuses_fails_as_python_says(doc, options, error):
    fast, general = road_consoles({})
    with pytest.raises(error) as fast_error:
        fast.print_json(doc, **options)
    with pytest.raises(error) as general_error:
        general.print_json(doc, **options)
    assert str(fast_error.value) == str(general_error.value)
    assert fast.file.getvalue() == general.file.getvalue() == ""


def test_floats_of_every_magnitude_are_written_as_python_writes_them():
    import random

    rng = random.Random(5)
    floats = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-320, 307) for _ in range(3000)]
    floats += [rng.random() for _ in range(1000)] + [1e16, 1e15, 0.0001, 0.00001, 5e-324, 2.2250738585072014e-308]
    doc = json.dumps(floats)
    fast, general = road_consoles({"color_system": "truecolor", "force_terminal": True})
    before = native._streamed_json()
    fast.print_json(doc, indent=None)
    assert native._streamed_json() == before + 1
    general.print_json(doc, indent=None)
    assert fast.file.getvalue() == general.file.getvalue()


def test_a_large_document_streams_as_it_prints():
    doc = json.dumps([{"id": i, "name": f"item {i}", "tags": ["a", "b"], "score": i / 7} for i in range(3000)])
    fast, general = road_consoles({"color_system": "truecolor", "force_terminal": True})
    before = native._streamed_json()
    fast.print_json(doc)
    assert native._streamed_json() == before + 1
    general.print_json(doc)
    assert fast.file.getvalue() == general.file.getvalue()


class Text(str):
    """A str subclass: the JSON renderable leaves it to Python's json module,
    as it did every text before."""


def jsons(doc, options):
    from pyvorn._native import JSON

    return JSON(doc, **options), JSON(Text(doc), **options)


@pytest.mark.parametrize("console_name", ["file", "truecolor", "narrow", "console style", "recording"])
def test_json_renderable_of_the_engine_draws_and_measures_as_its_text(console_name):
    from pyvorn._native import Panel

    console_kw, _ = CONSOLES[console_name]
    kw = {"width": 40, "color_system": None, **console_kw}
    engine, text = Console(file=io.StringIO(), **kw), Console(file=io.StringIO(), **kw)
    for doc_name, (doc, _) in DOCUMENTS.items():
        for option_name, (options, _) in OPTIONS.items():
            case = (doc_name, option_name, console_name)
            ours, theirs = jsons(doc, options)
            assert ours.text.plain == theirs.text.plain, case
            assert [(s.start, s.end, str(s.style)) for s in ours.text.spans] == [
                (s.start, s.end, str(s.style)) for s in theirs.text.spans], case
            for print_kw in ({}, {"justify": "center"}, {"width": 20}, {"soft_wrap": True}):
                engine.print(ours, **print_kw)
                text.print(theirs, **print_kw)
            engine.print(Panel.fit(ours))
            text.print(Panel.fit(theirs))
            assert engine.file.getvalue() == text.file.getvalue(), case
    if kw.get("record"):
        assert engine.export_text(styles=True) == text.export_text(styles=True)
