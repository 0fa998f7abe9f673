"""Micro assets from Python: MicroAsset, MicroRegistry and MicroMarkup, the
micro functions, packages written and read back, and drawing on a real
terminal (tmux)."""
import inspect
import io
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import uuid
import zlib

import pytest
from consoles import child_env, runtime_env

from pyvorn.art import ArtImage
from pyvorn.console import Console
from pyvorn.micro import (
    MicroAsset,
    MicroError,
    MicroMarkup,
    MicroRegistry,
    micro_create_package,
    micro_load_package,
    micro_markup,
    micro_mode,
)
from pyvorn.text import Text

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "python" / "art"))
from gif_bytes import blinking  # noqa: E402


def png(width, height, pixel):
    """An RGBA PNG written with zlib and struct: `pixel(x, y)` gives 4 bytes."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# The pixel canvas of a 2x1 asset: 16 by 16.
RED = png(16, 16, lambda x, y: b"\xff\x00\x00\xff")
# Blue everywhere, alpha 100: below the default threshold of 128.
FAINT = png(16, 16, lambda x, y: b"\x00\x00\xff\x64")


def printed(obj, **kw):
    f = io.StringIO()
    kw.setdefault("width", 40)
    kw.setdefault("color_system", None)
    Console(file=f, **kw).print(obj)
    return f.getvalue()


def notes(exc):
    return getattr(exc, "__notes__", [])


def cells(text):
    return Text(text).cell_len


def make_package(dest, name="demo/red", **kw):
    kw.setdefault("alt", "a red square")
    return micro_create_package(RED, dest, name=name, **kw)


# ---- the module surface


@pytest.mark.parametrize("obj, signature", [
    (MicroAsset, "(name, alt, *, emoji=None, text=None, size='2x1')"),
    (MicroRegistry, "(*, builtin=True, user=None, project=None, trust_project=False)"),
    (MicroMarkup, "(markup, *, registry=None, preference='emoji', mode='auto')"),
    (micro_markup, "(markup, registry=None, preference='emoji')"),
    (micro_mode, "()"),
    (micro_load_package, "(path)"),
    (micro_create_package,
     "(image, dest, *, name, alt, emoji=None, text=None, size='2x1', fit='contain', contrast=1.0, brightness=1.0, "
     "gamma=1.0, sharpen=None, transparency=128, license=None, author=None, version=None, archive=False)"),
    (MicroAsset.fallback, "(self, /, preference='emoji')"),
    (MicroRegistry.assets, "(self, /, layer=None)"),
])
def test_signatures(obj, signature):
    assert str(inspect.signature(obj)) == signature


def test_classes_and_docstrings():
    for cls in (MicroAsset, MicroRegistry, MicroMarkup):
        assert cls.__module__ == "pyvorn.micro"
    assert MicroAsset.__doc__.startswith("A micro asset: an emoji-sized image or animation with alt text and a\n")
    assert "The project's assets load only when `trust_project` is true.\n\nArguments:\n" in MicroRegistry.__doc__
    assert MicroAsset.cols.__doc__ == "Columns it always takes."
    assert MicroRegistry.rejected.__doc__ == "What did not load, and why."
    assert issubclass(MicroError, Exception) and MicroError.__qualname__ == "MicroError"
    assert MicroError.__doc__ is None
    import pyvorn._native as native
    names = native.__all__
    order = ["MicroError", "MicroAsset", "MicroMarkup", "MicroRegistry", "micro_markup", "micro_load_package",
             "micro_create_package", "micro_mode"]
    start = names.index("MicroError")
    assert names[start:start + len(order)] == order
    # After the diagrams, before the plug-ins.
    assert names.index("DiagramError") < start < names.index("PluginError")


# ---- MicroAsset


def test_asset_members():
    a = MicroAsset("dev/x", "  a small x  ", emoji="❌", text="X", size="2x1")
    assert (a.name, a.alt, a.size, a.cols, a.kind) == ("dev/x", "a small x", "2x1", 2, "static")
    assert (a.emoji, a.text, a.aliases, a.license, a.version, a.author) == ("❌", "X", [], None, None, None)
    assert (a.layer, a.origin) == ("inline", "inline")
    assert repr(a) == '<MicroAsset "dev/x" 2x1 static>'
    assert a.aliases is not a.aliases


@pytest.mark.parametrize("kwargs, message", [
    (dict(name="dev/x", alt="x", size="9x1"), "micro asset size 9x1: at most 4 columns"),
    # The size is checked before the name.
    (dict(name="Dev/X", alt="x", size="big"), 'micro asset size "big": write columns x rows, like "2x1"'),
    (dict(name="Dev/X", alt="x"), 'invalid micro asset name "Dev/X"'),
    (dict(name="dev/x", alt="   "), "micro asset alt text"),
    (dict(name="dev/x", alt="x", size="1x1", emoji="❌"), 'micro asset fallback "❌" is 2 cells wide; it must fit 1'),
    (dict(name="dev/x", alt="x", text="A B"), "holds whitespace or control characters"),
])
def test_asset_refusals(kwargs, message):
    with pytest.raises(MicroError) as e:
        MicroAsset(kwargs.pop("name"), kwargs.pop("alt"), **kwargs)
    assert message in str(e.value)


@pytest.mark.parametrize("args, kwargs, name", [
    ((5, "x"), {}, "name"),
    (("dev/x", None), {}, "alt"),
    (("dev/x", "x"), {"emoji": 1}, "emoji"),
    (("dev/x", "x"), {"size": 2}, "size"),
])
def test_asset_argument_types(args, kwargs, name):
    with pytest.raises(TypeError) as e:
        MicroAsset(*args, **kwargs)
    assert f"while processing '{name}'" in notes(e.value)


@pytest.mark.parametrize("asset", [
    MicroAsset("dev/x", "x", emoji="❌", text="XX"),
    MicroAsset("dev/y", "wide alt text", text="Y"),
    MicroAsset("dev/z", "z", size="1x1"),
])
@pytest.mark.parametrize("preference", ["emoji", "text", "alt"])
def test_fallback_is_always_cols_cells(asset, preference):
    assert cells(asset.fallback(preference)) == asset.cols


def test_fallback_picks_the_preference():
    a = MicroAsset("dev/x", "cross", emoji="❌", text="XX")
    assert [a.fallback(), a.fallback("text"), a.fallback("alt")] == ["❌", "XX", "cr"]


@pytest.mark.parametrize("value", ["Emoji", "EMOJI", " emoji", "none"])
def test_bad_preference(value):
    a = MicroAsset("dev/x", "x")
    for call in (a.fallback, a.placeholder):
        with pytest.raises(ValueError) as e:
            call(value)
        assert str(e.value) == f"invalid preference {value!r}; expected emoji, text or alt"


def test_placeholder_is_tagged_text_with_a_new_occurrence_each_time():
    a = MicroAsset("dev/x", "x", emoji="❌")
    first, second = a.placeholder(), a.placeholder()
    assert isinstance(first, Text) and first.plain == "❌" and first.end == "\n"
    ids = []
    for t in (first, second):
        (span,) = t.spans
        meta = span.style.meta["vorn.micro"]
        assert meta[:3] == ["dev/x", 2, 1]
        ids.append(meta[3])
    assert ids[0] != ids[1]


def test_printing_an_asset_shows_its_placeholder_cells():
    assert printed(MicroAsset("dev/x", "x", emoji="❌")) == "❌\n"
    assert printed(MicroAsset("dev/x", "long alt")) == "lo\n"


# ---- MicroRegistry


def test_default_registry_holds_the_builtin_packs():
    r = MicroRegistry()
    assert len(r) == 13 and r.names()[:2] == ["dev/branch", "dev/bug"]
    assert r.rejected == []
    assert repr(r) == "<MicroRegistry 13 assets>"
    assert [a.name for a in r.assets()] == r.names()
    assert {a.layer for a in r.assets()} == {"built-in"}
    assert "dev/bug" in r and "dev/nope" not in r and "Dev/Bug" not in r


def test_registry_without_builtins_is_empty():
    r = MicroRegistry(builtin=False)
    assert (len(r), r.names(), repr(r), r.assets()) == (0, [], "<MicroRegistry 0 assets>", [])


@pytest.mark.parametrize("kwargs, message, note", [
    (dict(user=5), "expected a str or os.PathLike path", None),
    (dict(project=b"/tmp"), "expected a str or os.PathLike path", None),
    (dict(builtin=1), None, "builtin"),
    (dict(trust_project="yes"), None, "trust_project"),
])
def test_registry_argument_types(kwargs, message, note):
    with pytest.raises(TypeError) as e:
        MicroRegistry(**kwargs)
    if message:
        assert str(e.value) == message
    if note:
        assert f"while processing '{note}'" in notes(e.value)


def test_path_object_giving_bytes_is_refused():
    class BytesPath:
        def __fspath__(self):
            return b"/tmp"

    with pytest.raises(TypeError, match="bytes paths are not supported; pass a str path"):
        MicroRegistry(user=BytesPath())


def test_untrusted_project_is_reported_not_loaded(tmp_path):
    project = tmp_path / "project"
    make_package(project / "demo.red", name="demo/red")
    r = MicroRegistry(project=project)
    assert "demo/red" not in r
    assert r.rejected[-1] == f"{project}: not loaded, the project is not trusted"
    trusted = MicroRegistry(project=str(project), trust_project=True)
    assert trusted.require("demo/red").layer == "project" and trusted.rejected == []
    assert MicroRegistry(project=tmp_path / "missing").rejected == []


def test_rejected_packages_are_listed_with_their_path(tmp_path):
    user = tmp_path / "user"
    make_package(user / "good", name="demo/good")
    (user / "broken").mkdir()
    (user / "broken" / "manifest.json").write_text("{not json")
    r = MicroRegistry(user=user)
    assert "demo/good" in r
    (entry,) = r.rejected
    assert entry.startswith(f"{user / 'broken'}: ")


def test_paths_in_rejected_entries_are_inert(tmp_path):
    user = tmp_path / "user"
    bad = user / "evil\x1b]0;x\x07"
    bad.mkdir(parents=True)
    (bad / "manifest.json").write_text("{}")
    project = tmp_path / "proj\x1b[31m"
    project.mkdir()
    r = MicroRegistry(user=user, project=project)
    assert len(r.rejected) == 2
    for entry in r.rejected:
        assert "\x1b" not in entry and "\x07" not in entry
    assert r.rejected[1].endswith(": not loaded, the project is not trusted")


def test_assets_by_layer(tmp_path):
    user = tmp_path / "user"
    make_package(user / "bug", name="dev/bug")
    r = MicroRegistry(user=user)
    assert [a.name for a in r.assets("builtin")] == [a.name for a in r.assets("built-in")]
    # A layer's list includes what a higher layer hides.
    assert "dev/bug" in [a.name for a in r.assets("built-in")]
    assert [(a.name, a.layer) for a in r.assets("user")] == [("dev/bug", "user")]
    assert r.require("dev/bug").layer == "user"
    assert r.assets("project") == [] and r.assets("inline") == []
    for bad in ("Built-in", "built_in", "system"):
        with pytest.raises(ValueError) as e:
            r.assets(bad)
        assert str(e.value) == f"invalid layer {bad!r}; expected built-in, user, project or inline"


def test_get_and_require():
    r = MicroRegistry()
    assert r.get("dev/bug").name == "dev/bug"
    assert r.get("Dev/Bug") is None and r.get("") is None
    with pytest.raises(MicroError) as e:
        r.require("Dev/Bug")
    assert str(e.value).startswith('invalid micro asset name "Dev/Bug"')
    with pytest.raises(MicroError) as e:
        r.require("dev/nope")
    assert str(e.value) == 'unknown micro asset "dev/nope"'
    with pytest.raises(TypeError):
        r.get(5)
    with pytest.raises(TypeError):
        5 in r


def test_add_copies_on_write():
    r = MicroRegistry(builtin=False)
    first = MicroAsset("my/dot", "first dot", text="A")
    assert r.add(first) == []
    got = r.require("my/dot")
    assert (got.layer, got.alt, first.layer) == ("inline", "first dot", "inline")
    collisions = r.add(MicroAsset("my/dot", "second dot", text="B"))
    assert collisions == ["my/dot: kept my/dot from inline, dropped my/dot from inline"]
    assert r.require("my/dot").alt == "first dot" and len(r) == 1
    with pytest.raises(TypeError) as e:
        r.add("my/dot")
    assert "while processing 'asset'" in notes(e.value)


def test_add_over_a_builtin_hides_it_and_explain_says_so():
    r = MicroRegistry()
    r.add(MicroAsset("dev/bug", "my bug", text="B"))
    assert r.require("dev/bug").layer == "inline" and len(r) == 13
    text = r.explain("dev/bug")
    assert "\x1b" not in text
    assert "inline" in text and "built-in" in text
    assert r.explain("dev/nope") is None


def test_markup_made_before_an_add_keeps_the_old_registry():
    r = MicroRegistry(builtin=False)
    before = MicroMarkup("[:micro:my/dot:]", registry=r)
    r.add(MicroAsset("my/dot", "dot", text="D"))
    after = MicroMarkup("[:micro:my/dot:]", registry=r)
    assert printed(before) == "[:micro:my/dot:]\n"
    assert printed(after) == "[D⠀]\n"


def test_concurrent_adds_lose_nothing():
    r = MicroRegistry(builtin=False)
    barrier = threading.Barrier(8)

    def worker(k):
        barrier.wait()
        for i in range(20):
            r.add(MicroAsset(f"t{k}/a{i}", "x"))

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(r) == 160


def test_builtin_registry_is_built_once_under_concurrent_first_use():
    # A fresh interpreter: the threads' first calls all need the default
    # registry at once and must see the same assets.
    script = """
