"""DataNode: Python values as document nodes and back, JSON text, equality,
indexing, paths and walks."""
import dataclasses
import datetime
import enum
import io
import math

import sys

import pytest

from pyvorn._native import Console, DataNode, Document, Explorer

N = DataNode.from_python


def names_argument(info, name):
    """Whether a conversion error names the argument (in its text or notes)."""
    text = str(info.value) + "\n".join(getattr(info.value, "__notes__", []))
    return f"'{name}'" in text or name in text



class Color(enum.IntEnum):
    RED = 3


@dataclasses.dataclass
class Point:
    x: int
    y: str


@dataclasses.dataclass
class Stamp:
    when: int

    def isoformat(self):
        return "stamp"


class Opaque:
    def __str__(self):
        return "opaque!"


@pytest.mark.parametrize(
    "value, type_name, back",
    [
        (None, "null", None),
        (True, "bool", True),
        (1, "int", 1),
        (2**63, "int", 2**63),
        (2**64, "str", str(2**64)),
        (-(2**63) - 1, "str", str(-(2**63) - 1)),
        (Color.RED, "int", 3),
        (1.5, "float", 1.5),
        ("héllo", "str", "héllo"),
        (b"ab", "seq", [97, 98]),
        (range(3), "seq", [0, 1, 2]),
        ((1, "a"), "seq", [1, "a"]),
        ({3, 3}, "seq", [3]),
        (datetime.date(2024, 1, 2), "datetime", "2024-01-02"),
        (Point(1, "b"), "map", {"x": 1, "y": "b"}),
        (Stamp(1), "datetime", "stamp"),
        (Point, "str", str(Point)),
        (Opaque(), "str", "opaque!"),
        ({"a": [1, {"b": None}]}, "map", {"a": [1, {"b": None}]}),
    ],
)
def test_python_values_convert_by_kind(value, type_name, back):
    n = N(value)
    assert n.type_name == type_name
    assert n.to_python() == back
    assert n.is_container == (type_name in ("seq", "map"))


def test_int_and_str_keys_collide_into_two_entries():
    n = N({1: "a", "1": "b"})
    assert n.keys() == ["1", "1"] and len(n) == 2
    assert n["1"].value == "a"
    assert n.to_python() == {"1": "b"}
    assert n.to_json() == '{"1":"b"}'


def test_json_text_forms():
    assert N(1.0).to_json() == "1.0"
    nan = N(float("nan"))
    assert nan.to_json() == "null" and math.isnan(nan.value)
    assert N({"a": 1, "b": [True, None]}).to_json() == '{"a":1,"b":[true,null]}'
    assert N('q"\\\n\x01é').to_json() == '"q\\"\\\\\\n\\u0001é"'
    assert N({"a": [1]}).to_json(indent=4) == '{\n    "a": [\n        1\n    ]\n}'
    assert N({"a": [1]}).to_json(indent=0) == '{\n"a": [\n1\n]\n}'
    assert N({"a": [], "b": {}}).to_json(indent=2) == '{\n  "a": [],\n  "b": {}\n}'
    with pytest.raises(OverflowError):
        N(1).to_json(indent=-1)
    with pytest.raises(TypeError) as info:
        N(1).to_json(indent="2")
    assert names_argument(info, "indent")


def test_equality_follows_json_values():
    assert N({"a": 1, "b": 2}) == N({"b": 2, "a": 1})
    assert N(1) != N(1.0)
    assert N(float("inf")) == N(None)
    assert N(datetime.date(2024, 1, 2)) == N("2024-01-02")
    assert (N(5) == 5) is False and N(5) != 5
    with pytest.raises(TypeError):
        N(1) < N(2)
    with pytest.raises(TypeError):
        hash(N(1))


def test_repr_cuts_long_json_to_sixty_characters():
    assert repr(N({"a": 1})) == '<DataNode map {"a":1}>'
    text = "x" * 59  # quoted: 61 characters
    assert repr(N(text)) == f'<DataNode str "{text}…>'
    assert repr(N("é" * 58)) == f'<DataNode str "{"é" * 58}">'


@pytest.mark.parametrize(
    "data, key, expect",
    [
        ([1, 2, 3], -1, 3),
        ({"a": 1}, "a", 1),
    ],
)
def test_indexing_finds_items(data, key, expect):
    assert N(data)[key].value == expect


@pytest.mark.parametrize(
    "data, key, error, message",
    [
        ([1, 2, 3], 3, IndexError, "data node index out of range"),
        ([1, 2, 3], -4, IndexError, "data node index out of range"),
        ({"a": 1}, 0, IndexError, "data node index out of range"),
        (5, "a", KeyError, "'a'"),
        ([1], 1.5, TypeError, ""),
        ([1], 2**70, OverflowError, ""),
    ],
)
def test_indexing_errors(data, key, error, message):
    with pytest.raises(error) as info:
        N(data)[key]
    if message:
        assert str(info.value) == message
    if error is KeyError:
        assert info.value.args == ("a",)


