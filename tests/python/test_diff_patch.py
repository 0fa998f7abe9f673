"""The patch classes of the diff module: parse_patch, Patch, FilePatch,
Annotation, TemplateLinks, PatchView and KeepFiles."""
import io

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.diff import (
    Annotation,
    FilePatch,
    KeepFiles,
    Patch,
    PatchView,
    TemplateLinks,
    parse_patch,
)
from pyvorn.ext.hyperlink import Hyperlinker

PatchParseError = native.PatchParseError

SAMPLE = """\
diff --git a/src/lib.py b/src/lib.py
index 1111111..2222222 100644
--- a/src/lib.py
+++ b/src/lib.py
@@ -1,2 +1,3 @@ def f():
 def f():
-    return 1
+    return 2
+    # done
diff --git a/old.txt b/old.txt
deleted file mode 100644
--- a/old.txt
+++ /dev/null
@@ -1 +0,0 @@
-gone
diff --git a/logo.png b/logo.png
index 3333333..4444444 100644
Binary files a/logo.png and b/logo.png differ
diff --git a/a.py b/b.py
similarity index 90%
rename from a.py
rename to b.py
diff --git a/run.sh b/run.sh
old mode 100644
new mode 100755
"""


def printed(obj, width=80, color=None):
    console = Console(file=io.StringIO(), width=width, color_system=color)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order():
    names = native.__all__
    start = names.index("SourceDiff")
    assert names[start : start + 8] == [
        "SourceDiff", "FilePatch", "Patch", "parse_patch", "Annotation", "TemplateLinks", "PatchView", "KeepFiles",
    ]
    assert names.index("KeepFiles") < names.index("DIFF_STYLES")
    for cls in (FilePatch, Patch, Annotation, TemplateLinks, PatchView, KeepFiles):
        assert cls.__module__ == "pyvorn.ext.diff"


def test_docstrings():
    assert parse_patch.__doc__.endswith("`parse_patch(text)`: parse unified `git diff` output.")
    assert Patch.__doc__ == "A parsed `git diff`: `parse_patch(text)`."
    assert FilePatch.__doc__ == "One file of a parsed patch."
    assert Patch.stats.__doc__.endswith("Total `(additions, deletions)`.")
    assert FilePatch.path.__doc__ == "The new path, or the old one for a deleted file."
    assert "`kind` one of `context`, `added`, `removed`." in FilePatch.hunks.__doc__
    assert Annotation.__doc__.endswith(
        '`Annotation(path, line, message, *, level="warning")`: a note under a\nnew-side line of a `PatchView`.')
    assert PatchView.__doc__.endswith("a review-style patch with a file tree, annotations and links.")
    assert KeepFiles.__doc__.endswith("or a glob with `*` and `?`).")
    assert TemplateLinks.__doc__.endswith("`{path}`, `{line}` and your `{name}`s.")
    for cls in (Patch, FilePatch):
        with pytest.raises(TypeError):
            cls()


def test_parse_patch_files():
    empty = parse_patch("")
    assert len(empty) == 0 and empty.stats() == (0, 0) and empty.files == []
    p = parse_patch(SAMPLE)
    assert len(p) == 5 and p.stats() == (2, 2)
    lib, old, logo, renamed, mode = p.files
    assert repr(lib) == "<FilePatch modified src/lib.py +2 -1>"
    assert (lib.path, lib.old_path, lib.new_path, lib.old_mode, lib.new_mode) == (
        "src/lib.py", "src/lib.py", "src/lib.py", "100644", "100644")
    assert lib.mode_changed is False and lib.binary is False and lib.similarity is None
    assert lib.hunks == [("@@ -1,2 +1,3 @@ def f():", [
        ("context", "def f():", 1, 1),
        ("removed", "    return 1", 2, None),
        ("added", "    return 2", None, 2),
        ("added", "    # done", None, 3),
    ])]
    assert (old.path, old.new_path, old.status, old.deletions) == ("old.txt", None, "deleted", 1)
    assert (logo.status, logo.binary) == ("binary", True)
    assert (renamed.status, renamed.old_path, renamed.new_path, renamed.similarity) == ("renamed", "a.py", "b.py", 90)
    assert (mode.mode_changed, mode.old_mode, mode.new_mode) == (True, "100644", "100755")
    # Each getter gives fresh copies.
    assert p.files[0] is not p.files[0]
    assert lib.hunks is not lib.hunks


