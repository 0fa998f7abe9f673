"""pyvorn.interact: fuzzy functions, keymaps, events, items, the run entry
points, headless scripts and records, selection lists and Python components."""
import gc
import os
import sys
import threading
import weakref

import pytest

import pyvorn._native as native
from pyvorn.interact import (
    Action,
    Binding,
    Cancel,
    Cancelled,
    Component,
    Context,
    Done,
    Event,
    Ignored,
    InteractError,
    Item,
    Keymap,
    Match,
    MultiSelect,
    NotInteractive,
    Outcome,
    Record,
    Script,
    Select,
    ask,
    degrade,
    fuzzy,
    headless,
    keymap,
    rank,
    run,
)

REASONS = ("stdin_not_terminal, stdout_not_terminal, stderr_not_terminal, no_terminal, ci, dumb_terminal, "
           "requested")


# ---- registration

def test_classes_are_registered_in_order_under_prefixed_names():
    names = native.__all__
    order = ["InteractError", "Cancelled", "NotInteractive", "InteractScript", "InteractOutcome", "InteractRecord",
             "FuzzyMatch", "interact_run", "interact_ask", "interact_headless", "interact_degrade", "interact_keymap",
             "fuzzy_match",
             "fuzzy_rank", "InteractKeymap", "InteractBinding", "InteractContext", "InteractComponent",
             "InteractItem", "InteractAction", "InteractSelect", "InteractMultiSelect", "InteractEvent",
             "InteractDone", "InteractCancel", "InteractIgnored"]
    start = names.index("InteractError")
    assert names[start:start + len(order)] == order
    assert names.index("InteractError") > names.index("ExtError")


@pytest.mark.parametrize("cls, name", [
    (Match, "Match"), (Outcome, "Outcome"), (Record, "Record"), (Script, "Script"), (Keymap, "Keymap"),
    (Binding, "Binding"), (Event, "Event"), (Context, "Context"), (Item, "Item"), (Action, "Action"),
    (Select, "Select"), (MultiSelect, "MultiSelect"), (Component, "Component"), (Done, "Done"),
    (Cancel, "Cancel"), (Ignored, "Ignored"),
])
def test_class_names_and_module(cls, name):
    assert cls.__name__ == name
    assert cls.__module__ == "pyvorn.interact"


@pytest.mark.parametrize("cls", [Match, Outcome, Record, Event, Context])
def test_classes_made_only_by_runs(cls):
    with pytest.raises(TypeError, match="cannot create"):
        cls()


@pytest.mark.parametrize("cls", [Done, Cancel, Ignored, Event, Context, Keymap, Binding, Match])
def test_classes_not_subclassable(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_exception_family_and_reason_attribute():
    assert issubclass(Cancelled, InteractError) and issubclass(NotInteractive, InteractError)
    assert NotInteractive.reason is None


# ---- fuzzy functions

@pytest.mark.parametrize("pattern, candidate, expected", [
    ("", "anything", (0, [])),
    ("   ", "", (0, [])),
    ("abc", "xyz", None),
    ("ab", "ab", (16 + 8 + 24 + 0, [0, 1])),
    ("b", "éb", (16, [1])),
    ("fb", "foo bar", (16 + 8 + 8 + 15 - 4, [0, 4])),
    ("FB", "foo bar", None),
    ("Fb", "Foo bar", (16 + 8 + 8 + 15 - 4, [0, 4])),
    ("foo BAR", "foo BAR", None if False else (16 + 8 + 24 + 24 + 16 + 8 + 24 + 24, [0, 1, 2, 4, 5, 6])),
])
def test_fuzzy_match_scores(pattern, candidate, expected):
    m = fuzzy(pattern, candidate)
    if expected is None:
        assert m is None
    else:
        assert (m.score, m.positions) == expected


def test_fuzzy_rank_orders_and_filters():
    assert rank("ab", ["xaxb", "ab", "abc", "zzz", "ab"]) == [
        (1, fuzzy("ab", "ab")), (4, fuzzy("ab", "ab")), (2, fuzzy("ab", "abc")), (0, fuzzy("ab", "xaxb"))]
    assert [(i, m.score) for i, m in rank("  ", ["b", "a"])] == [(0, 0), (1, 0)]
    assert rank("a", "banana") == [(0, fuzzy("a", "banana"))]
    assert rank("a", iter(["x", "a"]))[0][0] == 1


def test_fuzzy_rank_inputs_of_every_shape():
    words = ["xaxb", "ab", "abc", "zzz"]
    expected = rank("ab", words)
    assert rank("ab", tuple(words)) == expected
    assert rank("ab", (w for w in words)) == expected
    assert rank("ab", ["ab", "\u00e9ab"])[1] == (1, fuzzy("ab", "\u00e9ab"))

    # A ranking started while another one is reading its candidates.
    def nested():
        for w in words:
            assert rank("ab", words) == expected
            yield w
    assert rank("ab", nested()) == expected
    # The same list again after a failed read: nothing of the failure is left.
    with pytest.raises(TypeError):
        rank("ab", words + [1])
    assert rank("ab", words) == expected
    assert [i for i, _ in rank("", words * 1000)] == list(range(4000))


@pytest.mark.parametrize("candidates, error", [(["a", 1], TypeError), (5, TypeError), (None, TypeError)])
def test_fuzzy_rank_refusals(candidates, error):
    with pytest.raises(error):
        rank("a", candidates)


def test_fuzzy_argument_errors():
    with pytest.raises(TypeError):
        fuzzy(1, "a")
    with pytest.raises(UnicodeEncodeError):
        fuzzy("a", "\ud800")


def test_match_equality_without_hash_or_order():
    a, b = fuzzy("a", "ab"), fuzzy("a", "ax")
    assert a == b and not (a != b)
    assert (a == "x") is False and (a != "x") is True
    assert repr(a) == "Match(score=24, positions=[0])"
    assert repr(fuzzy("", "x")) == "Match(score=0, positions=[])"
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)
    assert a.positions is not a.positions


