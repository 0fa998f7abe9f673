"""RecordField, Record, RecordsTable and records_table."""
import dataclasses
import inspect

import pytest

from inspect_helpers import golden, render
from pyvorn._native import Record, RecordField, RecordsTable, Text, records_table


def test_surface():
    for cls in (RecordField, Record, RecordsTable):
        assert cls.__module__ == "pyvorn.ext.derive"
    assert str(inspect.signature(RecordField)) == "(label, value, *, style=None, justify='left', highlight=True)"
    assert str(inspect.signature(Record)) == "(fields, *, title=None, presentation='fields')"
    assert str(inspect.signature(Record.from_object)) == "(obj, *, title=None, presentation='fields')"
    assert RecordsTable.__doc__ == "Many records as one table, one column per field label."
    with pytest.raises(TypeError):
        RecordsTable()


def test_record_field_values():
    assert RecordField("n", 3).value == "3"
    assert RecordField("n", "a\nb").value == "a\nb"
    assert RecordField("n", "a\x07b").value == "a\x07b"
    assert "\x07" not in render(Record([RecordField("n", "a\x07b")]))
    with pytest.raises(ValueError, match="invalid justify"):
        RecordField("n", 1, justify="middle")
    with pytest.raises(TypeError):
        RecordField("n", 1, highlight=1)
    with pytest.raises(TypeError):
        RecordField(1, 1)


def test_record_fields_and_errors():
    assert [f.label for f in Record({"a": 1, 2: "x"}).fields] == ["a", "2"]
    r = Record([("x", 1), RecordField("y", 2)], title="T")
    assert [(f.label, f.value) for f in r.fields] == [("x", "1"), ("y", "2")] and r.title == "T"
    assert r.fields[0] is not r.fields[0]
    with pytest.raises(TypeError):
        Record([1])
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 1"):
        Record([("x",)])
    with pytest.raises(ValueError, match='invalid presentation "Panel"; expected fields, panel or table'):
        Record({}, presentation="Panel")
    with pytest.raises(TypeError):  # the fields are read before the presentation
        Record([1], presentation="Panel")


def test_printing_presentations():
    assert render(Record({})) == ""
    assert render(Record({}, title="Only")) == "Only\n"
    fields = render(Record({"name": "x", "n": 1}, title="T"))
    assert fields == "T\nname: x\nn:    1\n"
    panel = render(Record({"a": 1}, title="Box", presentation="panel"), width=20)
    assert panel.splitlines()[0].startswith("╭") and "Box" in panel.splitlines()[0]
    table = render(Record({"a": 1}, title="Tab", presentation="table"), width=20)
    assert table.splitlines()[0].strip() == "Tab"


def test_from_object():
    @dataclasses.dataclass
    class D:
        _a: int
        b: str

    class Plain:
        def __init__(self):
            self._a = 1
            self.b = "x"

    d = Record.from_object(D(1, "x"))
    assert [(f.label, f.value) for f in d.fields] == [("_a", "1"), ("b", "'x'")] and d.title == "D"
    assert [f.label for f in Record.from_object(Plain()).fields] == ["b"]
    n = Record.from_object(5)
    assert n.fields == [] and n.title == "int"
    assert Record.from_object(5, title="five").title == "five"

    class BadDict:
        __dict__ = 3

    with pytest.raises(TypeError):
        Record.from_object(BadDict())
    with pytest.raises(ValueError):
        Record.from_object(Plain(), presentation="x")


def test_records_table_golden():
    @dataclasses.dataclass
    class Point:
        x: int
        y: int

    t = records_table([
        Record([("a", 1), ("b", "two")], title="ignored"),
        Record([("b", 2), ("c", 3), ("b", "again")]),
        Point(1, 2),
    ])
    assert isinstance(t, RecordsTable)
    out = render(t)
    assert "ignored" not in out and "again" not in out
    golden("records_table", out)
    with pytest.raises(TypeError):
        records_table(5)
