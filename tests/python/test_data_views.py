"""Explorer, TableView, FlatView, SearchResults, DataDiffView and ConfigFileView,
with golden renders of an explorer's tree and table."""
import inspect
import io
import os
import pathlib

import pytest

from pyvorn._native import (
    ConfigFileView,
    Console,
    DataDiffView,
    DataNode,
    Document,
    Explorer,
    FlatView,
    Redaction,
    SearchQuery,
    SearchResults,
    Style,
    TableView,
    parse_data,
    search,
)

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "datapy"


def names_argument(info, name):
    """Whether a conversion error names the argument (in its text or notes)."""
    return name in str(info.value) + "\n".join(getattr(info.value, "__notes__", []))

DOC = {
    "name": "svc",
    "servers": [{"host": "a.example", "port": 80, "tags": ["web", "edge"]}, {"host": "b.example", "port": 443}],
    "limits": {"cpu": 1.5, "memory": None, "debug": False},
    "motd": "line one\nline two with a rather long tail that gets cut",
}


def out(obj, width=60, color=False):
    c = Console(file=io.StringIO(), width=width, color_system="truecolor" if color else None,
                force_terminal=color)
    c.print(obj)
    return c.file.getvalue()


GOLDEN = {
    "explorer_tree": lambda: out(Explorer(DOC, show_types=True, max_string=20, root_label="config")
                                 .fold("limits").highlight("servers[1].port", "bold red"), color=True),
    "explorer_tree_plain": lambda: out(Explorer(DOC, max_depth=2, max_length=1, show_paths=True)),
    "explorer_table": lambda: out(Explorer(DOC, view="table", max_string=24)),
}


@pytest.mark.parametrize("name", sorted(GOLDEN))
def test_explorer_golden(name):
    text = GOLDEN[name]()
    path = FIXTURES / f"{name}.txt"
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


def test_explorer_options_and_properties():
    e = Explorer(DOC, view="Table")
    assert e.view == "table" and e.node.to_python() == DOC
    e.view = "TREE"
    assert e.view == "tree"
    with pytest.raises(ValueError) as info:
        e.view = "grid"
    assert str(info.value) == 'invalid view "grid"; expected tree, table' and e.view == "tree"
    with pytest.raises(ValueError, match='^invalid view "grid"; expected tree, table$'):
        Explorer(DOC, view="grid")
    e.max_depth = 3
    with pytest.raises(OverflowError):
        e.max_depth = -1
    assert e.max_depth == 3
    e.max_depth = None
    assert e.max_depth is None
    with pytest.raises(TypeError) as info:
        e.show_paths = 1
    assert names_argument(info, "show_paths")
    e.root_label = "r"
    assert e.root_label == "r"
    with pytest.raises(TypeError):
        e.root_label = 1
    with pytest.raises(AttributeError):
        del e.root_label
    assert e.fold("servers").highlight("name", Style(bold=True)) is e


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"fold": ["a", 5]}, TypeError, None),
        ({"fold": "a["}, ValueError, 'invalid path "a["'),
        ({"highlight": {"a": None}}, TypeError, "a style is required"),
        ({"highlight": {"a": 5}}, TypeError, "style must be a str or a Style"),
        ({"highlight": [("a", "bold", 1)]}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ({"highlight": ["a"]}, TypeError, None),
        ({"highlight": {"a[": "bold"}}, ValueError, 'invalid path "a["'),
        ({"max_depth": -1}, OverflowError, None),
        ({"max_string": "5"}, TypeError, "max_string"),
        ({"show_types": 1}, TypeError, "show_types"),
    ],
)
def test_explorer_construction_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Explorer(DOC, **kwargs)
    if message:
        assert names_argument(info, message)


def test_explorer_folds_and_highlights():
    assert out(Explorer(DOC, fold="servers")) == out(Explorer(DOC).fold("servers"))
    assert out(Explorer(DOC, fold=["servers", "limits"])) != out(Explorer(DOC, fold="servers"))
    both = Explorer(DOC, highlight=[("name", "bold"), ("name", "italic")])
    assert out(both, color=True) == out(Explorer(DOC).highlight("name", "italic"), color=True)
    assert out(Explorer(DOC, highlight={"name": "bold red"}), color=True) != out(Explorer(DOC), color=True)
    with pytest.raises(TypeError, match="a style is required"):
        Explorer(DOC).highlight("name", None)
    with pytest.raises(TypeError) as info:
        Explorer(DOC).fold(1)
    assert names_argument(info, "'at'")
    # An explorer with no options prints as its DataNode does.
    assert out(Explorer(DOC)) == out(DataNode.from_python(DOC))


