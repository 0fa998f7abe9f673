"""Width profiles: emoji sequences and spacing marks measured as the terminal
the environment names draws them (or as the console, VORN_CELL_WIDTHS or
--cell-widths ask), so that a table's right border stands in one column on
its screen."""
import subprocess
import sys

import pytest

from consoles import child_env, string_console

# The sequences, and the cells each terminal draws them in (counted on their
# screens): standard (the library's own), xterm, kitty, alacritty, mlterm, vte.
SEQUENCES = {
    "\U0001F44D\U0001F3FD": dict(standard=2, xterm=4, kitty=2, alacritty=4, mlterm=4, vte=4),
    "\U0001F468\u200d\U0001F469\u200d\U0001F467": dict(standard=2, xterm=6, kitty=6, alacritty=6, mlterm=8, vte=6),
    "\u2764\ufe0f": dict(standard=2, xterm=1, kitty=2, alacritty=1, mlterm=1, vte=1),
    "1\ufe0f\u20e3": dict(standard=2, xterm=1, kitty=2, alacritty=1, mlterm=1, vte=1),
    "\u26a0\ufe0f": dict(standard=2, xterm=1, kitty=2, alacritty=1, mlterm=1, vte=1),
    "\U0001F3F3\ufe0f\u200d\U0001F308": dict(standard=2, xterm=3, kitty=4, alacritty=3, mlterm=4, vte=3),
    "\u0939\u093f\u0928\u094d\u0926\u0940": dict(standard=5, xterm=5, kitty=3, alacritty=5, mlterm=3, vte=5),
}

TERMINAL_VARIABLES = ("TERM", "XTERM_VERSION", "ALACRITTY_WINDOW_ID", "ALACRITTY_SOCKET", "KITTY_WINDOW_ID", "MLTERM",
                      "VTE_VERSION", "VORN_CELL_WIDTHS", "TMUX")

ENVIRONMENTS = [
    ({}, "standard"),
    ({"TERM": "xterm-256color"}, "standard"),
    ({"TERM": "xterm", "XTERM_VERSION": "XTerm(379)"}, "xterm"),
    ({"TERM": "xterm-kitty"}, "kitty"),
    ({"TERM": "xterm-256color", "KITTY_WINDOW_ID": "1"}, "kitty"),
    ({"TERM": "alacritty", "ALACRITTY_WINDOW_ID": "94371"}, "alacritty"),
    ({"TERM": "xterm-256color", "ALACRITTY_SOCKET": "/run/user/1000/Alacritty-:0-1.sock"}, "alacritty"),
    ({"TERM": "xterm", "MLTERM": "3.9.3"}, "mlterm"),
    ({"TERM": "xterm-256color", "VTE_VERSION": "7006"}, "vte"),
]


def on_screen(line, profile):
    """The cells LINE takes on the terminal of PROFILE: the sequences by the
    table above, every other character (ASCII, box drawing) one."""
    cells = 0
    while line:
        for seq, widths in SEQUENCES.items():
            if line.startswith(seq):
                cells += widths[profile]
                line = line[len(seq):]
                break
        else:
            cells += 1
            line = line[1:]
    return cells


def table_lines(console, out):
    from pyvorn._native import Table
    table = Table("sequence", "after")
    for seq in SEQUENCES:
        table.add_row(seq, "|")
    table.add_row("plain", "|")
    console.print(table)
    return out.getvalue().splitlines()


def assert_borders_line_up(lines, profile):
    assert len(lines) == len(SEQUENCES) + 5
    columns = {on_screen(line, profile) for line in lines}
    assert len(columns) == 1, (profile, [(on_screen(line, profile), line) for line in lines])
    assert all(line[-1] in "\u2502\u2503\u2513\u2529\u2518" for line in lines), lines


@pytest.fixture
def terminal(monkeypatch):
    # The process's own profile is read on the first measure: read it from the
    # environment the tests started in, before any test names a terminal, so
    # that the tests after these in the same process measure as before.
    from pyvorn._native import Segment
    assert Segment("\u00e9").cell_length == 1
    for name in TERMINAL_VARIABLES:
        monkeypatch.delenv(name, raising=False)

    def named(variables):
        for name, value in variables.items():
            monkeypatch.setenv(name, value)
    return named


@pytest.mark.parametrize("variables, profile", ENVIRONMENTS)
def test_the_environment_names_the_terminal_and_tables_line_up_on_it(terminal, variables, profile):
    terminal(variables)
    console, out = string_console(width=60)
    assert console.cell_widths == profile
    lines = table_lines(console, out)
    assert_borders_line_up(lines, profile)
    # Each sequence measures as that terminal draws it.
    from pyvorn._native import Text
    for seq, widths in SEQUENCES.items():
        assert console.measure(Text(seq)).maximum == widths[profile], seq


