"""TaskTree and TaskTreeView: tasks, derived states, times, cancellation,
summaries, views and their printing."""
import io

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.cancel import CancelToken
from pyvorn.ext.workflow import CompletionSummary, ManualClock, TaskTree, TaskTreeView
from test_workflow import golden

AccessibilityPolicy = getattr(native, "AccessibilityPolicy", None)


def lines(obj, width=60):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue().rstrip("\n").split("\n")


def build_tree(**kw):
    """Build: compile (succeeded, with link succeeded) and test (pending)."""
    t = TaskTree(kw.pop("title", "Build"), show_durations=False, **kw)
    compile_ = t.add("compile")
    link = t.add("link", compile_)
    t.add("test")
    t.succeed(link)
    t.succeed(compile_)
    return t


def test_ids_and_structure():
    t = TaskTree()
    assert (t.add("a"), t.add("b", 0), t.add("c")) == (0, 1, 2)
    assert len(t) == 3
    assert t.tasks() == [0, 1, 2] and t.leaves() == [1, 2] and t.roots() == [0, 2]
    assert t.parent(1) == 0 and t.parent(0) is None
    assert t.children(0) == [1] and t.children(2) == []
    assert t.label(1) == "b" and t.title is None
    assert TaskTree("T").title == "T"
    with pytest.raises(IndexError, match="^no task 5 in this tree$"):
        t.add("x", 5)
    with pytest.raises(OverflowError):
        t.add("x", -1)
    assert len(t) == 3


@pytest.mark.parametrize(
    "method, args",
    [("start", ()), ("succeed", ()), ("warn", ("m",)), ("fail", ("m",)), ("skip", ()), ("note", ("n",)),
     ("progress", (1,)), ("cancel", ()), ("token", ()), ("label", ()), ("get_note", ()), ("get_progress", ()),
     ("parent", ()), ("children", ()), ("state", ()), ("elapsed", ())],
)
def test_every_task_method_checks_the_id(method, args):
    t = TaskTree()
    t.add("only")
    with pytest.raises(IndexError, match="^no task 1 in this tree$"):
        getattr(t, method)(1, *args)
    with pytest.raises(TypeError):
        getattr(t, method)("0", *args)
    # Other arguments are read before the id is checked.
    if args:
        with pytest.raises(TypeError):
            getattr(t, method)(1, *([object()] * len(args)))
    assert t.state(0) == "pending"


def test_notes_and_progress():
    t = TaskTree()
    a = t.add("a")
    assert t.get_progress(a) is None and t.get_note(a) is None
    t.progress(a, 3)
    assert t.get_progress(a) == (3, None)
    t.progress(a, 3, 8)
    assert t.get_progress(a) == (3, 8)
    t.progress(a, 2 ** 64 - 1, 0)
    assert t.get_progress(a) == (2 ** 64 - 1, 0)
    with pytest.raises(OverflowError):
        t.progress(a, 2 ** 64)
    with pytest.raises(OverflowError):
        t.progress(a, -1)
    t.fail(a, "boom")
    assert t.get_note(a) == "boom"
    t.succeed(a)
    assert t.get_note(a) == "boom" and t.state(a) == "succeeded"
    t.note(a, "later")
    t.skip(a, "why")
    assert t.get_note(a) == "why"


def test_derived_states():
    t = TaskTree()
    assert t.overall() == "pending" and not t.is_finished and t.counts() == {}
    assert t.total_elapsed() is None
    parent = t.add("p")
    child = t.add("c", parent)
    other = t.add("d", parent)
    assert t.state(parent) == "pending"
    t.start(child)
    assert t.state(parent) == "running" and t.overall() == "running"
    t.succeed(child)
    assert t.state(parent) == "running"  # one pending child left
    t.skip(other)
    assert t.state(parent) == "succeeded" and t.is_finished
    t.warn(parent, "careful")
    assert t.state(parent) == "warning"
    t.fail(other, "no")
    assert t.state(parent) == "failed"
    assert list(t.counts().items()) == [("failed", 1), ("succeeded", 1)]


