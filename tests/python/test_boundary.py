"""The Python boundary layer, through the example classes of the test probe."""
import errno
import gc
import inspect
import sys
import threading
import time
import weakref

import pytest

from pyvorn import _native as native


@pytest.fixture
def counter(probe):
    return probe.Counter(3)


BINDING_CASES = [
    # (call, exception, message, note)
    (lambda p, c: c.add(1, 2), TypeError,
     "Counter.add() takes from 0 to 1 positional arguments but 2 were given", None),
    (lambda p, c: c.add(n=1), TypeError,
     "Counter.add() got some positional-only arguments passed as keyword arguments: 'n'", None),
    (lambda p, c: c.describe("a", True), TypeError,
     "Counter.describe() takes from 0 to 1 positional arguments but 2 were given", None),
    (lambda p, c: c.describe(loud=1), TypeError, "argument 'loud': 'int' object is not an instance of 'bool'", "loud"),
    (lambda p, c: c.describe(prefix2="a"), TypeError,
     "Counter.describe() got an unexpected keyword argument 'prefix2'", None),
    (lambda p, c: c.describe("a", prefix="b"), TypeError,
     "Counter.describe() got multiple values for argument 'prefix'", None),
    (lambda p, c: c.describe(b"a"), TypeError, "argument 'prefix': 'bytes' object is not an instance of 'str'", "prefix"),
    (lambda p, c: c.total(), TypeError, "Counter.total() missing 1 required positional argument: 'other'", None),
    (lambda p, c: c.total(5), TypeError, "argument 'other': 'int' object is not an instance of 'Counter'", "other"),
    (lambda p, c: p.Counter("x"), TypeError, "argument 'start': 'str' object cannot be interpreted as an integer", "start"),
    (lambda p, c: p.Counter(1, 2), TypeError,
     "Counter() takes from 0 to 1 positional arguments but 2 were given", None),
    (lambda p, c: p.Counter(1, labels=2), TypeError, "Counter() got an unexpected keyword argument 'labels'", None),
    (lambda p, c: p.check_size(), TypeError,
     "check_size() missing 3 required positional arguments: 'name', 'value', and 'limit'", None),
    (lambda p, c: p.check_size("w", 1), TypeError,
     "check_size() missing 1 required positional argument: 'limit'", None),
    # A negative count: a ValueError of its own that is an OverflowError too.
    (lambda p, c: p.check_size("w", -1, 5), ValueError, "value must be a non-negative int, got -1", "value"),
    (lambda p, c: c.twice(2**64), OverflowError, "int too big to convert", "n"),
    (lambda p, c: c.twice(1.0), TypeError, "argument 'n': 'float' object cannot be interpreted as an integer", "n"),
    (lambda p, c: p.Counter.twice(), TypeError, "Counter.twice() missing 1 required positional argument: 'n'", None),
    (lambda p, c: p.internal_failure_type(1), TypeError,
     "internal_failure_type() takes 0 positional arguments but 1 was given", None),
    # Required keyword-only parameters, named only once no positional one is
    # missing; those with defaults are never named.
    (lambda p, c: native.micro_create_package("a", "b"), TypeError,
     "micro_create_package() missing 2 required keyword-only arguments: 'name' and 'alt'", None),
    (lambda p, c: native.micro_create_package("a", "b", name="x"), TypeError,
     "micro_create_package() missing 1 required keyword-only argument: 'alt'", None),
    (lambda p, c: native.micro_create_package("a", alt="x"), TypeError,
     "micro_create_package() missing 1 required positional argument: 'dest'", None),
]


