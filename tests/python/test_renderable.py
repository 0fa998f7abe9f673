"""Rendering and measuring Python objects through a console."""
import io
import sys
import threading
from unittest import mock

import pytest

from pyvorn._native import (
    Console,
    Emoji,
    MarkupError,
    Measurement,
    NotRenderableError,
    Segment,
    Text,
)


def make_console(**kw):
    kw.setdefault("width", 40)
    return Console(file=io.StringIO(), **kw)


@pytest.fixture
def console():
    return make_console()


def texts(segments):
    return [s.text for s in segments]


class Yields:
    """A renderable whose __vorn_console__ yields the given items."""

    def __init__(self, *items):
        self.items = items
        self.calls = 0

    def __vorn_console__(self, console, options):
        self.calls += 1
        yield from self.items


# ---- the console protocol


def test_console_protocol_yields_strings_segments_and_renderables(console):
    inner = Yields(Segment("in"))
    segs = console.render(Yields("a [bold]b[/bold]", Segment("raw", None), inner, Text("t")))
    assert texts(segs) == ["a ", "b", "\n", "raw", "in", "t", "\n"]
    assert segs[1].style.bold
    assert segs[3].style is None
    assert inner.calls == 1


def test_console_protocol_receives_console_and_options(console):
    seen = []

    class Spy:
        def __vorn_console__(self, c, options):
            seen.append((c, options))
            return []

    console.render(Spy())
    c, options = seen[0]
    assert c is console
    assert (options.max_width, options.size.width, options.encoding) == (40, 40, "utf-8")


@pytest.mark.parametrize(
    "produced, message",
    [
        ([[1, 2]], "Unable to render [1, 2]; A str, Segment or object with __vorn_console__ method is required"),
        (None, "object None is not renderable"),
        (5, "object 5 is not renderable"),
    ],
)
def test_console_protocol_bad_results(console, produced, message):
    class Bad:
        def __vorn_console__(self, c, o):
            return produced

    with pytest.raises(NotRenderableError) as e:
        console.render(Bad())
    assert str(e.value) == message


def test_not_renderable(console):
    with pytest.raises(NotRenderableError) as e:
        console.render(42)
    assert str(e.value) == "Unable to render 42; A str, Segment or object with __vorn_console__ method is required"


class Boom(Exception):
    pass


def test_callback_exception_propagates_unchanged(console):
    err = Boom("inside")

    class Raises:
        def __vorn_console__(self, c, o):
            yield "partial"
            raise err

        def __vorn_measure__(self, c, o):
            raise err

    for call in (console.render, console.print, console.render_lines, console.measure):
        with pytest.raises(Boom) as e:
            call(Raises())
        assert e.value is err
    assert console.file.getvalue() == ""


def test_error_inside_nested_object_discards_partial_output(console):
    err = Boom("deep")

    class Raises:
        def __vorn_console__(self, c, o):
            raise err

    with pytest.raises(Boom) as e:
        console.print(Yields("before", Yields(Segment("x"), Raises())))
    assert e.value is err
    assert console.file.getvalue() == ""
    # the console still works afterwards
    console.print("after")
    assert console.file.getvalue() == "after\n"


def test_max_width_zero_calls_nothing(console):
    class Never:
        def __vorn__(self):
            raise AssertionError("cast")

        def __vorn_console__(self, c, o):
            raise AssertionError("render")

        def __vorn_measure__(self, c, o):
            raise AssertionError("measure")

    options = console.options.update_width(0)
    assert console.render(Never(), options) == []
    assert tuple(console.measure(Never(), options=options)) == (0, 0)


# ---- measuring


@pytest.mark.parametrize(
    "returned, expected",
    [((-3, 500), (0, 80)), ((50, 10), (10, 10)), (Measurement(2, 7), (2, 7))],
)
def test_measure_protocol_is_clamped(returned, expected):
    console = make_console(width=80)

    class M:
        def __vorn_console__(self, c, o):
            return []

        def __vorn_measure__(self, c, o):
            return returned

    assert tuple(console.measure(M())) == expected


def test_measure_defaults_and_refusals():
    console = make_console(width=80)
    assert tuple(console.measure(Yields())) == (0, 80)

    class CastsToStr:
        def __vorn__(self):
            return "a long string that would measure wide"

    assert tuple(console.measure(CastsToStr())) == (0, 80)
    assert tuple(console.measure("abc de")) == (3, 6)
    with pytest.raises(NotRenderableError) as e:
        console.measure([1])
    assert str(e.value) == (
        "Unable to get render width for [1]; a str, Segment, or object with __vorn_console__ method is required"
    )

    class WrongType:
        def __vorn_console__(self, c, o):
            return []

        def __vorn_measure__(self, c, o):
            return [3, 10]

    with pytest.raises(TypeError, match="^__vorn_measure__ must return a Measurement, not list$"):
        console.measure(WrongType())