def test_times_follow_a_manual_clock():
    clock = ManualClock(1.0)
    t = TaskTree(clock=clock)
    a = t.add("a")
    never = t.add("never")
    t.start(a)
    clock.set(3.5)
    t.succeed(a)
    assert t.elapsed(a) == 2.5 and t.elapsed(never) is None
    assert t.total_elapsed() == 2.5  # the unfinished task never started
    t.fail(never, "x")
    assert t.elapsed(never) == 0.0
    # A parent still running measures up to the clock's present reading.
    p = t.add("p")
    c1 = t.add("c1", p)
    c2 = t.add("c2", p)
    clock.set(1)
    t.start(c1)
    clock.set(4)
    t.succeed(c1)
    clock.set(2)
    t.start(c2)
    clock.set(10)
    assert t.elapsed(p) == 9.0
    clock.advance(1)
    assert t.elapsed(p) == 10.0


def test_cancellation():
    t = TaskTree()
    p = t.add("p")
    done = t.add("done", p)
    waiting = t.add("waiting", p)
    t.succeed(done)
    t.cancel(p)
    assert (t.state(p), t.state(done), t.state(waiting)) == ("cancelled", "succeeded", "cancelled")
    assert t.elapsed(waiting) is None
    assert t.sync_cancelled() == 0
    # A token handed out reaches the tree at the next sync.
    t2 = TaskTree()
    leaf = t2.add("leaf")
    token = t2.token(leaf)
    assert isinstance(token, CancelToken) and not token
    token.cancel()
    assert t2.state(leaf) == "pending"
    assert t2.sync_cancelled() == 1
    assert t2.state(leaf) == "cancelled"
    # cancel_all through the root token: three unfinished tasks under one root.
    t3 = TaskTree()
    root = t3.add("root")
    for name in "abc":
        t3.add(name, root)
    root_token = t3.root_token()
    t3.cancel_all()
    assert root_token.is_cancelled and t3.overall() == "cancelled"
    t4 = TaskTree()
    t4.succeed(t4.add("x"))
    t4.cancel_all()
    assert t4.state(0) == "succeeded"
    assert t4.sync_cancelled() == 0


def test_tokens_outlive_the_tree():
    t = TaskTree()
    token = t.token(t.add("a"))
    t.cancel_all()
    del t
    assert token.is_cancelled


def test_constructor_errors():
    with pytest.raises(TypeError):
        TaskTree(1)
    with pytest.raises(TypeError):
        TaskTree(clock=3)
    with pytest.raises(TypeError):
        TaskTree(collapse_finished=1)
    with pytest.raises(ValueError, match='^invalid symbols "braille"; expected unicode, ascii, words$'):
        TaskTree(symbols="braille")
    # Types first, then the symbol-set name.
    with pytest.raises(TypeError):
        TaskTree(symbols="braille", animate=None)
    with pytest.raises(TypeError, match="AccessibilityPolicy"):
        TaskTree(policy="screen-reader")
    with pytest.raises(TypeError):
        TaskTree(symbols=3)


def test_reentrant_calls_raise_borrow_errors():
    t = TaskTree()
    t.add("a")

    class Reads:
        def __index__(self):
            t.label(0)
            return 0

    class Adds:
        def __index__(self):
            t.add("b")
            return 0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        t.start(Reads())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        t.label(Adds())
    assert len(t) == 1 and t.state(0) == "pending"

    class Steps:
        def __iter__(self):
            t.add("c")
            yield "x"

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        t.summary(next_steps=Steps())


# ---- drawing


