"""pyvorn.interact: the file, asset and colour pickers and the text area:
constructor checks and their messages, read-only settings, headless runs to
each answer (the file picker's a pathlib.Path, non-UTF-8 names included) and
the line fallbacks."""
import os
import pathlib

import pytest

import pyvorn._native as native
from pyvorn.interact import (
    AssetPicker,
    ColorPicker,
    FilePicker,
    NotInteractive,
    TextArea,
    degrade,
    headless,
    keymap,
)

CLASSES = [(TextArea, "TextArea"), (FilePicker, "FilePicker"), (ColorPicker, "ColorPicker"),
           (AssetPicker, "AssetPicker")]


# ---- registration and the class surface

@pytest.mark.parametrize("cls, name", CLASSES)
def test_names_module_and_no_subclassing(cls, name):
    assert cls.__name__ == name and cls.__module__ == "pyvorn.interact"
    assert getattr(native, "Interact" + name) is cls
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_registered_in_order_after_the_form():
    names = native.__all__
    start = names.index("InteractForm")
    assert names[start + 1:start + 5] == ["InteractTextArea", "InteractFilePicker", "InteractColorPicker",
                                          "InteractAssetPicker"]


@pytest.mark.parametrize("cls, signature", [
    (FilePicker, 'FilePicker(root=".", *, prompt="File", mode="file", extensions=(), hidden=False, jail=False, '
                 'default=None, query="", height=10, mouse=False)'),
    (AssetPicker, 'AssetPicker(kind="emoji", *, prompt=None, query="", default=None, height=10, mouse=False)'),
    (ColorPicker, 'ColorPicker(prompt="Colour", *, format="hex", value="", default=None, height=10, palette=False, '
                  'mouse=False)'),
    (TextArea, 'TextArea(prompt="Write", *, value="", placeholder=None, char_limit=None, height=5, '
               'line_numbers=False, submit="ctrl+d")'),
])
def test_text_signatures_and_docs(cls, signature):
    assert cls.__name__ + cls.__text_signature__ == signature
    assert cls.__doc__.startswith("`" + cls.__name__ + "(")
    assert cls.ask.__text_signature__ == "($self, **options)"
    assert cls.headless.__text_signature__ == "($self, script=None, *, width=80, height=24)"


def test_defaults_of_every_class():
    f = FilePicker()
    assert (f.root, f.prompt, f.mode, f.extensions, f.hidden, f.jail, f.default, f.query, f.height, f.mouse) == (
        pathlib.Path("."), "File", "file", [], False, False, None, "", 10, False)
    a = AssetPicker()
    assert (a.kind, a.prompt, a.query, a.default, a.height, a.mouse) == ("emoji", None, "", None, 10, False)
    c = ColorPicker()
    assert (c.prompt, c.format, c.value, c.default, c.height, c.palette, c.mouse) == (
        "Colour", "hex", "", None, 10, False, False)
    t = TextArea()
    assert (t.prompt, t.value, t.placeholder, t.char_limit, t.height, t.line_numbers, t.submit) == (
        "Write", "", None, None, 5, False, "ctrl+d")


def test_properties_are_read_only_and_fresh():
    f = FilePicker("/tmp", extensions=[".PY"])
    with pytest.raises(AttributeError):
        f.height = 3
    assert f.root is not f.root and f.root == pathlib.Path("/tmp")
    listed = f.extensions
    listed.append("x")
    assert f.extensions == [".PY"]


# ---- constructor checks

@pytest.mark.parametrize("make, error, message", [
    (lambda: FilePicker(mode="Dir"), ValueError, 'invalid mode "Dir"; expected file, directory or both'),
    (lambda: FilePicker(mode=" file"), ValueError, 'invalid mode " file"; expected file, directory or both'),
    (lambda: AssetPicker("Emoji"), ValueError, 'invalid kind "Emoji"; expected emoji, box, spinner or micro'),
    (lambda: ColorPicker(format="HEX"), ValueError, 'invalid format "HEX"; expected hex, name or rgb'),
    (lambda: ColorPicker(format="HEX", default="nope"), ValueError,
     'invalid format "HEX"; expected hex, name or rgb'),
    (lambda: ColorPicker(default="nope\n"), ValueError, 'invalid default "nope\\n"; expected a colour'),
    (lambda: TextArea(submit="ctrl+nothing"), ValueError, 'unknown key name "ctrl+nothing"'),
    (lambda: TextArea(char_limit=0, height=0), ValueError, "char_limit must be at least 1"),
    (lambda: TextArea(height=0), ValueError, "height must be at least 1"),
    (lambda: FilePicker(height=0), ValueError, "height must be at least 1"),
    (lambda: FilePicker(mode="x", height=0), ValueError, 'invalid mode "x"; expected file, directory or both'),
    (lambda: AssetPicker(height=0), ValueError, "height must be at least 1"),
    (lambda: ColorPicker(height=0), ValueError, "height must be at least 1"),
])
def test_checks_and_messages(make, error, message):
    with pytest.raises(error) as e:
        make()
    assert str(e.value) == message


