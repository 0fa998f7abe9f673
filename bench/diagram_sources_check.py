"""Reads every DOT source under a directory (graphviz-doc's examples) and
every ```mermaid block in Markdown files, draws each with `vorn`, and counts:
sources refused (status other than 0, or a "DOT:"/"Mermaid:" error note in
place of a drawing), and edge-label words that do not appear whole in the
drawing (a word cut across two lines). Labels come from `dot -Tplain` for DOT
and from the arrows' `|label|` and `-- label -->` forms for Mermaid.

    /usr/bin/python3 bench/diagram_sources_check.py [--vorn build/vorn] [--dot-dir D] [--markdown F...]
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def dot_sources(top):
    for base, _, files in os.walk(top):
        for f in sorted(files):
            if re.search(r"\.(gv|dot)(\.gz)?$", f):
                path = os.path.join(base, f)
                data = gzip.open(path).read() if f.endswith(".gz") else open(path, "rb").read()
                yield path, data


def dot_labels(data):
    out = subprocess.run(["dot", "-Tplain"], input=data, capture_output=True, timeout=60)
    words = []
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        if not line.startswith("edge "):
            continue
        m = re.match(r'edge \S+ \S+ \d+(?: \S+ \S+)* (?:"((?:[^"\\]|\\.)*)"|(\S+)) \S+ \S+ \S+ \S+$', line)
        if m:
            label = m.group(1) if m.group(1) is not None else m.group(2)
            words += [w for w in re.split(r"\s+|\\n|\\l|\\r", label) if w]
    return words


def mermaid_blocks(paths):
    for path in paths:
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        for i, m in enumerate(re.finditer(r"```mermaid\n(.*?)```", text, re.S)):
            yield "%s#%d" % (path, i + 1), m.group(1).encode()


def mermaid_labels(data):
    words = []
    for m in re.finditer(r"\|([^|\n]+)\||--\s+([^->\n]+?)\s+-->", data.decode("utf-8", "replace")):
        words += (m.group(1) or m.group(2)).strip('"').split()
    return words


def drawn(vorn, data, suffix):
    with tempfile.NamedTemporaryFile(suffix=suffix) as f:
        f.write(data)
        f.flush()
        out = subprocess.run([vorn, "--width", "200", f.name], capture_output=True, timeout=120,
                             env=dict(os.environ, COLUMNS="200"))
    text = out.stdout.decode("utf-8", "replace")
    refused = out.returncode != 0 or re.search(r"^(DOT|Mermaid): line \d+", text, re.M) is not None
    return refused, text, out.stderr.decode("utf-8", "replace").strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "vorn"))
    ap.add_argument("--dot-dir", default="/usr/share/doc/graphviz")
    ap.add_argument("--markdown", nargs="*", default=[])
    ap.add_argument("-v", action="store_true")
    a = ap.parse_args()
    for kind, items, labels, suffix in (("DOT", list(dot_sources(a.dot_dir)), dot_labels, ".dot"),
                                        ("Mermaid", list(mermaid_blocks(a.markdown)), mermaid_labels, ".mmd")):
        refused = cut = words = 0
        for name, data in items:
            no, text, err = drawn(a.vorn, data, suffix)
            if no:
                refused += 1
                if a.v:
                    print("  refused %s: %s" % (name, (err or text.splitlines()[0] if text else err)[:120]))
                continue
            for w in labels(data):
                words += 1
                if w not in text:
                    cut += 1
                    if a.v:
                        print("  word not whole in %s: %r" % (name, w))
        print("%-8s %4d sources, %3d refused; %5d edge-label words, %3d not drawn whole" %
              (kind, len(items), refused, words, cut))


if __name__ == "__main__":
    main()
