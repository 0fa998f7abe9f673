"""Times the common Text operations on 10,000 objects.

Builds, styles, wraps, splits and renders texts through pyvorn._native and
reports the time per operation. Run from the repository root:

    PYTHONPATH=python python3 bench/text_ops.py [count]
"""
import sys
import time

from pyvorn._native import Style, Text


class Console:
    """Just enough of a console for Text.render: names parsed once."""

    def __init__(self):
        self.cache = {}

    def get_style(self, style, default=None):
        if isinstance(style, Style):
            return style
        got = self.cache.get(style)
        if got is None:
            got = self.cache[style] = Style.parse(style) if style else Style()
        return got


WORDS = "the quick brown fox jumps over the lazy dog while Grüße and 日本語 wait".split()


def sample(i):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(12))


def timed(label, count, fn):
    start = time.perf_counter()
    result = fn()
    elapsed = time.perf_counter() - start
    print(f"{label:<28} {elapsed * 1e6 / count:9.2f} us/op   ({elapsed * 1e3:8.2f} ms total)")
    return result


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    plains = [sample(i) for i in range(count)]
    ascii_plains = [p.encode("ascii", "ignore").decode() for p in plains]
    console = Console()

    texts = timed("construct", count, lambda: [Text(p, style="italic") for p in plains])
    timed("construct (ascii)", count, lambda: [Text(p) for p in ascii_plains])
    timed("from_markup", count, lambda: [Text.from_markup(f"[bold]{p[:10]}[/bold]{p[10:]}") for p in plains])

    def style_all():
        for t in texts:
            t.stylize("bold", 0, 5)
            t.stylize("red", -10)
            t.stylize(Style(underline=True), 3, 20)

    timed("stylize x3", count, style_all)
    timed("highlight_words", count, lambda: [t.highlight_words(["fox", "dog"], "green") for t in texts])
    timed("len + index", count, lambda: [t[len(t) - 1] for t in texts])
    timed("slice", count, lambda: [t[2:30] for t in texts])
    timed("append", count, lambda: [t.copy().append(" tail", "blue") for t in texts])
    timed("split at space", count, lambda: [t.split(" ") for t in texts])
    timed("wrap at 20", count, lambda: [t.wrap(console, 20) for t in texts])
    timed("wrap at 20, full", count, lambda: [t.wrap(console, 20, justify="full") for t in texts])
    timed("render", count, lambda: [t.render(console) for t in texts])
    timed("markup", count, lambda: [t.markup for t in texts])
    timed("spans read", count, lambda: [t.spans for t in texts])


if __name__ == "__main__":
    main()
