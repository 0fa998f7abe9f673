"""The diff module: diff functions, Hunk, TextDiff, DiffView and DIFF_STYLES."""
import io
import os
import random
import shutil
import subprocess

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.diff import (
    DIFF_STYLES,
    DiffView,
    Hunk,
    SourceDiff,
    TextDiff,
    diff_chars,
    diff_lines,
    diff_sequences,
    diff_words,
    group_hunks,
    hunk_header,
    tokenize,
)


def printed(obj, width=60):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order_and_module():
    names = native.__all__
    start = names.index("diff_sequences")
    assert names[start : start + 11] == [
        "diff_sequences", "diff_lines", "diff_words", "diff_chars", "tokenize", "hunk_header",
        "group_hunks", "Hunk", "TextDiff", "DiffView", "SourceDiff",
    ]
    assert names.index("SourceDiff") < names.index("DIFF_STYLES")
    assert names.index("Diagnostic") < names.index("diff_sequences")
    for cls in (Hunk, TextDiff, DiffView, SourceDiff):
        assert cls.__module__ == "pyvorn.ext.diff"
    assert diff_sequences.__text_signature__ == "(old, new)"
    assert group_hunks.__text_signature__ == "(ops, context=3)"
    with pytest.raises(TypeError):
        Hunk()


def test_diff_styles():
    assert DIFF_STYLES == [
        ("diff.added", "green"), ("diff.removed", "red"),
        ("diff.added.emphasis", "bold underline green"), ("diff.removed.emphasis", "bold underline red"),
        ("diff.hunk", "cyan"), ("diff.header", "bold"), ("diff.line_number", "dim"),
        ("diff.context", "none"), ("test.passed", "green"), ("test.failed", "bold red"),
        ("test.errored", "bold magenta"), ("test.skipped", "yellow"),
    ]


@pytest.mark.parametrize(
    "old, new, ops",
    [
        ("abc", "abd", [("equal", (0, 2), (0, 2)), ("delete", (2, 3), (2, 2)), ("insert", (3, 3), (2, 3))]),
        ([], [], []),
        ([], ["x"], [("insert", (0, 0), (0, 1))]),
        (["x"], [], [("delete", (0, 1), (0, 0))]),
        (["a", "b"], ["c", "d"], [("delete", (0, 2), (0, 0)), ("insert", (2, 2), (0, 2))]),
        (["a", "b"], ["b", "a"],
         [("delete", (0, 1), (0, 0)), ("equal", (1, 2), (0, 1)), ("insert", (2, 2), (1, 2))]),
        (["a", "b", "c"], ["a", "c"],
         [("equal", (0, 1), (0, 1)), ("delete", (1, 2), (1, 1)), ("equal", (2, 3), (1, 2))]),
        # 1, 1.0 and True are one item to Python.
        ([1, 2], [True, 2.0], [("equal", (0, 2), (0, 2))]),
    ],
)
def test_diff_sequences(old, new, ops):
    assert diff_sequences(old, new) == ops


def test_diff_sequences_errors_propagate():
    with pytest.raises(TypeError):
        diff_sequences([[1]], [])

    def broken():
        yield 1
        raise KeyError("boom")

    with pytest.raises(KeyError):
        diff_sequences(broken(), [])
    with pytest.raises(TypeError):
        diff_sequences(1, [])


def test_diff_lines():
    assert diff_lines([], []) == []
    assert diff_lines(("a\n", "b\n"), ["a\n", "c\n"]) == [
        ("equal", (0, 1), (0, 1)), ("delete", (1, 2), (1, 1)), ("insert", (2, 2), (1, 2)),
    ]
    for bad in ("a\nb", ["a", 1], None):
        with pytest.raises(TypeError):
            diff_lines(bad, [])


def test_word_and_char_diffs_count_characters():
    assert diff_words("the cat sat", "the dog sat") == [
        ("equal", (0, 4), (0, 4)), ("delete", (4, 7), (4, 4)), ("insert", (7, 7), (4, 7)),
        ("equal", (7, 11), (7, 11)),
    ]
    assert diff_chars("é1", "é2") == [
        ("equal", (0, 1), (0, 1)), ("delete", (1, 2), (1, 1)), ("insert", (2, 2), (1, 2)),
    ]
    assert diff_words("日本 語", "日本 go")[-1] == ("insert", (4, 4), (3, 5))
    assert tokenize("") == []
    assert tokenize("a, b") == [(0, 1), (1, 2), (2, 3), (3, 4)]
    assert tokenize("é_é x") == [(0, 3), (3, 4), (4, 5)]
    with pytest.raises(TypeError):
        tokenize(b"x")


