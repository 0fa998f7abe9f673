"""The shared size limits and option converters, through the test probe."""
import pytest

OK = object()

SIZE_CASES = [
    # (function, name, value, limit, exception, message)
    ("check_size", "width", 65536, 65536, None, None),
    ("check_size", "width", 65537, 65536, MemoryError, "width must be at most 65536, got 65537"),
    ("check_size", "height", 70000, 65536, MemoryError, "height must be at most 65536, got 70000"),
    ("check_size", "count", 0, 0, None, None),
    ("check_size", "count", 16777217, 16777216, MemoryError, "count must be at most 16777216, got 16777217"),
    ("check_alloc", "count", 2**63 - 1, 65536, OverflowError, "cannot fit 'int' into an index-sized integer"),
    ("check_alloc", "count", 2**64 - 1, 65536, OverflowError, "cannot fit 'int' into an index-sized integer"),
    ("check_alloc", "count", 2**63 - 2, 65536, MemoryError, "count must be at most 65536, got 9223372036854775806"),
    ("check_alloc", "spaces", 268435456, 268435456, None, None),
]


@pytest.mark.parametrize("function, name, value, limit, exc, message", SIZE_CASES)
def test_size_checks(probe, function, name, value, limit, exc, message):
    check = getattr(probe, function)
    if exc is None:
        assert check(name, value, limit) is None
    else:
        with pytest.raises(exc) as info:
            check(name, value, limit)
        assert str(info.value) == message
        assert type(info.value) is exc


OPTION_CASES = [
    # (converter, argument, result or (exception, message))
    ("align", "left", "Left"),
    ("align", "center", "Center"),
    ("align", "right", "Right"),
    ("align", "middle", 'invalid align "middle"; expected left, center or right'),
    ("align", "Left", 'invalid align "Left"; expected left, center or right'),
    ("align", " left", 'invalid align " left"; expected left, center or right'),
    ("align", "a\tb", 'invalid align "a\\tb"; expected left, center or right'),
    ("align", 'say "hi"\\', 'invalid align "say \\"hi\\"\\\\"; expected left, center or right'),
    ("align", "\r\n\0", 'invalid align "\\r\\n\\0"; expected left, center or right'),
    ("align", "\x1b[1m", 'invalid align "\\u{1b}[1m"; expected left, center or right'),
    ("align", "\u200b\u00a0x", 'invalid align "\\u{200b}\\u{a0}x"; expected left, center or right'),
    ("align", "\u0301e", 'invalid align "\\u{301}e"; expected left, center or right'),
    ("align", "caf\u00e9 \U0001f600", 'invalid align "caf\u00e9 \U0001f600"; expected left, center or right'),
    ("align", "it's", "invalid align \"it's\"; expected left, center or right"),
    ("align", "", 'invalid align ""; expected left, center or right'),
    ("justify", None, "Default"),
    ("justify", "default", "Default"),
    ("justify", "left", "Left"),
    ("justify", "center", "Center"),
    ("justify", "right", "Right"),
    ("justify", "full", "Full"),
    ("justify", "Left", 'invalid justify "Left"; expected left, center, right, full or default'),
    ("justify", "none", 'invalid justify "none"; expected left, center, right, full or default'),
    ("overflow", "fold", "Fold"),
    ("overflow", "crop", "Crop"),
    ("overflow", "ellipsis", "Ellipsis"),
    ("overflow", "ignore", "Ignore"),
    ("overflow", "wrap", 'invalid overflow "wrap"; expected fold, crop, ellipsis or ignore'),
]


@pytest.mark.parametrize("converter, argument, expected", OPTION_CASES)
def test_option_converters(probe, converter, argument, expected):
    convert = getattr(probe, converter)
    if expected.startswith("invalid"):
        with pytest.raises(ValueError) as info:
            convert(argument)
        assert str(info.value) == expected
    else:
        assert convert(argument) == expected


SHAPE = "padding must be 1, 2 or 4 integers"

PADDING_CASES = [
    (1, (1, 1, 1, 1)),
    (0, (0, 0, 0, 0)),
    (True, (1, 1, 1, 1)),
    ((1, 2), (1, 2, 1, 2)),
    ((1, 2, 3, 4), (1, 2, 3, 4)),
    ((65536, 0), (65536, 0, 65536, 0)),
    ([1, 2], SHAPE),
    ((1,), SHAPE),
    ((1, 2, 3), SHAPE),
    ((1, "2"), SHAPE),
    ((1, 2, 3, 4.0), SHAPE),
    (1.5, SHAPE),
    ("1", SHAPE),
    (None, SHAPE),
    ((0, -1), "padding must be between 0 and 65536, got -1"),
    ((65537, 0, -5, 0), "padding must be between 0 and 65536, got 65537"),
    (10**30, "padding must be between 0 and 65536, got 9223372036854775807"),
    (-(10**30), "padding must be between 0 and 65536, got -9223372036854775808"),
]


@pytest.mark.parametrize("pad, expected", PADDING_CASES)
def test_padding(probe, pad, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError) as info:
            probe.padding(pad)
        assert str(info.value) == expected
    else:
        assert probe.padding(pad) == expected


def test_padding_accepts_named_tuples(probe):
    import collections

    Pair = collections.namedtuple("Pair", "vertical horizontal")
    assert probe.padding(Pair(3, 4)) == (3, 4, 3, 4)


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "value, expected",
    [
        (0, 0),
        (-5, -5),
        (True, 1),
        (2**63 - 1, 2**63 - 1),
        (2**63, 2**63 - 1),
        (10**30, 2**63 - 1),
        (-(10**30), -(2**63)),
        (Indexable(7), 7),
    ],
)
def test_index_saturates(probe, value, expected):
    assert probe.index(value) == expected


@pytest.mark.parametrize(
    "value, exc",
    [(2.0, TypeError), ("3", TypeError), (None, TypeError), (Indexable(10**30), OverflowError)],
)
def test_index_keeps_the_interpreters_error(probe, value, exc):
    with pytest.raises(exc) as info:
        probe.index(value)
    assert info.value.__notes__ == ["while processing 'value'"]
