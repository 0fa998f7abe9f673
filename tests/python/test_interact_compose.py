"""pyvorn.interact compositions: the container classes (Stack, Column, Row,
Split, Tabs, Layers), Label, Map and Layer: their checks and messages, what
their settings do to the layout and the keys once run, the handlers' flows,
the layers opened up front and on demand, and the composition walk's limits."""
import gc

import pytest

import pyvorn._native as native
from pyvorn.interact import (
    Cancel,
    Column,
    Component,
    Container,
    Done,
    Form,
    Ignored,
    Input,
    Label,
    Layer,
    Layers,
    Map,
    MultiSelect,
    Pager,
    Row,
    Select,
    Split,
    Stack,
    Tabs,
    TextArea,
    headless,
    keymap,
)


class Fill(Component):
    """Fills its cells with one letter and records the keys it is given."""

    def __init__(self, letter, take=()):
        self.letter = letter
        self.take = set(take)
        self.seen = []

    def render(self, context):
        return self.letter * context.width

    def handle(self, event):
        self.seen.append(event.key)
        return None if event.key in self.take else Ignored()


class Rows(Component):
    """Renders `n` lines, taking no focus."""

    def __init__(self, n, letter="r"):
        self.n, self.letter = n, letter

    def render(self, context):
        return "\n".join(self.letter * 3 for _ in range(self.n))

    def focusable(self):
        return False


class Block(Fill):
    """Fills every cell it is given."""

    def render(self, context):
        return "\n".join(self.letter * context.width for _ in range(context.height))


def widths(line):
    """The run lengths of the letters of one rendered line."""
    out = []
    for ch in line:
        if out and out[-1][0] == ch:
            out[-1][1] += 1
        else:
            out.append([ch, 1])
    return [(ch, n) for ch, n in out]


# ---- classes and registration

def test_registration_order_and_names():
    names = native.__all__
    start = names.index("InteractLabel")
    assert names[start:start + 10] == ["InteractLabel", "InteractMap", "InteractContainer", "InteractStack",
                                       "InteractColumn", "InteractRow", "InteractSplit", "InteractTabs",
                                       "InteractLayer", "InteractLayers"]
    for cls in (Label, Map, Container, Stack, Column, Row, Split, Tabs, Layer, Layers):
        assert cls.__module__ == "pyvorn.interact"
        assert getattr(native, "Interact" + cls.__name__) is cls


def test_class_tree_and_subclassing():
    assert Stack.__base__ is Container and Column.__base__ is Stack and Row.__base__ is Stack
    assert Split.__base__ is Container and Tabs.__base__ is Container and Layers.__base__ is Container
    assert Label.__base__ is object and Map.__base__ is object and Layer.__base__ is object

    class Mine(Stack):
        pass

    mine = Mine(Input("a"))
    assert type(mine) is Mine and repr(mine) == "<Mine of 1>"
    for cls in (Column, Row, Split, Tabs, Layers, Label, Map, Layer):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        Container()


def test_docs_and_signatures():
    assert Container.__doc__.startswith("`Container`: what `Stack` (and `Column`, `Row`)")
    assert Container.on.__text_signature__ == "($self, action, keys, description, handler)"
    assert Container.with_mouse.__text_signature__ == "($self, on=True)"
    assert Stack.__text_signature__ == '(*children, axis="vertical", gap=0)'
    assert Split.__text_signature__ == '(first, second, *, axis="horizontal", ratio=50, at=None, min=None, mins=None)'
    assert Tabs.__text_signature__ == "(tabs=None, *, active=0)"
    assert Tabs.__doc__.startswith("`Tabs(tabs=(), *, active=0)`")
    assert Map.__text_signature__ == "(component, done=None, *, cancel=None)"


# ---- Stack, Column, Row

def test_stack_basics():
    empty = Stack()
    assert len(empty) == 0 and repr(empty) == "<Stack of 0>" and empty.children == [] and empty.gap == 0
    a, b = Input("a"), Input("b")
    s = Row(a, gap=2)
    assert s.child(b, size=0) is s
    assert s.children == [a, b] and s.children[0] is a and s.axis == "horizontal" and len(s) == 2
    assert repr(s) == "<Row of 2>" and Column().axis == "vertical"