def test_hunk_header():
    assert hunk_header((4, 4), (4, 6)) == "@@ -4,0 +5,2 @@"
    assert hunk_header((0, 3), (0, 4)) == "@@ -1,3 +1,4 @@"
    assert hunk_header((5, 2), (5, 6)) == "@@ -5,0 +6 @@"
    with pytest.raises(TypeError):
        hunk_header([0, 1], (0, 1))
    with pytest.raises(ValueError):
        hunk_header((0, 1, 2), (0, 1))
    with pytest.raises(OverflowError):
        hunk_header((-1, 1), (0, 1))


def test_group_hunks():
    ops = [("equal", (0, 5), (0, 5)), ("delete", (5, 6), (5, 5)), ("equal", (6, 10), (5, 9))]
    [hunk] = group_hunks(ops, context=1)
    assert hunk.ops == [("equal", (4, 5), (4, 5)), ("delete", (5, 6), (5, 5)), ("equal", (6, 7), (5, 6))]
    assert hunk.header == "@@ -5,3 +5,2 @@"
    assert hunk.old_range == (4, 7) and hunk.new_range == (4, 6)
    assert group_hunks([("equal", (0, 3), (0, 3))]) == []
    assert group_hunks(iter([])) == []
    with pytest.raises(TypeError):
        group_hunks([["equal", (0, 1), (0, 1)]])
    with pytest.raises(ValueError, match=r'invalid op tag "same"; expected equal, delete or insert'):
        group_hunks([("same", (0, 1), (0, 1))])
    with pytest.raises(ValueError):
        group_hunks([("equal", (0, 1))])
    with pytest.raises(TypeError):
        group_hunks([("equal", [0, 1], (0, 1))])
    with pytest.raises(OverflowError):
        group_hunks([], context=-1)


@pytest.mark.parametrize(
    "ops",
    [
        [("equal", (5, 2), (0, 0)), ("delete", (9, 3), (0, 0))],
        [("insert", (0, 0), (2**63, 2**64 - 1)), ("equal", (2**64 - 1, 0), (3, 3))],
        [("delete", (2**64 - 2, 2**64 - 1), (0, 0))],
    ],
)
def test_group_hunks_reads_odd_ranges_without_crashing(ops):
    for context in (0, 3, 2**64 - 1):
        for hunk in group_hunks(ops, context):
            assert hunk.header.startswith("@@ -")
            repr(hunk)


def test_text_diff():
    d = TextDiff("a\nb\nc\n", "a\nB\nc\n")
    assert d.unified() == "--- a\n+++ b\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"
    assert d.unified("x", new_name="y").startswith("--- x\n+++ y\n")
    assert d.stats() == (1, 1)
    assert d.context == 3 and not d.is_equal
    assert d.ops == [
        ("equal", (0, 1), (0, 1)), ("delete", (1, 2), (1, 1)), ("insert", (2, 2), (1, 2)),
        ("equal", (2, 3), (2, 3)),
    ]
    assert d.old_lines == ["a\n", "b\n", "c\n"]
    d.old_lines.append("changed")
    assert d.old_lines == ["a\n", "b\n", "c\n"]
    same = TextDiff("p\n", "p\n")
    assert same.is_equal and same.unified() == "" and same.stats() == (0, 0) and same.hunks() == []
    marker = "\\ No newline at end of file\n"
    assert TextDiff("a", "b").unified() == "--- a\n+++ b\n@@ -1 +1 @@\n-a\n" + marker + "+b\n" + marker
    [hunk] = TextDiff("a\n", "b\n").hunks()
    assert repr(hunk) == "<Hunk @@ -1 +1 @@>"
    assert len(TextDiff("1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\nX\n3\n4\n5\n6\n7\nY\n9\n", context=1).hunks()) == 2
    with pytest.raises(TypeError):
        TextDiff("a", "b", 3)
    with pytest.raises(OverflowError):
        TextDiff("a", "b", context=-1)
    with pytest.raises(TypeError):
        TextDiff(["a"], "b")


PATCH_PAIRS = [
    ("a\nb\nc\n", "a\nB\nc\n"),
    ("x", "y"),
    ("", "one\n"),
    ("one\n", ""),
    ("", ""),
    ("same\n", "same\n"),
    ("no final\nnewline", "no final\nnewline\n"),
    ("crlf\r\nline\r\n", "crlf\r\nLINE\r\n"),
    ("".join(f"{i}\n" for i in range(50)), "".join(f"{i}\n" for i in range(50) if i % 7) + "end"),
]


