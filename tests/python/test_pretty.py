"""The pretty printer: layout of node trees, the object walker, the deep-walk
worker thread and the Python interface (Pretty, Node, pprint, pretty_repr,
traverse, pretty_install)."""
import array
import collections
import dataclasses
import io
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import types

import pytest

import pyvorn
from pyvorn.console import Console
from pyvorn.pretty import Node, Pretty, pprint, pretty_install, pretty_repr, traverse
from consoles import child_env, runtime_env

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "pretty"


def console(width=40, **kw):
    return Console(width=width, file=io.StringIO(), color_system=None, **kw)


def printed(obj, width=40, **kw):
    c = console(width)
    c.print(obj, **kw)
    return c.file.getvalue()


def leaf(value, **kw):
    return Node(value_repr=value, **kw)


# ---- layout of node trees


def seq(*children, open_="[", close="]", **kw):
    kids = list(children)
    for k in kids[:-1]:
        k.last = False
    if kids:
        kids[-1].last = True
    return Node(open_brace=open_, close_brace=close, children=kids, **kw)


LAYOUTS = [
    # (tree, width, expand_all, expected)
    (seq(leaf("1"), open_="(", close=")", is_tuple=True), 80, False, "(1,)"),
    (seq(leaf("1"), open_="(", close=")", is_tuple=True), 80, True, "(\n    1,\n)"),
    (seq(leaf("1"), open_="P(", close=")", is_tuple=True, is_namedtuple=True), 80, False, "P(1)"),
    (seq(leaf("1"), open_="P(", close=")", is_tuple=True, is_namedtuple=True), 80, True, "P(\n    1,\n)"),
    (Node(open_brace="[", close_brace="]", empty="[]", children=[]), -5, True, "[]"),
    (Node(value_repr="V", children=[leaf("1", last=True)], open_brace="[", close_brace="]"), 80, False, "V"),
    (Node(value_repr="V", children=[leaf("1", last=True)], open_brace="[", close_brace="]"), 80, True, "[\n    1\n]"),
    (seq(leaf("1"), leaf("2")), -1, False, "[\n    1,\n    2\n]"),
    # the suffix counts untrimmed: 4 + len(", ") + len("[1]") = 9
    (seq(seq(leaf("1")), leaf("2222222")), 9, False, "[\n    [1],\n    2222222\n]"),
    (seq(seq(leaf("1")), leaf("2222222")), 8, False, "[\n    [\n        1\n    ],\n    2222222\n]"),
    (Node(), 80, False, ""),
    (Node(key_repr="k", value_repr="v"), 80, False, "k: v"),
]


@pytest.mark.parametrize("tree,width,expand_all,expected", LAYOUTS)
def test_node_layout(tree, width, expand_all, expected):
    assert tree.render(max_width=width, expand_all=expand_all) == expected


def test_dict_of_list_lays_out_six_lines():
    data = {"a": [1, 2]}
    assert pretty_repr(data) == "{'a': [1, 2]}"
    assert pretty_repr(data, max_width=5).split("\n") == ["{", "    'a': [", "        1,", "        2", "    ]", "}"]


def test_child_without_last_keeps_its_separator_and_indent_size_zero():
    tree = Node(open_brace="[", close_brace="]", children=[leaf("1"), leaf("2")])
    assert str(tree) == "[1, 2, ]"
    assert tree.render(max_width=0, indent_size=0) == "[\n1,\n2\n]"


def test_tokens_and_fit_test():
    tree = seq(leaf("1"), leaf("22"))
    assert list(tree.iter_tokens()) == ["[", "1", ", ", "22", "]"]
    assert tree.check_length(0, 7) and not tree.check_length(1, 7)
    assert not leaf("x").check_length(0, -1) and Node().check_length(0, -1) is True


def test_deep_node_trees_lay_out_copy_compare_and_free():
    # On a thread with a small stack, where recursion over the tree would
    # overflow it.
    results = []

    def work():
        node = leaf("x", last=True)
        for _ in range(6000):
            node = Node(open_brace="[", close_brace="]", children=[node], last=True)
        text = node.render(max_width=10**9)
        twin = Node(children=node.children, open_brace="[", close_brace="]", last=True)
        results.append((text.startswith("[[[[") and len(text) == 12001, twin == node, pretty_repr(node, max_width=10**9) == text))
        del node, twin

    old = threading.stack_size(256 * 1024)
    try:
        t = threading.Thread(target=work)
        t.start()
        t.join(60)
    finally:
        threading.stack_size(old)
    assert results == [(True, True, True)]