def test_patches_read_with_surrogate_escapes_show_lone_bytes_as_replacement():
    # git log -p of a repository holding Latin-1 text, read as Python reads
    # such output: the bytes that are not UTF-8 come as lone surrogates.
    raw = (b"diff --git a/caf\xe9.txt b/caf\xe9.txt\n--- a/caf\xe9.txt\n+++ b/caf\xe9.txt\n"
           b"@@ -1 +1 @@\n-na\xefve\n+na\xc3\xafve\n")
    text = raw.decode("utf-8", errors="surrogateescape")
    for read in (parse_patch, lambda t: PatchView(t).patch, KeepFiles("*").apply):
        (file,) = read(text).files
        assert file.path == "caf\ufffd.txt"
        assert file.hunks[0][1] == [("removed", "na\ufffdve", 1, None), ("added", "na\u00efve", None, 1)]
    with pytest.raises(TypeError):
        parse_patch(b"--- a/x\n")


@pytest.mark.parametrize("text, line, message", [
    ("--- a/x\n+++ b/x\n@@ -1 +1 @\n", 3, 'line 3: malformed hunk header "@@ -1 +1 @"'),
    ("@@ -1 +1 @@\n", 1, "line 1: hunk outside a file"),
    ("--- a/x\n+++ b/x\n@@ -1 +1,2 @@\n-a\n x\n", 5, "line 5: context line past the end of the hunk"),
    ("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n x\n", 4,
     "line 4: hunk @@ -1,2 +1,2 @@ ended early: expected 1 more old and 1 more new lines"),
    ("--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n x\nzzz\n", 5,
     "line 5: hunk ended early: expected 1 more old and 0 more new lines"),
])
def test_parse_errors_carry_the_line(text, line, message):
    for parse in (parse_patch, PatchView, KeepFiles("x").apply, KeepFiles("x")):
        with pytest.raises(PatchParseError) as info:
            parse(text)
        assert str(info.value) == message
        assert info.value.line == line
        assert isinstance(info.value, native.ExtError)


def test_template_links():
    only_line = TemplateLinks("https://h/{path}#L{line}")
    assert only_line.file_url("a") is None
    assert only_line.line_url("a b", 3).endswith("a%20b#L3")
    t = TemplateLinks("{repo}/{path}#{n}", file_template="{repo}/{path}?{line}", repo="o/r", n=5)
    assert t.line_url("x", 1) == "o/r/x#5"
    assert t.file_url("x") == "o/r/x?{line}"

    class Bad:
        def __str__(self):
            raise KeyError("no str")

    with pytest.raises(KeyError):
        TemplateLinks("{x}", x=Bad())
    with pytest.raises(TypeError):
        TemplateLinks(1)
    with pytest.raises((OverflowError, ValueError)):
        only_line.line_url("a", -1)


def test_annotation_levels():
    Annotation("a.py", 1, "m")
    Annotation("a.py", 1, "m", level="ERROR")
    Annotation("a.py", 1, "m", level="Help")
    with pytest.raises(ValueError, match="invalid level"):
        Annotation("a.py", 1, "m", level="fatal")
    with pytest.raises(TypeError):
        Annotation("a.py", "1", "m")
    assert not hasattr(Annotation("a.py", 1, "m"), "path")