import threading
from pyvorn.micro import MicroMarkup, micro_markup
barrier = threading.Barrier(16)
out = []
def work():
    barrier.wait()
    text, diagnostics = micro_markup(":micro:dev/bug: :micro:status/success:")
    MicroMarkup(":micro:fun/cat:")
    out.append((text.plain, tuple(diagnostics)))
threads = [threading.Thread(target=work) for _ in range(16)]
for t in threads: t.start()
for t in threads: t.join()
print(len(out), len(set(out)), out[0][1])
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=child_env(), timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["16", "1", "()"]


# ---- MicroMarkup


def test_markup_members():
    m = MicroMarkup('ok :micro:dev/bug: "q"')
    assert m.markup == 'ok :micro:dev/bug: "q"'
    assert repr(m) == '<MicroMarkup "ok :micro:dev/bug: \\"q\\"">'


@pytest.mark.parametrize("kwargs, message", [
    (dict(mode="Auto"), "invalid mode 'Auto'; expected auto or text"),
    # The mode is tested before the preference.
    (dict(mode="images", preference="Emoji"), "invalid mode 'images'; expected auto or text"),
    (dict(preference="Emoji"), "invalid preference 'Emoji'; expected emoji, text or alt"),
])
def test_markup_choices(kwargs, message):
    with pytest.raises(ValueError) as e:
        MicroMarkup("x", **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, name", [
    (dict(registry="builtin"), "registry"),
    (dict(mode=1), "mode"),
    (dict(preference=None), "preference"),
])
def test_markup_argument_types(kwargs, name):
    with pytest.raises(TypeError) as e:
        MicroMarkup("x", **kwargs)
    assert f"while processing '{name}'" in notes(e.value)
    with pytest.raises(TypeError):
        MicroMarkup(5)