def test_fuzzy_rank_releases_the_interpreter_lock():
    # Another thread runs while a long ranking is in native code.
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        rank("srcfzm", ["src/fuzzy/zmain%d.cpp" % i for i in range(200_000)])
    finally:
        stop.set()
        t.join()
    assert ticks


# ---- keymaps

def test_keymap_bind_rebind_and_lookup():
    km = Keymap()
    assert km.context == "component" and len(km) == 0
    assert repr(km) == '<Keymap "component" bindings=0>'
    assert km.bind("down", "j, down", "move down") is km
    km.bind("up", ["k", "up ctrl+p"])
    km.bind("down", "n", "next")
    assert len(km) == 2
    assert [(b.action, b.keys, b.description) for b in km.bindings] == [("down", ["n"], "next"),
                                                                          ("up", ["k", "up", "ctrl+p"], "")]
    assert km.action("k") == "up" and km.action("j") is None
    assert km.rebind("up", "") is km
    assert km.keys("up") == [] and km.action("k") is None
    assert [b.keys for b in km.bindings] == [["n"], []]
    km.rebind("never", "x")
    assert len(km) == 2 and km.action("x") is None


def test_keymap_override_beats_declared_keys():
    km = Keymap("c").bind("a", "x").bind("b", "y")
    assert km.action("x") == "a"
    km.rebind("b", "x")
    assert km.action("x") == "b"
    both = Keymap("c").bind("first", "z").bind("second", "z")
    assert both.action("z") == "first"


@pytest.mark.parametrize("call, error, message", [
    (lambda k: k.bind("a", "ctrl+q+q"), ValueError, 'unknown key name "ctrl+q+q"'),
    (lambda k: k.bind("a", ["j", 5]), TypeError, "not an instance of 'str'"),
    (lambda k: k.bind("a", 5), TypeError, None),
    (lambda k: k.bind(5, "j"), TypeError, None),
    (lambda k: k.action(5), TypeError, "expected an Event or a key name, got int"),
    (lambda k: k.action("ctrl+c enter"), ValueError, 'unknown key name "ctrl+c enter"'),
    (lambda k: k.bind("a", "j", None), TypeError, None),
])
def test_keymap_refusals_leave_it_unchanged(call, error, message):
    km = Keymap("c").bind("keep", "q")
    with pytest.raises(error) as info:
        call(km)
    if message:
        assert message in str(info.value)
    assert len(km) == 1 and km.keys("keep") == ["q"]


def test_binding_class():
    b = Binding("select", "down", "j, down", "move down")
    assert (b.context, b.action, b.keys, b.description) == ("select", "down", ["j", "down"], "move down")
    assert b.id == "select.down" and b.keys_label == "j/down"
    assert repr(b) == 'Binding("select", "down", "j/down", "move down")'
    assert b == Binding("select", "down", ["j", "down"], "move down")
    assert b != Binding("select", "down", "down, j", "move down")
    assert (b == "x") is False and b != "x"
    assert Binding("c", "a", "").keys_label == ""
    with pytest.raises(TypeError):
        hash(b)
    with pytest.raises(TypeError):
        b < b


def test_keymap_of_components_before_their_first_event():
    select = keymap(Select("q", ["a"]))
    assert isinstance(select, Keymap) and select.context == "select"
    assert select.action("enter") == "pick" and select.action("esc") == "cancel"

    class Keys(Component):
        def render(self, context):
            return "x"

        def keymap(self):
            return Keymap("mine").bind("go", "g")

    assert [b.id for b in keymap(Keys()).bindings] == ["mine.go"]
    assert len(keymap(Component())) == 0

    class Bad(Keys):
        def keymap(self):
            return "g"

    with pytest.raises(TypeError, match="^keymap\\(\\) must return a Keymap or None, got str$"):
        keymap(Bad())
    with pytest.raises(TypeError, match="^expected an interactive component \\(a built-in, .* got int$"):
        keymap(5)