def test_keep_files():
    p = parse_patch(SAMPLE)
    by_str, by_list = KeepFiles("src"), KeepFiles(["src"])
    assert [f.path for f in by_str.apply(p).files] == [f.path for f in by_list(p).files] == ["src/lib.py"]
    assert [f.path for f in KeepFiles(["*.PY", "old"])(SAMPLE).files] == ["src/lib.py", "old.txt", "b.py"]
    assert len(KeepFiles([]).apply(p)) == 0
    assert len(p) == 5  # the patch passed in is left as it was
    with pytest.raises(TypeError):
        KeepFiles([1])
    with pytest.raises(TypeError):
        KeepFiles("x").apply(3)


def test_patch_view_arguments():
    v = PatchView(SAMPLE)
    assert len(v.patch) == 5 and v.patch is not v.patch
    PatchView(parse_patch(SAMPLE), annotations=[Annotation("src/lib.py", 2, "m")], links=TemplateLinks("{path}"))
    PatchView(SAMPLE, annotations=(), links=Hyperlinker())
    # Type checks of the plain arguments come first, then annotations before the patch.
    with pytest.raises(TypeError):
        PatchView("@@ bad", layout=1)
    with pytest.raises(TypeError):
        PatchView("@@ bad", tree="yes")
    with pytest.raises(TypeError):
        PatchView("@@ -1 +1 @@\n", annotations=[1])
    with pytest.raises(TypeError):
        PatchView(SAMPLE, annotations=3)
    with pytest.raises(TypeError):
        PatchView(SAMPLE, links="https://{path}")
    with pytest.raises(TypeError):
        PatchView(3)
    with pytest.raises(ValueError, match="invalid layout"):
        PatchView(SAMPLE, layout="columns")
    with pytest.raises(PatchParseError):
        PatchView("@@ -1 +1 @@\n", annotations=[Annotation("a", 1, "m")], layout="columns")


def test_patch_view_renders():
    out = printed(PatchView(SAMPLE, annotations=[Annotation("src/lib.py", 2, "look here", level="error")]))
    assert out.startswith("\u251c\u2500\u2500 src/\n")
    assert "b.py (renamed from a.py)" in out and "run.sh (mode 100755)" in out
    assert "renamed a.py -> b.py (90%)  +0 -0" in out
    assert "Binary file differs" in out and "mode 100644 -> 100755" in out
    assert "error: look here" in out
    assert out.endswith("5 files changed, 2 insertions(+), 2 deletions(-)\n")
    flat = printed(PatchView(SAMPLE, tree=False, layout="side-by-side"), width=60)
    assert "\u2502   " not in flat.split("\n")[0]
    links = printed(PatchView(SAMPLE, links=TemplateLinks("https://r/{path}#L{line}\x1b]", file_template="f/{path}")),
                    color="truecolor")
    assert "https://r/src/lib.py#L2%1B]" in links
    assert "\x1b]\x1b" not in links and "\x07" not in links


def test_patch_view_draws_controls_inert():
    evil = "--- a/e\x1bvil\n+++ b/e\x1bvil\n@@ -1 +1 @@ s\x1b[2J\n-a\n+b\x1b]8;;x\x07\n"
    out = printed(PatchView(evil, annotations=[Annotation("e\x1bvil", 1, "m\x1b[31m")]), color="truecolor")
    assert "\x07" not in out
    assert "\x1b[2J" not in out and "\x1b]8;;x" not in out
    assert "e\u241bvil" in out and "m\u241b[31m" in out


def test_file_patch_repr_shows_a_quoted_paths_controls_inert():
    # git writes such a path quoted with octal escapes; decoded, the path
    # itself keeps the characters, its repr shows them.
    text = ('diff --git "a/esc\\033[31mred" "b/new\\033]8;;http:x\\ay"\nsimilarity index 100%\n'
            'rename from "esc\\033[31mred"\nrename to "new\\033]8;;http:x\\ay"\n')
    (f,) = parse_patch(text).files
    assert (f.old_path, f.new_path) == ("esc\x1b[31mred", "new\x1b]8;;http:x\x07y")
    assert repr(f) == "<FilePatch renamed new\u241b]8;;http:x\u2407y +0 -0>"