# ---- Node objects


def test_node_children_are_copies():
    a, b = leaf("a"), leaf("b")
    parent = Node(children=[a, b])
    first, second = parent.children, parent.children
    assert first[0] is not second[0] and first == second
    first[0].value_repr = "changed"
    assert parent.children[0].value_repr == "a"
    parent.children = [a, a]
    kids = parent.children
    kids[0].value_repr = "z"
    assert kids[1].value_repr == "a"
    parent.children = None
    assert parent.children is None


def test_node_refuses_itself_and_bad_children():
    n = Node()
    with pytest.raises(RuntimeError):
        n.children = [n]
    with pytest.raises(TypeError):
        Node(children="ab")
    with pytest.raises(TypeError):
        Node(children=[1])


def test_node_equality_repr_and_order():
    assert Node() == Node() and not (Node() != Node())
    assert Node() != 1 and not (Node() == 1)
    with pytest.raises(TypeError):
        Node() < Node()
    assert repr(Node(value_repr='a"\n')) == (
        'Node(key_repr="", value_repr="a\\"\\n", open_brace="", close_brace="", empty="", last=False, '
        'is_tuple=False, is_namedtuple=False, children=..., key_separator=": ", separator=", ")'
    )


def test_indent_size_is_checked_only_for_containers():
    assert pretty_repr(5, indent_size=70000) == "5"
    with pytest.raises(MemoryError, match="indent_size must be at most 65536, got 70000"):
        pretty_repr([1], indent_size=70000)
    with pytest.raises(MemoryError):
        leaf("1", children=[leaf("2", last=True)]).render(indent_size=70000)
    with pytest.raises(OverflowError):
        pretty_repr([1], indent_size=2**63)
    with pytest.raises(OverflowError):
        pretty_repr([1], indent_size=-1)


def test_pretty_repr_of_a_node_lays_it_out_directly():
    assert pretty_repr(seq(leaf("1"), leaf("2")), max_width=3) == "[\n    1,\n    2\n]"


# ---- the walker

Point = collections.namedtuple("Point", "x y")


class OwnReprPoint(collections.namedtuple("OwnReprPoint", "x")):
    def __repr__(self):
        return "own"


@dataclasses.dataclass
class Data:
    a: int
    b: list = dataclasses.field(default_factory=list)
    hidden: int = dataclasses.field(default=0, repr=False)


@dataclasses.dataclass
class HandData:
    a: int

    def __repr__(self):
        return "hand"


class Fancy:
    def __vorn_repr__(self):
        yield 1
        yield "b", 2
        yield "c", 3, 3
        yield (1, 2, 3, 4)


class Angular(Fancy):
    def __vorn_repr__(self):
        yield from Fancy.__vorn_repr__(self)

    __vorn_repr__.angular = True


class Skipped:
    def __vorn_repr__(self):
        yield "c", 3, 3


class NoneRepr:
    def __vorn_repr__(self):
        return None

    def __repr__(self):
        return "plain"


class Raises:
    def __repr__(self):
        raise ValueError("boom")


class Mock:
    def __getattr__(self, name):
        return lambda *a, **k: [1, 2]

    def __repr__(self):
        return "mock"


class SubDict(dict):
    pass


class OwnDict(dict):
    def __repr__(self):
        return "own dict"


class SubTuple(tuple):
    pass


def cyclic():
    x = [1]
    x.append(x)
    return x


inner = [1]


class SubNamespace(types.SimpleNamespace):
    pass


class OwnNamespace(types.SimpleNamespace):
    def __repr__(self):
        return "own namespace"


def cyclic_namespace():
    ns = types.SimpleNamespace(a=1)
    ns.me = ns
    ns.__dict__[""] = ns.__dict__[5] = 0  # not shown by its repr either
    return ns