@pytest.mark.skipif(shutil.which("patch") is None, reason="patch is not installed")
@pytest.mark.parametrize("old, new", PATCH_PAIRS)
def test_unified_applies_with_patch(tmp_path, old, new):
    target = tmp_path / "f"
    target.write_bytes(old.encode())
    (tmp_path / "p.diff").write_bytes(TextDiff(old, new).unified("f", "f").encode())
    with open(tmp_path / "p.diff", "rb") as patch_in:
        subprocess.run(["patch", "-s", "-p0", "f"], cwd=tmp_path, stdin=patch_in, check=True,
                       capture_output=True)
    assert target.read_bytes() == new.encode()


def lines(*texts):
    return "".join(t + "\n" for t in texts)


FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "diff", "pairs")

# Pairs with several shortest scripts, where `diff -u`'s choice is the one to
# show: which of equal lines is kept, where a change sits among repeats,
# lines found on one side only, lines that recur all over.
GNU_PAIRS = PATCH_PAIRS + [
    ("}\nif a:\n}\n\n", "}\n}\n}\n"),
    ("return x\n}\n\n}\n", "\n}\n\n\n}\n"),
    ("}\n}\n\n}\n}\nx = 1\n\n", "}\n\n}\n\n"),
    ("}\n\n\npass\n\n", "pass\n}\n\npass\n\n"),
    (lines("x", "a", "a", "y", "a", "a", "z"), lines("x", "a", "y", "a", "z")),
    (lines(*"aaaaaaaab"), lines(*"aaaaaaab")),
    (lines("def a():", "    one", "    two", "", "def b():", "    three", "", "end"),
     lines("def b():", "    three", "", "def a():", "    one", "    two", "", "end")),
    ("1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\nX\n3\n4\n5\n6\n7\nY\n9\n"),
    ("a\nb\na\nb\n", "b\na\nb\na\n"),
    ("x\r\ny", "x\ny\r\n"),
    # the drawings' sample (tests/vorn_ext/diff/view_test.cpp)
    (lines("def greet(name):", "    print('hello', name)", "", "def farewell(name):", "    print('goodbye', name)",
           "    return None", "", "for person in ['ann', 'bob']:", "    greet(person)"),
     lines("def greet(name, greeting='hello'):", "    print(greeting, name)", "", "def farewell(name):",
           "    print('goodbye', name)", "", "for person in ['ann', 'bob', 'cyd']:", "    greet(person)")
     + "    farewell(person)"),
]


def gnu_unified(tmp_path, old, new):
    (tmp_path / "old").write_bytes(old.encode())
    (tmp_path / "new").write_bytes(new.encode())
    run = subprocess.run(["diff", "-u", "--label", "a", "--label", "b", "old", "new"], cwd=tmp_path,
                         capture_output=True)
    return run.stdout.decode()


needs_diff = pytest.mark.skipif(shutil.which("diff") is None, reason="diff is not installed")


@needs_diff
@pytest.mark.parametrize("old, new", GNU_PAIRS)
def test_unified_matches_gnu_diff(tmp_path, old, new):
    assert TextDiff(old, new).unified() == gnu_unified(tmp_path, old, new)


@needs_diff
def test_unified_matches_gnu_diff_on_a_real_revision(tmp_path):
    # Two revisions of a source file of this repository.
    with open(os.path.join(FIXTURES, "view_cpp.old.txt"), encoding="utf-8", newline="") as f:
        old = f.read()
    with open(os.path.join(FIXTURES, "view_cpp.new.txt"), encoding="utf-8", newline="") as f:
        new = f.read()
    assert TextDiff(old, new).unified() == gnu_unified(tmp_path, old, new)


@needs_diff
def test_unified_matches_gnu_diff_on_random_edits(tmp_path):
    # Short texts of lines that recur (blank lines, braces), a few lines
    # inserted or deleted: the shapes where shortest scripts are many.
    rng = random.Random(5)
    words = ["", "}", "x = 1", "return x", "if a:", "pass", "def f():"]
    for _ in range(150):
        old = [rng.choice(words) for _ in range(rng.randint(3, 12))]
        new = list(old)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(new) + 1)
            if rng.random() < 0.5 and at < len(new):
                del new[at]
            else:
                new.insert(at, rng.choice(words + ["new"]))
        a, b = lines(*old), lines(*new)
        assert TextDiff(a, b).unified() == gnu_unified(tmp_path, a, b), (a, b)


