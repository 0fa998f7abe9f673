"""Compares cell-width measuring with Debian's python3-wcwidth on the same strings.

Run by hand: PYTHONPATH=python python3 bench/cells_compare.py
Reports the time per string for each and the strings on which the widths differ.
"""
import random
import time

from pyvorn import _native

try:
    from wcwidth import wcswidth
except ImportError:  # pragma: no cover - optional comparison
    raise SystemExit("python3-wcwidth is not installed (apt-get install python3-wcwidth)")

ALPHABETS = [
    "abcdefghijklmnopqrstuvwxyz ",
    "日本語の文字列と漢字",
    "éàüßçñ",
    "\u0301\u0308",  # combining marks
    "😀🚀🎉👍",
]


def sample(count, seed=7):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        alphabet = "".join(rng.sample(ALPHABETS, rng.randint(1, len(ALPHABETS))))
        out.append("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 80))))
    return out


def timed(fn, strings, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for s in strings:
            fn(s)
        best = min(best, time.perf_counter() - start)
    return best / len(strings)


def main():
    strings = sample(20000)
    ours = lambda s: _native.Segment(s).cell_length
    theirs = wcswidth
    t_ours = timed(ours, strings)
    t_theirs = timed(theirs, strings)
    differ = [s for s in strings if ours(s) != theirs(s)]
    print(f"pyvorn  {t_ours * 1e9:8.0f} ns/string")
    print(f"wcwidth {t_theirs * 1e9:8.0f} ns/string  (ratio {t_theirs / t_ours:.1f}x)")
    print(f"{len(differ)} of {len(strings)} strings measure differently"
          " (different Unicode versions and emoji rules)")
    for s in differ[:5]:
        print(f"  {s!r}: pyvorn {ours(s)}, wcwidth {theirs(s)}")


if __name__ == "__main__":
    main()