WALKS = [
    (cyclic(), {}, "[1, ...]"),
    ([inner, inner], {}, "[[1], [1]]"),
    ([1, 2, 3, 4, 5], {"max_length": 2}, "[1, 2, ... +3]"),
    ([1, 2], {"max_length": 0}, "[... +2]"),
    ("abcdefgh", {"max_string": 4}, "'abcd'+4"),
    (b"abcdefgh", {"max_string": 4}, "b'abcd'+4"),
    (bytearray(b"abcdefgh"), {"max_string": 4}, "bytearray(b'abcd')+4"),
    (bytearray(b"abcd"), {"max_string": 4}, "bytearray(b'abcd')"),
    ("abcd", {"max_string": 4}, "'abcd'"),
    ({"abcdefgh": 1}, {"max_string": 4}, "{'abcd'+4: 1}"),
    ([[1], 2], {"max_depth": 1}, "[[...], 2]"),
    ([], {"max_depth": 0}, "[...]"),
    (5, {"max_depth": 0}, "5"),
    ({}, {}, "{}"),
    ([], {}, "[]"),
    ((), {}, "()"),
    (set(), {}, "set()"),
    (frozenset(), {}, "frozenset()"),
    (collections.deque(), {}, "deque()"),
    (collections.Counter(), {}, "Counter()"),
    (types.MappingProxyType({}), {}, "mappingproxy({})"),
    (collections.deque(maxlen=3), {}, "deque(maxlen=3)"),
    (collections.defaultdict(list), {}, "defaultdict(<class 'list'>, {})"),
    (array.array("i"), {}, "array('i')"),
    (collections.deque([1], maxlen=3), {}, "deque([1], maxlen=3)"),
    (collections.defaultdict(int, a=1), {}, "defaultdict(<class 'int'>, {'a': 1})"),
    (array.array("i", [1]), {}, "array('i', [1])"),
    (collections.Counter("a"), {}, "Counter({'a': 1})"),
    (frozenset([1]), {}, "frozenset({1})"),
    (SubDict(a=1), {}, "{'a': 1}"),
    (OwnDict(a=1), {}, "own dict"),
    ((1,), {}, "(1,)"),
    (SubTuple([1]), {}, "(1)"),
    (Point(1, 2), {}, "Point(x=1, y=2)"),
    (OwnReprPoint(1), {}, "own"),
    (Data(1, [2]), {}, "Data(a=1, b=[2])"),
    (HandData(1), {}, "hand"),
    (Data, {}, repr(Data)),
    (Fancy(), {}, "Fancy(1, b=2)"),
    (Angular(), {}, "<Angular 1 b=2>"),
    (Skipped(), {}, "Skipped()"),
    (Skipped(), {"max_depth": 0}, "Skipped()"),
    (Fancy(), {"max_depth": 0}, "Fancy(...)"),
    (Angular(), {"max_depth": 0}, "<Angular...>"),
    (NoneRepr(), {}, "plain"),
    (Fancy, {}, repr(Fancy)),
    (Mock(), {}, "mock"),
    (Raises(), {}, "<repr-error 'boom'>"),
    # a namespace's values are cut by the limits, which its own repr ignores
    (types.SimpleNamespace(b=1, a=[1, 2, 3]), {"max_length": 1}, "namespace(b=1, a=[1, ... +2])"),
    (SubNamespace(z="abcdef"), {"max_string": 2}, "SubNamespace(z='ab'+4)"),
    (types.SimpleNamespace(a=[1]), {"max_depth": 0}, "namespace(...)"),
    (types.SimpleNamespace(), {}, "namespace()"),
    (cyclic_namespace(), {}, "namespace(a=1, me=...)"),
    (OwnNamespace(a=1), {"max_length": 0}, "own namespace"),
]


@pytest.mark.parametrize("obj,limits,expected", WALKS)
def test_walk(obj, limits, expected):
    assert pretty_repr(obj, max_width=200, **limits) == expected


def test_a_dict_cut_by_max_length_copies_only_the_pairs_shown():
    import tracemalloc

    big = dict.fromkeys(range(200_000))
    pretty_repr({}, max_length=1)
    tracemalloc.start()
    try:
        assert pretty_repr(big, max_length=2) == "{0: None, 1: None, ... +199998}"
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # a snapshot of every pair would take some megabytes
    assert peak < 200_000