def test_markup_uses_the_builtin_registry_by_default(tmp_path):
    user = tmp_path / "user"
    make_package(user / "mine", name="my/red", emoji="🟥")
    m = MicroMarkup("[bold]:micro:dev/bug:[/] :micro:my/red:")
    assert printed(m) == "🐛 :micro:my/red:\n"
    assert printed(MicroMarkup(":micro:my/red:", registry=MicroRegistry(user=user))) == "🟥\n"


@pytest.mark.parametrize("preference, shown", [("emoji", "✅ done"), ("text", "OK done"), ("alt", "gr done")])
def test_markup_preference(preference, shown):
    assert printed(MicroMarkup(":micro:status/success: done", preference=preference)) == shown + "\n"


@pytest.mark.parametrize("mode", ["auto", "text"])
@pytest.mark.parametrize("terminal", [False, True])
def test_markup_off_a_drawing_terminal_shows_fallbacks_only(mode, terminal, monkeypatch):
    monkeypatch.setenv("VORN_MICRO", "blocks")
    m = MicroMarkup(":micro:status/success: ok", mode=mode)
    out = printed(m, force_terminal=terminal, color_system="truecolor")
    # Standard output of the tests is no terminal: no drawer draws here.
    assert "✅" in out and "▀" not in out and "▄" not in out