# ---- Python components, events and contexts

class Recorder(Component):
    def __init__(self, answer_on="enter"):
        self.events = []
        self.contexts = []
        self.answer_on = answer_on

    def render(self, context):
        self.contexts.append((context.width, context.height))
        return "[b]count[/b] %d" % len(self.events)

    def handle(self, event):
        self.events.append(event)
        if event.key == self.answer_on:
            return Done(len(self.events))
        return None


def test_link_event_shows_its_url():
    class Linked(Component):
        def render(self, context):
            return '[link=https://example.org/a"b]click[/link] here'

        def handle(self, event):
            return Done(event) if event.kind == "link" else None

    event = headless(Linked(), Script().click(1, 0)).value
    assert (event.kind, event.text, event.key, event.mouse) == ("link", 'https://example.org/a"b', None, None)
    assert repr(event) == 'Event(link="https://example.org/a\\"b")'


def test_event_attributes_table():
    c = Recorder()
    rec = headless(c, Script().keys("a").paste('a"b').resize(30, 5).scroll(1, 0).keys("enter"), width=40, height=10)
    assert rec.value == 5
    key, paste, resize, wheel, enter = c.events
    assert (key.kind, key.key, key.text, key.mouse) == ("key", "a", None, None)
    assert (paste.kind, paste.text, repr(paste)) == ("paste", 'a"b', 'Event(paste="a\\"b")')
    assert (resize.kind, resize.columns, resize.rows, repr(resize)) == ("resize", 30, 5, "Event(resize)")
    assert (wheel.kind, wheel.mouse, wheel.column, wheel.row) == ("mouse", "scroll_down", 1, 0)
    assert enter.key == "enter"
    assert c.contexts[0] == (40, 10) and (30, 5) in c.contexts
    assert "count 0" in rec.frames[0]


@pytest.mark.parametrize("result, kind, value", [
    (Done(42), "done", 42), (Done(), "done", None), (Cancel, "cancelled", None), (Cancel(), "cancelled", None),
])
def test_handle_flows(result, kind, value):
    class C(Component):
        def render(self, context):
            return "x"

        def handle(self, event):
            return result

    rec = headless(C(), "a")
    assert rec.outcome.kind == kind and rec.value == value


def test_ignored_and_none_carry_on():
    class C(Component):
        def render(self, context):
            return None

        def handle(self, event):
            return Ignored() if event.key == "a" else (Ignored if event.key == "b" else None)

    rec = headless(C(), "a b c")
    assert not rec.finished and rec.last_frame.strip() == ""


@pytest.mark.parametrize("returned, message", [
    (0, "handle() must return None, Done(value), Cancel() or Ignored(), got 0"),
    ("x", "handle() must return None, Done(value), Cancel() or Ignored(), got 'x'"),
])
def test_handle_bad_results(returned, message):
    class C(Component):
        calls = 0

        def render(self, context):
            return "x"

        def handle(self, event):
            C.calls += 1
            return returned

    with pytest.raises(TypeError) as info:
        headless(C(), "a b c")
    assert str(info.value) == message
    assert C.calls == 1


def test_exceptions_in_handle_render_and_start_reach_the_caller():
    class Boom(Exception):
        pass

    class InHandle(Component):
        calls = 0

        def render(self, context):
            return "x"

        def handle(self, event):
            InHandle.calls += 1
            raise Boom("handle")

    class InRender(Component):
        def render(self, context):
            raise Boom("render")

    class InStart(Component):
        def start(self, context):
            raise Boom("start")

        def render(self, context):
            return "x"

        def handle(self, event):
            raise AssertionError("never reached")

    for cls, text in [(InHandle, "handle"), (InRender, "render"), (InStart, "start")]:
        with pytest.raises(Boom, match=text):
            headless(cls(), "a b c")
    assert InHandle.calls == 1
    # The pending slot is empty again for the next run.
    assert headless(Recorder(), "enter").value == 1


def test_render_not_overridden():
    class NoRender(Component):
        pass

    with pytest.raises(NotImplementedError, match="^NoRender must define render\\(context\\)$"):
        headless(NoRender(), "a")


def test_start_flows():
    class Starts(Component):
        def __init__(self, result):
            self.result = result

        def start(self, context):
            return self.result

        def render(self, context):
            return "x"

        def handle(self, event):
            return Done("key")

    assert headless(Starts(Done(7)), "").value == 7
    assert headless(Starts(Ignored()), "a").value == "key"
    assert headless(Starts(Cancel()), "").outcome.kind == "cancelled"


