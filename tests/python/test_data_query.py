"""search, select, flatten, unflatten, diff_data and selector_backends, with
SearchQuery, SearchMatch and DataChange."""
import pytest

from pyvorn._native import (
    DataChange,
    DataNode,
    Document,
    SearchMatch,
    SearchQuery,
    SelectError,
    diff_data,
    parse_data,
    flatten,
    search,
    select,
    selector_backends,
    unflatten,
)

DOC = {"servers": [{"name": "alpha", "port": 80}, {"name": "Beta", "port": 443}], "owner": "ops"}


def names_argument(info, name):
    """Whether a conversion error names the argument (in its text or notes)."""
    return name in str(info.value) + "\n".join(getattr(info.value, "__notes__", []))


def hits(matches):
    return [(m.path, m.matched_on) for m in matches]


@pytest.mark.parametrize(
    "args, kwargs, expect",
    [
        (("alpha",), {}, [("servers[0].name", "value")]),
        (("alpha",), {"key": "owner"}, [("servers[0].name", "value")]),
        ((SearchQuery(key="port"),), {"text": 5}, [("servers[0].port", "key"), ("servers[1].port", "key")]),
        ((), {"key": "owner"}, [("owner", "key")]),
        ((), {"value": "beta", "case_insensitive": True}, [("servers[1].name", "value")]),
        ((), {"value": "beta"}, []),
        ((None,), {"key": "name", "unknown": 1}, [("servers[0].name", "key"), ("servers[1].name", "key")]),
    ],
)
def test_search(args, kwargs, expect):
    assert hits(search(DOC, *args, **kwargs)) == expect


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: search(DOC), ValueError, "a SearchQuery needs key=, path=, value= or text="),
        (lambda: search(DOC, other=1), ValueError, "a SearchQuery needs key=, path=, value= or text="),
        (lambda: search(DOC, key=None), TypeError, None),
        (lambda: search(DOC, key="a", case_insensitive=1), TypeError, None),
        (lambda: search(DOC, 3), TypeError, "query must be a SearchQuery or a str"),
        (lambda: SearchQuery(), ValueError, "a SearchQuery needs key=, path=, value= or text="),
        (lambda: SearchQuery(key=None, path=None), ValueError, "a SearchQuery needs key=, path=, value= or text="),
        (lambda: SearchQuery(key=1), TypeError, None),
        (lambda: SearchQuery(key="a", case_insensitive=1), TypeError, None),
        (lambda: SearchQuery("a"), TypeError, None),
    ],
)
def test_search_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert str(info.value) == message


def test_search_converts_the_data_before_the_query():
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        search(loop, 3)


def test_search_match_and_data_change_objects():
    (m,) = search(DOC, key="owner")
    assert (m.path, m.matched_on, m.node.value) == ("owner", "key", "ops")
    assert repr(m) == 'SearchMatch(path="owner", matched_on="key")'
    assert m.node is not m.node and m.node == m.node
    (c,) = diff_data({"a": 1}, {"a": 2})
    assert (c.path, c.kind, c.old.value, c.new.value) == ("a", "changed", 1, 2)
    assert repr(c) == 'DataChange(path="a", kind="changed")'
    for cls in (SearchMatch, DataChange):
        assert cls.__module__ == "pyvorn.ext.data"
        with pytest.raises(TypeError, match="cannot create"):
            cls()
    assert SearchMatch.__doc__ == "One search hit."
    assert DataChange.__doc__ == "One leaf-level difference between two documents."


def test_diff_data():
    changes = diff_data({"a": 1, "b": [1, 2]}, DataNode.from_python({"a": 1, "b": [1], "c": True}))
    assert [(c.path, c.kind) for c in changes] == [("b[1]", "removed"), ("c", "added")]
    assert changes[0].new is None and changes[0].old.value == 2
    assert changes[1].old is None and changes[1].new.value is True
    assert diff_data(DOC, Document(DOC)) == []


def test_diff_data_paths_read_back():
    # Keys with controls, bidirectional overrides, dots and brackets: each
    # change's path text is quoted and rebuilds the key it names.
    keys = ["a.b", "c[0]", "x\x1b[31my", "\u202eevil\u2066", 'q"\\']
    changes = diff_data({k: 1 for k in keys}, {k: 2 for k in keys})
    assert [c.kind for c in changes] == ["changed"] * len(keys)
    assert not any(ch in c.path for c in changes for ch in "\x1b\u202e\u2066")
    for key, c in zip(keys, changes):
        assert unflatten([(c.path, 0)]).to_python() == {key: 0}