def test_dataclass_field_deleted_from_instance_is_left_out():
    d = Data(1)
    del d.b
    assert pretty_repr(d) == "Data(a=1)"


def test_one_element_tuple_node_flags():
    assert traverse((1,)).is_tuple and not traverse(SubTuple([1])).is_tuple
    assert traverse(Point(1, 2)).is_namedtuple


def test_vorn_repr_that_raises_goes_on_to_later_kinds():
    class Broken(list):
        def __vorn_repr__(self):
            raise RuntimeError("no")

    assert pretty_repr(Broken([1])) == "[1]"


def test_walk_errors_end_the_walk():
    class BadIter(list):
        def __iter__(self):
            raise KeyError("inside")

    with pytest.raises(KeyError, match="inside"):
        pretty_repr([BadIter([1])])


class Interrupting:
    """Raises `exc` from the hook named `where`, as a Ctrl-C or a sys.exit
    in the middle of a slow repr (or attribute lookup) would."""

    def __init__(self, where, exc):
        self.where, self.exc = where, exc

    def __repr__(self):
        if self.where == "repr":
            raise self.exc
        return "fine"

    def __getattr__(self, name):
        if self.where == "probe" or (self.where == "vorn_repr" and name == "__vorn_repr__"):
            raise self.exc
        raise AttributeError(name)


@pytest.mark.parametrize("where", ["repr", "probe", "vorn_repr"])
@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_interrupts_inside_a_walk_are_not_swallowed(where, exc):
    # An ordinary error in the same places is discarded or shown; an
    # interrupt or an exit stops the walk and reaches the caller.
    with pytest.raises(exc):
        pretty_repr([1, Interrupting(where, exc()), 2])
    c = console()
    with pytest.raises(exc):
        c.print(Pretty([Interrupting(where, exc())]))
    shown = pretty_repr([Interrupting(where, RuntimeError("soft"))])
    assert shown == ("[<repr-error 'soft'>]" if where == "repr" else "[fine]")


def test_containers_that_claim_a_huge_length_show_their_items():
    # The length a subclass reports is not a size to allocate for.
    class Claims(list):
        def __len__(self):
            return 2**62

    class ClaimsDict(dict):
        def __len__(self):
            return 2**40

    class ClaimsDeque(collections.deque):
        def __len__(self):
            return 10**12

    assert pretty_repr(Claims([1, 2])) == "[1, 2]"
    assert pretty_repr(Claims([1, 2]), max_length=1) == f"[1, ... +{2**62 - 1}]"
    assert pretty_repr(ClaimsDict(a=1)) == "{'a': 1}"
    assert pretty_repr(ClaimsDeque([1, 2, 3])) == "deque([1, 2, 3])"
    assert printed([Claims([3])]).strip() == "[[3]]"


class SurrogateRepr:
    # Such reprs come from names decoded with surrogateescape, e.g. a file name
    # that is not valid UTF-8.
    def __repr__(self):
        return "<File '/tmp/caf\udce9'>"


def test_repr_with_a_lone_surrogate_is_shown_escaped():
    class Keys:
        def __vorn_repr__(self):
            yield "k\udcff", 1

    assert pretty_repr([SurrogateRepr(), 1]) == "[<File '/tmp/caf\\udce9'>, 1]"
    assert pretty_repr({SurrogateRepr(): 2}) == "{<File '/tmp/caf\\udce9'>: 2}"
    assert pretty_repr(Keys()) == "Keys(k\\udcff=1)"
    assert "<File '/tmp/caf\\udce9'>" in printed([SurrogateRepr()])


def run_python(code, env=None, timeout=60):
    full = child_env()
    full.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, env=full)


def test_recursion_budget_marks_deep_levels():
    out = run_python("""
        import sys
        from pyvorn.pretty import traverse
        x = 0
        for _ in range(5000):
            x = [x]
        for limit in (60, 100000):
            sys.setrecursionlimit(limit)
            node, depth = traverse(x), 0
            while node.children:
                node, depth = node.children[0], depth + 1
            print(depth, node.value_repr[:11])
    """)
    assert out.returncode == 0, out.stderr
    low, high = out.stdout.splitlines()
    assert low.split()[0] == "50" and low.endswith("<repr-error")
    assert high.split()[0] == "3000" and high.endswith("<repr-error")