@pytest.mark.parametrize("returned, message", [
    (0, "tick() must return None or a positive number of seconds, got 0"),
    (-1, "tick() must return None or a positive number of seconds, got -1"),
    (float("nan"), "tick() must return None or a positive number of seconds, got NaN"),
    (1e-10, "tick() must return None or a positive number of seconds, got 0.0000000001"),
])
def test_tick_refusals(returned, message):
    class C(Component):
        def tick(self):
            return returned

        def render(self, context):
            return "x"

    with pytest.raises(ValueError) as info:
        headless(C(), "a")
    assert str(info.value) == message


def test_tick_every_quarter_second():
    class Ticker(Component):
        ticks = 0

        def tick(self):
            return 0.25

        def render(self, context):
            return "t%d" % Ticker.ticks

        def handle(self, event):
            if event.kind == "tick":
                Ticker.ticks += 1
            return Done(Ticker.ticks) if event.key == "enter" else None

    rec = headless(Ticker(), Script().wait(1.0).keys("enter"))
    assert rec.value == 4


def test_tick_str_fails_in_float_conversion():
    class C(Component):
        def tick(self):
            return "soon"

        def render(self, context):
            return "x"

    with pytest.raises(TypeError):
        headless(C(), "a")


def test_plain_object_with_handle_and_render():
    class Plain:
        called = []

        def render(self, width, height):
            Plain.called.append(("render", width, height))
            return "plain"

        def handle(self, event):
            return Done(event.key)

        def start(self, context):
            Plain.called.append("start")

        def tick(self):
            Plain.called.append("tick")

        def default_value(self):
            return "dv"

    rec = headless(Plain(), "x", width=20, height=3)
    assert rec.value == "x"
    assert Plain.called[0] == ("render", 20, 3) and "start" not in Plain.called and "tick" not in Plain.called
    assert degrade(Plain()).value == "dv"


def test_objects_that_are_no_component():
    class HandleOnly:
        def handle(self, event):
            return None

    for obj, name in [(HandleOnly(), "HandleOnly"), (5, "int")]:
        with pytest.raises(TypeError) as info:
            headless(obj)
        assert str(info.value).startswith("expected an interactive component (Select, MultiSelect")
        assert str(info.value).endswith("got " + name)


def test_component_without_terminal_answers_its_default():
    class WithDefault(Component):
        def render(self, context):
            return "x"

        def default_value(self):
            return [1]

    for fallback in ("prompt", "default"):
        assert degrade(WithDefault(), fallback=fallback).value == [1]
    with pytest.raises(NotInteractive) as info:
        degrade(Recorder(), fallback="prompt")
    assert info.value.reason == "requested"
    assert str(info.value) == "not interactive (interactive mode is turned off) and no default value"


def test_component_keymap_and_defaults():
    c = Component()
    assert isinstance(c.handle(None), Ignored)
    assert c.keymap() is None and c.focusable() is True and c.mouse() is False
    assert c.tick() is None and c.default_value() is None and c.start(None) is None
    assert repr(Done("x")) == "Done('x')" and repr(Cancel()) == "Cancel()" and repr(Ignored()) == "Ignored()"
    with pytest.raises(TypeError):
        Cancel(1)

    class BadKeys(Component):
        def render(self, context):
            return "x"

        def keymap(self):
            return 5

    # An ignored key makes the loop ask for the keymap (focus keys).
    with pytest.raises(TypeError, match="^keymap\\(\\) must return a Keymap or None, got int$"):
        headless(BadKeys(), "a")

    class Keys(Component):
        def render(self, context):
            return "x"

        def keymap(self):
            return Keymap("mine").bind("go", "g")

        def handle(self, event):
            return Done(self.keymap().action(event))

    assert headless(Keys(), "g").value == "go"


def test_nested_runs_inside_a_callback():
    class Outer(Component):
        def render(self, context):
            return "outer"

        def handle(self, event):
            inner = headless(Select("pick", ["a", "b"]), "down enter")
            return Done(("inner", inner.value))

    class LineInside(Component):
        def render(self, context):
            return "outer"

        def handle(self, event):
            return Done(degrade(Select("pick", ["a", "b"]), ["2"]).value)

    assert headless(Outer(), "x").value == ("inner", "b")
    assert headless(LineInside(), "x").value == "b"


def test_nesting_limit_raises_recursion_error():
    class Deep(Component):
        def render(self, context):
            return "d"

        def start(self, context):
            return Done(headless(Deep(), ""))

    def nest(errors):
        try:
            headless(Deep(), "")
        except RecursionError as e:
            errors.append(str(e))

    old_limit, old_size = sys.getrecursionlimit(), threading.stack_size()
    sys.setrecursionlimit(max(old_limit, 100_000))
    try:
        errors = []
        nest(errors)
        # A thread with a small stack is refused earlier, by the stack test.
        threading.stack_size(1024 * 1024)
        t = threading.Thread(target=nest, args=(errors,))
        t.start()
        t.join()
    finally:
        sys.setrecursionlimit(old_limit)
        threading.stack_size(old_size)
    message = " interactive runs inside each other fill this thread's stack"
    assert errors[0] == "maximum recursion depth exceeded: 200" + message
    depth = int(errors[1].split(": ")[1].split(" ")[0])
    assert 0 < depth < 200 and errors[1].endswith(message)
    assert headless(Recorder(), "enter").value == 1