@pytest.mark.parametrize("make, error, message", [
    (lambda: Stack(axis="Vertical"), ValueError, 'invalid axis "Vertical"; expected horizontal or vertical'),
    (lambda: Stack(axis=" vertical"), ValueError, 'invalid axis " vertical"; expected horizontal or vertical'),
    (lambda: Stack().child(42, size=1, ratio=1), ValueError, "give size or ratio, not both"),
    (lambda: Stack().child(42), TypeError,
     "expected an interactive component (a built-in, a container, a Label, a Map, a Component subclass, or an "
     "object with handle() and render()), got int"),
    (lambda: Stack(Input("a"), 42), TypeError, None),
    (lambda: Split(Input("a"), Input("b"), ratio=101), ValueError,
     "ratio must be a percentage from 0 to 100, got 101"),
    (lambda: Split(Input("a"), Input("b"), min=3, mins=(1, 2)), ValueError, "give min or mins, not both"),
    (lambda: Split(Input("a"), Input("b"), axis="Horizontal"), ValueError,
     'invalid axis "Horizontal"; expected horizontal or vertical'),
    (lambda: Tabs("ab"), TypeError, "tabs must be an iterable, not a str"),
    (lambda: Map(Input("a"), 1, cancel=2), TypeError, "done must be callable"),
    (lambda: Map(Input("a"), cancel=2), TypeError, "cancel must be callable"),
    (lambda: Layer(42, kind="Modal"), ValueError, 'invalid kind "Modal"; expected modal or popover'),
    (lambda: Layers(Input("a")).open_on("x", "nokey", "d", 3), TypeError, "the factory must be callable"),
    (lambda: Stack().on("x", "nokey", "d", 3), TypeError, "the handler must be callable"),
    (lambda: Stack().on("x", "nokey", "d", print), ValueError, 'unknown key name "nokey"'),
])
def test_checks_and_messages(make, error, message):
    with pytest.raises(error) as e:
        make()
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize("make, error", [
    (lambda: Column(axis="vertical"), TypeError),
    (lambda: Stack(gap=-1), OverflowError),
    (lambda: Stack(axis=1), TypeError),
    (lambda: Stack().child(Input("a"), ratio=65536), OverflowError),
    (lambda: Split(Input("a"), Input("b"), ratio=256), OverflowError),
    (lambda: Split(Input("a"), Input("b"), mins=[1, 2]), TypeError),
    (lambda: Tabs([["t", Input("a")]]), TypeError),
    (lambda: Tabs([(1, Input("a"))]), TypeError),
    (lambda: Tabs().tab(1, Input("a")), TypeError),
    (lambda: Label(3), TypeError),
    (lambda: Layer(Input("a"), size=[1, 2]), TypeError),
    (lambda: Layer(Input("a"), size=(-1, 2)), OverflowError),
    (lambda: Layers(Input("a")).open(Input("b")), TypeError),
    (lambda: Stack().with_mouse(1), TypeError),
])
def test_conversion_errors(make, error):
    with pytest.raises(error):
        make()


def test_failed_child_leaves_the_stack_unchanged():
    s = Stack(Input("a"))
    with pytest.raises(TypeError):
        s.child(object())
    with pytest.raises(ValueError):
        s.child(Input("b"), size=1, ratio=1)
    assert len(s) == 1


@pytest.mark.parametrize("width, expected", [(30, [("a", 10), ("b", 20)]), (31, [("a", 11), ("b", 20)])])
def test_row_shares_between_content_and_ratio(width, expected):
    row = Row(Fill("a")).child(Fill("b"), ratio=2)
    assert widths(row.headless("", width=width).last_frame.splitlines()[0]) == expected


def test_row_fixed_sizes_and_gap():
    row = Row(gap=1).child(Fill("a"), size=4).child(Fill("b"), size=0).child(Fill("c"))
    assert widths(row.headless("", width=12).last_frame.splitlines()[0]) == [("a", 4), (" ", 2), ("c", 6)]


def test_column_content_children_take_their_rows_in_order():
    column = Column(Rows(3, "x")).child(Rows(5, "y"))
    lines = column.headless("", width=10, height=6).last_frame.splitlines()
    assert [line[:1] for line in lines] == ["x", "x", "x", "y", "y", "y"]


# ---- Split

def test_split_settings_and_repr():
    a, b = Label("a"), Label("b")
    s = Split.vertical(a, b)
    assert s.axis == "vertical" and repr(s).startswith("Split.vertical(") and s.first is a and s.second is b
    assert repr(Split(a, b)) == 'Split.horizontal(Label("a"), Label("b"))'
    assert Split(a, b, ratio=100).ratio == 100
    Split(a, b, min=None, mins=(1, 2))
    assert type(Split.horizontal(a, b)) is Split


