import pytest

import pyvorn._native as native
from pyvorn._native import Emoji, MarkupError, NoEmoji, Style, render_markup

SMILEY = Emoji.replace(":smiley:")


def test_emoji():
    e = Emoji("smiley")
    assert SMILEY != ":smiley:"
    assert str(e) == SMILEY
    assert repr(e) == "<emoji 'smiley'>"
    assert e.style == "none"
    assert str(Emoji("smiley", variant="text")) == SMILEY + "\ufe0e"
    assert str(Emoji("smiley", variant="emoji")) == SMILEY + "\ufe0f"
    odd = Emoji("smiley", variant="foo")
    assert odd.variant == "foo" and str(odd) == SMILEY
    assert Emoji.VARIANTS == {"text": "\ufe0e", "emoji": "\ufe0f"}
    assert Emoji.__module__ == "pyvorn.emoji"


@pytest.mark.parametrize("name", ["Smiley", "smiley-text", ":smiley:", "smiley face", "", "no_such_emoji_here"])
def test_refused_names(name):
    with pytest.raises(NoEmoji) as e:
        Emoji(name)
    assert str(e.value) == f"No emoji called {name!r}"


def test_emoji_setters():
    e = Emoji("smiley")
    e.name = "other"
    assert e.name == "other" and str(e) == SMILEY
    e.style = 3
    assert e.style == 3
    e.variant = None
    with pytest.raises(TypeError):
        e.name = 1
    with pytest.raises(TypeError):
        e.variant = 1


def test_render_markup_emoji_roads():
    assert render_markup(":smiley:", emoji_variant="text").plain == SMILEY + "\ufe0e"
    assert render_markup("[b]:smiley:[/b]", emoji_variant="text").plain == SMILEY
    assert render_markup(":smiley:", emoji=False).plain == ":smiley:"
    for args in [dict(), dict(emoji=False), dict(markup="[b]x[/b]")]:
        with pytest.raises(ValueError) as e:
            render_markup(**{"markup": "x", **args}, emoji_variant="foo")
        assert str(e.value) == "invalid emoji variant \"foo\"; expected 'emoji' or 'text'"


def test_render_markup_text():
    t = render_markup("hello", style="bold")
    assert t.plain == "hello" and t.spans == [] and t.style == "bold" and t.end == "\n"
    t = render_markup("[red]a[/red]b", style=Style(italic=True))
    assert t.plain == "ab" and t.style == Style(italic=True)
    with pytest.raises(MarkupError):
        render_markup("[/b]")
    with pytest.raises(TypeError, match="style must be a str or a Style"):
        render_markup("x", style=3)
    assert render_markup("a\x07b").plain == "ab"


def test_escape():
    assert native.escape("[b]x") == "\\[b]x"
    assert native.escape("a[1]") == "a[1]"
    assert native.__all__[:2] == ["__version__", "escape"]
    with pytest.raises(TypeError):
        native.escape(1)