# ---- items and actions

def test_item_fields_and_conversions():
    it = Item(42, description="d", preview="[b]p[/b]", metadata={"size": 3, "owner": None},
              keywords=("x", "y"), actions=[Action("open", "Open", "ctrl+o")])
    assert (it.value, it.label, it.description, it.preview) == (42, "42", "d", "[b]p[/b]")
    assert it.metadata == [("size", "3"), ("owner", "None")]
    assert it.keywords == ["x", "y"]
    (a,) = it.actions
    assert (a.id, a.label, a.key) == ("open", "Open", "ctrl+o")
    assert a is not it.actions[0]
    assert repr(it) == 'Item(42, "42")'
    assert repr(Item("v", 'a"b\n')) == "Item('v', \"a\\\"b\\n\")"
    assert Item(1, "").label == "" and Item(1).preview is None


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(keywords="ab"), TypeError, "keywords must be an iterable, not a str"),
    (dict(keywords=[1]), TypeError, None),
    (dict(actions=[None]), TypeError, "'None' is not an instance of 'Action'"),
    (dict(actions="ab"), TypeError, "'str' object is not an instance of 'Action'"),
    (dict(metadata=[["a", 1]]), TypeError, None),
    (dict(metadata={1: 2}), TypeError, None),
    (dict(label=5), TypeError, None),
])
def test_item_refusals(kwargs, error, message):
    with pytest.raises(error) as info:
        Item(1, **kwargs)
    if message:
        assert message in str(info.value)


def test_action_key_checks():
    assert Action("a", "A", "Ctrl+X").key == "Ctrl+X"
    assert repr(Action("a", "A", "x")) == 'Action("a", "A", "x")'
    with pytest.raises(ValueError, match='^unknown key name "nope!"$'):
        Action("a", "A", "nope!")


def test_items_argument_of_lists():
    mine = Item("m")
    s = Select("q", ["s", mine, 3])
    items = s.items
    assert items[1] is mine and items[0].label == "s" and items[2].label == "3"
    assert s.items[0] is items[0]
    assert Select("q", (x for x in "ab")).values == ["a", "b"]
    assert Select("q", []).items == []
    with pytest.raises(TypeError, match="^items must be an iterable of items, not a str$"):
        Select("q", "abc")


# ---- selection lists

@pytest.mark.parametrize("make, error, message", [
    (lambda: Select("q", [], default=0), ValueError, "default 0 is out of range for 0 items"),
    (lambda: Select("q", ["a"], default=1), ValueError, "default 1 is out of range for 1 items"),
    (lambda: Select("q", ["a"], default=-1), OverflowError, None),
    (lambda: Select("q", ["a"], query=None), TypeError, None),
    (lambda: Select("q", ["a"], preview="Right"), ValueError,
     'invalid preview "Right"; expected auto, right, below or hidden'),
    (lambda: MultiSelect("q", ["a"], preview="Auto"), ValueError,
     'invalid preview "Auto"; expected auto, right, below or hidden'),
    (lambda: MultiSelect("q", ["a"], marked="0"), TypeError, "marked must be an iterable, not a str"),
    (lambda: MultiSelect("q", ["a", "b", "c"], marked=[5]), ValueError, "marked index 5 is out of range for 3 items"),
    # The heights of `run`: the same check and message.
    (lambda: Select("q", ["a"], height=0), ValueError, "height must be at least 1"),
    (lambda: Select("q", ["a"], height=-1), ValueError, "height must be at least 1"),
    (lambda: MultiSelect("q", ["a"], height=0), ValueError, "height must be at least 1"),
    (lambda: MultiSelect("q", ["a"], height=-5), ValueError, "height must be at least 1"),
    (lambda: Select("q", ["a"], height=2**64), OverflowError, None),
    (lambda: Select("q", ["a"], height="3"), TypeError, None),
])
def test_list_refusals(make, error, message):
    with pytest.raises(error) as info:
        make()
    if message:
        assert str(info.value) == message


def test_select_properties():
    s = Select("Pick", ["a", "b"], default=1, height=1, preview_height=0, query="b")
    assert (s.prompt, s.default, s.query, s.height, s.preview_height) == ("Pick", 1, "b", 1, 0)
    assert s.values == ["a", "b"] and s.values is not s.values
    m = MultiSelect("Pick", ["a", "b", "c"], marked=[2, 0, 2])
    assert m.marked == [2, 0, 2] and m.query == "" and m.height == 10