def test_markup_keeps_the_console_markup_and_measures_its_cells():
    m = MicroMarkup("[red]:micro:dev/bug:[/red]x")
    f = io.StringIO()
    c = Console(file=f, width=40, color_system="truecolor")
    c.print(m)
    assert f.getvalue().startswith("\x1b[31m🐛\x1b[0m")
    assert c.measure(m).maximum == 3


def test_markup_escapes_and_unknown_tokens_stay_as_written():
    assert printed(MicroMarkup(r"\:micro:dev/bug: :micro:Nope: :micro:")) == ":micro:dev/bug: :micro:Nope: :micro:\n"


# ---- micro_markup and micro_mode


def test_micro_markup_returns_text_and_diagnostics():
    text, diagnostics = micro_markup("a :micro:dev/bug: b :micro:dev/nope:")
    assert isinstance(text, Text) and text.end == "\n"
    assert text.plain == "a 🐛 b :micro:dev/nope:"
    assert [s.style.meta["vorn.micro"][:3] for s in text.spans if s.style.meta] == [["dev/bug", 2, 1]]
    assert diagnostics == ['unknown micro asset "dev/nope" at byte 20']
    result = micro_markup("plain")
    assert type(result) is tuple and result[1] == [] and type(result[1]) is list
    assert micro_markup(":micro:dev/bug:", preference="text")[0].plain == "#!"