@pytest.mark.parametrize("profile", ["standard", "xterm", "kitty", "alacritty", "mlterm", "vte"])
def test_the_profile_set_by_hand_wins_over_the_environment(terminal, profile):
    terminal({"TERM": "xterm-kitty", "KITTY_WINDOW_ID": "1", "XTERM_VERSION": "XTerm(379)"})
    console, out = string_console(width=60, cell_widths=profile)
    assert console.cell_widths == profile
    assert_borders_line_up(table_lines(console, out), profile)
    # The variable asks for one when the argument leaves it open.
    terminal({"VORN_CELL_WIDTHS": profile})
    for argument in (None, "auto"):
        console, out = string_console(width=60, cell_widths=argument)
        assert console.cell_widths == profile
        assert_borders_line_up(table_lines(console, out), profile)


def test_a_profile_that_is_not_one_is_refused(terminal):
    from pyvorn._native import Console
    with pytest.raises(ValueError, match='"XTERM" is not a width profile; expected auto, standard, xterm'):
        Console(cell_widths="XTERM")
    # An unknown value of the variable leaves it to the terminal.
    terminal({"VORN_CELL_WIDTHS": "nonsense", "MLTERM": "3.9.3"})
    assert string_console()[0].cell_widths == "mlterm"


def test_consoles_keep_their_own_profiles_side_by_side(terminal):
    family = "\U0001F468\u200d\U0001F469\u200d\U0001F467"
    mlterm, mlterm_out = string_console(width=30, cell_widths="mlterm")
    standard, standard_out = string_console(width=30, cell_widths="standard")
    for _ in range(2):
        mlterm.print(f"[{family}]", justify="right")
        standard.print(f"[{family}]", justify="right")
    assert mlterm_out.getvalue().splitlines()[0] == " " * 20 + f"[{family}]"
    assert standard_out.getvalue().splitlines()[0] == " " * 26 + f"[{family}]"


def test_an_export_keeps_the_standard_widths(terminal):
    console, _ = string_console(width=30, cell_widths="mlterm", record=True)
    console.print("\U0001F468\u200d\U0001F469\u200d\U0001F467 x")
    reference, _ = string_console(width=30, record=True)
    reference.print("\U0001F468\u200d\U0001F469\u200d\U0001F467 x")
    assert console.export_svg(title="t", unique_id="u") == reference.export_svg(title="t", unique_id="u")


@pytest.mark.parametrize("how, profile", [
    (["--cell-widths", "mlterm"], "mlterm"),
    (["--cell-widths", "kitty"], "kitty"),
    (["--cell-widths", "standard"], "standard"),
    ([], "xterm"),
    (["--cell-widths", "auto"], "xterm"),
])
def test_the_command_line_lays_tables_out_for_the_terminal(tmp_path, how, profile):
    csv = tmp_path / "rows.csv"
    csv.write_text("sequence,after\n" + "".join(f"{seq},|\n" for seq in SEQUENCES) + "plain,|\n", encoding="utf-8")
    env = child_env(COLUMNS="60", TERM="xterm", XTERM_VERSION="XTerm(379)")
    for name in TERMINAL_VARIABLES[3:]:
        env.pop(name, None)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", *how, str(csv)], capture_output=True,
                          env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stdout.decode().splitlines() if line.strip()]
    columns = {on_screen(line, profile) for line in lines}
    assert len(columns) == 1, [(on_screen(line, profile), line) for line in lines]


def test_the_command_line_refuses_an_unknown_profile(tmp_path):
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", "--cell-widths", "gnome", "x"],
                          capture_output=True, env=child_env(), timeout=60)
    assert done.returncode == 2
    assert "--cell-widths: \"gnome\" is not a terminal's widths" in done.stderr.decode()


@pytest.mark.parametrize("profile", ["standard", "xterm", "kitty", "alacritty", "mlterm", "vte"])
def test_flags_fold_and_crop_whole(terminal, profile):
    from pyvorn._native import Table, Text
    us, de, fr = "\U0001F1FA\U0001F1F8", "\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"
    console, out = string_console(width=3, cell_widths=profile)
    console.print(Text(us + de + fr))
    assert out.getvalue().splitlines() == [us, de, fr]
    # Cropped in a cell of five: two flags and a space, not half of the third.
    console, out = string_console(width=9, cell_widths=profile)
    table = Table(show_header=False, width=9)
    table.add_column(no_wrap=True, overflow="crop")
    table.add_row(us + de + fr)
    console.print(table)
    assert out.getvalue().splitlines()[1] == "\u2502 " + us + de + "  \u2502"