@pytest.mark.parametrize(
    "returned, error",
    [
        ((1, 2, 3), "__vorn_measure__ must return a Measurement, not tuple"),
        ("ab", "__vorn_measure__ must return a Measurement, not str"),
    ],
)
def test_measure_result_shapes(console, returned, error):
    class M:
        def __vorn_console__(self, c, o):
            return []

        def __vorn_measure__(self, c, o):
            return returned

    with pytest.raises(TypeError) as e:
        console.measure(M())
    assert str(e.value) == error


def test_measure_reads_attributes():
    console = make_console(width=80)

    class Pair:
        minimum, maximum = 4, 9

    class BadPair:
        minimum, maximum = "4", 9

    class M:
        def __init__(self, value):
            self.value = value

        def __vorn_console__(self, c, o):
            return []

        def __vorn_measure__(self, c, o):
            return self.value

    assert tuple(console.measure(M(Pair()))) == (4, 9)
    with pytest.raises(TypeError) as e:
        console.measure(M(BadPair()))
    assert "Measurement" not in str(e.value)


@pytest.mark.parametrize("raised", [KeyboardInterrupt, KeyError])
def test_measure_attribute_errors_other_than_missing_propagate(console, raised):
    class Bounds:
        minimum = 1

        @property
        def maximum(self):
            raise raised("while reading maximum")

    class M:
        def __vorn_console__(self, c, o):
            return []

        def __vorn_measure__(self, c, o):
            return Bounds()

    with pytest.raises(raised, match="while reading maximum"):
        console.measure(M())


# ---- casting with __vorn__


def test_cast_that_returns_itself_is_called_twice(console):
    class Selfish:
        calls = 0

        def __vorn__(self):
            Selfish.calls += 1
            return self

        def __vorn_console__(self, c, o):
            yield Segment("me")

    assert texts(console.render(Selfish())) == ["me"]
    assert Selfish.calls == 2


def test_cast_chain_reaches_native_class(console):
    calls = []

    class Second:
        def __vorn__(self):
            calls.append("second")
            return Text("native")

    class First:
        def __vorn__(self):
            calls.append("first")
            return Second()

    assert texts(console.render(First())) == ["native", "\n"]
    assert calls == ["first", "second"]


def test_object_answering_every_name_is_cast_to_its_repr(console):
    class AnswersAll:
        called = []

        def __getattr__(self, name):
            return lambda *a: AnswersAll.called.append(name)

        def __repr__(self):
            return "<answers all>"

    assert "".join(texts(console.render(AnswersAll()))) == "<answers all>\n"
    assert AnswersAll.called == []


def test_classes_are_not_cast(console):
    class WithCast:
        def __vorn__(self):
            raise AssertionError("a class is never cast")

    with pytest.raises(NotRenderableError, match="^Unable to render <class "):
        console.render(WithCast)


# ---- strings


@pytest.mark.parametrize(
    "markup, expected",
    [(True, ["x ", "word"]), (False, ["x [bold]word[/bold]"])],
)
def test_markup_switch(markup, expected):
    console = make_console(markup=markup, highlight=False)
    segs = [s for s in console.render("x [bold]word[/bold]") if s.text != "\n"]
    assert texts(segs) == expected
    assert bool(segs[-1].style and segs[-1].style.bold) == markup


def test_text_without_bracket_is_never_parsed(console):
    assert "".join(texts(console.render("a ] b ]"))) == "a ] b ]\n"
    with pytest.raises(MarkupError):
        console.render("oops [/bold]")


def test_markup_style_sits_over_highlighting():
    console = make_console()
    segs = console.render("[bold]n 123[/bold] 456")
    by_text = {s.text: s.style for s in segs}
    assert by_text["123"].bold
    assert by_text["456"].color is not None


def test_python_highlighter_error_propagates():
    err = Boom("highlighter")

    def bad(text):
        raise err

    console = make_console(highlighter=bad)
    with pytest.raises(Boom) as e:
        console.render("plain")
    assert e.value is err
    with pytest.raises(Boom) as e:
        console.render(Yields("through the protocol"))
    assert e.value is err


# ---- the registry


def test_native_classes_render_through_the_registry(console):
    # A Text ends inline when its `end` does not finish the line.
    assert texts(console.render(Text("ends inline", end=""))) == ["ends inline"]
    assert texts(console.render(Text("with the default end"))) == ["with the default end", "\n"]
    assert [s.text for s in console.render(Emoji("smile"))] == ["😄"]


def test_registry_refuses_impostors(console):
    fake = mock.Mock(spec=Text)
    with pytest.raises(TypeError, match="^'Mock' object is not an instance of 'Text'$"):
        console.render(fake)

    class ClassRaises:
        @property
        def __class__(self):
            raise RuntimeError("no class")

    with pytest.raises(NotRenderableError):
        console.render(ClassRaises())


def test_registry_runs_isinstance_without_its_lock(probe):
    class Registered:
        pass

    busy = []

    class Double:
        @property
        def __class__(self):
            busy.append(probe.registry_busy())
            return Registered

    probe.registry_enter(Registered)
    assert probe.registry_lookup(Double())
    assert busy and not any(busy)
    assert not probe.registry_lookup(object())


