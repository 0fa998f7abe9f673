import io

import pytest

import pyvorn._native as native
from pyvorn._native import Console, ConsoleDimensions, ConsoleOptions, Segment


@pytest.fixture
def options():
    return Console(file=io.StringIO(), width=40, height=20).options


def test_cannot_be_created_or_subclassed():
    with pytest.raises(TypeError):
        ConsoleOptions()
    with pytest.raises(TypeError):

        class Sub(ConsoleOptions):
            pass

    assert ConsoleOptions.__module__ == "pyvorn.console"
    assert ConsoleDimensions.__module__ == "pyvorn.console"
    assert ConsoleDimensions._fields == ("width", "height")


def test_registration_order():
    names = native.__all__
    i = names.index("ConsoleOptions")
    assert names[i : i + 5] == ["ConsoleOptions", "Measurement", "ConsoleDimensions", "Segment", "Box"]


def test_repr(options):
    o = options.update(justify="left")
    assert repr(o) == (
        "ConsoleOptions(size=ConsoleDimensions(width=40, height=20), legacy_windows=False, min_width=1, "
        "max_width=40, is_terminal=False, encoding='utf-8', max_height=20, justify='left', overflow=None, "
        "no_wrap=None, highlight=None, markup=None, height=None)"
    )


@pytest.mark.parametrize(
    "encoding, ascii_only",
    [("utf-8", False), ("utf8", False), ("ascii", True), ("UTF-8", True), ("ut", True)],
)
def test_ascii_only(options, encoding, ascii_only):
    options.encoding = encoding
    assert options.ascii_only is ascii_only


def test_assignment_checks(options):
    with pytest.raises(ValueError, match="^invalid justify \"middle\"; expected left, center, right, full or default$"):
        options.justify = "middle"
    assert options.justify is None
    options.justify = "default"
    assert options.justify == "default"
    with pytest.raises(ValueError, match="^invalid overflow"):
        options.overflow = "wrap"
    cases = [
        ("height", -1, OverflowError),
        ("min_width", "3", TypeError),
        ("max_width", -2, OverflowError),
        ("is_terminal", 1, TypeError),
        ("no_wrap", "yes", TypeError),
        ("encoding", 3, TypeError),
        ("justify", 3, TypeError),
    ]
    for name, value, error in cases:
        before = getattr(options, name)
        with pytest.raises(error) as e:
            setattr(options, name, value)
        note = "value" if name == "justify" else name
        assert f"while processing '{note}'" in e.value.__notes__
        assert getattr(options, name) == before
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del options.max_width
    with pytest.raises(AttributeError):
        options.ascii_only = True


def test_size(options):
    options.size = ConsoleDimensions(7, 8)
    assert options.size == (7, 8) and isinstance(options.size, ConsoleDimensions)
    options.size = (9, 10)
    assert options.size.width == 9 and options.size.height == 10
    for value, error in [([1, 2], TypeError), ((1, 2, 3), ValueError), ((1, -2), OverflowError), ((1, "2"), TypeError)]:
        with pytest.raises(error) as e:
            options.size = value
        assert "while processing 'size'" in e.value.__notes__
    assert options.size == (9, 10)


def test_update(options):
    o = options.update(height=None)
    assert o.height is None and o.max_height == 20
    o = options.update(height=-3)
    assert (o.height, o.max_height) == (0, 0)
    assert (options.update(width=10, min_width=5).min_width, options.update(width=10, min_width=5).max_width) == (5, 10)
    o = options.update(min_width=5, width=10)
    assert (o.min_width, o.max_width) == (10, 10)
    assert options.update(width=-4).max_width == 0
    o = options.update(no_wrap=True, highlight=False, markup=None, overflow="crop")
    assert (o.no_wrap, o.highlight, o.markup, o.overflow) == (True, False, None, "crop")
    with pytest.raises(TypeError, match="^update\\(\\) got an unexpected keyword argument 'size'$"):
        options.update(size=(1, 2))
    with pytest.raises(ValueError):
        options.update(justify="middle")
    with pytest.raises(OverflowError):
        options.update(min_width=-1)
    assert options.max_width == 40 and options.justify is None


def test_copying_methods(options):
    c = options.copy()
    c.max_width = 3
    assert options.max_width == 40
    o = options.update_width(-5)
    assert (o.min_width, o.max_width) == (0, 0)
    with pytest.raises(OverflowError):
        options.update_height(-1)
    with pytest.raises(TypeError):
        options.update_height(None)
    o = options.update_height(7)
    assert (o.height, o.max_height) == (7, 7)
    r = o.reset_height()
    assert (r.height, r.max_height) == (None, 7)
    d = options.update_dimensions(12, 3)
    assert (d.min_width, d.max_width, d.height, d.max_height) == (12, 12, 3, 3)
    with pytest.raises(TypeError) as e:
        options.update_width("x")
    assert "while processing 'width'" in e.value.__notes__


def test_limits_apply_when_rendering(options):
    console = Console(file=io.StringIO(), width=40)
    options.max_width = 70000
    with pytest.raises(MemoryError, match="max_width"):
        console.render("x", options)
    options.max_width = 40
    options.size = (40, 70000)
    with pytest.raises(MemoryError, match="console height"):
        console.render("x", options)


def test_options_reach_renderables_and_come_back():
    console = Console(file=io.StringIO(), width=30)
    seen = []

    class Spy:
        def __vorn_console__(self, c, options):
            seen.append(options)
            yield Segment(str(options.max_width))

    opts = console.options.update(width=12, justify="right", overflow="ellipsis", no_wrap=True)
    assert [s.text for s in console.render(Spy(), opts)] == ["12"]
    got = seen[0]
    assert (got.max_width, got.justify, got.overflow, got.no_wrap) == (12, "right", "ellipsis", True)
    assert got.size == (30, console.height)