@pytest.mark.parametrize("make, error, name", [
    (lambda: FilePicker(extensions=None), TypeError, "extensions"),
    (lambda: FilePicker(query=None), TypeError, "query"),
    (lambda: FilePicker(mode=None), TypeError, "mode"),
    (lambda: FilePicker(hidden=1), TypeError, "hidden"),
    (lambda: FilePicker(root=3), TypeError, "root"),
    # The system would stop reading the path at the NUL and browse elsewhere.
    (lambda: FilePicker(root="/tmp\0/elsewhere"), ValueError, "root"),
    (lambda: FilePicker(root=FsPath("/tmp\0x")), ValueError, "root"),
    (lambda: FilePicker(default="/etc/x\0y"), ValueError, "default"),
    (lambda: FilePicker(height=-1), OverflowError, "height"),
    (lambda: ColorPicker(value=None), TypeError, "value"),
    (lambda: ColorPicker(palette=None), TypeError, "palette"),
    (lambda: TextArea(line_numbers=0), TypeError, "line_numbers"),
    (lambda: TextArea(char_limit=-2), OverflowError, "char_limit"),
    (lambda: AssetPicker(prompt=3), TypeError, "prompt"),
])
def test_conversion_failures_name_the_parameter(make, error, name):
    with pytest.raises(error) as e:
        make()
    assert any(name in note for note in getattr(e.value, "__notes__", [])) or name in str(e.value)


def test_extensions_a_single_str_is_refused_and_a_list_kept_as_passed(tmp_path):
    with pytest.raises(TypeError):
        FilePicker(extensions=".py")
    for name in ("a.py", "b.md", "c.txt"):
        (tmp_path / name).write_text("x")
    f = FilePicker(tmp_path, extensions=[".PY", "..md", "", "."])
    assert f.extensions == [".PY", "..md", "", "."]
    screen = f.headless("").last_frame
    assert "a.py" in screen and "b.md" in screen and "c.txt" not in screen


def test_none_is_accepted_only_where_the_default_is_none():
    assert FilePicker(default=None).default is None
    assert AssetPicker(prompt=None, default=None).prompt is None
    t = TextArea(placeholder=None, char_limit=None)
    assert (t.placeholder, t.char_limit) == (None, None)


def test_colour_default_is_stored_as_passed():
    assert ColorPicker(default=" Red ").default == " Red "
    assert ColorPicker(default="#00ff00").default == "#00ff00"


def test_headless_width_is_sixteen_bits():
    with pytest.raises(OverflowError):
        TextArea().headless("", width=70000)


# ---- runs

class FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_file_picker_answers_a_path_and_takes_fspath_objects(tmp_path):
    (tmp_path / "notes.txt").write_text("hello")
    for root in (str(tmp_path), tmp_path, FsPath(str(tmp_path))):
        picker = FilePicker(root, query="notes")
        record = picker.headless("enter")
        assert record.outcome.done
        assert isinstance(record.value, pathlib.Path)
        assert record.value.name == "notes.txt"
        assert os.path.samefile(record.value, tmp_path / "notes.txt")
    assert FilePicker(FsPath(str(tmp_path))).root == tmp_path


def test_file_picker_round_trips_a_name_that_is_not_utf8(tmp_path):
    raw = os.fsencode(str(tmp_path)) + b"/caf\xe9.txt"
    with open(raw, "wb") as out:
        out.write(b"x")
    record = FilePicker(tmp_path, query="caf").headless("enter")
    assert isinstance(record.value, pathlib.Path)
    assert os.fsencode(record.value) == raw
    assert os.path.exists(record.value)


