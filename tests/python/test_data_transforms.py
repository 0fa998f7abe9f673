"""Redaction and the document transforms Select, Filter, Highlight and Redact."""
import inspect

import pytest

from pyvorn._native import (
    DataNode,
    Document,
    Filter,
    Highlight,
    Redact,
    Redaction,
    SelectError,
    Select,
    Style,
    TransformError,
)

DOC = {"db": {"user": "app", "password": "hunter2", "port": 5432}, "items": [1, 2, 3], "token": "t0k"}


@pytest.mark.parametrize(
    "redaction, key, expect",
    [
        (Redaction(), "password", False),
        (Redaction.secrets(), "password", True),
        (Redaction.secrets(), "DB-Password", True),
        (Redaction.secrets(), "x_api_key", True),
        (Redaction.secrets(), "Authorization", True),
        (Redaction.secrets(), "oauth", True),
        (Redaction.secrets(), "auth-token", True),
        (Redaction.secrets(), "AUTH_TOKEN", True),
        (Redaction.secrets(), "author", False),
        (Redaction.secrets(), "authority", False),
        (Redaction.secrets(), "pass", True),
        (Redaction.secrets(), "privateKey", True),
        (Redaction.secrets(), "pass_count", False),
        (Redaction(["password"]), "privateKey", False),
        (Redaction(secrets=True), "token", True),
        (Redaction("token"), "access_token", True),
        (Redaction(["extra"], secrets=True), "my_extra", True),
        (Redaction(["extra"], secrets=True), "password", True),
        (Redaction("a?c"), "abc", True),
        (Redaction("a?c"), "ABC", True),
        (Redaction("a?c"), "abbc", False),
        (Redaction("a-b"), "a_b", True),
        (Redaction("a-b"), "xa-by", True),
        (Redaction("api-key"), "API_KEY", True),
    ],
)
def test_redaction_matches_key(redaction, key, expect):
    assert redaction.matches_key(key) is expect


@pytest.mark.parametrize(
    "call",
    [
        lambda: Redaction(5),
        lambda: Redaction(["a", 5]),
        lambda: Redaction(secrets=1),
        lambda: Redaction(mask=1),
        lambda: Redaction().matches_key(1),
        lambda: DataNode.from_python({}).redacted("password"),
        lambda: Redact("password"),
        lambda: Highlight("$", 5),
        lambda: Select(1),
    ],
)
def test_argument_types(call):
    with pytest.raises(TypeError):
        call()


def test_redacted_masks_strings_and_numbers_under_matching_keys():
    node = DataNode.from_python(DOC)
    masked = node.redacted(Redaction(["password", "port"], mask=""))
    assert masked.to_python()["db"] == {"user": "app", "password": "", "port": ""}
    assert node.to_python() == DOC
    assert node.redacted(Redaction.secrets()).to_python()["token"] == "********"


def test_select():
    root = Select("$").apply(DOC)
    assert isinstance(root, Document) and root.node.to_python() == DOC and root.label == "$"
    one = Select("$.db.user")(DOC)
    assert one.node.value == "app" and one.label == "db.user"
    many = Select("$.items[*]").apply(DOC)
    assert many.node.to_python() == {"items[0]": 1, "items[1]": 2, "items[2]": 3} and many.label is None
    assert Select("$.nothing").apply(DOC).node.to_python() == {}
    assert Select("$.db").expression == "$.db"


def test_filter():
    kept = Filter("$.db.user").apply(DOC)
    assert kept.node.to_python() == {"db": {"user": "app"}} and kept.highlights == []
    assert Filter("$.nothing").apply([1, 2]).node.to_python() == []
    assert Filter("$.nothing").apply(DOC).node.to_python() == {}


def test_highlight_accumulates_and_select_clears():
    first = Highlight("$.db.user").apply(Document(DOC, label="L"))
    assert first.highlights == [("db.user", "reverse")] and first.label == "L"
    second = Highlight("$.items[0]", style=Style(bold=True))(first)
    assert second.highlights == [("db.user", "reverse"), ("items[0]", "bold")]
    assert Highlight("$.token", None).apply(DOC).highlights == [("token", "reverse")]
    assert Select("$.db").apply(second).highlights == []
    assert Redact().apply(second).highlights == second.highlights


def test_redact():
    masked = Redact().apply(DOC)
    assert masked.node.to_python()["db"]["password"] == "********" and masked.label is None
    custom = Redact(Redaction("user", mask="?")).apply(Document(DOC, label="x"))
    assert custom.node.to_python()["db"]["user"] == "?" and custom.label == "x"


@pytest.mark.parametrize("cls", [Select, Filter, Highlight])
def test_bad_expressions_raise_select_error_with_a_column(cls):
    with pytest.raises(SelectError) as info:
        cls("$.[")
    assert isinstance(info.value.column, int)


def test_style_is_checked_before_the_expression():
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        Highlight("$.[", 5)


def test_the_argument_is_never_changed_and_errors_of_conversion_propagate():
    doc = Document(DOC, label="keep")
    Select("$.db").apply(doc)
    assert doc.label == "keep" and doc.node.to_python() == DOC
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        Select("$").apply(loop)
    assert issubclass(TransformError, Exception)


def test_class_surface():
    for cls in (Redaction, Select, Filter, Highlight, Redact):
        assert cls.__module__ == "pyvorn.ext.data"
    assert str(inspect.signature(Redaction)) == "(patterns=None, *, secrets=False, mask=None)"
    assert str(inspect.signature(Highlight)) == "(expression, style=None)"
    assert str(inspect.signature(Select.apply)) == "(self, /, document)"
    assert Redaction.secrets.__doc__ == "Common secret key names (`password`, `token`, `api_key`, ...)."