def test_select_headless_answers_the_very_value():
    values = [object(), object()]
    s = Select("Pick", values)
    rec = s.headless("down enter")
    assert rec.value is values[1] and rec.outcome.kind == "done" and rec.outcome.action is None
    assert "Pick" in rec.frames[0]
    assert rec.output == "".join(rec.writes) and rec.last_frame == rec.frames[-1]
    # Each run starts from the constructor's settings again.
    assert s.headless("enter").value is values[0]


def test_select_item_action_reports_its_id():
    s = Select("Pick", [Item("a"), Item("b", actions=[Action("del", "Delete", "ctrl+d")])])
    rec = s.headless("down ctrl+d")
    assert rec.value == "b" and rec.outcome.action == "del"


def test_multiselect_answers_marked_values_in_list_order():
    m = MultiSelect("Pick", ["a", "b", "c"], marked=[2, 0, 2])
    first = m.headless("enter")
    assert first.value == ["a", "c"]
    assert m.headless("enter").value is not first.value
    assert MultiSelect("Pick", ["a", "b"]).headless("down enter").value == ["b"]


def test_query_hides_the_default():
    s = Select("Pick", ["apple", "banana"], default=0, query="ban")
    assert s.headless("enter").value == "banana"
    assert degrade(s, fallback="default").value == "apple"


def test_empty_lists_answer_nothing():
    assert not Select("Pick", []).headless("enter").finished
    assert Select("Pick", []).headless("enter esc").outcome.kind == "cancelled"
    assert not MultiSelect("Pick", []).headless("enter").finished
    with pytest.raises(NotInteractive, match='^no item matches "1"$'):
        degrade(Select("Pick", []), ["1"])
    with pytest.raises(NotInteractive, match="and no default value$"):
        degrade(Select("Pick", []), fallback="default")


def test_preview_that_raises_ends_the_run():
    class Bad:
        def __vorn_console__(self, console, options):
            raise KeyError("preview")

    s = Select("Pick", [Item("a", preview=Bad())], preview="right")
    with pytest.raises(KeyError, match="preview"):
        s.headless("down enter", width=100)


def test_preview_string_with_lone_surrogate_fails_when_run():
    s = Select("Pick", [Item("a", preview="\ud800")])
    with pytest.raises(UnicodeEncodeError):
        s.headless("enter")


def test_select_subclass_runs_as_a_select():
    class Mine(Select):
        pass

    assert Mine("q", ["a", "b"]).headless("down enter").value == "b"


# ---- run entry points

@pytest.mark.parametrize("kwargs, message", [
    (dict(height=0, fallback="x", output="y"), "height must be at least 1 (None: the terminal's height)"),
    (dict(height=-1), "height must be at least 1 (None: the terminal's height)"),
    (dict(fallback="Prompt", output="y"), 'invalid fallback "Prompt"; expected prompt, default or error'),
    (dict(output="STDOUT"), 'invalid output "STDOUT"; expected stdout or stderr'),
    (dict(output="a\tb\x01"), 'invalid output "a\\tb\\u{1}"; expected stdout or stderr'),
])
def test_run_option_checks_in_order(kwargs, message):
    with pytest.raises(ValueError) as info:
        run(Select("q", ["a"]), **kwargs)
    assert str(info.value) == message


def test_run_refused_by_policy():
    with pytest.raises(NotInteractive) as info:
        run(Select("q", ["a"]), interactive=False, fallback="error")
    assert str(info.value) == "not interactive: interactive mode is turned off"
    assert info.value.reason == "requested"
    assert run(Select("q", ["a", "b"], default=1), interactive=False, fallback="default").value == "b"
    with pytest.raises(NotInteractive, match="and no default value$") as info:
        run(Select("q", ["a"]), interactive=False, fallback="default")
    assert info.value.reason == "requested"
    assert ask(Select("q", ["a", "b"], default=0), interactive=False, fallback="default") == "a"
    with pytest.raises(TypeError):
        ask(Select("q", ["a"]), bogus=1)


def documented_arguments(doc):
    """(name, text) of each argument line of a docstring's Arguments block,
    continuation lines joined."""
    args, lines = [], doc.split("Arguments:\n", 1)[1].splitlines()
    for line in lines:
        head = line.strip().split(" ", 1)
        if line.startswith("  ") and not line.startswith("    ") and len(head) == 2:
            args.append([head[0].split("=")[0], head[1].strip()])
        elif args:
            args[-1][1] += " " + line.strip()
    return args