def test_file_picker_empty_root_lists_the_current_directory(tmp_path, monkeypatch):
    (tmp_path / "only-here.txt").write_text("x")
    monkeypatch.chdir(tmp_path)
    assert "only-here.txt" in FilePicker("").headless("").last_frame
    assert "only-here.txt" in FilePicker(".").headless("").last_frame


def test_file_picker_default_without_a_terminal(tmp_path):
    record = degrade(FilePicker(tmp_path, default=FsPath("/etc/hostname")), fallback="default")
    assert record.value == pathlib.Path("/etc/hostname")
    with pytest.raises(NotInteractive):
        degrade(FilePicker(tmp_path), fallback="default")


@pytest.mark.parametrize("picker, script, answer", [
    (TextArea(value="abcdef", char_limit=3), "ctrl+d", "abc"),
    (TextArea(), "h i enter t h e r e ctrl+d", "hi\nthere"),
    (TextArea(submit="ctrl+s"), "o k ctrl+s", "ok"),
    (ColorPicker(value="#ff0000"), "enter", "#ff0000"),
    (ColorPicker(value="rgb(1,2,3)", format="rgb"), "enter", "rgb(1,2,3)"),
    (AssetPicker("box", default="rounded"), "enter", "rounded"),
    (AssetPicker("spinner", query="dots"), "enter", "dots"),
    (AssetPicker("emoji", default=":smile:"), "enter", "\U0001F604"),
    (AssetPicker("micro", default=":status/success:"), "enter", "status/success"),
    (AssetPicker("micro", query="ring of dots"), "enter", "status/loading"),
])
def test_headless_answers(picker, script, answer):
    record = picker.headless(script)
    assert record.outcome.done and record.value == answer
    assert isinstance(record.value, str)


def test_text_area_with_a_long_value_opens_scrolled_to_the_caret():
    text = "\ud55c\uad6d\uc5b4 \ubb38\uc7a5\n\u6f22\u5b57\u3068\u4eee\u540d\ncafe\u0301\none\ntwo\nthree\nlast line"
    record = TextArea("Edit", value=text, height=3).headless("x ctrl+d", width=40, height=10)
    first = record.frames[0]
    assert "\u2502 last line" in first and "\ud55c" not in first, first
    assert record.value == text + "x"


def test_text_area_cancels_on_escape_and_reads_lines_without_a_terminal():
    assert headless(TextArea(), "a escape").outcome.cancelled
    assert degrade(TextArea(), ["one", "two"]).value == "one\ntwo"


def test_asset_picker_prompt_defaults_by_kind():
    assert "Box style" in AssetPicker("box").headless("").last_frame
    assert "Spinner" in AssetPicker("spinner").headless("").last_frame
    assert "Pick one" in AssetPicker("box", prompt="Pick one").headless("").last_frame


def test_micro_asset_picker_lists_the_built_in_assets_with_previews():
    picker = AssetPicker("micro", default="status/success", height=14)
    assert picker.kind == "micro"
    frame = picker.headless("", width=110, height=30).last_frame
    assert "Micro asset" in frame
    assert "13/13" in frame
    # Each row is led by the asset's placeholder (its emoji fallback), and the
    # focused asset's preview shows its picture, metadata and token.
    assert "\u2705 status/success" in frame
    assert "\U0001f41b dev/bug  green bug with six legs" in frame
    assert "\u2580" * 16 in frame
    assert "\u2502 green circle with a white check mark" in frame
    assert "\u2502 2x1 static \u00b7 emoji \u2705 \u00b7 text OK" in frame
    assert "\u2502 :micro:status/success:" in frame
    # Without a terminal the line prompt names the default it answers.
    assert degrade(AssetPicker("micro", default="status/error"), [""]).value == "status/error"


def test_runs_start_from_the_same_settings():
    area = TextArea(value="seed")
    assert area.headless("x ctrl+d").value == "seedx"
    assert area.headless("ctrl+d").value == "seed"


def test_keymaps_before_the_first_event(tmp_path):
    assert keymap(FilePicker(tmp_path)).context == "file"
    assert keymap(ColorPicker()).context == "color"
    submit = [b for b in keymap(TextArea(submit="ctrl+s")).bindings if b.action == "submit"]
    assert submit and submit[0].keys == ["ctrl+s"]