def test_membership_len_truth_and_iteration():
    assert "a" in N({"a": 1}) and "a" not in N(["a"])
    with pytest.raises(TypeError) as info:
        1 in N({"a": 1})
    assert names_argument(info, "key")
    assert not N(5) and not N([]) and N([0])
    assert len(N(True)) == 0
    items = list(N([1, 2]))
    assert all(isinstance(i, DataNode) for i in items) and [i.value for i in items] == [1, 2]
    assert list(N({"a": 1})) == []


def test_get_at_and_walk():
    n = N({"a": [1]})
    sentinel = object()
    assert n.get("zz", sentinel) is sentinel and n.get("zz") is None
    assert n.get("a").to_python() == [1]
    with pytest.raises(TypeError) as info:
        n.get(1)
    assert names_argument(info, "key")
    assert n.at("") == n and n.at("$") == n
    assert n.at("a[0]").value == 1 and n.at("b") is None
    with pytest.raises(ValueError, match=r'^invalid path "a\[-1\]": '):
        n.at("a[-1]")
    with pytest.raises(TypeError) as info:
        n.at(0)
    assert names_argument(info, "path")
    walked = n.walk()
    assert [p for p, _ in walked] == ["", "a", "a[0]"]
    assert walked[2][1].value == 1 and walked[0][1] == n


def test_walk_shares_subtrees_of_a_deep_chain():
    # 400 nested maps: copying each subtree per ancestor would build ~80,000
    # nodes; sharing keeps every handed-out node cheap and equal.
    value = 0
    for _ in range(400):
        value = {"k": value}
    # Each level of a Python value counts as one nested rendering: 400 of them
    # need a higher recursion limit than the default.
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(10_000)
    try:
        node = N(value)
    finally:
        sys.setrecursionlimit(limit)
    walked = node.walk()
    assert len(walked) == 401
    assert walked[-1][1].value == 0 and walked[-1][0].count(".") == 399
    assert walked[1][1].to_python() == value["k"]


def test_class_surface():
    with pytest.raises(TypeError, match=r"cannot create 'pyvorn\.ext\.data\.DataNode' instances"):
        DataNode()
    assert DataNode.__module__ == "pyvorn.ext.data"
    assert DataNode.__doc__.startswith("A node of a parsed document")
    n = N({"a": 1})
    for attr in ("type_name", "value", "position", "anchor", "alias", "comment", "xml_kind", "is_container"):
        with pytest.raises(AttributeError):
            setattr(n, attr, 1)
    assert (n.position, n.anchor, n.alias, n.comment, n.xml_kind) == (None,) * 5


def test_nesting_limits():
    deep = N(0)
    for _ in range(511):
        deep = N([deep])
    assert N(deep) == deep  # 512 levels at the outermost level
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded: a document nests at most 512 levels$"):
        N([deep])
    # A value that holds itself meets the nesting guard of rendering.
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded while rendering: [0-9]+ nested "
                                             "renderables are as many as can render with this recursion limit$"):
        N(loop)
    table = {}
    table["self"] = table
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded while rendering: "):
        N(table)


def test_a_very_deep_python_value_fails_cleanly():
    value = []
    for _ in range(100_000):
        value = [value]
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded while rendering: "):
        N(value)
    d = {}
    for _ in range(100_000):
        d = {"k": d}
    with pytest.raises(RecursionError):
        N(d)


def test_conversion_errors_propagate():
    class BadStr:
        def __str__(self):
            raise ValueError("no str")

    class BadIter:
        def __iter__(self):
            raise KeyError("it")

    class BadIso:
        def isoformat(self):
            return 5

    class Grow(dict):
        pass

    with pytest.raises(UnicodeEncodeError):
        N("\udc80")
    with pytest.raises(UnicodeEncodeError):
        N({"\udc80": 1})
    with pytest.raises(ValueError, match="no str"):
        N(BadStr())
    with pytest.raises(KeyError):
        N(BadIter())
    with pytest.raises(TypeError):
        N(BadIso())

    def gen():
        yield 1
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        N(gen())


def test_a_document_is_not_unwrapped_and_prints_as_an_explorer():
    doc = Document({"a": 1})
    n = N(doc)
    assert n.type_name == "str" and n.value == str(doc)

    def out(obj):
        c = Console(file=io.StringIO(), width=30, color_system=None)
        c.print(obj)
        return c.file.getvalue()

    node = N({"a": [1, "x"]})
    assert out(node) == out(Explorer(node))
    assert "a" in out(node)
