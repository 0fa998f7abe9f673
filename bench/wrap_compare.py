"""Compares wrapping a long paragraph with the standard library's textwrap.fill.

Run by hand: PYTHONPATH=python python3 bench/wrap_compare.py
"""
import io
import random
import textwrap
import time

from pyvorn._native import Console, Text

WORDS = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod".split()


def paragraph(words, seed=3):
    rng = random.Random(seed)
    return " ".join(rng.choice(WORDS) for _ in range(words))


def best_of(fn, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    console = Console(file=io.StringIO(), width=80)
    for words in (100, 1000, 10000):
        text = paragraph(words)
        ours = best_of(lambda: Text(text).wrap(console, 60))
        theirs = best_of(lambda: textwrap.fill(text, 60))
        print(f"{words:6d} words: pyvorn {ours * 1e3:8.3f} ms, textwrap {theirs * 1e3:8.3f} ms"
              f"  ({theirs / ours:.1f}x)")
        ours_lines = [line.plain.rstrip() for line in Text(text).wrap(console, 60)]
        if ours_lines != textwrap.fill(text, 60).split("\n"):
            print("  (line breaks differ from textwrap)")


if __name__ == "__main__":
    main()
