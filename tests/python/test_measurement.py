import pytest

from pyvorn._native import Measurement


@pytest.mark.parametrize(
    "given, normalized",
    [((5, 3), (3, 3)), ((-5, -3), (0, 0)), ((-2, 10), (0, 10)), ((2, 10), (2, 10))],
)
def test_fields_kept_until_normalized(given, normalized):
    m = Measurement(*given)
    assert (m.minimum, m.maximum) == given
    n = m.normalize()
    assert (n.minimum, n.maximum) == normalized
    assert (m.minimum, m.maximum) == given


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda m: m.with_maximum(5), (2, 5)),
        (lambda m: m.with_maximum(-1), (-1, -1)),
        (lambda m: m.with_minimum(-4), (2, 10)),
        (lambda m: m.with_minimum(12), (12, 12)),
        (lambda m: m.clamp(4, 8), (4, 8)),
        (lambda m: m.clamp(max_width=6, min_width=3), (3, 6)),
        (lambda m: m.clamp(), (2, 10)),
    ],
)
def test_bounds(call, expected):
    m = Measurement(2, 10)
    out = call(m)
    assert isinstance(out, Measurement) and out is not m
    assert tuple(out) == expected


def test_behaves_like_a_pair():
    m = Measurement(3, 10)
    assert len(m) == 2 and list(m) == [3, 10]
    assert m[0] == m[-2] == 3 and m[1] == m[-1] == 10
    assert m.span == 7 and Measurement(10, 3).span == -7
    assert m == (3, 10) and m == Measurement(3, 10) and m != Measurement(3, 11)
    assert hash(m) == hash((3, 10))
    assert m != [3, 10] and not (m == [3, 10])
    assert repr(m) == "Measurement(minimum=3, maximum=10)"
    with pytest.raises(TypeError):
        m < Measurement(4, 5)
    with pytest.raises(IndexError, match="^tuple index out of range$"):
        m[2]
    with pytest.raises(TypeError) as e:
        m[0:1]
    assert "while processing 'index'" in getattr(e.value, "__notes__", [])


def test_construction_and_immutability():
    assert tuple(Measurement(maximum=4, minimum=1)) == (1, 4)
    with pytest.raises(TypeError) as e:
        Measurement("1", 2)
    assert "while processing 'minimum'" in e.value.__notes__
    with pytest.raises(OverflowError):
        Measurement(0, 2**63)
    with pytest.raises(AttributeError):
        Measurement(1, 2).minimum = 5
    with pytest.raises(TypeError):

        class Sub(Measurement):
            pass

    assert Measurement.__module__ == "pyvorn.measure"
    assert Measurement.__doc__.startswith("`pyvorn.measure.Measurement(minimum, maximum)`: the cells a renderable\n")


def test_get_asks_the_console():
    calls = []

    class FakeConsole:
        def measure(self, renderable, **kw):
            calls.append((renderable, kw))
            return "measured"

    assert Measurement.get(FakeConsole(), "opts", "thing") == "measured"
    assert calls == [("thing", {"options": "opts"})]
    with pytest.raises(AttributeError):
        Measurement.get(object(), None, "x")
