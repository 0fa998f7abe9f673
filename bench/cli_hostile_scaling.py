"""Scaling of `vorn` at 1x, 10x and 100x on inputs whose cost once grew faster
than their size: many one-character lines (default, --syntax, --markdown, plain
text from a file without an extension, and the source layouts: line numbers,
head, tail, guides, no wrapping, a theme without a background, padding,
--filter, --highlight (alone, filtered, in colour, over Python, text and one
long line), coloured lines of text (one colour running on, set again, filtered,
colours taking turns), and the layouts sized by the widest line: a filter with padding,
panels, alignment), a chain of `$ref` links for `vorn schema`, a configuration of one
theme of many styles, `vorn deps` diagrams of a long chain (--duplicates) and a wide workspace (--why), a picture compared with
itself by the image diff, and a picture drawn in 80 columns, and long Markdown
paragraphs of code spans, links, hard breaks, closed emphasis,
strikethrough and tabs, long lists of one-line items, of headings, of items
holding a list, a quote or a table, nested three deep or fifty markers a line, of two paragraphs and holding a
code block, code blocks of many lines, long documents of one-line paragraphs,
headings, thematic breaks, reference links and images, a table of short rows,
a paragraph of escape sequences, quotes of many small blocks, paragraphs of
backslash breaks, lines of many code spans, autolinks, references, images,
escapes, or of closed emphasis and strikethrough (alone, nested, around links,
in a quote or a list item), lines of pairs, code spans or links after a run or a
bracket that never closes or inside a run that closes at the end of the line,
lines of brackets no "]" follows, reStructuredText documents of many small blocks of
every kind, alone or beside paragraphs, and of references, one table of contents, CSV
table or list table of many rows, a notebook of many
small cells and of one cell of many lines or one stream of many lines, images
nested in one another, one long line of text (escapes shown, wide characters,
one column, joined emoji in three columns, coloured, with tabs), C++ of
continued macro lines (plain, and in colour: lines that each begin another
macro, one macro of statements over every line), template
argument lists and expressions, and JSON that does not read (the error at the end, the start or
the middle of a long array, after many short lines, in a string left open, past
the nesting limit, after a long row of wide characters, after a form the quick
check does not write and many small values), and --sanitize on JSON of many
small numbers (after a control to clean or not), --inspect over JSON,
YAML, TOML and XML documents of many small values (pairs, list items, nested
lists, flow mappings, documents, elements, attributes, arrays of tables), its
table, flattened, selection and redaction views of JSON objects and strings,
and the HTML and SVG exports of short lines, CSV rows, source, a document,
one CSV cell of many lines (closed, or left open), --find with every key a
hit, a long counted repeat over one long line,
coloured text, one long line and text of a colour per character (run on purpose:
python3 bench/cli_hostile_scaling.py [case...]).

Each cell is the run's peak resident size, its CPU time (user + system) and
its wall time, output to /dev/null (measured as bench/cli_hostile_memory.py
measures; VORN_BENCH_PYTHONPATH names another build to measure). A
proportional path grows tenfold per column."""
import json
import struct
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cli_hostile_memory import run  # noqa: E402  (the peak, CPU and wall time of one run)


def lines(count):
    return "a\n" * count


def chain(links):
    defs = {f"d{i}": {"$ref": f"#/$defs/d{i + 1}"} for i in range(links)}
    defs[f"d{links}"] = {"type": "string"}
    return json.dumps({"$ref": "#/$defs/d0", "$defs": defs})


def picture(side):
    row = b"\x00" + bytes((x * 255 // max(side - 1, 1), 128, 255 - x * 255 // max(side - 1, 1))[c]
                          for x in range(side) for c in range(3))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * side, 1))
            + chunk(b"IEND", b""))


def json_array(unit, count):
    return "[" + ",".join([unit] * count) + "]"


def object_repeating_a_key(first, count):
    """One object of `count` small members whose first key comes again at its end."""
    return '{"k":' + first + "," + "".join(f'"{i:x}":[1],' for i in range(count)) + '"k":2}'


OBJECT = '{"a": 1, "b": "xy"}'


def numbered(unit, count):
    """`unit` `count` times, its N the count so far (keys that do not repeat)."""
    return "".join(unit.replace("N", str(i)) for i in range(count))


def notebook(cells):
    cell = '{"cell_type": "code", "source": ["x\\n"], "metadata": {}, "outputs": [], "execution_count": 1}'
    return '{"cells": [' + ",".join([cell] * cells) + '], "metadata": {}, "nbformat": 4}'


def notebook_lines_cell(source, outputs):
    return ('{"cells": [{"cell_type": "code", "metadata": {}, "execution_count": 1, "source": ' + source
            + ', "outputs": ' + outputs + '}], "metadata": {}, "nbformat": 4}')


def notebook_cell_lines(lines):
    return notebook_lines_cell('["' + '", "'.join(["x = 1\\n"] * lines) + '"]', "[]")


def notebook_stream_lines(lines):
    text = '["' + '", "'.join(["x = 1\\n"] * lines) + '"]'
    return notebook_lines_cell("[]", '[{"output_type": "stream", "name": "stdout", "text": ' + text + '}]')


def deps_chain(count):
    """cargo metadata of a chain of `count` packages whose last is also there at
    another version."""
    packages = "".join(f'{{"id":"p{i}","name":"c{i}","version":"1"}},' for i in range(count))
    nodes = "".join(f',{{"id":"p{i}","deps":[{{"pkg":"p{i + 1}"}}]}}' for i in range(1, count - 1))
    return (f'{{"packages":[{packages}{{"id":"d","name":"c{count - 1}","version":"2"}}],"workspace_members":["p0"],'
            f'"resolve":{{"root":"p0","nodes":[{{"id":"p0","deps":[{{"pkg":"p1"}},{{"pkg":"d"}}]}}{nodes}]}}}}')


def deps_star(count):
    """cargo metadata of a root over `count` packages that all use one crate."""
    packages = "".join(f',{{"id":"p{i}","name":"p{i}","version":"1"}}' for i in range(count))
    uses = ",".join(f'{{"pkg":"p{i}"}}' for i in range(count))
    nodes = "".join(f',{{"id":"p{i}","deps":[{{"pkg":"c"}}]}}' for i in range(count))
    return ('{"packages":[{"id":"r","name":"root","version":"1"},{"id":"c","name":"libc","version":"1"}' + packages
            + '],"workspace_members":["r"],"resolve":{"root":"r","nodes":[{"id":"r","deps":[' + uses + "]}"
            + nodes + "]}}")