@pytest.mark.parametrize("options, script, first", [
    ({}, "", 20),
    ({}, "alt+l", 22),
    ({}, "alt+h", 18),
    ({"at": 100}, "", 39),
    ({"ratio": 100}, "", 39),
    ({"ratio": 0, "min": 5}, "", 5),
    ({"mins": (1, 30)}, "", 10),
])
def test_split_side_by_side_geometry(options, script, first):
    split = Split(Fill("a"), Fill("b"), **options)
    line = split.headless(script, width=41).last_frame.splitlines()[0]
    runs = widths(line)
    assert runs[0] == ("a", first)
    assert runs[-1][0] == "b" and first + 1 + runs[-1][1] == 41


def test_stacked_split_moves_a_row_per_key():
    rows = lambda rec: [line[:1] for line in rec.last_frame.splitlines()]
    split = Split.vertical(Block("a"), Block("b"))
    assert rows(split.headless("", width=5, height=11)).count("a") == 5
    assert rows(split.headless("alt+j", width=5, height=11)).count("a") == 6
    assert rows(split.headless("alt+k alt+k", width=5, height=11)).count("a") == 3


def test_split_tab_moves_focus_between_panes():
    split = Split(Input("left"), Input("right"))
    assert split.headless("a tab b enter").value == "b"


# ---- Tabs

def test_tabs_from_mappings_and_pairs():
    a, b = Input("a"), Input("b")
    assert Tabs({"one": a, "two": b}).titles == ["one", "two"]
    assert Tabs([("two", b), ("one", a)]).titles == ["two", "one"]
    same = Tabs([("x", a), ("x", b)])
    assert len(same) == 2 and repr(same) == 'Tabs(["x", "x"])'
    t = Tabs(active=5)
    assert t.tab("first", a) is t and t.active == 5 and repr(Tabs()) == "Tabs([])"


def test_tabs_switch_and_wrap():
    tabs = Tabs([("A", Input("a")), ("B", Input("b")), ("C", Input("c"))])
    assert tabs.headless("alt+left x enter").value == "x"
    frame = tabs.headless("alt+left").last_frame
    assert "c" in frame.splitlines()[1]
    assert tabs.headless("alt+3 alt+right").last_frame.splitlines()[1].startswith("? a")
    assert tabs.headless("alt+2").last_frame.splitlines()[1].startswith("? b")
    assert not [b for b in keymap(tabs).bindings if "alt+5" in b.keys]
    assert [b.action for b in keymap(tabs).bindings if "alt+3" in b.keys] == ["tab-3"]


def test_tabs_active_out_of_range_shows_the_first():
    tabs = Tabs([("A", Input("a")), ("B", Input("b"))], active=5)
    assert tabs.headless("").last_frame.splitlines()[1].startswith("? a")
    assert Tabs([("A", Input("a")), ("B", Input("b"))], active=1).headless("").last_frame.splitlines()[1].startswith(
        "? b")


def test_tabs_showing_a_label_keep_their_keys_inside_containers():
    def deck():
        return Tabs([("one", Input("t1")), ("help", Label("some help")), ("three", Input("t3"))])

    # in a column the tab keys still reach the tabs, not the other field
    column = Column(Input("a"), deck())
    assert column.headless("q tab alt+right alt+right x enter").value == "x"
    assert column.headless("q tab alt+right alt+left x enter").value == "x"
    # in a dialog, showing the label leaves the dialog open
    frame = Layers(Label("base")).open(Layer(deck(), size=(30, 5))).headless("alt+right", width=40, height=6)
    assert "some help" in frame.last_frame and "╭" in frame.last_frame


# ---- handlers, shortcuts, rebinding

def test_handler_flows():
    def run(result):
        return Stack(Fill("a")).on("go", "ctrl+g", "go", lambda: result).headless("ctrl+g")

    assert run(Done(7)).value == 7
    assert not run(None).finished
    assert run(Cancel()).outcome.cancelled and run(Cancel).outcome.cancelled
    with pytest.raises(TypeError) as e:
        run(42)
    assert str(e.value) == 'the handler for "go" must return None, Done(value), Cancel() or Ignored(), got 42'


def test_handler_that_raises_ends_the_run_with_its_error():
    def boom():
        raise KeyError("boom")

    with pytest.raises(KeyError):
        Stack(Fill("a")).on("go", "ctrl+g", "go", boom).headless("ctrl+g")


def test_on_runs_only_for_unused_keys_and_shortcut_before_the_child():
    calls = []
    inner = Fill("a", take={"x"})
    s = Stack(inner).on("x", "x", "x", lambda: calls.append("on"))
    s.headless("x")
    assert calls == [] and inner.seen == ["x"]
    inner2 = Fill("a", take={"x"})
    Stack(inner2).shortcut("x", "x", "x", lambda: calls.append("shortcut")).headless("x")
    assert calls == ["shortcut"] and inner2.seen == []