# ---- the deep-walk worker thread

THREAD_NAME = """
import threading
def thread_name():
    with open(f"/proc/self/task/{threading.get_native_id()}/comm") as f:
        return f.read().strip()
"""


def test_deep_walk_continues_on_the_worker_thread():
    out = run_python(THREAD_NAME + """
import sys
from pyvorn.pretty import pretty_repr, traverse
sys.setrecursionlimit(10000)
names = []
class Leaf:
    def __repr__(self):
        names.append(thread_name())
        return "leaf"
x = Leaf()
for _ in range(2000):
    x = [x]
shallow = [Leaf()]
text = pretty_repr([x, [x]], max_width=10**9)
print(text.count("["), text.count("leaf"), "repr-error" in text)
print(names)
pretty_repr(shallow)
print(names[-1], threading.active_count())
cyc = []
tail = cyc
for _ in range(1500):
    tail.append([])
    tail = tail[0]
tail.append(cyc)
print(pretty_repr(cyc, max_width=10**9).count("..."))
""")
    assert out.returncode == 0, out.stderr
    counts, names, last, cycle = out.stdout.splitlines()
    assert counts == "4002 2 False"
    assert names == "['pyvorn-pretty', 'pyvorn-pretty']"
    assert last.split()[0] != "pyvorn-pretty"
    assert cycle == "1"


def test_error_in_the_workers_part_reaches_the_caller():
    out = run_python("""
import sys
from pyvorn.pretty import pretty_repr
sys.setrecursionlimit(10000)
class BadIter(list):
    def __iter__(self):
        raise KeyError("deep")
x = BadIter([1])
for _ in range(1500):
    x = [x]
try:
    pretty_repr(x)
except KeyError as e:
    print("caught", e)
print(pretty_repr([[1]]))
""")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["caught 'deep'", "[[1]]"]


def test_refused_thread_fails_a_deep_walk_only():
    out = run_python("""
import resource, sys
from pyvorn.pretty import pretty_repr
sys.setrecursionlimit(10000)
pretty_repr([[1]])
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
with open("/proc/self/statm") as f:
    size = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), hard))
x = 0
for _ in range(1500):
    x = [x]
try:
    pretty_repr(x)
except RecursionError as e:
    print(e)
print(pretty_repr([1, [2]]))
""")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["maximum recursion depth exceeded while pretty printing", "[1, [2]]"]