@pytest.mark.parametrize("call, doc", [
    (lambda **kw: run(Select("q", ["a"], default=0), **{"interactive": False, "fallback": "default", **kw}),
     run.__doc__),
    (lambda **kw: degrade(Select("q", ["a"], default=0), **{"answers": ["1"], **kw}), degrade.__doc__),
    (lambda **kw: native.InteractInput("q", **kw), native.InteractInput.__doc__),
])
def test_documented_arguments_take_what_the_help_says(call, doc):
    # An argument described as "..., or None" takes None; one described by its
    # words ("stdout" or "stderr") takes each of them.
    def takes(**kw):
        try:
            call(**kw)
        except InteractError:
            pass  # the run's own answer (no lines left, no default): the argument was taken

    args = dict(documented_arguments(doc))
    assert {"fallback", "output"} <= set(args) or "limit" in args or "reason" in args
    for name, text in args.items():
        if name in ("component", "prompt"):
            continue
        if text.rstrip(".").endswith("or None"):
            takes(**{name: None})
    if "output" in args:
        assert '"stdout" or "stderr"' in args["output"]
        for word in ("stdout", "stderr"):
            takes(output=word)
    if "fallback" in args:
        for word in ("prompt", "default", "error"):
            assert f'"{word}"' in args["fallback"]
    if "reason" in args:
        for word in ("requested", "ci", "dumb_terminal", "no_terminal", "stdin_not_terminal",
                     "stdout_not_terminal", "stderr_not_terminal"):
            assert f'"{word}"' in args["reason"]
            takes(reason=word)
    if "limit" in args:
        assert "suggestions" in args["limit"]


@pytest.mark.skipif(os.isatty(0) and os.isatty(1), reason="needs standard streams that are no terminal")
def test_run_without_a_terminal_uses_the_fallback():
    # Under pytest the standard streams are no terminal.
    assert run(Select("q", ["a", "b"], default=1), fallback="default").value == "b"
    with pytest.raises(NotInteractive) as info:
        run(Select("q", ["a"]), fallback="error", interactive=True)
    assert info.value.reason in ("stdin_not_terminal", "stdout_not_terminal")


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(fallback="nope", reason="bad"), ValueError, 'invalid fallback "nope"; expected prompt, default or error'),
    (dict(reason="bad", answers="x"), ValueError, 'invalid reason "bad"; expected ' + REASONS),
    (dict(answers="2"), TypeError, "answers must be an iterable, not a str"),
    (dict(answers=[2]), TypeError, None),
])
def test_degrade_option_checks_in_order(kwargs, error, message):
    with pytest.raises(error) as info:
        degrade(Select("q", ["a", "b"]), **kwargs)
    if message:
        assert str(info.value) == message


def test_degrade_answers_the_line_prompt():
    rec = degrade(Select("Pick", ["a", "b"]), ["2"])
    assert rec.outcome.kind == "done" and rec.value == "b"
    assert "Pick" in rec.prompts and rec.secrets == 0 and rec.frames == []
    m = degrade(MultiSelect("Pick", ["a", "b", "c"]), ["1, 3"])
    assert m.value == ["a", "c"]


def test_degrade_end_of_input():
    with pytest.raises(NotInteractive) as info:
        degrade(Select("Pick", ["a", "b"]))
    assert str(info.value) == "not interactive (interactive mode is turned off) and no default value"
    assert info.value.reason == "requested"
    # A list with a default reports the end of input, not a missing default.
    with pytest.raises(NotInteractive) as info:
        degrade(Select("Pick", ["a", "b"], default=1), reason="ci")
    assert str(info.value) == "input ended without an answer"
    assert info.value.reason == "ci"
    # An empty line takes the default.
    assert degrade(Select("Pick", ["a", "b"], default=1), [""]).value == "b"
    with pytest.raises(NotInteractive, match="^input ended without an answer$"):
        degrade(MultiSelect("Pick", ["a", "b"], marked=[1]))


@pytest.mark.parametrize("fallback, reason, expected", [
    ("error", "ci", ("not interactive: running under CI", "ci")),
    ("default", "dumb_terminal", ("not interactive (TERM is dumb) and no default value", "dumb_terminal")),
])
def test_degrade_fallbacks_without_default(fallback, reason, expected):
    with pytest.raises(NotInteractive) as info:
        degrade(Select("q", ["a"]), fallback=fallback, reason=reason)
    assert (str(info.value), info.value.reason) == expected


def test_multiselect_default_fallback():
    assert degrade(MultiSelect("q", ["a", "b", "c"], marked=[2, 0]), fallback="default").value == ["a", "c"]
    assert degrade(MultiSelect("q", ["a"]), fallback="default").value == []


def test_outcomes_and_unwrap():
    done = headless(Select("q", ["a"]), "enter").outcome
    assert (done.kind, done.done, done.cancelled, done.interrupted) == ("done", True, False, False)
    assert repr(done) == "Outcome(done, 'a')" and done.unwrap() == "a"
    cancelled = headless(Select("q", ["a"]), "esc").outcome
    assert repr(cancelled) == "Outcome(cancelled)" and cancelled.value is None and cancelled.action is None
    with pytest.raises(Cancelled, match="^cancelled$"):
        cancelled.unwrap()
    interrupted = headless(Select("q", ["a"]), "ctrl+c").outcome
    assert interrupted.kind == "interrupted"
    with pytest.raises(KeyboardInterrupt):
        interrupted.unwrap()
    none_done = headless(Recorder(answer_on="x"), "x").outcome
    assert none_done.value == 1