def test_ignored_shortcut_bubbles_to_the_enclosing_container():
    inner = Fill("a", take={"x"})
    nested = Stack(inner).shortcut("x", "x", "x", lambda: Ignored())
    outer = Stack(nested).on("outer", "x", "outer", lambda: Done("outer"))
    assert outer.headless("x").value == "outer" and inner.seen == []


def test_same_action_keeps_the_last_handler():
    s = Stack(Fill("a"))
    s.on("go", "ctrl+g", "first", lambda: Done(1)).on("go", "ctrl+h", "second", lambda: Done(2))
    assert s.headless("ctrl+g ctrl+h").value == 2
    goes = [b for b in keymap(s).bindings if b.action == "go"]
    assert [(b.keys, b.description) for b in goes] == [(["ctrl+h"], "second")]
    s.on("late", "ctrl+l", "l", print).shortcut("go", "ctrl+j", "third", lambda: Done(3))
    assert [b.action for b in keymap(s).bindings][-2:] == ["late", "go"]
    assert s.headless("ctrl+j").value == 3


def test_rebind_focus_keys():
    pair = lambda: Stack(Input("first"), Input("second"))
    assert pair().headless("a tab b enter").value == "b"
    assert pair().rebind("focus-next", "").headless("a tab b enter").value == "ab"
    assert pair().rebind("focus-next", ["ctrl+n"]).headless("a ctrl+n b enter").value == "b"
    assert pair().rebind("no-such-action", "ctrl+n").headless("a tab b enter").value == "b"


def test_with_mouse_and_keymap_order():
    s = Stack(Select("p", ["a", "b"]))
    assert s.with_mouse() is s and s.with_mouse(False) is s
    s.on("save", "ctrl+s", "save it", print)
    ids = [b.id for b in s.keymap().bindings]
    assert ids[0].startswith("select.")
    assert ids[-3:] == ["stack.focus-next", "stack.focus-previous", "stack.save"]
    assert isinstance(s.keymap(), type(keymap(Input("x"))))


# ---- Label and Map

def test_label_and_map_basics():
    assert repr(Label('say "hi"\n')) == 'Label("say \\"hi\\"\\n")'
    inner = Input("a")
    m = Map(inner)
    assert m.component is inner and repr(m).startswith("Map(<")
    assert type(inner.map()) is Map if hasattr(inner, "map") else True
    assert isinstance(Stack().map(print, cancel=print), Map)


def test_map_done_conversions():
    assert Map(Input("a")).headless("3 enter").value == "3"
    goes_on = Map(Input("a"), lambda v: None)
    assert not goes_on.headless("3 enter").finished
    then = Stack(Map(Input("a"), lambda v: None), Input("b"))
    assert then.headless("1 enter 2 enter").value == "2"
    assert Map(Input("a"), lambda v: Done(int(v) * 2)).headless("3 enter").value == 6
    with pytest.raises(TypeError) as e:
        Map(Input("a"), lambda v: 42).headless("3 enter")
    assert str(e.value).startswith("done() must return") and str(e.value).endswith("got 42")


def test_map_cancel_conversions():
    assert Map(Input("a")).headless("escape").outcome.cancelled
    kept = Stack(Map(Input("a"), cancel=lambda: None), Input("b"))
    assert kept.headless("escape x enter").value == "x"
    with pytest.raises(TypeError) as e:
        Map(Input("a"), cancel=lambda: "no").headless("escape")
    assert str(e.value).startswith("cancel() must return")


def test_component_map_is_a_map():
    class Echo(Component):
        def render(self, context):
            return "echo"

        def handle(self, event):
            return Done(event.key)

    m = Echo().map(lambda v: Done(v.upper()))
    assert isinstance(m, Map) and m.headless("q").value == "Q"


# ---- leaves inside compositions

@pytest.mark.parametrize("leaf, script, answer", [
    (Select("p", ["a", "b"]), "down enter", "b"),
    (MultiSelect("p", ["a", "b"]), "tab enter", ["a"]),
    (Input("p"), "h i enter", "hi"),
    (Form("f").text("name", "Name"), "b o enter", {"name": "bo"}),
    (Pager("text"), "q", None),
    (TextArea(), "x ctrl+d", "x"),
])
def test_leaves_answer_python_values_inside_a_stack(leaf, script, answer):
    record = Stack(Label("[b]title[/b]"), leaf).headless(script)
    assert record.outcome.done and record.value == answer