def test_outline_with_title_and_without():
    assert lines(build_tree()) == ["Build", "├── ✔ ok compile", "│   └── ✔ ok link", "└── … pending test"]
    assert lines(build_tree(title=None)) == ["✔ ok compile", "└── ✔ ok link", "… pending test"]
    assert lines(build_tree(symbols="ascii")) == [
        "Build", "+-- [OK] compile", "|   `-- [OK] link", "`-- [PENDING] test"]
    assert lines(build_tree(collapse_finished=True)) == ["Build", "├── ✔ ok compile (+1 task)", "└── … pending test"]
    assert lines(TaskTree()) == [""]
    assert lines(TaskTree("Only")) == ["Only"]


def test_progress_durations_and_notes():
    clock = ManualClock()
    t = TaskTree(clock=clock, animate=False)
    a, b, c, d = (t.add(n) for n in "abcd")
    t.start(a)
    t.progress(a, 3, 8)
    t.progress(b, 1, 8)
    t.progress(c, 5)
    t.progress(d, 2, 0)
    clock.set(2)
    t.fail(c, "bad\rnews")
    assert lines(t) == [
        "▶ running a  3/8 (38%)  2.0s",
        "… pending b  1/8 (12%)",
        "✖ error c  5  0µs  badnews",
        "… pending d  2",
    ]
    assert lines(t.view(show_durations=False))[0] == "▶ running a  3/8 (38%)"
    assert lines(t.view(symbols="ascii"))[2] == "[ERROR] c  5  0us  badnews"


def test_running_durations_follow_the_clock_between_prints():
    clock = ManualClock(1)
    t = TaskTree(clock=clock, animate=False)
    t.start(t.add("job"))
    view = t.view()
    assert lines(t) == ["▶ running job  0µs"]
    clock.set(3)
    assert lines(t) == ["▶ running job  2.0s"]
    assert lines(view) == ["▶ running job  2.0s"]


def test_animated_marker_moves_with_the_clock():
    clock = ManualClock()
    t = TaskTree(clock=clock)
    t.start(t.add("spin"))
    first = lines(t)[0]
    clock.advance(0.5)
    second = lines(t)[0]
    assert first.endswith(" running spin  0µs") and second.endswith(" running spin  500ms")
    assert first[0] != second[0]
    assert lines(t.view(animate=False))[0].startswith("▶ running")


def test_views_are_frozen_with_their_own_options():
    t = build_tree()
    collapsed = t.view(collapse_finished=True)
    t.add("later")
    assert isinstance(collapsed, TaskTreeView)
    assert lines(collapsed) == ["Build", "├── ✔ ok compile (+1 task)", "└── … pending test"]
    assert lines(t)[-1] == "└── … pending later"
    assert lines(t.view(symbols="WORDS"))[1] == "+-- ok: compile"
    with pytest.raises(ValueError, match="invalid symbols"):
        t.view(symbols="braille")
    with pytest.raises(TypeError):
        t.view(animate=1)


def test_narrow_outline_stops_indenting():
    t = TaskTree(show_durations=False)
    parent = None
    for name in "RABCD":
        parent = t.add(name, parent)
    # The prefix stops growing (and no guide is drawn) once it is wider than the width.
    assert lines(t, width=6) == ["… pen…", "└── ……", "    └…", "     …", "     …"]


def test_labels_are_inert():
    t = TaskTree("T\x1b[31m", show_durations=False)
    t.add("evil\x1b]8;;http://x\x07label\u202e")
    t.note(0, "n\x1b[2J")
    out = "\n".join(lines(t))
    assert "\x1b" not in out and "\u202e" not in out
    assert "evil" in out and "label" in out


