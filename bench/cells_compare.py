"""Compares measuring cell widths from Python with Debian's python3-wcwidth.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/cells_compare.py [count]
Measures `count` (default 20,000) strings of 93 characters mixing ASCII, CJK,
accented letters, combining marks and emoji, best of five rounds: ours as
`Segment(s).cell_length`, the peer as `wcswidth(s)`. Lists the strings on which
the two disagree (different Unicode versions and emoji rules), gives the
figures again for new str objects each round (`cells, new str objects: ...`:
the interpreter then makes each string's UTF-8 inside the timing, which it
otherwise keeps in the str from the first round on), and ends with the line
`cells: ours X ms, peer Y ms, ratio Z` (`peer missing` without wcwidth).
"""
import random
import sys
import time

from pyvorn._native import Segment

try:
    from wcwidth import wcswidth
except ImportError:  # pragma: no cover - optional comparison
    wcswidth = None

ALPHABETS = [
    "abcdefghijklmnopqrstuvwxyz ",
    "日本語の文字列と漢字",
    "éàüßçñ",
    "\u0301\u0308",  # combining marks
    "😀🚀🎉👍",
]
LENGTH = 93


def sample(count, seed=7):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        alphabet = "".join(rng.sample(ALPHABETS, rng.randint(1, len(ALPHABETS))))
        out.append("".join(rng.choice(alphabet) for _ in range(LENGTH)))
    return out


def ours(strings):
    for s in strings:
        Segment(s).cell_length


def peer(strings):
    for s in strings:
        wcswidth(s)


def best_ms(fn, strings, rounds=5, fresh=False):
    best = float("inf")
    for _ in range(rounds):
        batch = [s.encode().decode() for s in strings] if fresh else strings
        start = time.perf_counter()
        fn(batch)
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    strings = sample(count)
    t_ours = best_ms(ours, strings)
    print(f"{count} strings of {LENGTH} characters")
    if wcswidth is None:
        print("python3-wcwidth is not installed (apt-get install python3-wcwidth)")
        print(f"cells: ours {t_ours:.1f} ms, peer missing")
        return
    t_peer = best_ms(peer, strings)
    differ = [s for s in strings if Segment(s).cell_length != wcswidth(s)]
    print(f"{len(differ)} of {len(strings)} strings measure differently"
          " (different Unicode versions and emoji rules)")
    for s in differ[:3]:
        print(f"  {s!r}: ours {Segment(s).cell_length}, wcwidth {wcswidth(s)}")
    f_ours = best_ms(ours, strings, fresh=True)
    f_peer = best_ms(peer, strings, fresh=True)
    print(f"cells, new str objects: ours {f_ours:.1f} ms, peer {f_peer:.1f} ms, ratio {f_peer / f_ours:.1f}")
    print(f"cells: ours {t_ours:.1f} ms, peer {t_peer:.1f} ms, ratio {t_peer / t_ours:.1f}")


if __name__ == "__main__":
    main()