def test_select_in_a_stack_finishes_and_goes_on_inside_a_map():
    assert Stack(Select("p", [("A", 1), ("B", 2)]) if False else Select("p", ["x", "y"])).headless("enter").value == "x"
    assert not Stack(Map(Select("p", ["x", "y"]), lambda v: None)).headless("enter").finished


# ---- layers

def test_layer_settings():
    inner = Input("a")
    assert Layer(inner).kind == "modal" and Layer.modal(inner).kind == "modal"
    assert Layer.popover(inner).kind == "popover" and Layer(inner, kind="popover").kind == "popover"
    assert Layer(inner).component is inner
    assert repr(Layer(Label("x"))) == 'Layer.modal(Label("x"))'
    base = Label("b")
    layers = Layers(base)
    assert layers.base is base and repr(layers) == 'Layers(Label("b"))'
    assert layers.open(Layer(inner)) is layers and layers.open(Layer(Input("c"))) is layers
    with pytest.raises(TypeError) as e:
        Layer(42)
    assert str(e.value).endswith("got int")


def test_layers_open_up_front_top_first_and_escape_closes():
    layers = Layers(Input("base")).open(Layer(Input("under"))).open(Layer(Input("top")))
    assert layers.headless("t enter").value == "t"
    assert layers.headless("escape u enter").value == "u"
    assert layers.headless("escape escape b enter").value == "b"


def test_layer_size_and_backdrop_reach_the_screen():
    layers = Layers(Block(" ")).open(Layer(Label("in"), size=(10, 4), title="T"))
    lines = [line for line in layers.headless("", width=30, height=10).last_frame.splitlines() if line.strip()]
    assert len(lines) == 4 and all(len(line.strip()) == 10 for line in lines) and "T" in lines[0]


def test_open_on_factories():
    def layers_with(factory):
        return Layers(Input("base")).open_on("open", "ctrl+o", "open one", factory)

    assert layers_with(lambda: Input("made")).headless("ctrl+o m enter").value == "m"
    assert layers_with(lambda: Layer.popover(Input("made"))).headless("ctrl+o p enter").value == "p"

    def boom():
        raise KeyError("factory")

    with pytest.raises(KeyError):
        layers_with(boom).headless("ctrl+o")
    with pytest.raises(TypeError) as e:
        layers_with(lambda: 42).headless("ctrl+o")
    assert str(e.value).endswith("got int")
    # a factory's result is walked from its own root
    assert layers_with(lambda: Layers(Input("deep"))).headless("ctrl+o d enter").value == "d"


# ---- the walk

def nest(leaf, levels):
    for _ in range(levels):
        leaf = Stack(leaf)
    return leaf


def test_depth_limit():
    deepest = nest(Input("a"), 100)
    assert deepest.headless("x enter").value == "x"
    # each walk counts from its own root: the check of the child passes
    outer = Stack(deepest)
    with pytest.raises(RecursionError) as e:
        outer.headless("")
    assert str(e.value) == "containers nest more than 100 deep: does one contain itself?"


def test_a_stack_that_contains_itself_is_refused_when_walked():
    s = Stack()
    assert s.child(s) is s
    with pytest.raises(RecursionError):
        s.headless("")
    with pytest.raises(RecursionError):
        Stack(s)
    s2 = Stack()
    s2.child(s2)
    del s, s2
    gc.collect()


def test_refusals_of_the_walk():
    class HandleOnly:
        def handle(self, event):
            return None

    class Both(HandleOnly):
        def render(self, width, height):
            return "both"

    with pytest.raises(TypeError) as e:
        Stack(HandleOnly())
    assert str(e.value).endswith("got HandleOnly")
    assert "both" in Stack(Both()).headless("").last_frame


def test_interact_keymap_of_compositions_and_single_components():
    assert keymap(Select("p", ["a"])).context == "select"
    k = keymap(Stack(Input("a")).rebind("focus-next", "ctrl+n"))
    nexts = [b for b in k.bindings if b.action == "focus-next"]
    assert nexts and nexts[0].keys == ["ctrl+n"]

    class NoKeys(Component):
        def render(self, context):
            return ""

    assert keymap(NoKeys()).bindings == [] and keymap(NoKeys()).context == ""
    with pytest.raises(TypeError):
        keymap(42)


def test_changes_after_a_run_take_effect_in_the_next():
    s = Stack(Input("a"))
    assert s.headless("x enter").value == "x"
    s.on("quit", "ctrl+q", "quit", lambda: Done("quit"))
    assert s.headless("ctrl+q").value == "quit"