def test_explorer_changes_show_on_the_next_print():
    e = Explorer(DOC)
    before = out(e)
    e.max_depth = 1
    assert out(e) != before


@pytest.mark.parametrize(
    "kwargs, expect",
    [
        ({}, ["host", "port", "tags", "a.example", "b.example"]),
        ({"columns": "host"}, ["host", "a.example"]),
        ({"columns": ["port", "host"], "headers": {"port": "Port"}}, ["Port", "host"]),
        ({"headers": [("host", "H1"), ("host", "H2")]}, ["H2"]),
        ({"title": "Servers", "max_rows": 1}, ["Servers", "… 1 more"]),
    ],
)
def test_table_view(kwargs, expect):
    text = out(TableView(DOC["servers"], **kwargs))
    for piece in expect:
        assert piece in text, (piece, text)


def test_table_view_justify_and_errors():
    left = out(TableView(DOC["servers"], justify={"port": "left"}))
    assert left != out(TableView(DOC["servers"], justify={"port": "right"}))
    for bad in ("middle", "RIGHT"):
        with pytest.raises(ValueError) as info:
            TableView(DOC["servers"], justify={"port": bad})
        assert str(info.value) == f'invalid justify "{bad}"; expected left, center, right, full or default'
    with pytest.raises(TypeError):
        TableView(DOC["servers"], headers={"port": 1})
    with pytest.raises(TypeError):
        TableView(DOC["servers"], title=1)
    with pytest.raises(OverflowError):
        TableView(DOC["servers"], max_rows=-1)


def test_flat_view():
    plain = out(FlatView({"a": [1, {}], "b": "x"}))
    assert "path" in plain and "value" in plain and "type" not in plain and "a[1]" in plain
    typed = out(FlatView({"a": [1, {}], "b": "x"}, show_types=True))
    assert "type" in typed and "int" in typed
    assert "(root)" in out(FlatView(5))
    with pytest.raises(TypeError):
        FlatView({}, show_types=1)


def test_search_results():
    r = SearchResults(DOC, key="port")
    assert len(r) == len(search(DOC, key="port")) == 2
    assert "2 matches" in out(r)
    none = SearchResults(DOC, "nothing-here")
    assert len(none) == 0 and not none and "No matches" in out(none)
    assert "1 match" in out(SearchResults(DOC, SearchQuery(key="name")))
    assert "more" in out(SearchResults(DOC, key="servers", context=1))
    with pytest.raises(TypeError):
        SearchResults(DOC, "x", max_string=None)
    with pytest.raises(TypeError):
        SearchResults(DOC, "x", context=None)
    with pytest.raises(ValueError, match="a SearchQuery needs"):
        SearchResults(DOC)
    c = Console(file=io.StringIO(), width=33)
    assert tuple(c.measure(r)) == (33, 33)


def test_data_diff_view():
    same = DataDiffView(DOC, DOC)
    assert len(same) == 0 and not same
    assert out(same) == "No differences\n"
    d = DataDiffView({"a": 1, "b": 2}, {"a": 3, "c": 4})
    assert len(d) == 3
    text = out(d)
    assert "~ a: 1 → 3" in text and "- b: 2" in text and "+ c: 4" in text


def test_config_file_view():
    ini = parse_data("[db]\nuser = app\npassword = hunter2 ; old\n", "ini")
    shown = out(ConfigFileView(ini, redaction=Redaction.secrets(), title="db.ini"))
    assert "hunter2" not in shown and "********" in shown and "db.ini" in shown and "section" in shown
    assert "hunter2" in out(ConfigFileView(ini))
    with pytest.raises(TypeError) as info:
        ConfigFileView(ini, redaction="password")
    assert names_argument(info, "redaction")


def test_view_classes_surface():
    for cls in (Explorer, TableView, FlatView, SearchResults, DataDiffView, ConfigFileView):
        assert cls.__module__ == "pyvorn.ext.data"
    assert str(inspect.signature(Explorer)) == (
        "(data, *, max_depth=None, max_length=None, max_string=None, show_paths=False, show_types=False, "
        "fold=None, highlight=None, root_label=None, view='tree')")
    assert str(inspect.signature(SearchResults)) == "(data, query=None, *, context=0, max_string=80, **kwargs)"
    assert str(inspect.signature(Document.explorer)) == "(self, /)"