def test_walks_on_several_threads_and_nested_walks_on_the_worker():
    # A repr met on the worker thread pretty-prints a deep object of its own
    # (a second worker); other Python threads walk deep objects meanwhile. No
    # walk waits on a native lock while Python code runs.
    out = run_python("""
import sys, threading
from pyvorn.pretty import pretty_repr
sys.setrecursionlimit(10000)
def deep(n, leaf):
    x = leaf
    for _ in range(n):
        x = [x]
    return x
class Nested:
    def __repr__(self):
        return str(pretty_repr(deep(1100, 1), max_width=10**9).count("["))
results = []
def work():
    results.append(pretty_repr(deep(1200, Nested()), max_width=10**9).count("1100"))
threads = [threading.Thread(target=work) for _ in range(4)]
for t in threads: t.start()
for t in threads: t.join(30)
print(results)
""", timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[1, 1, 1, 1]"


def test_a_thread_stopping_itself_is_not_joined(probe):
    assert probe.thread_stops_itself() is True


def test_list_nested_100000_deep():
    x = []
    for _ in range(100_000):
        x = [x]
    text = pretty_repr(x)
    assert text.startswith("[\n    [") and "maximum recursion depth exceeded" in text
    assert printed(x, width=80).startswith("[")


# ---- Pretty and the print road


def test_pretty_renders_like_print_of_the_container():
    data = {"alpha": [1, 2, 3], "beta": {"x": "y" * 30}}
    assert printed(Pretty(data)) == printed(data)
    assert printed(data) == (FIXTURES / "dict_w40.txt").read_text()


def test_pretty_options():
    assert printed(Pretty([1, 2], expand_all=True, indent_guides=True)) == "[\n│   1,\n│   2\n]\n"
    assert printed(Pretty([1, 2], indent_guides=True), width=6) == "[1, 2]\n"
    assert printed(Pretty([1, 2], insert_line=True, expand_all=True)) == "\n[\n    1,\n    2\n]\n"
    assert printed(Pretty([1, 2], insert_line=True)) == "[1, 2]\n"
    assert printed(Pretty([1, 2], margin=50)) == "[\n    1,\n    2\n]\n"
    c = Console(width=40, file=io.StringIO(), color_system=None, legacy_windows=False)
    assert c.measure(Pretty([1, 2], margin=50)).maximum == 6


def test_pretty_with_empty_repr_shows_the_message():
    class Empty:
        def __repr__(self):
            return ""

    assert printed(Pretty(Empty()), width=200) == (
        "<class 'test_pretty.test_pretty_with_empty_repr_shows_the_message.<locals>.Empty'>"
        ".__repr__ returned empty string\n"
    )


def test_pretty_validates_names_at_construction_and_at_print():
    with pytest.raises(ValueError, match="invalid justify"):
        Pretty(1, justify="middle")
    with pytest.raises(ValueError, match="invalid overflow"):
        Pretty(1, overflow="wrap")
    p = Pretty(1)
    p.justify = "middle"
    with pytest.raises(ValueError, match="invalid justify"):
        printed(p)
    bad = Pretty(1, highlighter=42)
    with pytest.raises(TypeError, match="highlighter must be callable, not 42"):
        printed(bad)


def test_pretty_python_highlighter_errors_reach_the_print():
    def boom(text):
        raise ZeroDivisionError("hl")

    with pytest.raises(ZeroDivisionError):
        printed(Pretty([1], highlighter=boom))
    seen = []

    def keep(text):
        seen.append(text.plain)
        return text

    assert printed(Pretty([1, 2], highlighter=keep)) == "[1, 2]\n" and seen == ["[1, 2]"]


def test_pretty_walks_at_each_print_and_keeps_settings():
    data = [1]
    p = Pretty(data, max_length=1)
    assert printed(p) == "[1]\n"
    data.append(2)
    assert printed(p) == "[1, ... +1]\n"
    p.max_length = None
    assert printed(p) == "[1, 2]\n" and p.indent_size == 4 and p.no_wrap is False
    assert Pretty(1, no_wrap=None).no_wrap is None


class Recorder:
    calls = 0

    def __repr__(self):
        Recorder.calls += 1
        return "r"


def nested(levels, inner):
    class Level:
        def __vorn_console__(self, console, options):
            yield nested(levels - 1, inner) if levels else inner

    return Level()


def test_deep_render_checks_the_container_depth_before_walking():
    shallow = printed(nested(34, Pretty([Recorder()])))
    assert shallow == "[r]\n" and Recorder.calls == 1
    deep = Recorder()
    for _ in range(5000):
        deep = [deep]
    with pytest.raises(RecursionError, match="while rendering"):
        printed(nested(34, Pretty(deep)))
    assert Recorder.calls == 1
    # near the top of the render stack the walk itself marks the depth
    assert "maximum recursion depth exceeded" in printed(nested(2, Pretty(deep)), width=10**4)
    assert Recorder.calls == 1


def test_ascii_console_draws_no_indent_guides():
    for highlighter in (None, lambda text: text):
        f = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
        c = Console(width=6, file=f, color_system=None)
        c.print(Pretty([1, 2], indent_guides=True, expand_all=True, highlighter=highlighter))
        f.flush()
        assert f.buffer.getvalue() == b"[\n    1,\n    2\n]\n"


def test_ascii_output_shows_other_characters_escaped():
    # As the interpreter's own display hook does: the value is shown, not a
    # UnicodeEncodeError, and its width is measured with the escapes.
    value = ["caf\u00e9", OwnText("\u4e2d \U0001f600")]
    for highlighter in (None, lambda text: text):
        f = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
        c = Console(width=60, file=f, color_system=None)
        c.print(Pretty(value, highlighter=highlighter))
        f.flush()
        assert f.buffer.getvalue() == b"['caf\\xe9', \\u4e2d \\U0001f600]\n"
    f = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
    pyvorn.inspect(types.SimpleNamespace(a=OwnText("\u4e2d\u4e2d")), console=Console(width=40, file=f, color_system=None))
    f.flush()
    assert b" a = \\u4e2d\\u4e2d " in f.buffer.getvalue()


def test_pprint_prints_with_indent_guides():
    c = console(width=5)
    pprint([1, 2], console=c)
    assert c.file.getvalue() == "[\n│   1,\n│   2\n]\n"
    c = console()
    pprint("x" * 50, console=c, max_string=3)
    assert c.file.getvalue() == "'xxx'+47\n"


# ---- the display hook


def test_display_hook():
    import builtins

    old_hook, old_underscore = sys.displayhook, getattr(builtins, "_", None)
    try:
        c = console(width=20)
        with pytest.raises(ValueError):
            pretty_install(c, overflow="nope")
        assert sys.displayhook is old_hook
        pretty_install(c, max_length=2)
        hook = sys.displayhook
        assert hook.__name__ == "display_hook"
        builtins._ = "before"
        hook(None)
        assert builtins._ == "before" and c.file.getvalue() == ""
        value = [1, 2, 3]
        hook(value)
        assert builtins._ is value and c.file.getvalue() == "[1, 2, ... +1]\n"

        class Proto:
            def __vorn_console__(self, console, options):
                yield "through the protocol"

        hook(Proto())
        assert c.file.getvalue().endswith("through the protocol\n")
    finally:
        sys.displayhook = old_hook
        builtins._ = old_underscore


def test_pretty_install_in_an_interactive_interpreter(tmp_path):
    if not subprocess.run(["which", "tmux"], capture_output=True).returncode == 0:
        pytest.skip("tmux is not installed")
    import shutil
    import time

    session = f"pyvorn-pretty-{os.getpid()}"
    env = {"TERM": "xterm-256color", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path),
           **runtime_env(), "LANG": "C.UTF-8", "PYTHONSTARTUP": ""}
    socket = str(tmp_path / "tmux.sock")
    tmux = [shutil.which("tmux"), "-S", socket]
    subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "60", "-y", "30",
                           "env", "-i"] + [f"{k}={v}" for k, v in env.items()] + [sys.executable, "-i", "-q"],
                   check=True, env=env)

    def screen():
        return subprocess.run(tmux + ["capture-pane", "-p", "-t", session], capture_output=True, text=True,
                              env=env).stdout

    def wait_for(text, count=1, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            shown = screen()
            if shown.count(text) >= count:
                return shown
            time.sleep(0.1)
        raise AssertionError(f"{text!r} never appeared {count} times:\n{screen()}")

    def type_line(text):
        subprocess.run(tmux + ["send-keys", "-t", session, "-l", text], check=True, env=env)
        subprocess.run(tmux + ["send-keys", "-t", session, "Enter"], check=True, env=env)

    try:
        wait_for(">>>")
        type_line("from pyvorn.pretty import install; from pyvorn.console import Console; "
                  "install(Console(width=30, color_system=None))")
        wait_for(">>>", count=2)
        type_line("{'key': list(range(12)), 'n': None}")
        shown = wait_for(">>>", count=3)
        lines = [line.rstrip() for line in shown.splitlines()]
        start = lines.index("{")
        assert lines[start:start + 4] == ["{", "    'key': [", "        0,", "        1,"]
        assert lines[start + 14:start + 17] == ["    ],", "    'n': None", "}"]
        type_line("_['n'] is None")
        after = [line.rstrip() for line in wait_for(">>>", count=4).splitlines()]
        assert after[start + 17:start + 19] == [">>> _['n'] is None", "True"]
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, env=env)


