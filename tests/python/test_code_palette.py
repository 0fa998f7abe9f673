"""Code themes on every colour system: what the terminal shows can be read."""
import io
import re

import pytest

from pyvorn._native import Console, Syntax, code_themes

SAMPLE = 'def total(values):\n    # add the values up\n    label = "sum"\n    return label, values\n'
# A word of each kind in the sample.
COMMENT, NAME, STRING, KEYWORD = "add the", "label", "sum", "return"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(out):
    """(character, foreground, background, bold, dim) for every printed character."""
    fg = bg = None
    bold = dim = False
    result = []
    pos = 0
    for m in SGR.finditer(out + "\x1b[m"):
        result.extend((ch, fg, bg, bold, dim) for ch in out[pos:m.start()])
        pos = m.end()
        codes = [int(c or 0) for c in m.group(1).split(";")] if m.group(1) else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg = bg = None
                bold = dim = False
            elif c in (1, 2):
                bold, dim = (True, dim) if c == 1 else (bold, True)
            elif c == 22:
                bold = dim = False
            elif 30 <= c <= 37 or 90 <= c <= 97:
                fg = c - 30 if c < 90 else c - 82
            elif 40 <= c <= 47 or 100 <= c <= 107:
                bg = c - 40 if c < 100 else c - 92
            elif c in (39, 49):
                fg, bg = (None, bg) if c == 39 else (fg, None)
            elif c in (38, 48):
                value = codes[i + 2] if codes[i + 1] == 5 else tuple(codes[i + 2:i + 5])
                i += 2 if codes[i + 1] == 5 else 4
                fg, bg = (value, bg) if c == 38 else (fg, value)
            i += 1
    return result


def looks(theme, system):
    f = io.StringIO()
    Console(file=f, width=60, force_terminal=True, color_system=system).print(
        Syntax(SAMPLE, "python", theme=theme, line_numbers=True))
    cs = cells(f.getvalue())
    text = "".join(c[0] for c in cs)
    clashes = {c[0] for c in cs if c[1] is not None and c[1] == c[2] and not c[0].isspace()}
    return clashes, {w: cs[text.index(w)][1:] for w in (COMMENT, NAME, STRING, KEYWORD)}


THEMES = sorted(code_themes())


def test_every_theme_is_checked():
    assert len(THEMES) >= 60 and "base16-ocean.dark" in THEMES and "ansi_dark" in THEMES


@pytest.mark.parametrize("system", ["standard", "256", "windows"])
def test_fewer_colours_keep_tokens_readable_and_apart(system):
    problems = []
    for theme in THEMES:
        _, true = looks(theme, "truecolor")
        clashes, seen = looks(theme, system)
        if clashes:  # the line numbers included
            problems.append((theme, "text in its background's colour", sorted(clashes)))
        # (colour, bold, dim): comments stay apart from plain text where the theme keeps them apart.
        if true[COMMENT][0] != true[NAME][0] and (seen[COMMENT][0], *seen[COMMENT][2:]) == (
                seen[NAME][0], *seen[NAME][2:]):
            problems.append((theme, "comments look like plain text", seen[COMMENT]))
        if len({true[w][0] for w in (COMMENT, STRING, KEYWORD)}) == 3 and len(
                {seen[w][0] for w in (COMMENT, STRING, KEYWORD)}) == 1:
            problems.append((theme, "comments, strings and keywords in one colour", seen[COMMENT]))
    assert problems == []


def test_truecolor_text_has_the_theme_colour():
    for theme in ("aurora-x", "horizon"):
        _, seen = looks(theme, "truecolor")
        fg, bg = seen[NAME][:2]
        assert bg is not None and sum(bg) < 3 * 64
        assert fg != (0, 0, 0) and sum(fg) > 3 * 128, (theme, fg)


def test_sixteen_colour_default_theme_output():
    # The default theme: its comments fell on the background's entry, and every
    # other token on one grey.
    f = io.StringIO()
    Console(file=f, width=30, force_terminal=True, color_system="standard").print(
        Syntax("# note\nreturn 'x'\n", "python", theme="base16-ocean.dark"))
    out = f.getvalue()
    assert "\x1b[90;100m# note" not in out
    _, seen = looks("base16-ocean.dark", "standard")
    assert len({seen[w][0] for w in (COMMENT, NAME, STRING, KEYWORD)}) == 4
    # The background goes to black, where every token keeps its contrast
    # (on the nearer dark grey, 8, plain text could not).
    assert all(v[1] == 0 for v in seen.values())
