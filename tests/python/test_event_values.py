"""The event-value converters shared by the extension classes."""
import pytest


@pytest.mark.parametrize(
    "value, kind",
    [
        (None, 0),
        (True, 1),
        (1, 2),
        (-(2**63), 2),
        (2**63, 3),
        (2**64, 4),
        (-(2**64), 4),
        (2**127 - 1, 4),
        (2**127, 5),
        (2**128 - 1, 5),
        (2**128, 7),
        (-(2**127) - 1, 7),
        (1.5, 6),
        ("s", 7),
        ([1, "a"], 8),
        ((1,), 8),
        ({"a": 1}, 9),
        (object(), 7),
    ],
)
def test_kinds(probe, value, kind):
    assert probe.event_kind(value) == kind


@pytest.mark.parametrize(
    "value, back",
    [
        (None, None),
        (False, False),
        (2**100, 2**100),
        (-(2**100), -(2**100)),
        (2**128 - 1, 2**128 - 1),
        (2**200, str(2**200)),
        ((1, [2.5, "x"]), [1, [2.5, "x"]]),
        ({1: "a", "1": "b"}, {"1": "b"}),
        ({"k": {"n": None}}, {"k": {"n": None}}),
        (b"by", "b'by'"),
    ],
)
def test_round_trip(probe, value, back):
    assert probe.event_round_trip(value) == back


def test_lone_surrogates(probe):
    class Key:
        def __str__(self):
            return "a\ud800"

    assert probe.event_round_trip({Key(): 1}) == {"a\ufffd": 1}
    with pytest.raises(UnicodeEncodeError):
        probe.event_round_trip("a\ud800")


def test_failures_end_the_conversion(probe):
    class Bad:
        def __str__(self):
            raise ValueError("no str")

    with pytest.raises(ValueError, match="no str"):
        probe.event_round_trip([1, Bad()])

    deep = []
    for _ in range(100000):
        deep = [deep]
    with pytest.raises(RecursionError):
        probe.event_round_trip(deep)


def test_dict_changed_while_read(probe):
    d = {"a": 1}

    class Grow:
        def __str__(self):
            d["new"] = 2
            return "g"

    d["b"] = Grow()
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        probe.event_round_trip(d)
