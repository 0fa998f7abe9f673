#!/usr/bin/env python3
"""Compares, per reStructuredText source of Debian's docutils-doc, the number of
titles, literal blocks, doctest blocks, list items and footnotes that the
engine's reader finds with those of docutils' pseudo-XML, and prints the files
where they differ.

    python3 bench/rst_compare.py BUILD/rst_scaling_bench [FILE...]

docutils (python3-docutils) is a test-only tool here; the engine's counts come
from `rst_scaling_bench counts`. Titles on the docutils side are section,
document, topic, sidebar and admonition titles and rubrics; list items are
those of bullet and enumerated lists outside the tables of contents that
docutils generates (the engine shows a contents directive as its title).
"""
import glob
import subprocess
import sys

import docutils.core
from docutils import nodes

KINDS = ("titles", "literal blocks", "doctest blocks", "list items", "footnotes")


def docutils_counts(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    tree = docutils.core.publish_doctree(text, settings_overrides={
        "report_level": 5, "halt_level": 5, "file_insertion_enabled": False, "doctitle_xform": False,
        "sectsubtitle_xform": False})

    def inside(node, skip_contents):
        # docutils' reports (a disabled include, say, quoted in a literal
        # block), and the table of contents it builds for `.. contents::`,
        # which the engine shows as its title only.
        while node is not None:
            if isinstance(node, nodes.system_message):
                return True
            if skip_contents and isinstance(node, nodes.topic) and "contents" in node["classes"]:
                return True
            node = node.parent
        return False

    def n(kind, skip_contents=False):
        return sum(1 for node in tree.findall(kind) if not inside(node, skip_contents))
    return (n(nodes.title) + n(nodes.rubric), n(nodes.literal_block), n(nodes.doctest_block),
            n(nodes.list_item, True), n(nodes.footnote))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    files = sys.argv[2:] or sorted(glob.glob("/usr/share/doc/docutils-doc/**/*.txt", recursive=True))
    ours = {}
    out = subprocess.run([sys.argv[1], "counts", *files], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        name, *numbers = line.split("\t")
        ours[name] = tuple(int(x) for x in numbers)
    totals = [[0, 0] for _ in KINDS]
    differing = 0
    for path in files:
        theirs = docutils_counts(path)
        mine = ours[path]
        for k in range(len(KINDS)):
            totals[k][0] += mine[k]
            totals[k][1] += theirs[k]
        if mine != theirs:
            differing += 1
            diffs = ", ".join(f"{KINDS[k]} {mine[k]} vs {theirs[k]}" for k in range(len(KINDS)) if mine[k] != theirs[k])
            print(f"{path.replace('/usr/share/doc/docutils-doc/', '')}: {diffs}")
    print(f"\n{len(files)} files, {len(files) - differing} alike, {differing} differing")
    for k, kind in enumerate(KINDS):
        print(f"  {kind:15} ours {totals[k][0]:6}  docutils {totals[k][1]:6}")


if __name__ == "__main__":
    main()
