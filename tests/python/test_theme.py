import configparser

import pytest

from pyvorn._native import Style, StyleSyntaxError, Theme, ThemeStack, ThemeStackError


def test_default_theme_in_table_order():
    styles = Theme().styles
    assert len(styles) == 154
    assert list(styles)[:5] == ["none", "reset", "dim", "bright", "bold"]
    assert all(isinstance(s, Style) for s in styles.values())


def test_order_and_config_without_inherit():
    class Ordered:
        def items(self):
            return [("b", "red"), ("a", "bold")]

    t = Theme(Ordered(), inherit=False)
    assert list(t.styles) == ["b", "a"]
    assert t.config == "[styles]\na = bold\nb = red"


def test_inherited_name_keeps_its_place():
    t = Theme({"bold": "italic", "new.one": Style(underline=True)})
    names = list(t.styles)
    assert names.index("bold") == 4 and names[-1] == "new.one"
    assert t.styles["bold"] == Style(italic=True)


def test_bad_values():
    with pytest.raises(TypeError, match="Theme styles must be str or Style values"):
        Theme({"x": 3})
    with pytest.raises(StyleSyntaxError):
        Theme({"x": "not a style"})
    with pytest.raises(TypeError):
        Theme({"x": "bold"}, inherit=1)


def test_from_file_and_read(tmp_path):
    path = tmp_path / "theme.ini"
    path.write_text("[styles]\nwarning = bold red\n")
    with open(path) as f:
        t = Theme.from_file(f, inherit=False)
    assert t.styles == {"warning": Style(bold=True, color="red")}
    assert list(Theme.read(str(path)).styles)[-1] == "warning"

    class Sub(Theme):
        pass

    assert type(Sub()) is Sub
    with open(path) as f:
        assert type(Sub.from_file(f)) is Theme

    missing = tmp_path / "nosection.ini"
    missing.write_text("[other]\nx = y\n")
    with pytest.raises(configparser.NoSectionError):
        Theme.read(missing)
    with pytest.raises(FileNotFoundError):
        Theme.read(tmp_path / "absent.ini")


def test_theme_stack():
    base = Theme({"only.base": "bold"})
    stack = ThemeStack(base)
    with pytest.raises(ThemeStackError, match="Unable to pop base theme"):
        stack.pop_theme()
    stack.push_theme(Theme({"x": "red"}, inherit=False), inherit=False)
    marker = object()
    assert stack.get("only.base") is None
    assert stack.get("only.base", marker) is marker
    assert stack.get("x") == Style(color="red")
    stack.pop_theme()
    assert stack.get("only.base") == Style(bold=True)
    with pytest.raises(ThemeStackError):
        stack.pop_theme()
    stack.push_theme(Theme({"x": "red"}, inherit=False))
    assert stack.get("only.base") == Style(bold=True) and stack.get("x") == Style(color="red")
    with pytest.raises(TypeError):
        ThemeStack({"x": "red"})
    with pytest.raises(TypeError):
        stack.get(3)


def test_module_names():
    assert Theme.__module__ == ThemeStack.__module__ == "pyvorn.theme"