@pytest.mark.parametrize("call, exc, message, note", BINDING_CASES)
def test_argument_binding_errors(probe, counter, call, exc, message, note):
    with pytest.raises(exc) as info:
        call(probe, counter)
    if message.startswith("value must be a non-negative int"):
        assert type(info.value).__name__ == "NegativeValueError" and isinstance(info.value, OverflowError)
    else:
        assert type(info.value) is exc
    assert str(info.value) == message
    assert getattr(info.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


def test_defaults_keywords_and_varargs(probe, counter):
    assert counter.add() == 4
    assert counter.add(-4) == 0
    assert counter.describe() == "n=\n0"
    assert counter.describe("v", loud=True) == "v0!"
    assert counter.describe(prefix="") == "0"
    assert counter.collect() == ((), {})
    assert counter.collect(1, "a", key=None) == ((1, "a"), {"key": None})
    assert probe.justify() == "Default"
    assert probe.Counter(label="x").label == "x"


def test_class_and_static_methods(probe):
    class Sub(probe.Counter):
        pass

    made = Sub.from_text("12")
    assert type(made) is Sub and made.value == 12
    assert type(probe.Counter.from_text("5")) is probe.Counter
    with pytest.raises(ValueError, match="not a number: x"):
        probe.Counter.from_text("x")
    assert probe.Counter.twice(4) == 8
    assert probe.Counter(1).twice(n=5) == 10


def test_text_signatures_and_docs(probe):
    assert probe.Counter.__text_signature__ == "(start=0, *, label=None)"
    assert probe.Counter.__doc__ == "A counter that exercises the class layer."
    assert str(inspect.signature(probe.Counter.describe)) == "(self, /, prefix='n=\\n', *, loud=False)"
    assert probe.Counter.describe.__doc__ == "Text of the value."
    assert str(inspect.signature(probe.Counter.add)) == "(self, n=1, /)"
    assert probe.Counter.add.__text_signature__ == "($self, n=1, /)"
    assert str(inspect.signature(probe.check_size)) == "(name, value, limit)"
    assert probe.check_size.__module__ == "_pyvorn_probe"
    assert probe.Counter.__module__ == "_pyvorn_probe"
    assert probe.Counter.value.__doc__ == "The current value."


def test_properties(counter):
    counter.value = 10
    assert counter.value == counter.read_only == 10
    with pytest.raises(ValueError, match="value must not be negative"):
        counter.value = -1
    assert counter.value == 10
    with pytest.raises(TypeError) as info:
        counter.value = "x"
    assert info.value.__notes__ == ["while processing 'value'"]
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del counter.value
    with pytest.raises(AttributeError):
        counter.read_only = 1
    counter.label = [1]
    assert counter.label == [1]


def test_slots(probe, counter):
    assert repr(counter) == "Counter(3)"
    assert str(counter) == "3"
    assert hash(counter) == 3
    assert hash(probe.Counter(-1)) == -2
    assert counter == probe.Counter(3) and counter != probe.Counter(4)
    assert counter < probe.Counter(4)
    assert (counter == 3) is False
    with pytest.raises(TypeError):
        counter < 3
    assert len(counter) == 3
    assert counter[2] == 6
    with pytest.raises(KeyError):
        counter["a"]
    counter[0] = 5
    assert counter.value == 5
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del counter[0]
    assert 4 in counter and 5 not in counter
    with pytest.raises(TypeError):
        "4" in counter
    with pytest.raises(ValueError, match="a negative counter has no length"):
        len(probe.Counter(-1))
    assert list(counter) == [0, 1, 2, 3, 4]
    assert bool(counter) and not probe.Counter(0)
    assert (counter + 2).value == 7 and (2 + counter).value == 7
    with pytest.raises(TypeError):
        counter + "a"
    assert counter() == 5 and counter(times=2) == 10


def test_construction_refused_and_subclassing(probe):
    with pytest.raises(TypeError, match=r"^cannot create '_pyvorn_probe.CounterIter' instances$"):
        probe.CounterIter()
    with pytest.raises(TypeError):

        class Sub(probe.CounterIter):
            pass

    class Named(probe.Counter):
        def double(self):
            return self.value * 2

    named = Named(4, label="n")
    named.extra = 1
    assert named.double() == 8 and named.add() == 5 and named.label == "n"
    assert isinstance(named, probe.Counter)


def test_garbage_collection_and_weak_references(probe):
    counter = probe.Counter(1)
    counter.label = counter  # a cycle through the native value
    ref = weakref.ref(counter)
    del counter
    gc.collect()
    assert ref() is None


def test_kept_instance_memory(probe):
    # The class keeps the memory of two freed instances of its own; beyond
    # that, and for instances of a subclass, the memory is freed as usual.
    while probe.kept_count():
        probe.kept_reuse("drain")
    first, second, third = probe.Kept("a"), probe.Kept("b"), probe.Kept("c")
    ref = weakref.ref(first)
    where = id(first)
    del first
    assert ref() is None and probe.kept_count() == 1
    del second, third
    assert probe.kept_count() == 2

    class Sub(probe.Kept):
        pass

    del Sub
    sub = type("Sub", (probe.Kept,), {})("s")
    del sub
    assert probe.kept_count() == 2
    # Kept memory becomes a new, whole instance: its own value, weakly
    # referable again, of the class itself.
    made = [probe.kept_reuse(f"n{i}") for i in range(3)]
    assert probe.kept_count() == 0
    assert [m.text for m in made] == ["n0", "n1", "n2"]
    assert where in {id(m) for m in made[:2]}
    assert all(type(m) is probe.Kept for m in made)
    again = weakref.ref(made[0])
    assert again() is made[0]
    del made, again
    # Kept memory holds no reference to the class; new instances take one.
    gc.collect()
    type_refs = sys.getrefcount(probe.Kept)
    for _ in range(1000):
        probe.kept_reuse("cycle")
    after = sys.getrefcount(probe.Kept)
    assert probe.kept_count() == 2 and after == type_refs


def test_borrowing(probe, counter):
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        counter.while_changing(lambda: counter.value)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        counter.while_reading(lambda: counter.add(1))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        counter.while_changing(lambda: counter.total(counter))
    # Shared borrows combine; each borrow ends with its call, whatever happened.
    assert counter.while_reading(lambda: counter.value) == 5
    assert counter.total(counter) == 10
    assert counter.add(1) == 6


def test_pending_error_is_raised_unchanged(probe):
    ran = []
    first, second = KeyError("first"), ValueError("second")

    def fail(exc):
        def callback():
            ran.append(exc)
            raise exc

        return callback

    with pytest.raises(KeyError) as info:
        probe.run_callbacks([lambda: ran.append(1), fail(first), lambda: ran.append(2), fail(second)])
    assert info.value is first
    assert ran == [1, first, 2, second]
    assert info.value.__traceback__ is not None
    assert probe.run_callbacks([lambda: None] * 3) == 3


def test_pending_error_without_scope_goes_to_the_unraisable_hook(probe, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_value))
    boom = RuntimeError("boom")

    def callback():
        raise boom

    assert probe.call_without_scope(callback) is None
    assert seen == [boom]


