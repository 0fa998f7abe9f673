"""parse_data, detect_format, format_for, DataError, Document, DataJson and the
data module's constants and registration."""
import inspect
import io

import pytest

import pyvorn._native as native
from pyvorn._native import (
    DATA_FORMATS,
    SECRET_KEYS,
    Console,
    DataError,
    DataJson,
    DataNode,
    Diagnostic,
    Document,
    Explorer,
    ExtError,
    Highlight,
    detect_format,
    format_for,
    parse_data,
)


def out(obj, width=40):
    c = Console(file=io.StringIO(), width=width, color_system=None)
    c.print(obj)
    return c.file.getvalue()


@pytest.mark.parametrize(
    "content, fmt, name, expect",
    [
        ('{"a": 1}', None, None, {"a": 1}),
        ('{"a": 1}', "JSON", None, {"a": 1}),
        ('{"a": 1}', "Json", None, {"a": 1}),
        ("a: 1\nb: [x, y]\n", "yaml", None, {"a": 1, "b": ["x", "y"]}),
        ("a = 1\n", "toml", None, {"a": 1}),
        ("[s]\nk = v\n", "ini", None, {"s": {"k": "v"}}),
        ("K=v\n", "dotenv", None, {"K": "v"}),
        ("a: 1", None, "x.json", None),  # read as JSON: fails
        ("a: 1\n", None, "settings.yml", {"a": 1}),
    ],
)
def test_parse_data(content, fmt, name, expect):
    if expect is None:
        with pytest.raises(DataError) as info:
            parse_data(content, fmt, name=name)
        assert info.value.format == "json"
        return
    n = parse_data(content, fmt, name=name)
    assert isinstance(n, DataNode) and n.to_python() == expect


@pytest.mark.parametrize("fmt", ["yml", "env", "", ".json", "x\n"])
def test_invalid_format_names(fmt):
    with pytest.raises(ValueError) as info:
        parse_data("{}", fmt)
    quoted = '"' + fmt.replace("\n", "\\n") + '"'
    assert str(info.value) == f"invalid format {quoted}; expected json, yaml, toml, xml, ini, dotenv"


def test_reader_errors_carry_their_attributes():
    with pytest.raises(DataError) as info:
        parse_data('{"a": }', "json")
    e = info.value
    assert isinstance(e, ExtError)
    assert str(e).startswith("invalid JSON at line 1, column ")
    assert e.format == "json" and isinstance(e.line, int) and isinstance(e.column, int)
    assert str(e).endswith(": " + e.reason) and "line" not in e.reason
    assert isinstance(e.diagnostic, Diagnostic)
    assert "<input>" in out(e.diagnostic, 60)
    with pytest.raises(DataError) as info:
        parse_data('{"a": }', "json", name="conf.json")
    assert "conf.json" in out(info.value.diagnostic, 60)
    with pytest.raises(DataError) as info:
        parse_data('{"a": 1}', "toml")
    assert "TOML" in str(info.value) and info.value.format == "toml"


@pytest.mark.parametrize(
    "text, line, column, reason",
    [
        # A lone "&" in a long document: the error names the reference, not
        # the text up to some later ";".
        ("<doc>\n<p>Tom & Jerry</p>\n" + "<q>x;</q>\n" * 5000 + "</doc>", 2, 8,
         "ill-formed document: entity or character reference not closed: `;` not found before end of input"),
        ("<doc>\n  <!-", 2, 3, "syntax error: comment not closed: `-->` not found before end of input"),
    ],
)
def test_xml_reader_errors(text, line, column, reason):
    with pytest.raises(DataError) as info:
        parse_data(text, name="doc.xml")
    e = info.value
    assert (e.format, e.line, e.column, e.reason) == ("xml", line, column, reason)


def test_undetectable_content():
    with pytest.raises(DataError) as info:
        parse_data("just some words")
    assert str(info.value) == "cannot detect the format; pass format="
    assert not hasattr(info.value, "line")


@pytest.mark.parametrize(
    "args, expect",
    [
        (("",), None),
        (("   \n",), None),
        (("", "settings.yml"), "yaml"),
        (('{"a": 1}',), "json"),
        (("<a/>",), "xml"),
    ],
)
def test_detect_format(args, expect):
    assert detect_format(*args) == expect


@pytest.mark.parametrize(
    "name, expect",
    [(".env", "dotenv"), (".env.local", "dotenv"), ("a/b/.env", "dotenv"), ("x.cfg", "ini"), ("X.JSON", "json"),
     ("README", None), (".bashrc", None)],
)
def test_format_for(name, expect):
    assert format_for(name) == expect


@pytest.mark.parametrize(
    "call, arg",
    [
        (lambda: parse_data(1), "content"),
        (lambda: parse_data("{}", 1), "format"),
        (lambda: parse_data("{}", name=1), "name"),
        (lambda: detect_format(b"x"), "content"),
        (lambda: format_for(None), "file_name"),
        (lambda: Document({}, label=1), "label"),
    ],
)
def test_argument_types_are_named(call, arg):
    with pytest.raises(TypeError) as info:
        call()
    assert arg in str(info.value) + "".join(getattr(info.value, "__notes__", []))


def test_document():
    d = Document({"a": 1})
    assert d.label is None and d.highlights == [] and d.node.to_python() == {"a": 1}
    labelled = Document(d, label="conf")
    assert labelled.node == d.node and labelled.label == "conf"
    ex = labelled.explorer()
    assert isinstance(ex, Explorer) and ex.root_label == "conf"
    lit = Highlight("$.a", "bold")(Document({"a": 1}, label="L"))
    assert lit.highlights == [("a", "bold")]
    assert Document(lit).highlights == [] and Document(lit).label is None
    # The label is checked before the data is converted.
    loop = []
    loop.append(loop)
    with pytest.raises(TypeError):
        Document(loop, label=5)
    with pytest.raises(AttributeError):
        d.label = "x"
    assert out(lit) == out(lit.explorer())


def test_data_json():
    j = DataJson({"a": [1, 2.5, None]})
    assert out(j) == '{\n  "a": [\n    1,\n    2.5,\n    null\n  ]\n}\n'
    d = Document({"a": 1})
    assert out(DataJson(d), 200).strip() == '"' + str(d) + '"'
    assert [a for a in dir(j) if not a.startswith("_")] == []


def test_constants_and_classes():
    assert DATA_FORMATS == ["json", "yaml", "toml", "xml", "ini", "dotenv"]
    assert SECRET_KEYS == ["password", "passwd", "secret", "token", "api_key", "apikey", "access_key",
                           "private_key", "credential", "*auth", "auth_*", "auth-*", "authorization"]
    names = ["DataNode", "Explorer", "TableView", "FlatView", "SearchQuery", "SearchMatch", "SearchResults",
             "DataChange", "DataDiffView", "Redaction", "ConfigFileView", "DataJson", "Document", "Select", "Filter",
             "Highlight", "Redact"]
    for name in names:
        assert getattr(native, name).__module__ == "pyvorn.ext.data", name
    order = [n for n in native.__all__ if n in names]
    assert order == names
    import pyvorn.ext.data as module

    for name in names + ["parse_data", "detect_format", "format_for", "DATA_FORMATS", "SECRET_KEYS"]:
        assert getattr(module, name) is getattr(native, name)
    assert str(inspect.signature(parse_data)) == "(content, format=None, *, name=None)"
    assert str(inspect.signature(Document)) == "(data, *, label=None)"
    assert str(inspect.signature(DataJson)) == "(value)"
