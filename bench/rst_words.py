#!/usr/bin/env python3
"""How much of each reStructuredText document reaches `vorn --rst -w 100`,
against docutils' doctree of it:

- words: the words of the doctree (its messages, comments, substitution
  definitions and raw passages left out) counted against the words of the
  command line's output, each word found at most as often as it is printed;
- literal blocks: the literal and doctest blocks of two lines or more whose
  every line (up to 90 characters long) is a line of the output, its frame
  and indentation aside;
- links: the references with a URL whose URL reaches the output, as an
  OSC 8 hyperlink of the output drawn for a terminal (`--force-terminal`) or
  as text (folded over lines or not; an e-mail address as written), each URL
  found at most as often as it is there;
- tables: the tables each of whose rows of two cells or more has a line of
  the output, with a border on it, that holds the first word of every cell.

- raw roles: interpreted text whose role shows in the output as written
  (":name:`"), and the documents showing any.

    PYTHONPATH=python python3 bench/rst_words.py [--worst N] [--cache JSON] [--sphinx] [FILE...]

With --sphinx, docutils reads the documents as Sphinx would for a text
builder, roughly: a role it does not know shows its text (the title of
"title <target>", the last component after "~"), a directive it does not
know its argument and content, and "only" the bodies a text builder shows.

Without files it reads every `*.rst` file on the machine outside /proc,
/work and /tmp. docutils (python3-docutils) is the peer tool and is only needed here.
The command line runs in this process (`_native.cli_main`), its standard
output sent to a file per document. `--cache` keeps docutils' facts in a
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
import docutils.parsers.rst
import docutils.utils
from docutils import nodes

try:
    from pyvorn import _native
except ImportError:  # docutils' counts alone, for --cache
    _native = None

WORD = re.compile(r"\w+")
RAW_ROLE = re.compile(r"(?<![\w`]):[A-Za-z][\w+.-]*(?::[A-Za-z][\w+.-]*)?:`")
OSC8 = re.compile(r"\x1b\]8;[^;\x1b\x07]*;([^\x1b\x07]*)(?:\x1b\\|\x07)")
ESCAPE = re.compile(r"\x1b\][^\x07\x1b]*(?:\x1b\\|\x07)|\x1b\[[0-9;]*[A-Za-z]")
BORDERS = "\u2502\u2503\u2551 "
LONGEST_CHECKED = 90
SPHINX = False
FILE_FIELDS = {"orphan", "tocdepth", "nocomments", "nosearch"}
SKIPPED = (nodes.system_message, nodes.comment, nodes.substitution_definition, nodes.raw)


def docutils_facts(text):
    """The doctree's words, literal blocks (their lines), link URLs and
    tables (per row the first word of each cell)."""
    tree = docutils.core.publish_doctree(text, settings_overrides={
        "report_level": 5, "halt_level": 5, "file_insertion_enabled": False, "doctitle_xform": False,
        "sectsubtitle_xform": False, "warning_stream": False})
    words = collections.Counter()
    literals = []
    def shown(node):  # not inside a message, a comment or a raw passage
        while node is not None:
            if isinstance(node, SKIPPED):
                return False
            node = node.parent
        return True

    for node in tree.findall(lambda n: isinstance(n, (nodes.literal_block, nodes.doctest_block)) and shown(n)):
        lines = [line.rstrip() for line in node.astext().expandtabs().split("\n") if line.strip()]
        if len(lines) > 1:
            literals.append(lines)
    urls = [node["refuri"] for node in tree.findall(nodes.reference) if node.get("refuri") and shown(node)]
    tables = []
    for table in tree.findall(lambda n: isinstance(n, nodes.table) and shown(n)):
        rows = []
        for row in table.findall(nodes.row):
            firsts = [m.group(0) for m in (WORD.search(entry.astext()) for entry in row.children) if m]
            if len(firsts) > 1:
                rows.append(firsts)
        if rows:
            tables.append(rows)

    def walk(node):
        if isinstance(node, SKIPPED):
            return
        # A Sphinx document's own settings are no text of it.
        if SPHINX and isinstance(node, nodes.field) and node[0].astext() in FILE_FIELDS:
            return
        if isinstance(node, nodes.Text):
            words.update(WORD.findall(str(node)))
            return
        for child in node.children:
            walk(child)
    walk(tree)
    return {"words": dict(words), "literals": literals, "urls": urls, "tables": tables}


def register_sphinx():
    """Unknown roles and directives read roughly as Sphinx's text builder
    shows them."""
    from docutils.parsers.rst import Directive, directives, roles

    def shown(text):
        m = re.match(r"^(.+?)\s*<([^<>]*)>$", text, re.S)
        if m:
            return m.group(1)
        text = text.lstrip("!")
        if text.startswith("~"):
            text = re.split(r"[.:]", text[1:])[-1]
        return text

    def generic_role(name, rawtext, text, lineno, inliner, options=None, content=None):
        return [nodes.inline(rawtext, shown(docutils.utils.unescape(text)))], []

    class Generic(Directive):
        has_content = True
        optional_arguments = 1
        final_argument_whitespace = True
        option_spec = None

        def run(self):
            node = nodes.container()
            if self.arguments and self.name in VERSION_NOTES:
                # A version note's argument is inline markup.
                shown_text, messages = self.state.inline_text(self.arguments[0], self.lineno)
                node += nodes.paragraph("", "", *shown_text)
            elif self.arguments:
                node += nodes.paragraph(text=self.arguments[0])
            self.state.nested_parse(self.content, self.content_offset, node)
            return [node]

    class Only(Generic):
        def run(self):
            builders = {"html", "latex", "epub", "man", "texinfo", "dirhtml", "singlehtml"}
            words = re.findall(r"[\w.-]+|[()]", self.arguments[0] if self.arguments else "")
            try:
                held = eval(" ".join(w if w in ("and", "or", "not", "(", ")") else str(w not in builders)
                                     for w in words) or "True")
            except SyntaxError:
                held = True
            node = nodes.container()
            if held:
                self.state.nested_parse(self.content, self.content_offset, node)
            return node.children

    class Toctree(Generic):
        """Its entries a line each, the title of "Title <target>"; none when hidden."""
        def run(self):
            if "hidden" in self.options:
                return []
            entries = nodes.bullet_list()
            for line in self.content:
                if line.strip():
                    entries += nodes.list_item("", nodes.paragraph(text=shown(line.strip())))
            return [entries]

    original_role, original_directive = roles.role, directives.directive
    roles.role = lambda name, *a: (original_role(name, *a)[0] or generic_role, original_role(name, *a)[1])

    def directive(name, *a):
        found, messages = original_directive(name, *a)
        if found is None and name.split(":")[-1] in INVISIBLE:
            found = Invisible
        elif found is None:
            found = Only if name == "only" else Toctree if name == "toctree" else Generic
            # Options of any name: each kept as it is.
            found = type(found.__name__, (found,), {"option_spec": _AnyOptions()})
        return found, messages
    directives.directive = directive


VERSION_NOTES = {"versionadded", "versionchanged", "deprecated", "versionremoved"}

# Directives of a Sphinx document that show nothing.
INVISIBLE = {"index", "meta", "highlight", "currentmodule", "module", "tabularcolumns", "sectionauthor",
             "moduleauthor", "codeauthor", "default-role", "default-domain", "role", "namespace"}


class Invisible(docutils.parsers.rst.Directive):
    has_content = True
    optional_arguments = 1
    final_argument_whitespace = True

    def run(self):
        return []


class _AnyOptions(dict):
    """Options of any name (never empty, so that docutils reads them)."""
    def __init__(self):
        super().__init__(any=None)

    def __contains__(self, key):
        return True

    def __getitem__(self, key):
        return lambda value: value


def vorn_output(path, out_path, *options):
    saved = os.dup(1)
    with open(out_path, "wb") as out:
        os.dup2(out.fileno(), 1)
        try:
            status = _native.cli_main(["vorn"], ["--rst", "-w", "100", *options, path])
        finally:
            os.dup2(saved, 1)
            os.close(saved)
    with open(out_path, encoding="utf-8", errors="replace") as f:
        return status, f.read()


def literal_kept(lines, output_lines):
    return all(line.strip() in output_lines for line in lines if len(line) <= LONGEST_CHECKED)


def table_drawn(rows, output):
    bordered = [line for line in output.split("\n") if any(c in line for c in BORDERS[:3])]
    return all(any(all(w in line for w in row) for line in bordered) for row in rows)


def rst_files():
    found = subprocess.run(["find", "/", "-name", "*.rst", "-not", "-path", "/proc/*", "-not", "-path", "/work/*", "-not", "-path", "/tmp/*"],
                           capture_output=True, text=True).stdout.split()
    return sorted(p for p in found if os.path.isfile(p))


def main():
    args = sys.argv[1:]
    worst = 15
    cache_path = None
    if "--sphinx" in args:
        global SPHINX
        args.remove("--sphinx")
        register_sphinx()
        SPHINX = True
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
    literals = literals_kept = urls = urls_found = tables = tables_drawn = 0
    raw_roles = raw_role_files = 0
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
            facts = cache.get(key)
            if not isinstance(facts, dict) or "words" not in facts:
                try:
                    facts = docutils_facts(text)
                except Exception as e:  # docutils gives up on a few files
                    failures.append(f"{path}: docutils: {e}")
                    continue
                cache[key] = facts
            theirs = collections.Counter(facts["words"])
            count = sum(theirs.values())
            total += count
            if _native is None:
                continue
            status, output = vorn_output(path, out_path)
            if status != 0:
                failures.append(f"{path}: vorn status {status}")
            ours = collections.Counter(WORD.findall(output))
            raws = len(RAW_ROLE.findall(output))
            raw_roles += raws
            raw_role_files += raws > 0
            output_lines = {line.strip(BORDERS) for line in output.split("\n")}
            for block in facts["literals"]:
                literals += 1
                literals_kept += literal_kept(block, output_lines)
            for rows in facts["tables"]:
                tables += 1
                tables_drawn += table_drawn(rows, output)
            if facts["urls"]:
                _, drawn = vorn_output(path, out_path, "--force-terminal")
                shown = collections.Counter(OSC8.findall(drawn))
                # An address folded over lines is found with the breaks (and
                # any frame) taken out; an e-mail link is found as its address.
                plain = re.sub(r"[\s" + BORDERS + "]+", "", ESCAPE.sub("", drawn))
                for url, n in collections.Counter(facts["urls"]).items():
                    urls += n
                    written = url[7:] if url.startswith("mailto:") else url
                    urls_found += min(n, shown[url] + plain.count(re.sub(r"\s+", "", written)))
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
    if _native is not None:
        print(f"  literal blocks of 2+ lines with every line kept: {literals_kept} of {literals}, "
              f"{100.0 * literals_kept / max(literals, 1):.2f}%")
        print(f"  link URLs in the output: {urls_found} of {urls}, {100.0 * urls_found / max(urls, 1):.2f}%")
        print(f"  raw roles in the output: {raw_roles}, in {raw_role_files} documents")
        print(f"  tables drawn with their rows: {tables_drawn} of {tables}, "
              f"{100.0 * tables_drawn / max(tables, 1):.2f}%")
    for lost, path in sorted(losses, reverse=True)[:worst]:
        print(f"  {lost:6} lost  {path}")
    if missing:
        print("  most missed words: " + ", ".join(f"{w} ({n})" for w, n in missing.most_common(20)))
    for failure in failures:
        print("  " + failure)


if __name__ == "__main__":
    main()