def test_summary_of_a_tree():
    clock = ManualClock()
    t = TaskTree(clock=clock)
    root = t.add("root")
    a = t.add("a", root)
    b = t.add("b", root)
    t.start(a)
    clock.set(2)
    t.succeed(a)
    t.fail(b, "broke")
    s = t.summary(next_steps=["look at b"])
    assert isinstance(s, CompletionSummary)
    assert s.overall() == "failed" and s.counts() == {"failed": 1, "succeeded": 1}
    assert lines(s) == ["✖ error Tasks  2.0s", "  1 failed, 1 succeeded", "  ✖ error root / b  0µs  broke",
                        "Next steps:", "  → look at b"]
    assert lines(t.summary(symbols="ascii", show_all_items=True))[2:4] == [
        "  [OK] root / a  2.0s", "  [ERROR] root / b  0us  broke"]
    assert lines(TaskTree("Deploy").summary()) == ["… pending Deploy"]
    with pytest.raises(TypeError):
        t.summary(next_steps=[3])




def test_golden_tree():
    clock = ManualClock()
    t = TaskTree("Release", clock=clock, animate=False)
    build = t.add("build")
    for name in ("compile", "link"):
        step = t.add(name, build)
        t.start(step)
        clock.advance(1.25)
        t.succeed(step)
    test = t.add("test")
    unit = t.add("unit", test)
    t.start(unit)
    t.progress(unit, 42, 120)
    clock.advance(3)
    t.fail(t.add("integration", test), "timeout after 30s")
    t.skip(t.add("docs"), "no changes")
    t.add("publish")
    golden("task_tree.txt", "\n".join(lines(t)) + "\n")
    golden("task_tree_collapsed_ascii.txt", "\n".join(lines(t.view(collapse_finished=True, symbols="ascii"))) + "\n")


class StandInPolicy:
    """Reads like the terminal group's AccessibilityPolicy (its attributes)."""

    def __init__(self, status_symbols="unicode", screen_reader=False, no_animation=False, reduced_motion=False):
        self.compact = self.high_contrast = self.monochrome = False
        self.screen_reader, self.no_animation, self.reduced_motion = screen_reader, no_animation, reduced_motion
        self.status_symbols = status_symbols
        self.warnings = []


@pytest.fixture
def policy_class(monkeypatch):
    """The real AccessibilityPolicy where this build has one, else a stand-in
    put where the readers look for it."""
    if AccessibilityPolicy is not None:
        return AccessibilityPolicy
    monkeypatch.setattr(native, "AccessibilityPolicy", StandInPolicy, raising=False)
    return StandInPolicy


def running_tree(**kw):
    t = TaskTree(show_durations=False, **kw)
    t.start(t.add("x"))
    return t


def test_policy_decides_symbols_and_animation(policy_class):
    # A policy with no motion flags animates even a tree built without animation.
    animated = lines(running_tree(symbols="ascii", animate=False, policy=policy_class(status_symbols="unicode")))[0]
    assert animated.endswith(" running x") and animated[0] not in "▶["
    assert lines(running_tree(policy=policy_class(screen_reader=True, status_symbols="words"))) == ["running: x"]
    for flag in ("no_animation", "reduced_motion"):
        assert lines(running_tree(policy=policy_class(**{flag: True}))) == ["▶ running x"]
    t = running_tree(animate=True)
    assert lines(t.view(policy=policy_class(status_symbols="ascii", screen_reader=True))) == ["[RUN] x"]
    summary = t.summary(symbols="words", policy=policy_class(status_symbols="ascii"))
    assert lines(summary)[0].startswith("[RUN] Tasks")
    with pytest.raises(ValueError, match='invalid symbols "braille"'):
        TaskTree(policy=policy_class(status_symbols="braille"))


def test_policy_in_command_views_and_summaries(policy_class):
    from pyvorn.ext.workflow import CommandRecord

    r = CommandRecord("make", status="running", duration=0.5)
    assert lines(r.view(policy=policy_class(status_symbols="words", screen_reader=True)))[0] == "running: $ make  500ms"
    assert lines(r.view(animate=False, policy=policy_class(status_symbols="ascii", no_animation=True)))[0].startswith(
        "[RUN]")
    s = CompletionSummary("t", items=[("failed", "a")], symbols="unicode", policy=policy_class(status_symbols="ascii"))
    assert lines(s)[0] == "[ERROR] t"
