#!/usr/bin/env python3
"""How many words of each reStructuredText document reach `vorn --rst -w 100`:
the words of docutils' doctree (its messages, comments, substitution
definitions and raw passages left out) counted against the words of the
command line's output, each word found at most as often as it is printed.

    PYTHONPATH=python python3 bench/rst_words.py [--worst N] [--cache JSON] [FILE...]

Without files it reads every `*.rst` file on the machine outside /proc and
/work. docutils (python3-docutils) is the peer tool and is only needed here.
The command line runs in this process (`_native.cli_main`), its standard
output sent to a file per document. `--cache` keeps docutils' counts in a
JSON file between runs (by path, size and modification time).
"""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

import docutils.core
from docutils import nodes

try:
    from pyvorn import _native
except ImportError:  # docutils' counts alone, for --cache
    _native = None

WORD = re.compile(r"\w+")
SKIPPED = (nodes.system_message, nodes.comment, nodes.substitution_definition, nodes.raw)


def docutils_words(text):
    tree = docutils.core.publish_doctree(text, settings_overrides={
        "report_level": 5, "halt_level": 5, "file_insertion_enabled": False, "doctitle_xform": False,
        "sectsubtitle_xform": False, "warning_stream": False})
    words = collections.Counter()

    def walk(node):
        if isinstance(node, SKIPPED):
            return
        if isinstance(node, nodes.Text):
            words.update(WORD.findall(str(node)))
            return
        for child in node.children:
            walk(child)
    walk(tree)
    return words


def vorn_words(path, out_path):
    saved = os.dup(1)
    with open(out_path, "wb") as out:
        os.dup2(out.fileno(), 1)
        try:
            status = _native.cli_main(["vorn"], ["--rst", "-w", "100", path])
        finally:
            os.dup2(saved, 1)
            os.close(saved)
    with open(out_path, encoding="utf-8", errors="replace") as f:
        return status, collections.Counter(WORD.findall(f.read()))


def rst_files():
    found = subprocess.run(["find", "/", "-name", "*.rst", "-not", "-path", "/proc/*", "-not", "-path", "/work/*"],
                           capture_output=True, text=True).stdout.split()
    return sorted(p for p in found if os.path.isfile(p))


def main():
    args = sys.argv[1:]
    worst = 15
    cache_path = None
    while args[:1] in (["--worst"], ["--cache"]):
        if args[0] == "--worst":
            worst = int(args[1])
        else:
            cache_path = args[1]
        args = args[2:]
    cache = {}
    if cache_path and os.path.exists(cache_path):
        with open(cache_path) as f:
            cache = json.load(f)
    files = args or rst_files()
    total = found = 0
    failures = []
    losses = []
    missing = collections.Counter()
    with tempfile.TemporaryDirectory() as scratch:
        out_path = os.path.join(scratch, "out.txt")
        for path in files:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                stat = os.stat(path)
            except OSError:  # a temporary file gone since the search
                continue
            key = f"{path}:{stat.st_size}:{stat.st_mtime_ns}"
            if key in cache:
                theirs = collections.Counter(cache[key])
            else:
                try:
                    theirs = docutils_words(text)
                except Exception as e:  # docutils gives up on a few files
                    failures.append(f"{path}: docutils: {e}")
                    continue
                cache[key] = dict(theirs)
            count = sum(theirs.values())
            total += count
            if _native is None:
                continue
            status, ours = vorn_words(path, out_path)
            if status != 0:
                failures.append(f"{path}: vorn status {status}")
            here = sum(min(n, ours[w]) for w, n in theirs.items())
            found += here
            if here < count:
                losses.append((count - here, path))
                for w, n in theirs.items():
                    if ours[w] < n:
                        missing[w] += n - ours[w]
    if cache_path:
        with open(cache_path, "w") as f:
            json.dump(cache, f)
    print(f"{len(files)} files, {total} docutils words, {found} found in vorn's output: "
          f"{100.0 * found / max(total, 1):.2f}%")
    for lost, path in sorted(losses, reverse=True)[:worst]:
        print(f"  {lost:6} lost  {path}")
    if missing:
        print("  most missed words: " + ", ".join(f"{w} ({n})" for w, n in missing.most_common(20)))
    for failure in failures:
        print("  " + failure)


if __name__ == "__main__":
    main()
