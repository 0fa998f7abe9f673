"""Output to a pipe or a file without colour carries no padding at the ends
of its lines, as the command line writes it; a terminal, a colour system or
a file object in memory keeps what was drawn."""
import io
import subprocess
import sys
import textwrap

from consoles import child_env
from pyvorn.console import Console
from pyvorn.table import Table

SCRIPT = textwrap.dedent("""
    import logging, sys
    from pyvorn.console import Console
    from pyvorn.logging import VornHandler
    from pyvorn.markdown import Markdown
    from pyvorn.panel import Panel
    from pyvorn.table import Table
    console = Console(width=60{extra})
    console.print(Markdown("# Title\\n\\nSome *words* here.\\n\\n- one\\n- two\\n\\n> quoted\\n\\n```python\\nx = 1\\n```\\n"))
    table = Table("name", "value")
    table.add_row("a", "1")
    console.print(table)
    console.print(Panel("boxed"))
    console.print("a short line", justify="center")
    logging.basicConfig(level=logging.INFO, format="%(message)s", handlers=[VornHandler(console=console)])
    logging.getLogger("x").info("started")
    logging.getLogger("x").warning("careful")
""")


def run(extra=""):
    env = child_env(TERM="xterm-256color")
    for name in ("NO_COLOR", "FORCE_COLOR", "COLUMNS"):
        env.pop(name, None)
    done = subprocess.run([sys.executable, "-c", SCRIPT.format(extra=extra)], capture_output=True, env=env,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode()


def test_piped_output_has_no_padding_at_line_ends():
    out = run()
    lines = out.split("\n")
    assert len(lines) > 15
    assert [line for line in lines if line.endswith(" ")] == []
    assert "\x1b" not in out
    # What is drawn inside the lines is kept: the centred line's indent, the
    # table's and the panel's borders.
    assert any(line.startswith("         ") and line.strip() == "a short line" for line in lines)
    assert any(line.startswith("┏") or line.startswith("┌") for line in lines)


def test_colour_keeps_the_padding_that_carries_a_background():
    out = run(', force_terminal=True, color_system="truecolor"')
    assert "\x1b[" in out
    assert any(line.endswith(" ") or line.endswith(" \x1b[0m") for line in out.split("\n"))


def test_a_file_object_in_memory_keeps_the_drawing_as_it_was():
    f = io.StringIO()
    table = Table("name", "value")
    table.add_row("a", "1")
    console = Console(file=f, width=40)
    console.print("short", justify="center")
    console.print(table)
    assert any(line.endswith(" ") for line in f.getvalue().split("\n"))