def test_attrs_instances():
    attr = pytest.importorskip("attr")

    @attr.s
    class Plain:
        a = attr.ib()
        b = attr.ib(repr=lambda v: "<" + v + ">")

    @attr.s
    class Hidden:
        a = attr.ib(repr=False)

    @attr.s
    class Failing:
        a = attr.ib()

    assert pretty_repr(Plain(1, "xyzxyz"), max_string=2) == "Plain(a=1, b=<xyzxyz>)"
    assert pretty_repr(Hidden(1)) == "Hidden()"
    assert pretty_repr(Plain([1], "q"), max_depth=0) == "Plain(...)"
    broken = Failing(1)
    del broken.a
    assert pretty_repr(broken) == "Failing(a=AttributeError(\"'Failing' object has no attribute 'a'\"))"


def test_pretty_highlighter_attribute():
    def mine(text):
        return text

    assert Pretty(1, highlighter=mine).highlighter is mine
    import pyvorn._native as native

    assert type(Pretty(1).highlighter) is native.ReprHighlighter


def test_print_road_highlight_switch_changes_only_the_styles():
    import re

    def colored(highlight):
        c = Console(width=30, file=io.StringIO(), color_system="standard", force_terminal=True)
        c.print({"key": [1, 2, 3], "other": "x" * 20}, highlight=highlight)
        return c.file.getvalue()

    on, off = colored(True), colored(False)
    assert "\x1b[" in on and "\x1b[" not in off
    assert re.sub(r"\x1b\[[0-9;]*m", "", on) == off