@needs_diff
def test_unified_matches_gnu_diff_on_moved_lines_of_every_length(tmp_path):
    # Lines of 0 to 40 bytes, many of them a byte or two apart, moved about:
    # equal lines match wherever they stand and whatever stands around them.
    rng = random.Random(9)
    stems = ["".join(rng.choice("ab") for _ in range(n)) for n in range(41)]
    for _ in range(60):
        old = [rng.choice(stems) for _ in range(rng.randint(5, 40))]
        new = [line if rng.random() < 0.8 else rng.choice(stems) for line in rng.sample(old, len(old))]
        a, b = lines(*old), lines(*new)
        assert TextDiff(a, b).unified() == gnu_unified(tmp_path, a, b), (a, b)


@needs_diff
@pytest.mark.parametrize("count", [20, 120_000])
def test_text_diff_outlives_the_strings_it_was_made_from(tmp_path, count):
    # Small texts are copied and large ones read in place: either way the
    # diff keeps what it reads after the caller has let go of the strings and
    # their memory has been handed out again. Lines outside ASCII make the
    # strings keep their UTF-8 apart from the characters.
    def made():
        old = "".join(f"l\u00ednea {i} = {i * 7}\n" for i in range(count))
        new = old.replace(f"l\u00ednea {count // 2} =", "changed =").replace("l\u00ednea 3 =", "three =")
        return TextDiff(old, new), old.encode(), new.encode()

    diff, old, new = made()
    filler = ["#" * len(old) for _ in range(3)]
    assert diff.unified() == gnu_unified(tmp_path, old.decode(), new.decode())
    assert diff.old_lines[3] == "l\u00ednea 3 = 21\n" and diff.new_lines[3] == "three = 21\n"
    assert diff.stats() == (2, 2) and filler


def big_pair(shape):
    # Texts of several MiB together, which the diff reads in place, lines
    # interned a piece at a time as their starts are found.
    rng = random.Random(11)
    short = [f"s{i % 40_000} = {i % 7}\n" for i in range(400_000)]
    if shape == "long lines first":
        # The line count is guessed from the first lines, far too low here.
        old = "".join("L" * 3000 + f"{i}\n" for i in range(40)) + "".join(short)
        new = old.replace("s17 = 3\n", "s17 = 4\n").replace("L" * 3000 + "7\n", "")
    elif shape == "new side much longer":
        old = "".join(short[:300_000])
        new = "".join(short[:150_000] + [f"n{i}\n" for i in range(900_000)] + short[150_000:])
    elif shape == "no final newline":
        old = "".join(short).rstrip("\n")
        new = "".join(rng.sample(short[:2000], 2000) + short[2000:]).rstrip("\n") + "x"
    elif shape == "empty old":
        old, new = "", "".join(short)
    elif shape == "one line longer than a piece":
        old = "".join(short[:200_000]) + "w" * 200_000 + "\n" + "".join(short[200_000:])
        new = old.replace("w" * 200_000, "w" * 199_999 + "v")
    return old, new


@needs_diff
@pytest.mark.parametrize("shape", ["long lines first", "new side much longer", "no final newline", "empty old",
                                   "one line longer than a piece"])
def test_text_diff_of_large_texts_matches_the_line_diff(tmp_path, shape):
    old, new = big_pair(shape)
    assert len(old.encode()) + len(new.encode()) > 4 << 20
    d = TextDiff(old, new)
    old_lines, new_lines = old.splitlines(keepends=True), new.splitlines(keepends=True)
    assert d.ops == diff_lines(old_lines, new_lines)
    assert d.old_lines == old_lines and d.new_lines == new_lines
    removed = sum(o[1][1] - o[1][0] for o in d.ops if o[0] == "delete")
    added = sum(o[2][1] - o[2][0] for o in d.ops if o[0] == "insert")
    assert d.stats() == (added, removed) and (added or removed)
    assert d.unified() == gnu_unified(tmp_path, old, new)


def test_diff_view():
    same = DiffView("one\n", "one\n")
    assert same.is_equal and same.stats() == (0, 0, 0)
    assert printed(same) == "no differences\n"
    v = DiffView("a\nb\n", "a\nc\n", line_numbers=False)
    assert printed(v) == "@@ -1,2 +1,2 @@\n  a\n- b\n+ c\n"
    assert printed(v) == printed(v)
    sbs = DiffView("a\n", "b\n", layout="Side-By-Side", line_numbers=False)
    assert printed(sbs, width=21) == "@@ -1 +1 @@\n- a       │ + b\n"
    assert printed(DiffView("a\n", "b\n", layout="SIDE_BY_SIDE", line_numbers=False), 21) == printed(sbs, 21)
    with pytest.raises(ValueError, match=r'invalid layout "sbs"; expected unified, side_by_side'):
        DiffView("a", "b", layout="sbs")
    titled = DiffView("a\n", "b\n", titles=("old", "new"), line_numbers=False)
    assert printed(titled).startswith("--- old\n+++ new\n@@")
    for kwargs in ({"titles": ("a",)}, {"titles": "ab"}, {"context": -1}, {"wrap": 1}, {"ansi": None}):
        with pytest.raises((TypeError, ValueError, OverflowError)):
            DiffView("a", "b", **kwargs)
    with pytest.raises(TypeError):
        DiffView(1, "b")