def distinct_colours(count):
    """`count` characters of coloured text (read as standard input is), each in
    a truecolor of its own, in lines of 60."""
    return "".join("\x1b[38;2;%d;%d;%dmx%s" % (i % 256, i // 256 % 256, i // 65536, "\n" if i % 60 == 59 else "")
                   for i in range(count))


# name, file name, arguments ({} is the file), make(scale), the three scales
CASES = [
    ("short lines, default", "lines.txt", ["{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --syntax", "lines.py", ["--syntax", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --markdown", "lines.md", ["--markdown", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, no extension", "lines", ["{}"], lines, (10_000, 100_000, 1_000_000)),
    # The other source layouts (a head or tail as long as the file shows it all).
    ("short lines, -n", "lines.py", ["-n", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --head", "lines.py", ["--head", "1000000", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --tail", "lines.py", ["--tail", "1000000", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, -n --head", "lines.py", ["-n", "--head", "1000000", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, -g", "lines.py", ["-g", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, -g -n", "lines.py", ["-g", "-n", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --no-wrap", "lines.py", ["--no-wrap", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, ansi_dark", "lines.py", ["--code-theme", "ansi_dark", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --padding 1", "lines.py", ["--padding", "1", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --filter", "lines.py", ["--filter", "a", "{}"], lines, (10_000, 100_000, 1_000_000)),
    # The matches of --highlight: source lines, alone, filtered and in
    # colour, Python, lines of text and one long line (20 KB, 200 KB, 2 MB).
    ("short lines, --highlight", "lines.txt", ["--highlight", "a", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --filter --highlight", "lines.txt", ["--filter", "a", "--highlight", "a", "{}"], lines,
     (10_000, 100_000, 1_000_000)),
    ("short lines, --highlight in colour", "lines.txt", ["--highlight", "a", "--force-terminal", "{}"], lines,
     (10_000, 100_000, 1_000_000)),
    ("Python lines, --highlight", "lines.py", ["--highlight", "a", "{}"], lambda n: "x = 1\n" * n,
     (3_334, 33_334, 333_334)),
    ("text lines, --highlight", "lines", ["--highlight", "a", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("one long line, --highlight", "line.txt", ["--highlight", "a", "{}"], lambda n: "a" * n,
     (20_000, 200_000, 2_000_000)),
    # Coloured lines of text (a file without an extension): a colour running
    # on, set again each line, filtered, and colours taking turns (12 KB,
    # 120 KB, 1.2 MB; 18 KB, 180 KB, 1.8 MB for the last).
    ("coloured lines", "lines", ["{}"], lambda n: "\x1b[31ma\n" * n, (2_000, 20_000, 200_000)),
    ("coloured lines, reset", "lines", ["{}"], lambda n: "\x1b[31ma\x1b[0m\n" * n, (1_200, 12_000, 120_000)),
    ("coloured lines, --filter", "lines", ["--filter", "a", "{}"], lambda n: "\x1b[31ma\n" * n,
     (2_000, 20_000, 200_000)),
    ("colours taking turns", "lines", ["{}"], lambda n: ("".join(f"\x1b[3{k}ma" for k in range(8)) + "\n") * n,
     (400, 4_000, 40_000)),
    # Layouts sized by the content's widest line.
    ("short lines, --filter --padding", "lines.py", ["--filter", "a", "--padding", "1", "{}"], lines,
     (10_000, 100_000, 1_000_000)),
    ("short lines, --panel", "lines.py", ["--panel", "rounded", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, --center", "lines.py", ["--center", "{}"], lines, (10_000, 100_000, 1_000_000)),
    ("short lines, -n --right --panel", "lines.py", ["-n", "--right", "--panel", "heavy", "{}"], lines,
     (10_000, 100_000, 1_000_000)),
    # One paragraph of one line repeated (40 KB, 400 KB, 4 MB).
    # One line with no line feed (20 KB, 200 KB, 2 MB): escapes shown as
    # controls, wide characters, one column, joined emoji in three columns,
    # and coloured text and tabs (a file without an extension, read as
    # standard input is).
    ("one long line, escapes shown", "line.txt", ["{}"], lambda n: "\x1b[1;31ma" * n, (2_500, 25_000, 250_000)),
    ("one long line, wide", "line.txt", ["{}"], lambda n: "\u4e00" * n, (6_667, 66_667, 666_667)),
    ("one long line, -w 1", "line.txt", ["-w", "1", "{}"], lambda n: "ab" * n, (10_000, 100_000, 1_000_000)),
    ("one long line, emoji, -w 3", "line.txt", ["-w", "3", "{}"], lambda n: "\U0001F468\u200d\U0001F469" * n,
     (1_818, 18_182, 181_818)),
    ("one long line, coloured", "line", ["--force-terminal", "{}"], lambda n: "\x1b[1;31ma" * n,
     (2_500, 25_000, 250_000)),
    ("one long line, tabs", "line", ["{}"], lambda n: "a\tb" * n, (6_667, 66_667, 666_667)),
    ("paragraph, code spans", "code.md", ["{}"], lambda n: "x `c` y\n" * n, (5_000, 50_000, 500_000)),
    ("paragraph, links", "links.md", ["{}"], lambda n: "[l](https://u.example) y\n" * n, (1_600, 16_000, 160_000)),
    ("paragraph, hard breaks", "breaks.md", ["{}"], lambda n: "end  \n" * n, (6_667, 66_667, 666_667)),
    ("paragraph, closed emphasis", "emphasis.md", ["{}"], lambda n: "*a* b\n" * n, (6_667, 66_667, 666_667)),
    ("paragraph, strikethrough", "strike.md", ["{}"], lambda n: "a ~~b~~ c\n" * n, (4_000, 40_000, 400_000)),
    # One list of many one-line items, and a paragraph of tabs (20 KB, 200 KB, 2 MB).
    ("list, plain items", "items.md", ["{}"], lambda n: "- a\n" * n, (5_000, 50_000, 500_000)),
    ("list, items with tabs", "tabbed.md", ["{}"], lambda n: "- a\tb *c*\n" * n, (1_819, 18_182, 181_819)),
    ("list, ordered items", "ordered.md", ["{}"], lambda n: "1. a\n" * n, (4_000, 40_000, 400_000)),
    ("list, heading items", "headings.md", ["{}"], lambda n: "- # h\n" * n, (3_334, 33_334, 333_334)),
    ("list, items holding a list", "nested.md", ["{}"], lambda n: "- a\n  - b\n" * n, (2_000, 20_000, 200_000)),
    ("list, items holding a quote", "quoted.md", ["{}"], lambda n: "- a\n  > q\n" * n, (2_000, 20_000, 200_000)),
    ("list, items of a quote", "quotes.md", ["{}"], lambda n: "- > q\n" * n, (3_334, 33_334, 333_334)),
    ("quote, lazy lines", "lazy.md", ["{}"], lambda n: "> a\nb\n" * n, (3_334, 33_334, 333_334)),
    ("list, nested three deep", "deep.md", ["{}"], lambda n: "- a\n  - b\n    - c\n" * n, (1_112, 11_112, 111_112)),
    ("list, fifty markers a line", "deep50.md", ["{}"], lambda n: ("- " * 50 + "a\n") * n, (196, 1_960, 19_607)),
    ("list, two paragraphs", "paragraphs.md", ["{}"], lambda n: "- a\n\n  b\n" * n, (2_858, 28_572, 285_715)),
    ("list, code blocks", "fenced.md", ["{}"], lambda n: "- a\n  ```\n  code\n  ```\n" * n, (953, 9_524, 95_239)),
    ("paragraph, tabs", "tabs.md", ["{}"], lambda n: "a\t\t\t\tb\n" * n, (2_858, 28_572, 285_715)),
    # Code blocks of many lines (20 KB, 200 KB, 2 MB).
    ("code, indented with tabs", "tabcode.md", ["{}"], lambda n: "\ta\tb\n" * n, (4_000, 40_000, 400_000)),
    ("code, fenced non-ASCII", "fenced.md", ["{}"], lambda n: "```\n" + "\u00e9\n" * n + "```\n",
     (6_667, 66_667, 666_667)),
    ("C++, continued macro lines", "macros.cpp", ["{}"], lambda n: "#define a \\\n" * n, (16_667, 166_667, 1_666_667)),
    # Highlighted in colour: each line of a continued macro begins another
    # (nested regions, deeper than the tokenizer's stack), or a macro of
    # statements goes on over every line; beside them, ordinary two-line macros
    # (2,000, 20,000 and 200,000 lines).
    ("C++ in colour, continued macro lines", "macros.cpp", ["-x", "--lexer", "cpp", "--force-terminal", "{}"],
     lambda n: "#define a \\\n" * n, (2_000, 20_000, 200_000)),
    ("C++ in colour, one macro over many lines", "macro.cpp", ["-x", "--lexer", "cpp", "--force-terminal", "{}"],
     lambda n: "#define a(x) \\\n  do { f(x); } while (0) \\\n" * (n // 2), (2_000, 20_000, 200_000)),
    ("C++ in colour, two-line macros", "macros.cpp", ["-x", "--lexer", "cpp", "--force-terminal", "{}"],
     lambda n: "#define a(x) \\\n  do { f(x); } while (0)\n\n" * (n // 3), (2_000, 20_000, 200_000)),
    ("C++, template argument lists", "templates.cpp", ["{}"], lambda n: "f<a,b,c<d>,e<f<g>>>\n" * n,
     (10_000, 100_000, 1_000_000)),
    ("C++, expressions", "expressions.cpp", ["{}"], lambda n: "x=1+2+3+4;\n" * n, (18_182, 181_819, 1_818_182)),
    ("code, fenced Python", "python.md", ["{}"], lambda n: "```python\n" + "x = '\u00e9'\n" * n + "```\n",
     (2_223, 22_223, 222_223)),
    ("code, in a quote", "quoted.md", ["{}"], lambda n: ">     a\n" * n, (2_500, 25_000, 250_000)),
    ("document, paragraphs", "paras.md", ["{}"], lambda n: "a\n\n" * n, (6_667, 66_667, 666_667)),
    ("document, headings", "heads.md", ["{}"], lambda n: "# h\n" * n, (5_000, 50_000, 500_000)),
    ("document, setext headings", "setext.md", ["{}"], lambda n: "a\n=\n" * n, (5_000, 50_000, 500_000)),
    ("document, thematic breaks", "rules.md", ["{}"], lambda n: "---\n\n" * n, (4_000, 40_000, 400_000)),
    ("document, reference links", "refs.md", ["{}"], lambda n: "a[^1]\n\n[^1]: b\n\n" * n,
     (1_177, 11_765, 117_647)),
    ("document, images", "images.md", ["{}"], lambda n: "![a](b.png)\n" * n, (1_667, 16_667, 166_667)),
    ("document, small tables", "tables.md", ["{}"], lambda n: "| a |\n|---|\n\n" * n, (1_539, 15_385, 153_847)),
    ("document, lists of alternating bullets", "bullets.md", ["{}"], lambda n: "* a\n* b\n\n- c\n" * n,
     (1_539, 15_385, 153_847)),
    ("document, HTML blocks", "html.md", ["{}"], lambda n: "<a>\n\n" * n, (4_000, 40_000, 400_000)),
    ("document, empty fences", "fences.md", ["{}"], lambda n: "```\n```\n" * n, (2_500, 25_000, 250_000)),
    ("document, small fences", "tildes.md", ["{}"], lambda n: "~~~\nx\n~~~\n" * n, (2_000, 20_000, 200_000)),
    ("document, HTML comments", "comments.md", ["{}"], lambda n: "<!-- c -->\n" * n, (1_819, 18_182, 181_819)),
    ("paragraph, escape sequences", "escapes.md", ["{}"], lambda n: "\x1b[31ma\x1b[0m\n" * n,
     (1_819, 18_182, 181_819)),
    ("table, short rows", "rows.md", ["{}"], lambda n: "| h | i |\n|---|---|\n" + "| a | b |\n" * n,
     (2_000, 20_000, 200_000)),
    # Quotes of many small blocks, backslash breaks, and lines of many inline
    # constructs (20 KB, 200 KB, 2 MB).
    ("quote, headings", "qheads.md", ["{}"], lambda n: "> # h\n" * n, (3_333, 33_333, 333_333)),
    ("quote, paragraphs", "qparas.md", ["{}"], lambda n: "> a\n>\n" * n, (3_333, 33_333, 333_333)),
    ("quote, thematic breaks", "qrules.md", ["{}"], lambda n: "> ---\n" * n, (3_333, 33_333, 333_333)),
    ("quote, setext headings", "qsetext.md", ["{}"], lambda n: "> a\n> ---\n" * n, (2_000, 20_000, 200_000)),
    ("quote, HTML blocks", "qhtml.md", ["{}"], lambda n: "> <div>\n>\n" * n, (2_000, 20_000, 200_000)),
    ("quote, code fences", "qfences.md", ["{}"], lambda n: "> ```\n> x\n> ```\n" * n, (1_250, 12_500, 125_000)),
    ("quote, lists", "qlists.md", ["{}"], lambda n: "> - a\n> * b\n" * n, (1_666, 16_666, 166_666)),
    ("quote, tables", "qtables.md", ["{}"], lambda n: "> | a |\n> |---|\n> | b |\n>\n" * n,
     (769, 7_692, 76_923)),
    ("quote, quotes", "qquotes.md", ["{}"], lambda n: "> > a\n>\n" * n, (2_500, 25_000, 250_000)),
    ("quote, quotes of quotes", "qqquotes.md", ["{}"], lambda n: "> > > a\n>\n" * n, (2_000, 20_000, 200_000)),
    ("quote, quotes and paragraphs", "qqparas.md", ["{}"], lambda n: "> > a\n>\n> b\n>\n" * n,
     (1_429, 14_286, 142_858)),
    ("item, quotes", "iquotes.md", ["{}"], lambda n: "- x\n" + "  > a\n\n" * n, (2_858, 28_572, 285_715)),
    ("item, paragraphs", "iparas.md", ["{}"], lambda n: "- x\n" + "\n  a\n" * n, (4_000, 40_000, 400_000)),
    ("quote, item of paragraphs", "qiparas.md", ["{}"], lambda n: "> - x\n" + ">\n>   a\n" * n,
     (2_500, 25_000, 250_000)),
    ("quote, item of quotes", "qiquotes.md", ["{}"], lambda n: "> - x\n" + ">   > a\n>\n" * n,
     (2_000, 20_000, 200_000)),
    ("item, one long quote", "iquote.md", ["{}"], lambda n: "- x\n" + "  > a\n  >\n" * n, (2_000, 20_000, 200_000)),
    ("quote of quotes, long item", "qqitem.md", ["{}"], lambda n: "> > - x\n" + "> >\n> >   a\n" * n,
     (1_667, 16_667, 166_667)),
    ("item, tables", "itables.md", ["{}"], lambda n: "- x\n" + "  | a |\n  |---|\n\n" * n,
     (1_250, 12_500, 125_000)),
    ("quote, quotes of tables", "qqtables.md", ["{}"], lambda n: "> > | a |\n> > |---|\n>\n" * n,
     (909, 9_091, 90_910)),
    ("list, items holding a table", "litables.md", ["{}"], lambda n: "- a\n  | t |\n  |---|\n  | 1 |\n" * n,
     (770, 7_693, 76_924)),
    ("list, items holding a list of a table", "lltables.md", ["{}"],
     lambda n: "- a\n  - b\n    | t |\n    |---|\n" * n, (667, 6_667, 66_667)),
    ("list, items of a quote of a table", "lqtables.md", ["{}"], lambda n: "- > | a |\n  > |---|\n" * n,
     (1_000, 10_000, 100_000)),
    ("paragraph, backslash breaks", "bbreaks.md", ["{}"], lambda n: "a\\\n" * n, (6_666, 66_666, 666_666)),
    ("quote, backslash breaks", "qbbreaks.md", ["{}"], lambda n: "> a\\\n" * n, (4_000, 40_000, 400_000)),
    ("line, code spans", "codes.md", ["{}"], lambda n: "`a` " * n, (5_000, 50_000, 500_000)),
    ("line, autolinks", "autolinks.md", ["{}"], lambda n: "<http://a.b> " * n, (1_538, 15_384, 153_846)),
    ("line, references", "linerefs.md", ["{}"], lambda n: "&amp; " * n, (3_333, 33_333, 333_333)),
    ("line, images", "lineimages.md", ["{}"], lambda n: "![a](b) " * n, (2_500, 25_000, 250_000)),
    ("line, escapes", "escaped.md", ["{}"], lambda n: "\\* " * n, (6_666, 66_666, 666_666)),
    ("line, closed emphasis", "lineemph.md", ["{}"], lambda n: "*a* " * n, (5_000, 50_000, 500_000)),
    ("line, closed strong", "linestrong.md", ["{}"], lambda n: "**a** " * n, (3_333, 33_333, 333_333)),
    ("line, closed underscores", "lineunder.md", ["{}"], lambda n: "_a_ " * n, (5_000, 50_000, 500_000)),
    ("line, closed triple runs", "linetriple.md", ["{}"], lambda n: "***a*** " * n, (2_500, 25_000, 250_000)),
    ("line, strikethrough", "linestrike.md", ["{}"], lambda n: "~~a~~ " * n, (3_333, 33_333, 333_333)),
    ("line, nested emphasis", "linenested.md", ["{}"], lambda n: "*a **b** c* " * n, (1_666, 16_666, 166_666)),
    ("line, emphasized links", "lineemlinks.md", ["{}"], lambda n: "*[a](b)* " * n, (2_222, 22_222, 222_222)),
    ("line, mixed emphasis", "linemixed.md", ["{}"], lambda n: "_a_ **b** " * n, (2_000, 20_000, 200_000)),
    ("quote, line of emphasis", "qlineemph.md", ["{}"], lambda n: "> " + "*a* " * n, (5_000, 50_000, 500_000)),
    ("item, line of strong", "ilinestrong.md", ["{}"], lambda n: "- " + "**a** " * n, (3_333, 33_333, 333_333)),
    ("quote, line of strike", "qlinestrike.md", ["{}"], lambda n: "> " + "~~a~~ " * n,
     (3_333, 33_333, 333_333)),
    ("item, line of em links", "ilineemlinks.md", ["{}"], lambda n: "- " + "*[a](b)* " * n,
     (2_222, 22_222, 222_222)),
    # One line of pairs, code spans or links after a run or a bracket that never
    # closes (20 KB, 200 KB, 2 MB).
    ("line, runs pairs leave open", "lineleft.md", ["{}"], lambda n: "**a* " * n, (4_000, 40_000, 400_000)),
    ("line, emphasis after an opener", "lineopen.md", ["{}"], lambda n: "*a " + "*b* " * n, (5_000, 50_000, 500_000)),
    ("line, underscores after an opener", "lineopenu.md", ["{}"], lambda n: "_a " + "_b_ " * n,
     (5_000, 50_000, 500_000)),
    ("line, underscores after a strong opener", "lineopenuu.md", ["{}"], lambda n: "__a " + "_b_ " * n,
     (5_000, 50_000, 500_000)),
    ("line, strong underscores after an opener", "lineopensu.md", ["{}"], lambda n: "__a " + "__b__ " * n,
     (3_333, 33_333, 333_333)),
    ("line, emphasis after an underscore opener", "lineopenue.md", ["{}"], lambda n: "_a " + "*b* " * n,
     (5_000, 50_000, 500_000)),
    ("line, emphasis after a strong opener", "lineopens.md", ["{}"], lambda n: "**a " + "*b* " * n,
     (5_000, 50_000, 500_000)),
    ("line, code spans after an opener", "lineopencode.md", ["{}"], lambda n: "*a " + "`c` " * n,
     (5_000, 50_000, 500_000)),
    ("line, links after an opener", "lineopenlinks.md", ["{}"], lambda n: "*a " + "[a](b) " * n,
     (2_857, 28_571, 285_714)),
    ("line, links after a bracket", "linebracket.md", ["{}"], lambda n: "[x " + "[a](b) " * n,
     (2_857, 28_571, 285_714)),
    ("line, links after an image's bracket", "lineimgbracket.md", ["{}"], lambda n: "![x " + "[a](b) " * n,
     (2_857, 28_571, 285_714)),
    ("line, emphasis after a strike opener", "lineopenstrike.md", ["{}"], lambda n: "~~a " + "*b* " * n,
     (5_000, 50_000, 500_000)),
    ("line, strike pairs after a strike opener", "lineopenstrikes.md", ["{}"], lambda n: "~~a " + "~~b~~ " * n,
     (3_333, 33_333, 333_333)),
    ("line, an image around emphasis", "lineimage.md", ["{}"], lambda n: "![x " + "*b* " * n + "](u)",
     (5_000, 50_000, 500_000)),
    ("line, a link around emphasis", "linelink.md", ["{}"], lambda n: "[x " + "*b* " * n + "](u)",
     (5_000, 50_000, 500_000)),
    ("line, brackets and one closing", "linebrackets.md", ["{}"], lambda n: "[x " * n + "]",
     (6_667, 66_667, 666_667)),
    ("line, brackets", "brackets.md", ["{}"], lambda n: "[" * n, (20_000, 200_000, 2_000_000)),
    ("line, footnote brackets", "footbrackets.md", ["{}"], lambda n: "[^" * n, (10_000, 100_000, 1_000_000)),
    # One line of pairs or code spans inside a run that closes at its end (20 KB, 200 KB, 2 MB).
    ("line, emphasis inside emphasis", "lineinem.md", ["{}"], lambda n: "*a " + "*b* " * n + "c*",
     (5_000, 50_000, 500_000)),
    ("line, emphasis inside strong", "lineinstrong.md", ["{}"], lambda n: "**a " + "*b* " * n + "c**",
     (5_000, 50_000, 500_000)),
    ("line, emphasis inside both", "lineinboth.md", ["{}"], lambda n: "***a " + "*b* " * n + "c* d**",
     (5_000, 50_000, 500_000)),
    ("line, code spans inside emphasis", "lineincode.md", ["{}"], lambda n: "*a " + "`b` " * n + "c*",
     (5_000, 50_000, 500_000)),
    # Documents of many small reStructuredText blocks (20 KB, 200 KB, 2 MB).
    ("rst, paragraph of lines", "lines.rst", ["{}"], lambda n: "a\n" * n, (10_000, 100_000, 1_000_000)),
    ("rst, one-line paragraphs", "paragraphs.rst", ["{}"], lambda n: "a\n\n" * n, (6_667, 66_667, 666_667)),
    ("rst, list items", "items.rst", ["{}"], lambda n: "- a\n" * n, (5_000, 50_000, 500_000)),
    ("rst, sections", "sections.rst", ["{}"], lambda n: "Title\n=====\n\n" * n, (1_539, 15_385, 153_847)),
    ("rst, line block", "lineblock.rst", ["{}"], lambda n: "| a\n" * n, (5_000, 50_000, 500_000)),
    ("rst, items holding a list", "nested.rst", ["{}"], lambda n: "* a\n  * b\n" * n, (2_000, 20_000, 200_000)),
    ("rst, admonitions", "notes.rst", ["{}"], lambda n: ".. note:: a\n\n" * n, (1_539, 15_385, 153_847)),
    ("rst, literal blocks", "literal.rst", ["{}"], lambda n: "::\n\n  a\n\n" * n, (2_223, 22_223, 222_223)),
    # One long paragraph of inline markup, and a grid table of one-cell rows
    # (20 KB, 200 KB, 2 MB of the unit).
    *[(f"rst, {name}", "long.rst", ["{}"], lambda n, unit=unit: unit * n,
       tuple(size // len(unit) for size in (20_000, 200_000, 2_000_000)))
      for name, unit in [("paragraph of emphasis lines", "*a* b\n"), ("paragraph of reference lines", "a_ b\n"),
                         ("line of phrase references", "`a`_ "), ("line of emphasis", "*a* "),
                         ("line of named references", "a_ "), ("line of footnote references", "[1]_ "),
                         ("line of substitution references", "|a| "), ("line of interpreted text", ":a:`b` "),
                         ("grid table of one-cell rows", "+---+\n| a |\n")]],
    # Small blocks of other kinds or beside paragraphs, and paragraphs of
    # references (20 KB, 200 KB, 2 MB of each unit).
    *[(f"rst, {name}", "small.rst", ["{}"], lambda n, unit=unit: unit * n,
       tuple(size // len(unit) for size in (20_000, 200_000, 2_000_000)))
      for name, unit in [("paragraphs, one-item lists", "a\n\n- a\n\n"), ("paragraphs, enumerated", "a\n\n1. a\n\n"),
                         ("paragraphs, definitions", "a\n\nt\n  d\n\n"), ("paragraphs, fields", "a\n\n:f: b\n\n"),
                         ("paragraphs, options", "a\n\n-a  b\n\n"), ("paragraphs, line blocks", "a\n\n| a\n\n"),
                         ("paragraphs, quotes", "a\n\n  b\n\n"), ("paragraphs, targets", "a\n\n.. _t: http://x\n\n"),
                         ("citations", "a [C]_\n\n.. [C] b\n\n"),
                         ("footnotes", "a [#]_\n\n.. [#] b\n\n"), ("numbered footnotes", ".. [1] b\n\n"),
                         ("definition list entries", "t\n  d\n"), ("field list fields", ":a: b\n"),
                         ("option list entries", "-a  b\n"), ("paragraphs of one block quote", "  a\n\n"),
                         ("sections of a paragraph", "T\n=\n\na\n\n"),
                         ("simple tables", "== ==\na  b\n== ==\n\n"), ("grid tables", "+---+\n| a |\n+---+\n\n"),
                         ("images", ".. image:: a.png\n\n"), ("figures", ".. figure:: a.png\n\n   c\n\n"),
                         ("loose nested lists", "- a\n\n  - b\n\n"), ("bullets by turns", "- a\n\n* a\n\n"),
                         ("tight bullets by turns", "* a\n- a\n"), ("two-item lists", "- a\n- b\n\na\n\n"),
                         ("named references", "a b_\n\n"), ("phrase references", "a `b`_\n\n"),
                         ("anonymous references", "x__\n\n"), ("footnote references", "- a [#]_\n"),
                         ("tables of contents", ".. toctree::\n\n  a\n"),
                         ("tables of contents with options", ".. toctree::\n   :maxdepth: 2\n\n   a\n   b\n   c\n\n")]],
    # One block quote of many children or lines (20 KB, 200 KB, 2 MB of the unit).
    *[(f"rst, {name}", "quote.rst", ["{}"], lambda n, head=head, unit=unit, tail=tail: head + unit * n + tail,
       tuple(size // len(unit) for size in (20_000, 200_000, 2_000_000)))
      for name, head, unit, tail in [("quote of fields", "", "  :a: b\n", ""), ("quote of bullets", "", "  - a\n", ""),
                                     ("quote of enumerated items", "", "  1. a\n", ""), ("quote of options", "", "  -a  b\n", ""),
                                     ("quote of definitions", "", "  a\n    b\n", ""), ("quote of line block lines", "", "  | a\n", ""),
                                     ("quote of literal lines", "  a::\n\n", "     b\n", ""),
                                     ("quote of paragraphs, attribution", "", "  a\n\n", "  -- b\n"),
                                     ("quote of fields, attribution", "", "  :a: b\n", "\n  -- b\n"),
                                     ("quote of an enumerated item quoting a list", "  1. a\n\n", "        - b\n", ""),
                                     ("list item quoting fields", "- a\n\n", "    :b: c\n", ""),
                                     ("list item quoting paragraphs", "- a\n\n", "      b\n\n", ""),
                                     ("quote of a list item quoting paragraphs", "  - a\n\n", "        b\n\n", ""),
                                     ("list item of paragraphs", "- a\n\n", "  b\n\n", ""),
                                     ("list item of quoted paragraphs", "- a\n\n", "    b\n\n", ""),
                                     ("field of a bullet list", ":a:\n\n", "      - b\n", ""),
                                     ("field of paragraphs", ":a:\n\n", "      b\n\n", ""),
                                     ("note of paragraphs", ".. note::\n\n", "   b\n\n", ""),
                                     ("note quoting paragraphs", ".. note::\n\n", "      b\n\n", ""),
                                     ("titled admonition of paragraphs", ".. admonition:: t\n\n", "   b\n\n", ""),
                                     ("topic of paragraphs", ".. topic:: t\n\n", "   b\n\n", ""),
                                     ("sidebar of paragraphs", ".. sidebar:: t\n\n", "   b\n\n", ""),
                                     ("container of paragraphs", ".. container::\n\n", "   b\n\n", ""),
                                     ("directive of its own of paragraphs", ".. foo::\n\n", "   b\n\n", ""),
                                     ("figure of a legend of paragraphs", ".. figure:: a.png\n\n", "   b\n\n", ""),
                                     ("version note of paragraphs", ".. versionadded:: 1\n\n", "   b\n\n", ""),
                                     ("table of contents of many entries", ".. toctree::\n\n", "   a\n", ""),
                                     ("CSV table of many rows", ".. csv-table::\n\n", "   a,b\n", ""),
                                     ("list table of many rows", ".. list-table::\n\n", "   * - a\n     - b\n", "")]],
    # A notebook of many small cells (20 KB, 200 KB, 2 MB).
    ("notebook, small cells", "cells.ipynb", ["{}"], notebook, (222, 2_222, 22_222)),
    # Images nested in one another's descriptions (7 KB, 70 KB, 700 KB): the
    # link check once walked every open image for each event.
    ("nested images", "nested.md", ["{}"], lambda n: "![a" * n + "](u)" * n + "\n", (1_000, 10_000, 100_000)),
    # One cell of many source lines, and one stream output of many lines (20 KB,
    # 200 KB, 2 MB).
    ("notebook, one cell of many lines", "lines.ipynb", ["{}"], notebook_cell_lines, (2_000, 20_000, 200_000)),
    ("notebook, one stream of many lines", "stream.ipynb", ["{}"], notebook_stream_lines,
     (2_000, 20_000, 200_000)),
    ("schema $ref chain", "chain.json", ["schema", "{}"], chain, (1_000, 10_000, 100_000)),
    # A configuration file of one theme of many styles.
    ("--config, a theme of many styles", "config.toml", ["--config", "{}", "--print", "x"],
     lambda n: "[themes.big]\n" + "".join(f's{i} = "bold red"\n' for i in range(n, 0, -1)), (10_000, 100_000, 1_000_000)),
    # `vorn deps` diagrams too large to draw: the --duplicates marks up a long
    # chain, and --why over a crate every package of a wide workspace uses.
    ("deps --duplicates, a chain", "chain.json", ["deps", "--metadata", "{}", "--graph", "--duplicates", "--no-color"],
     deps_chain, (5_000, 50_000, 500_000)),
    ("deps --why, a wide workspace", "star.json", ["deps", "--metadata", "{}", "--why", "libc", "--graph", "--no-color"],
     deps_star, (5_000, 50_000, 500_000)),
    # JSON that does not read, refused with its diagnostic (exit 4): 20 KB,
    # 200 KB, 2 MB.
    *[(f"invalid JSON, {name}", "bad.json", ["{}"], make, (1_000, 10_000, 100_000), 4) for name, make in [
        ("error at the end", lambda n: json_array(OBJECT, n)[:-1] + ",]"),
        ("error at the start", lambda n: "[," + json_array(OBJECT, n)[1:]),
        ("error in the middle", lambda n: json_array(OBJECT, n // 2) + "x" + json_array(OBJECT, n // 2)),
        ("error after short lines", lambda n: "[" + "1,\n" * (n * 20 // 3) + ",]"),
        ("string left open", lambda n: '["' + "a" * (n * 20)),
        ("nesting past the limit", lambda n: "[" * (n * 20)),
        ("long row of wide characters", lambda n: '["' + "\u4e2d" * (n * 20 // 3) + '" x]'),
        ("escaped key, then numbers", lambda n: '[{"\\u0061": 1},' + "1," * (n * 10) + "]"),
        ("repeated key, then arrays", lambda n: '[{"a": 1, "a": 2},' + "[1]," * (n * 5) + "]"),
        ("string ending in a backslash, then arrays", lambda n: '["\\\\",' + "[[[[[[1]]]]]]," * (n * 20 // 14) + "]"),
    ]],
    # Valid JSON after a string or a key ending in a backslash (20 KB, 200 KB,
    # 2 MB).
    ("JSON, string ending in a backslash, then numbers", "nums.json", ["{}"],
     lambda n: '["a\\\\",' + "1," * (n * 10) + "1]", (1_000, 10_000, 100_000)),
    ("JSON, key ending in a backslash, then arrays", "arrays.json", ["{}"],
     lambda n: '[{"a\\\\": 1},' + "[1]," * (n * 5) + "1]", (1_000, 10_000, 100_000)),
    ("JSON, string ending in a backslash and a raw DEL, then numbers", "nums.json", ["{}"],
     lambda n: '["a\\\\", "\x7f",' + "1," * (n * 10) + "1]", (1_000, 10_000, 100_000)),
    # Valid JSON with objects that repeat a key (20 KB, 200 KB, 2 MB).
    ("JSON, repeated key, then numbers", "nums.json", ["{}"], lambda n: '[{"a": 1, "a": 2},' + "1," * (n * 10) + "1]",
     (1_000, 10_000, 100_000)),
    ("JSON, objects repeating a key", "objects.json", ["{}"], lambda n: json_array('{"a": 1, "a": 2}', n),
     (1_000, 10_000, 100_000)),
    ("JSON, one large object repeating a key", "object.json", ["{}"], lambda n: object_repeating_a_key("1", n),
     (2_000, 20_000, 200_000)),
    # --sanitize on JSON of many small numbers, reading and not (20 KB, 200 KB,
    # 2 MB).
    ("sanitized JSON, numbers", "nums.json", ["--sanitize", "{}"], lambda n: "[" + "1," * (n * 10) + "1]",
     (1_000, 10_000, 100_000)),
    ("sanitized JSON, numbers after a control", "nums.json", ["--sanitize", "{}"],
     lambda n: '["\\u001b",' + "1," * (n * 10) + "1]", (1_000, 10_000, 100_000)),
    ("sanitized JSON, numbers not reading", "nums.json", ["--sanitize", "{}"], lambda n: "[" + "1," * (n * 10) + "]",
     (1_000, 10_000, 100_000), 4),
    ("sanitized JSON, numbers after a repeated key and a control", "nums.json", ["--sanitize", "{}"],
     lambda n: '[{"a": "\\u001b", "a": 2},' + "1," * (n * 10) + "1]", (1_000, 10_000, 100_000)),
    ("sanitized JSON, one large object repeating a key, with a control", "object.json", ["--sanitize", "{}"],
     lambda n: object_repeating_a_key('"\\u001b"', n), (2_000, 20_000, 200_000)),
    # --inspect over documents of many small values (about 20 KB, 200 KB and
    # 2 MB): the tree drawn as the document is walked.
    *[(f"inspected {name}", file_name, ["--inspect", "{}"], make, (1_000, 10_000, 100_000))
      for name, file_name, make in [
          ("JSON objects", "objects.json", lambda n: json_array('{"a":1}', n * 20 // 8)),
          ("JSON numbers", "nums.json", lambda n: json_array("1", n * 10)),
          ("YAML pairs", "pairs.yaml", lambda n: numbered("aN: b\n", n * 2)),
          ("YAML list items", "items.yaml", lambda n: "- a\n" * (n * 5)),
          ("TOML pairs", "pairs.toml", lambda n: numbered("aN = 1\n", n * 2)),
          ("XML elements", "elements.xml", lambda n: "<r>" + "<a>b</a>" * (n * 20 // 8) + "</r>"),
          ("YAML nested list", "nested.yaml", lambda n: "- - - a\n" * (n * 20 // 8)),
          ("YAML flow maps", "flow.yaml", lambda n: "- {a: 1}\n" * (n * 20 // 9)),
          ("YAML documents", "documents.yaml", lambda n: "--- a\n" * (n * 20 // 6)),
          ("XML attributes", "attributes.xml", lambda n: "<r>" + "<a x='1'/>" * (n * 2) + "</r>"),
          ("TOML [[tables]]", "tables.toml", lambda n: "[[a]]\n" * (n * 20 // 6)),
      ]],
    # The data views of --inspect over the same JSON (20 KB, 200 KB, 2 MB):
    # rows made and drawn a line at a time, a selection's walk holding only
    # its way down, a redaction made in place.
    *[(f"inspected {what}, JSON {name}", file_name, ["--inspect", *flags, "{}"], make, (1_000, 10_000, 100_000))
      for what, flags in [("table", ["--table"]), ("flattened", ["--flatten"]), ("selection", ["--select", "$..a"]),
                          ("redaction", ["--redact"])]
      for name, file_name, make in [
          ("objects", "objects.json", lambda n: json_array('{"a":1,"b":[1,2]}', n * 20 // 18)),
          ("strings", "strings.json", lambda n: json_array('"a"', n * 5)),
      ]],
    # The HTML and SVG exports (about 20 KB, 200 KB and 2 MB), each page
    # written to a file beside the input.
    *[(f"export {kind}, {name}", file_name, [option, "{}." + kind, "{}"], make, scales)
      for kind, option in (("html", "-o"), ("svg", "--export-svg"))
      for name, file_name, make, scales in [
          ("short lines", "lines.txt", lines, (10_000, 100_000, 1_000_000)),
          ("CSV rows", "rows.csv", lambda n: "a,b\n" * n, (5_000, 50_000, 500_000)),
          ("source", "source.py", lambda n: "x = 1\n" * n, (3_334, 33_334, 333_334)),
          ("a document", "doc.md", lambda n: "# h\n\na *b*\n\n" * n, (1_539, 15_385, 153_847)),
          ("coloured text", "colour.txt", lambda n: "\x1b[31ma\n" * n, (3_334, 33_334, 333_334)),
          ("one long line", "line.txt", lambda n: "a" * n, (20_000, 200_000, 2_000_000)),
          # A colour of its own for every character: a class each.
          ("distinct colours", "colours", distinct_colours, (1_000, 10_000, 100_000)),
      ]],
    # Markup printed from standard input with a highlighter match every byte or
    # two, tags left open, a colour of its own for each tag, and under the
    # options of the text's own drawing (20 KB, 200 KB and 2 MB).
    *[(f"printed markup, {name}", "markup", ["-p", "-", *flags, "<{}"], make, (1_000, 10_000, 100_000))
      for name, flags, make in [
          ("brackets", [], lambda n: "(" * (n * 20)),
          ("numbers", [], lambda n: "1 " * (n * 10)),
          ("open tags", [], lambda n: "[red]" * (n * 4)),
          ("brackets, --no-wrap", ["--no-wrap"], lambda n: "(" * (n * 20)),
          ("brackets, --soft", ["--soft"], lambda n: "(" * (n * 20)),
          ("brackets, --highlight", ["--highlight", "x"], lambda n: "(" * (n * 20)),
          ("a colour a tag", [], lambda n: "".join(f"[#{i % 0xFFFFFF:06x}]a" for i in range(n * 2))),
      ]],
    # Selections of every node of a JSON array, and configuration files and a
    # TOML array of many entries (20 KB, 200 KB, 2 MB).
    *[(f"inspected {name}", file_name, ["--inspect", *flags, "{}"], make, (1_000, 10_000, 100_000))
      for name, file_name, flags, make in [
          ("selection $[*], JSON numbers", "nums.json", ["--select", "$[*]"], lambda n: json_array("1", n * 10)),
          ("selection $..*, JSON objects", "objects.json", ["--select", "$..*"],
           lambda n: json_array('{"a":1,"b":[1,2]}', n * 20 // 18)),
          ("INI keys", "keys.ini", [], lambda n: numbered("kN=v\n", n * 3)),
          ("dotenv keys", "keys.env", [], lambda n: numbered("kN=v\n", n * 3)),
          ("TOML array of numbers", "array.toml", [], lambda n: "a = [" + "1," * (n * 10) + "]\n"),
      ]],
    # The escape sequences explained, of lines of one character (20 KB, 200 KB, 2 MB).
    ("explained one-character lines", "lines.txt", ["--ansi-explain", "{}"], lines, (10_000, 100_000, 1_000_000)),
    # One line of a colour of its own for each character, as text (20 KB, 200 KB, 2 MB).
    ("one line of a colour a character", "colours", ["{}"],
     lambda n: "".join(f"\x1b[38;5;{i % 256}ma" for i in range(n * 2)), (1_000, 10_000, 100_000)),
    # The sides give 1x, 10x and 100x the pixels.
    ("image diff with itself", "picture.png", ["--image-mode", "none", "--diff", "{}", "{}"], picture,
     (400, 1265, 4000)),
    ("image, blocks, 80 columns", "picture.png", ["--width", "80", "--image-mode", "blocks", "image", "{}"],
     picture, (800, 2530, 8000)),
    ("image, braille, 80 columns", "picture.png", ["--width", "80", "--image-mode", "braille", "image", "{}"],
     picture, (800, 2530, 8000)),
    # One CSV cell of many lines, closed or left open by its quote (40 KB,
    # 400 KB, 4 MB).
    ("a CSV cell of many lines", "cell.csv", ["--csv", "{}"], lambda n: 'a,b\n1,"' + "x\n" * n + '"\n',
     (20_000, 200_000, 2_000_000)),
    ("a CSV cell left open", "cell.csv", ["--csv", "{}"], lambda n: 'a,b\n1,"' + "x\n" * n,
     (20_000, 200_000, 2_000_000)),
    # A counted repeat that walks far at each character of one long line
    # (50 KB, 500 KB, 5 MB): refused as past the match limit.
    ("one long line, --filter a{1,30000}b", "line.txt", ["--filter", "a{{1,30000}}b", "{}"],
     lambda n: "a" * n + "b\n", (50_000, 500_000, 5_000_000), 4),
    # --find over one object of keys that all match (2,000, 20,000, 200,000).
    ("--find, every key a hit", "keys.json", ["--inspect", "--find", "key", "{}"],
     lambda n: json.dumps({f"key{i}": i for i in range(n)}), (2_000, 20_000, 200_000)),
]


def main():
    wanted = sys.argv[1:]
    print("%-26s %28s %28s %28s" % ("case", "1x", "10x", "100x"))
    with tempfile.TemporaryDirectory() as tmp:
        for name, file_name, words, make, scales, *status in CASES:
            if wanted and not any(w in name for w in wanted):
                continue
            cells = []
            for scale in scales:
                path = Path(tmp) / file_name
                made = make(scale)
                path.write_bytes(made if isinstance(made, bytes) else made.encode())
                # A word "<{}" hands the file on as standard input.
                stdin = open(path, "rb") if "<{}" in words else None
                try:
                    peak, cpu, wall = run(*(w.format(path) for w in words if w != "<{}"),
                                          status=status[0] if status else 0, stdin=stdin)
                finally:
                    if stdin:
                        stdin.close()
                cells.append("%7.1f MB %6.2fs/%6.2fs" % (peak / 1e6, cpu, wall))
            print("%-26s %28s %28s %28s" % (name, *cells), flush=True)


if __name__ == "__main__":
    main()