def test_deep_walk_on_a_thread_with_a_small_stack():
    # The walk moves to the worker thread before it uses more stack than the
    # thread has left, whatever the thread's stack size.
    out = run_python("""
import threading
from pyvorn.pretty import pretty_repr
x = 0
for _ in range(3000):
    x = [x]
for size in (192 * 1024, 128 * 1024, 96 * 1024):
    threading.stack_size(size)
    out = []
    t = threading.Thread(target=lambda: out.append(pretty_repr(x) == pretty_repr(x, max_width=80)))
    t.start()
    t.join()
    print(size, out)
""")
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["196608", "[True]", "131072", "[True]", "98304", "[True]"]


def test_reprs_write_no_control_sequences():
    class Hostile:
        def __repr__(self):
            return "a\x00b\x1bc\x9b2Jd\x7fe\x1b[31mred\x1b[0m"

    c = Console(width=60, file=io.StringIO(), color_system="standard", force_terminal=True)
    c.print([Hostile()])
    c.print(Pretty(Hostile()))
    import pyvorn

    class Doc:
        "doc\x1b]0;x\x07 \x00"
        value = Hostile()

    setattr(Doc, "bad\x1bname", 1)
    pyvorn.inspect(Doc(), console=c)
    out = c.file.getvalue()
    for bad in ("\x00", "\x9b", "\x7f", "\x1bc", "\x1b]", "\x07"):
        assert bad not in out
    assert "\x1b[31mred" in out and "a\ufffdb\ufffdc\ufffd2Jd\ufffde" in out


class OwnText:
    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


@pytest.mark.parametrize("text,shown", [
    # a carriage return inside a repr does not send the printing back over it
    ("abc\rdef", "abcdef"),
    ("abc\r\ndef", "abc\ndef"),
    # bidirectional formatting characters cannot reorder the rest of the line
    ("\u202eabc\u2066d\u200fe\u061c", "\ufffdabc\ufffdd\ufffde\ufffd"),
])
def test_repr_text_is_shown_whole_and_in_order(text, shown):
    import pyvorn

    for view in ([OwnText(text)], Pretty(OwnText(text))):
        out = printed(view, width=60)
        assert shown in out, (view, out)
    out = console(60)
    pyvorn.inspect(OwnText(text), console=out)
    assert shown.split("\n")[0] in out.file.getvalue()


class Doc:
    "doc \u202eevil"


def test_bidi_controls_in_docs_names_and_values_are_replaced():
    # a value is measured as it is shown, so its table cell is not cut short
    setattr(Doc, "name\u2067x", OwnText("v\u202dw"))
    Doc.c0 = OwnText("p\x00\x00\x00q")
    c = console(80)
    pyvorn.inspect(Doc(), console=c, docs=True)
    out = c.file.getvalue()
    lines = {line.strip("│ ") for line in out.splitlines()}
    assert {"doc \ufffdevil", "name\ufffdx = v\ufffdw", "c0 = p\ufffd\ufffd\ufffdq"} <= lines, out
    assert not any(ch in out for ch in "\u202d\u202e\u2067\x00")