def test_interpreter_lock_is_released(probe):
    marks = []
    worker = threading.Thread(target=lambda: (time.sleep(0.05), marks.append(time.monotonic())))
    worker.start()
    probe.sleep_released(0.5)
    done = time.monotonic()
    worker.join()
    assert marks and marks[0] < done - 0.2


@pytest.mark.parametrize(
    "number, exc, message",
    [
        (errno.ENOENT, FileNotFoundError, "No such file or directory (os error 2)"),
        (errno.EACCES, PermissionError, "Permission denied (os error 13)"),
        (errno.EEXIST, FileExistsError, "File exists (os error 17)"),
        (errno.EINVAL, OSError, "Invalid argument (os error 22)"),
    ],
)
def test_os_errors(probe, number, exc, message):
    with pytest.raises(OSError) as info:
        probe.os_error(number)
    assert type(info.value) is exc
    assert str(info.value) == message


def test_cxx_exceptions_become_python_exceptions(probe):
    failure = probe.internal_failure_type()
    assert issubclass(failure, BaseException) and not issubclass(failure, Exception)
    with pytest.raises(failure, match="^broken invariant: x$"):
        probe.cxx_throw("x")
    with pytest.raises(failure, match="^unknown native exception$"):
        probe.cxx_throw("int")
    with pytest.raises(MemoryError):
        probe.cxx_throw("bad_alloc")


def test_faulty_member_table_is_reported(probe):
    with pytest.raises(probe.internal_failure_type()) as info:
        probe.bad_table()
    assert str(info.value).endswith(
        "bad member table of _pyvorn_probe.Broken: m($self, a) lists 1 parameters, the function takes 2")


class _Attrs:
    present = 1

    def __getattr__(self, name):
        if name == "interrupt":
            raise KeyboardInterrupt
        if name == "key":
            raise KeyError(name)
        if name == "sub":
            raise type("Missing", (AttributeError,), {})(name)
        raise AttributeError(name)


@pytest.mark.parametrize(
    "name, outcome",
    [
        ("present", (True, 1)),
        ("absent", (False, None)),
        ("sub", (False, None)),
        ("interrupt", KeyboardInterrupt),
        ("key", KeyError),
    ],
)
def test_optional_attribute_treats_only_attribute_error_as_absent(probe, name, outcome):
    if isinstance(outcome, tuple):
        assert probe.optional_attr(_Attrs(), name) == outcome
    else:
        with pytest.raises(outcome):
            probe.optional_attr(_Attrs(), name)
    assert probe.optional_attr(object(), "nothing") == (False, None)
    assert probe.optional_attr(int, "__name__") == (True, "int")


def test_call_with_keywords_leaves_null_ones_out(probe):
    assert probe.call_kw(lambda a, key="default": (a, key), 1, 2) == (1, 2)
    assert probe.call_kw(lambda a, key="default": (a, key), 1, None) == (1, "default")


def test_once_cell_makes_one_value_and_waits_without_the_lock(probe):
    with pytest.raises(ValueError, match="first try"):
        probe.once_value(lambda: (_ for _ in ()).throw(ValueError("first try")))
    with pytest.raises(RuntimeError, match="while it was being made"):
        probe.once_value(lambda: probe.once_value(lambda: "inner"))
    made, results = [], []
    started = threading.Event()

    def slow():
        started.set()
        time.sleep(0.2)  # releases the interpreter lock
        made.append("slow")
        return "the value"

    def fast():
        made.append("fast")
        return "another value"

    first = threading.Thread(target=lambda: results.append(probe.once_value(slow)))
    first.start()
    started.wait()
    second = threading.Thread(target=lambda: results.append(probe.once_value(fast)))
    second.start()
    first.join()
    second.join()
    assert made == ["slow"]
    assert results == ["the value", "the value"]
    assert probe.once_value(fast) == "the value"


def test_gil_guard_runs_python_on_a_native_thread(probe):
    seen = []
    probe.call_on_native_thread(lambda: seen.append(threading.get_ident()))
    assert seen and seen[0] != threading.get_ident()