def test_diff_view_shows_controls_of_its_texts_inert():
    # The texts and titles of a view are the caller's (two files): printed on
    # a terminal, no escape of theirs may reach it, whichever way it is built.
    old = "a\nx\x1b]0;T\x07 y\x1b[2J\r\nz\x9b31m\n"
    new = "a\nX\x1b]0;T\x07 y\x1b[2J\r\nz\x9b31mQ\n"
    views = [
        DiffView(old, new, titles=("o\x1b[2J", "n")),
        DiffView(old, new, layout="side_by_side", titles=("o\x1b[2J", "n")),
        DiffView.from_diff(TextDiff(old, new), titles=("o\x1b[2J", "n")),
    ]
    for view in views:
        assert view.stats() == (2, 2, 0)
        out = io.StringIO()
        Console(file=out, width=80, color_system="standard", force_terminal=True).print(view)
        text = out.getvalue()
        for part in text.split("\x1b")[1:]:
            assert part[:1] == "[" and part[1:].lstrip("0123456789;")[:1] == "m", part[:20]
        assert "\x07" not in text and "\x9b" not in text
        assert "\u241b[2J" in text and "o\u241b[2J" in text


def test_diff_view_ansi_and_from_diff():
    r = DiffView("\x1b[31mred\x1b[0m\nsame\n", "red\nsame\n", ansi=True)
    assert not r.is_equal
    assert r.stats() == (0, 0, 1)
    assert r.style_changed_lines() == [1]
    assert "~ red" in printed(r)
    assert DiffView("a\r\n", "a\n", ansi=True).is_equal
    assert not DiffView("a\r\n", "a\n").is_equal
    text = "".join(f"{i}\n" for i in range(10))
    d = TextDiff(text, text.replace("5\n", "five\n"), context=1)
    view = DiffView.from_diff(d, line_numbers=False)
    assert printed(view) == "@@ -5,3 +5,3 @@\n  4\n- 5\n+ five\n  6\n"
    with pytest.raises(TypeError):
        DiffView.from_diff("not a diff")
    with pytest.raises(ValueError):
        DiffView.from_diff(d, layout="diagonal")


def test_source_diff():
    old, new = "x = 1\ny = 2\n", "x = 1\ny = 3\n"
    assert printed(SourceDiff(old, new)) == printed(DiffView(old, new))
    titled = printed(SourceDiff(old, new, path="calc.py"))
    assert titled.startswith("--- calc.py\n+++ calc.py\n")
    assert printed(SourceDiff(old, new, path="calc.py", titles=False)).startswith("@@")
    both = SourceDiff(old, new, path="a.txt", paths=("old.py", "new.py"), layout="side-by-side")
    assert printed(both, width=80).startswith("old.py")
    view = SourceDiff(old, new, path="calc.py").view()
    assert isinstance(view, DiffView) and view.stats() == (1, 1, 0)
    linked = Console(file=io.StringIO(), width=60, color_system="standard", force_terminal=True)
    linked.print(SourceDiff(old, new, path="calc.py", link_template="ed://{path}:{line}"))
    assert "/calc.py:2" in linked.file.getvalue() and "ed://" in linked.file.getvalue()
    unlinked = Console(file=io.StringIO(), width=60, color_system="standard", force_terminal=True)
    unlinked.print(SourceDiff(old, new, path="calc.py", link_template="ed://{path}:{line}", hyperlinker=False))
    assert "ed://" not in unlinked.file.getvalue()
    with pytest.raises(ValueError, match="invalid layout"):
        SourceDiff(old, new, layout="nope")
    with pytest.raises(ValueError):
        SourceDiff(old, new, paths=("a",) * 3)
    with pytest.raises(TypeError):
        SourceDiff(old, new, paths=["a", "b"])
    with pytest.raises(TypeError):
        SourceDiff(old, new, hyperlinker="yes")
    with pytest.raises(OverflowError):
        SourceDiff(old, new, context=-1)
    with pytest.raises(TypeError):
        SourceDiff(None, new)