def test_done_with_none_shows_none():
    class C(Component):
        def render(self, context):
            return "x"

        def handle(self, event):
            return Done()

    rec = headless(C(), "a")
    assert repr(rec.outcome) == "Outcome(done, None)" and rec.finished


# ---- scripts and records

@pytest.mark.parametrize("build, length", [
    (lambda: Script(), 0),
    (lambda: Script(""), 0),
    (lambda: Script("  \t "), 0),
    (lambda: Script("down up"), 2),
    (lambda: Script().click(3, 4), 2),
    (lambda: Script().drag((0, 0), (3, 1)), 5),
    (lambda: Script().drag((5, 1), (2, 1)), 5),
    (lambda: Script().drag((2, 0), (2, 5)), 2),
    (lambda: Script().scroll(), 1),
    (lambda: Script().text("a\n"), 2),
    (lambda: Script().wait(0).wait(-0.0), 2),
    (lambda: Script().paste("a b").resize(1, 2), 2),
])
def test_script_lengths(build, length):
    s = build()
    assert len(s) == length and repr(s) == "<Script steps=%d>" % length


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.keys("down,up"), ValueError, 'unknown key name "down,up"'),
    (lambda s: s.keys("down nope!"), ValueError, 'unknown key name "nope!"'),
    (lambda s: s.keys(5), TypeError, None),
    (lambda s: s.wait(-1e-9), ValueError, "cannot convert float seconds to Duration: value is negative"),
    (lambda s: s.wait(float("-inf")), ValueError, "cannot convert float seconds to Duration: value is negative"),
    (lambda s: s.wait(float("nan")), ValueError,
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    (lambda s: s.wait(2.0 ** 64), ValueError,
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    (lambda s: s.wait("1"), TypeError, None),
    (lambda s: s.drag([0, 0], (1, 1)), TypeError, None),
    (lambda s: s.drag((0, 0, 0), (1, 1)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (lambda s: s.click(70000, 0), OverflowError, None),
    (lambda s: s.click(-1, 0), OverflowError, None),
    (lambda s: s.scroll(down=1), TypeError, None),
])
def test_script_refusals_keep_the_steps(call, error, message):
    s = Script("a")
    with pytest.raises(error) as info:
        call(s)
    if message:
        assert str(info.value) == message
    assert len(s) == 1


def test_script_constructor_refusals():
    with pytest.raises(ValueError, match='^unknown key name "down,up"$'):
        Script("down,up")
    with pytest.raises(TypeError):
        Script(5)


def test_unfinished_runs_and_script_reuse():
    rec = headless(Select("q", ["a", "b"]))
    assert not rec.finished and rec.outcome is None and rec.value is None
    assert repr(rec) == "<Record unfinished frames=%d>" % len(rec.frames)
    assert rec.prompts == "" and rec.secrets == 0 and rec.handoffs == []
    script = Script("down enter")
    s = Select("q", ["a", "b"])
    assert s.headless(script).value == "b" and s.headless(script).value == "b" and len(script) == 2
    assert repr(s.headless(script)).startswith("<Record Outcome(done, 'b') frames=")
    with pytest.raises(TypeError, match="^script must be a str of key names or a Script, got int$"):
        headless(s, 5)
    with pytest.raises(ValueError, match='^unknown key name "nope!"$'):
        headless(s, "nope!")
    with pytest.raises(TypeError, match="cannot create"):
        Record()


def test_record_lists_are_copies_and_sizes():
    rec = headless(Select("q", ["a"]), "enter", width=0, height=0)
    assert rec.frames is not rec.frames
    frames = rec.frames
    frames.append("x")
    assert rec.frames != frames
    with pytest.raises(OverflowError):
        headless(Select("q", ["a"]), "enter", width=70000)
    assert headless(Recorder(), "").last_frame.startswith("count 0")
    assert headless(Select("q", ["a"])).last_frame != ""


def test_record_repr_propagates_value_repr_errors():
    class BadRepr:
        def __repr__(self):
            raise RuntimeError("repr")

        def __str__(self):
            return "bad"

    rec = headless(Select("q", [BadRepr()]), "enter")
    with pytest.raises(RuntimeError, match="repr"):
        repr(rec)


@pytest.mark.parametrize("make", [
    lambda box: Item(box),
    lambda box: Item(1, preview=box),
    lambda box: Select("q", [box]),
    lambda box: MultiSelect("q", [Item(box)]),
    lambda box: Done(box),
    lambda box: headless(Select("q", [box]), "enter"),
])
def test_cycles_through_native_objects_are_collected(make):
    class Box:
        def __str__(self):
            return "box"

    box = Box()
    box.back = make(box)
    ref = weakref.ref(box)
    del box
    gc.collect()
    assert ref() is None