def test_registry_answers_for_classes_as_they_stand_now(probe):
    class Base:
        pass

    class Child(Base):
        pass

    class Other:
        pass

    # Unknown first, then known once a base is entered, for every object of
    # the class, the class itself and its subclasses alike.
    assert not probe.registry_lookup(Child())
    probe.registry_enter(Base)
    assert probe.registry_lookup(Child())
    assert probe.registry_lookup(Base())
    assert not probe.registry_lookup(Other())

    # A class whose bases change is answered by its new bases.
    class Moving(Other):
        pass

    assert not probe.registry_lookup(Moving())
    Moving.__bases__ = (Base,)
    assert probe.registry_lookup(Moving())
    Moving.__bases__ = (Other,)
    assert not probe.registry_lookup(Moving())


def test_registry_asks_a_metaclass_and_a_claimed_class(probe):
    class Meta(type):
        def __instancecheck__(cls, obj):
            return getattr(obj, "claimed", False)

    class Checked(metaclass=Meta):
        pass

    probe.registry_enter(Checked)

    class Plain:
        claimed = False

    class Claimed:
        claimed = True

    assert not probe.registry_lookup(Plain())
    assert probe.registry_lookup(Claimed())

    class Registered:
        pass

    probe.registry_enter(Registered)
    seen = []

    class Pretends:
        @property
        def __class__(self):
            seen.append(1)
            return Registered

    assert probe.registry_lookup(Pretends())
    assert seen


# ---- nesting limits


def nested(depth, leaf=None):
    obj = leaf if leaf is not None else Yields(Segment("leaf"))
    for _ in range(depth - 1):
        obj = Yields(obj)
    return obj


def frame_depth():
    n, f = 0, sys._getframe()
    while f is not None:
        n, f = n + 1, f.f_back
    return n


def with_recursion_limit(limit, fn):
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(limit)
    try:
        return fn()
    finally:
        sys.setrecursionlimit(old)


def test_recursion_budget_checked_from_depth_32(console):
    # Barely room for the real frames of 32 levels: the first 32 levels run
    # without the probe; the level entered at depth 32 measures the budget.
    limit = frame_depth() + 140
    assert with_recursion_limit(limit, lambda: texts(console.render(nested(32)))) == ["leaf"]
    with pytest.raises(RecursionError) as e:
        with_recursion_limit(limit, lambda: console.render(nested(33)))
    assert str(e.value) == (
        "maximum recursion depth exceeded while rendering: 32 nested renderables are as many as can render "
        "with this recursion limit"
    )


def test_deep_nesting_refuses_instead_of_crashing(console):
    assert texts(console.render(nested(100))) == ["leaf"]
    for depth in (200, 5000, 50000):
        with pytest.raises(RecursionError, match="^maximum recursion depth exceeded while rendering: "):
            console.render(nested(depth))
    # the thread's state is back to normal
    assert texts(console.render(nested(10))) == ["leaf"]


def test_high_recursion_limit_stops_at_the_stack():
    console = make_console()

    def run():
        with pytest.raises(RecursionError) as e:
            console.render(nested(20000))
        return str(e.value)

    message = with_recursion_limit(100_000, run)
    assert message.startswith("maximum recursion depth exceeded while rendering: ")


def test_small_thread_stack_is_guarded():
    results = []

    def work():
        console = make_console()
        try:
            console.render(nested(2000))
        except RecursionError as e:
            results.append(str(e))

    old = threading.stack_size(1 << 20)
    try:
        t = threading.Thread(target=work)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert len(results) == 1
    assert results[0].endswith("nested renderables fill this thread's stack"), results[0]


def test_at_most_100_nested_prints(console):
    reached = []

    class Reprint:
        def __init__(self, n):
            self.n = n

        def __vorn_console__(self, c, o):
            reached.append(self.n)
            c.print(Reprint(self.n + 1))
            return []

    def run():
        with pytest.raises(RecursionError) as e:
            console.print(Reprint(1))
        return str(e.value)

    assert with_recursion_limit(20000, run) == "maximum recursion depth exceeded: pyvorn runs at most 100 nested prints"
    assert max(reached) == 100
    console.print("still prints")
    assert console.file.getvalue().endswith("still prints\n")


def test_inner_scope_errors_stay_inside(console):
    err = Boom("inner")
    caught = []

    class Raises:
        def __vorn_console__(self, c, o):
            raise err

    class PrintsInside:
        def __vorn_console__(self, c, o):
            try:
                c.print(Yields(Segment("x"), Raises()))
            except Boom as e:
                caught.append(e)
            yield Segment("outer ok")

    for call in (console.render, console.render_lines):
        caught.clear()
        out = call(PrintsInside())
        flat = [s for line in out for s in line] if call == console.render_lines else out
        assert "outer ok" in texts(flat)
        assert caught == [err]
