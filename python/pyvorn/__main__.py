"""``python -m pyvorn``.

The ``vorn`` command line is not built yet. Until it is, this prints a short tour
of the most complete thing built so far: the Python ``Console`` rendering console
markup, styled text, emoji codes, highlighted values, JSON and log lines.
"""
import sys

from . import _native


def main() -> int:
    console = _native.Console()
    console.print(
        f"[bold]pyvorn[/] {_native.__version__}: the [italic]vorn[/] command line is not built yet;"
        " this is a tour of what the native engine prints so far."
    )
    console.print()
    console.print("[bold magenta]Console markup[/]: [bold]bold[/], [italic]italic[/], [underline]underline[/],"
                  " [reverse]reverse[/], [strike]strike[/], [red]red[/] [green]green[/] [blue]blue[/],"
                  " [black on yellow] highlighted [/], [link=https://example.com]a hyperlink[/]")
    console.print("[bold magenta]Emoji codes[/]: :rocket: :sparkles: :thumbs_up: :red_heart:")
    console.print("[bold magenta]Highlighted values[/]:", {"numbers": [1, 2.5, -3e9], "flags": (True, False, None)},
                  "at 2026-12-15T03:22:21Z", "from /usr/local/bin/vorn")
    text = _native.Text("Styled text wraps, justifies and crops at any width. " * 3)
    text.stylize("bold cyan", 0, 11)
    text.highlight_words(["justifies"], "underline")
    console.print(text, justify="full", width=min(console.width, 60))
    console.print("[bold magenta]Centred[/]", justify="center")
    console.print()
    console.print_json('{"name": "pyvorn", "version": [0, 0, 4], "native": true, "engine": "C++20"}')
    console.log("a log line with the time and where it came from")
    return 0


if __name__ == "__main__":
    sys.exit(main())