def test_micro_markup_arguments():
    r = MicroRegistry(builtin=False)
    assert micro_markup(":micro:dev/bug:", r)[0].plain == ":micro:dev/bug:"
    with pytest.raises(ValueError, match="invalid preference 'Alt'"):
        micro_markup("x", preference="Alt")
    with pytest.raises(TypeError) as e:
        micro_markup("x", registry=3)
    assert "while processing 'registry'" in notes(e.value)


def test_micro_mode_off_a_terminal():
    run = subprocess.run([sys.executable, "-c", "from pyvorn.micro import micro_mode; print(micro_mode())"],
                         capture_output=True, text=True, env=child_env(VORN_MICRO="blocks"), timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "('text', 'stdout is not a terminal')"
    mode, reason = micro_mode()
    assert mode in {"kitty", "iterm", "sixel", "blocks", "text"} and isinstance(reason, str)


# ---- packages


@pytest.mark.parametrize("archive", [False, True])
def test_created_packages_load_back(tmp_path, archive):
    user = tmp_path / "user"
    dest = user / ("demo.red.vornmicro" if archive else "demo.red")
    made = make_package(dest, emoji="🟥", text="RD", license="MIT", author="me", version="1.2.0", archive=archive,
                        size="2x1")
    assert dest.is_file() if archive else (dest / "manifest.json").is_file()
    assert (made.name, made.alt, made.layer, made.kind) == ("demo/red", "a red square", "user", "static")
    assert (made.emoji, made.text, made.license, made.author, made.version) == ("🟥", "RD", "MIT", "me", "1.2.0")
    loaded = micro_load_package(dest)
    assert (loaded.name, loaded.layer, loaded.origin) == ("demo/red", "inline", f"inline ({dest})")
    r = MicroRegistry(user=user)
    assert r.require("demo/red").layer == "user" and r.rejected == []
    assert printed(MicroMarkup(":micro:demo/red:", registry=r)) == "🟥\n"


def test_animated_package_loads_back(tmp_path):
    made = micro_create_package(blinking(8, 8, 3, 10), tmp_path / "blink", name="demo/blink", alt="blinking")
    assert made.kind == "animated"
    assert sorted(p.name for p in (tmp_path / "blink").iterdir()) == ["animation.gif", "manifest.json", "static.png"]
    assert micro_load_package(str(tmp_path / "blink")).kind == "animated"


def test_create_from_a_file_and_from_buffers(tmp_path):
    source = tmp_path / "red.png"
    source.write_bytes(RED)
    assert make_package(tmp_path / "a", name="demo/a").name == "demo/a"
    assert micro_create_package(source, tmp_path / "b", name="demo/b", alt="b").name == "demo/b"
    assert micro_create_package(str(source), tmp_path / "c", name="demo/c", alt="c").name == "demo/c"
    assert micro_create_package(bytearray(RED), tmp_path / "d", name="demo/d", alt="d").name == "demo/d"
    assert micro_create_package(memoryview(RED), tmp_path / "e", name="demo/e", alt="e").name == "demo/e"


def test_create_refuses_an_existing_destination(tmp_path):
    make_package(tmp_path / "p")
    with pytest.raises(MicroError, match="already exists"):
        make_package(tmp_path / "p")


def test_load_package_refusals(tmp_path):
    pack = tmp_path / "pack"
    pack.mkdir()
    (pack / "pack.json").write_text(json.dumps({"schema_version": 1, "name": "mine", "packages": []}))
    with pytest.raises(MicroError, match="is a pack, not a package"):
        micro_load_package(pack)
    with pytest.raises(MicroError):
        micro_load_package(tmp_path / "missing")
    for bad in (5, None, b"/tmp"):
        with pytest.raises(TypeError, match="^expected a path$"):
            micro_load_package(bad)


@pytest.mark.parametrize("image, kwargs, error, message", [
    # Checked before the image is decoded: the garbage bytes are never read.
    (b"garbage", dict(fit="fill"), ValueError, "invalid fit 'fill'; expected contain, cover or stretch"),
    (b"garbage", dict(size="0x1"), MicroError, "columns and rows must be at least 1"),
    (b"garbage", dict(dest=5), TypeError, "expected a path"),
    (5, {}, TypeError, "expected a path or image bytes"),
    (["x"], {}, TypeError, "expected a path or image bytes"),
    # The image is reported before a bad name.
    (b"garbage", dict(name="Bad Name"), MicroError, "cannot read the image"),
    (RED, dict(name="Bad Name"), MicroError, 'invalid micro asset name "Bad Name"'),
    (RED, dict(alt=""), MicroError, "alt text"),
    (RED, dict(gamma=0), MicroError, "gamma finite and positive"),
    (RED, dict(sharpen=11), MicroError, "sharpen radius 11 is not between 0 and 10 pixels"),
    (RED, dict(transparency=300), OverflowError, None),
    (RED, dict(transparency=-1), OverflowError, None),
    (RED, dict(archive=1), TypeError, None),
])
def test_create_refusals(tmp_path, image, kwargs, error, message):
    dest = kwargs.pop("dest", tmp_path / "out")
    kwargs.setdefault("name", "demo/x")
    kwargs.setdefault("alt", "x")
    with pytest.raises(error) as e:
        micro_create_package(image, dest, **kwargs)
    if message:
        assert message in str(e.value)
    assert not (tmp_path / "out").exists()


def test_create_reads_missing_files_as_python_does(tmp_path):
    missing = tmp_path / "missing.png"
    with pytest.raises(FileNotFoundError) as e:
        micro_create_package(str(missing), tmp_path / "out", name="demo/x", alt="x")
    assert e.value.errno == 2 and e.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        micro_create_package(tmp_path, tmp_path / "out", name="demo/x", alt="x")
    # A pipe nobody writes to is read as empty, not waited for.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(MicroError, match="cannot read the image"):
        micro_create_package(fifo, tmp_path / "out", name="demo/x", alt="x")


def test_create_refuses_a_huge_source_without_reading_it(tmp_path):
    huge = tmp_path / "huge.png"
    with open(huge, "wb") as f:
        f.truncate(32 * 1024 * 1024 + 1)
    with pytest.raises(MicroError, match="the source image is larger than 33554432 bytes"):
        micro_create_package(huge, tmp_path / "out", name="demo/x", alt="x")


@pytest.mark.parametrize("transparency, alpha", [(None, 100), (128, 0), (50, 255)])
def test_transparency(tmp_path, transparency, alpha):
    dest = tmp_path / "faint"
    micro_create_package(FAINT, dest, name="demo/faint", alt="faint", transparency=transparency)
    pixels = ArtImage.open(dest / "static.png").to_rgba()
    assert set(pixels[3::4]) == {alpha}


def test_manifest_holds_the_description(tmp_path):
    make_package(tmp_path / "p", name="demo/p", text="P", size="1x1", version="2.0")
    manifest = json.loads((tmp_path / "p" / "manifest.json").read_text())
    assert (manifest["name"], manifest["size"], manifest["version"]) == ("demo/p", "1x1", "2.0")
    assert ArtImage.open(tmp_path / "p" / "static.png").size == (8, 16)


# ---- a real terminal

pytest_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")

SHOW = """from pyvorn.console import Console
from pyvorn.micro import MicroMarkup
Console().print(MicroMarkup(":micro:status/success: ok"))
print("DONE")
"""


class Tmux:
    def __init__(self):
        self.socket = f"pyvorn-test-{uuid.uuid4().hex[:12]}"

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True, text=True,
                              timeout=30, check=check)

    def capture(self, escapes=False):
        return self.run("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "micro").stdout

    def close(self):
        self.run("kill-server", check=False)


@pytest.fixture
def tmux():
    t = Tmux()
    yield t
    t.close()


def wait_for(predicate, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def show_in_tmux(tmux, tmp_path, mode):
    script = tmp_path / "show.py"
    script.write_text(SHOW)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8", "VORN_MICRO": mode,
           "VORN_CACHE_DIR": str(tmp_path / "cache"), **runtime_env()}
    command = ["env", "-i", *[f"{k}={v}" for k, v in env.items()], sys.executable, str(script)]
    shell = " ".join(subprocess.list2cmdline([a]) for a in command)
    tmux.run("new-session", "-d", "-s", "micro", "-x", "40", "-y", "10", f"sh -c '{shell}; sleep 120'")
    assert wait_for(lambda: "DONE" in tmux.capture()), tmux.capture()
    return tmux.capture(escapes=True).split("\n")[0], tmux.capture().split("\n")[0]


@pytest_tmux
def test_blocks_mode_draws_colour_cells_on_a_terminal(tmux, tmp_path):
    with_escapes, plain = show_in_tmux(tmux, tmp_path, "blocks")
    # Two cells of half blocks in 24-bit colours where the emoji would be.
    assert re.search(r"\x1b\[[0-9;]*[34]8;2;[0-9;]+m[▀▄]", with_escapes), repr(with_escapes)
    assert plain.rstrip() in {"▀▀ ok", "▄▄ ok", "▀▄ ok", "▄▀ ok"}, repr(plain)
    assert "✅" not in plain


@pytest_tmux
def test_text_mode_shows_the_fallback_on_a_terminal(tmux, tmp_path):
    with_escapes, plain = show_in_tmux(tmux, tmp_path, "text")
    assert plain.rstrip() == "✅ ok"
    assert "▀" not in with_escapes and "▄" not in with_escapes