def test_diff_data_long_integers_by_digits():
    # Both round to the double 2**64; each side keeps its own digits.
    old = parse_data('{"id": 18446744073709551617}', "json")
    new = parse_data("id: 18446744073709551616", "yaml")
    (c,) = diff_data(old, new)
    assert (c.path, c.kind, c.old.value, c.new.value) == ("id", "changed", 2**64 + 1, 2**64)
    assert diff_data(old, parse_data("id: +018446744073709551617", "yaml")) == []
    assert diff_data({"n": 10**30}, {"n": 10**30 + 1})[0].kind == "changed"


def test_select():
    pairs = select(DOC, "$.servers[*].name")
    assert [(p, n.value) for p, n in pairs] == [("servers[0].name", "alpha"), ("servers[1].name", "Beta")]
    ((p, n),) = select(DOC, "$")
    assert p == "" and n.to_python() == DOC
    assert selector_backends() == ["jsonpath"]


@pytest.mark.parametrize("backend", ["xpath", "JSONPATH"])
def test_select_unknown_backend(backend):
    with pytest.raises(SelectError) as info:
        select(DOC, "$", backend=backend)
    assert str(info.value) == f"no selector backend named `{backend}`" and info.value.column is None


def test_select_syntax_error_has_a_column():
    with pytest.raises(SelectError) as info:
        select(DOC, "$.[")
    assert isinstance(info.value.column, int)
    assert str(info.value).endswith(f" at column {info.value.column}")
    with pytest.raises(TypeError) as info:
        select(DOC, 1)
    assert names_argument(info, "expression")
    with pytest.raises(TypeError) as info:
        select(DOC, "$", backend=1)
    assert names_argument(info, "backend")
    with pytest.raises(TypeError):
        select(DOC, "$", "jsonpath")


def test_flatten_and_unflatten_round_trip():
    leaves = flatten(DOC)
    assert [p for p, _ in leaves] == ["servers[0].name", "servers[0].port", "servers[1].name", "servers[1].port",
                                      "owner"]
    assert unflatten(leaves).to_python() == DOC
    assert [(p, n.value) for p, n in flatten(5)] == [("", 5)]
    assert unflatten([("", 1)]).value == 1
    assert unflatten(iter([("a.b", DataNode.from_python([1]))])).to_python() == {"a": {"b": [1]}}


@pytest.mark.parametrize(
    "leaves, message",
    [
        ([], "Empty"),
        ([("a", 1), ("a", 2)], 'Duplicate(Path([Key("a")]))'),
        ([("a[1]", 1)], 'SparseIndex { path: Path([Key("a")]), missing: 0 }'),
        ([("a", 1), ("a.b", 2)], 'LeafAndContainer(Path([Key("a")]))'),
        ([("a[0]", 1), ("a.b", 2)], 'MixedSegments(Path([Key("a")]))'),
        ([('["x\\ty"][0]', 1), ('["x\\ty"][0]', 1)], 'Duplicate(Path([Key("x\\ty"), Index(0)]))'),
        ([("a", 1, 2)], "expected tuple of length 2, but got tuple of length 3"),
        ([("a",)], "expected tuple of length 2, but got tuple of length 1"),
    ],
)
def test_unflatten_errors(leaves, message):
    with pytest.raises(ValueError) as info:
        unflatten(leaves)
    assert str(info.value) == message


def test_unflatten_argument_errors():
    with pytest.raises(TypeError):
        unflatten([["a", 1]])
    with pytest.raises(TypeError):
        unflatten([(1, 1)])
    with pytest.raises(TypeError):
        unflatten(5)
    with pytest.raises(ValueError, match=r'^invalid path "a\[": '):
        unflatten([("a[", 1)])


def test_unflatten_refuses_a_path_deeper_than_a_document_may_nest():
    assert unflatten([(".".join(["k"] * 511), 1)]).at(".".join(["k"] * 511)).value == 1
    with pytest.raises(RecursionError, match="a document nests at most 512 levels"):
        unflatten([(".".join(["k"] * 100_000), 1)])
