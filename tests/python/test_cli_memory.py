"""Memory of the program on hostile input stays in proportion to the input:
the peak resident size of a run grows by at most a bounded multiple of the
input over that of a run on a small file of the same kind. The bounds are
those reached now (each was several times higher before); the aim is under
20 times for every case."""
import resource
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

from consoles import SANITIZED, child_env
from test_cli import FIXTURES

SIZE = 2_000_000

MEASURE = ("import resource, subprocess, sys\n"
           "done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
           "sys.stderr.buffer.write(done.stderr)\n"
           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, done.returncode)\n")


def environment():
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    return env


def peak_kib(*args, status=0, stdin=None):
    """The peak of a run that ends with exit `status` (reading `stdin`, an
    open file, when given)."""
    done = subprocess.run([sys.executable, "-c", MEASURE, sys.executable, "-m", "pyvorn", *args],
                          stdin=stdin, capture_output=True, env=environment(), timeout=600)
    assert done.returncode == 0, done.stderr
    peak, code = done.stdout.split()
    assert int(code) == status, done.stderr
    return int(peak)


def repeated(unit):
    return unit * (SIZE // len(unit))


def nested(opener, closer, missing=0):
    """Openers, then closers for them in turn, innermost first, the last
    `missing` of them left out."""
    count = SIZE // (len(opener) + len(closer))
    return opener * count + closer * (count - missing)


def table():
    return "| name | value | note |\n|------|------:|:----:|\n" + repeated("| cell 123 | 861 | *some* text |\n")


def readme():
    return repeated((FIXTURES / "README.md").read_text() + "\n")


def ansi_mix():
    return repeated("\x1b[31mred\x1b[0m \x1b]8;;http://e.com/\x1b\\link\x1b]8;;\x1b\\ ")


def rst_table():
    return "=====  =====\n" + repeated("a      b\n") + "=====  =====\n"


def rst_wide_table():
    columns = SIZE // 12
    border, row = " ".join(["="] * columns), " ".join(["x"] * columns)
    return "\n".join([border, row, border, row, row, border]) + "\n"


def rst_grid_table():
    return "+--------+--------+--------+\n" + repeated("| cell a | cell b | cell c |\n+--------+--------+--------+\n")


# name, arguments, input, bound (times the input); before: 170x, 170x, 600x,
# 780x for the first four, 100x, 80x, 58x and 333x for the next four, 36x for
# the grid table.
CASES = [
    ("unclosed link destinations", [], lambda: repeated("[a](<"), 20),
    ("emphasis runs", [], lambda: repeated("*a **b "), 20),
    ("ansi explain of text lines", ["--ansi-explain"], lambda: repeated("a line of plain text\n"), 20),
    # Lines of one character: 19.9x before (a word for each token's start,
    # grown by doubling and then copied to its size); 10.7x, then 7.9x with the
    # text read held beside the explanation's copy of it and a whole word for
    # each token's start; 5x now.
    ("ansi explain of one-character lines", ["--ansi-explain"], lambda: repeated("a\n"), 10),
    # The escapes alone: 11.8x before (a list of every escape's index, grown
    # by doubling); 6x now.
    ("ansi explain of the escapes of one-character lines", ["--ansi-explain", "--escapes-only"],
     lambda: repeated("a\n"), 10),
    ("ansi explain of SGR and OSC 8", ["--ansi-explain"], ansi_mix, 20),
    # One sequence of a million parameters: 138x before (the meaning of every
    # parameter, wrapped into the table's cell).
    ("ansi explain of one SGR of many parameters", ["--ansi-explain"], lambda: "\x1b[" + repeated("1;") + "1m", 20),
    ("ansi explain of one DECSET of many modes", ["--ansi-explain"], lambda: "\x1b[?" + repeated("25;") + "1h", 20),
    ("a long table", [], table, 20),
    # 26x before: the parser's blocks were all held while the document's were
    # built, and the document's list grew by doubling (its old room beside the
    # new one at each growth).
    ("a document repeated", [], readme, 20),
    # Every delimiter run of the paragraph is kept to its end, where a closer
    # may pair with any of them: 32x before (a full node for each run and for
    # the text after it, linked both ways, and a stack entry of its own).
    ("emphasis runs closed at the end", [], lambda: repeated("*a **b ") + "c*", 20),
    # One paragraph of many lines: 50x to 135x before (every drawn line of the
    # paragraph held until its end; closed emphasis kept every node of it).
    ("a paragraph of hard breaks", [], lambda: repeated("end  \n"), 20),
    # A style span for each code span, link or emphasis: 36x, 24x and 47x
    # before (each span held with its whole style, and resolved into a second
    # list for the whole paragraph when drawn).
    ("a paragraph of code spans", [], lambda: repeated("x `c` y\n"), 20),
    ("a paragraph of links", [], lambda: repeated("[l](https://u.example) y\n"), 20),
    ("a paragraph of closed emphasis", [], lambda: repeated("*a* b\n"), 20),
    # Strikethrough runs closed on their line, across a line, or left open in
    # an emphasis or a link that ends: 97x, 122x, 97x and 45x before (every
    # event of the paragraph held until its end once the source held "~~").
    ("a paragraph of strikethrough", [], lambda: repeated("a ~~b~~ c\n"), 20),
    ("a paragraph of strikethrough over lines", [], lambda: repeated("~~a\nb~~ c\n"), 20),
    ("a paragraph of strikethrough left open in emphasis", [], lambda: repeated("*a ~~b* c\n"), 20),
    ("a paragraph of strikethrough left open in links", [], lambda: repeated("[a ~~b](https://u.example) c\n"), 20),
    # Tabs: 90x before (the whole text made again, with a span for each part
    # between tabs, to expand them).
    ("a paragraph with tabs", [], lambda: repeated("a\tb *c*\n"), 20),
    # Tabs and few spans: 116x before (the whole text expanded at once).
    ("a paragraph of tabs", [], lambda: repeated("a\t\t\t\tb\n"), 20),
    # A list of many one-line or two-line items: 159x, 76x, 127x and 80x before
    # (every item held as two blocks of the parser's until the list ended,
    # then as blocks of its own, each a text with all its settings, until the
    # list was drawn).
    ("a long list", [], lambda: repeated("- a\n"), 20),
    ("a long list of items with tabs and emphasis", [], lambda: repeated("- a\tb *c*\n"), 20),
    ("a long ordered list", [], lambda: repeated("1. a\n"), 20),
    ("a long list of two-line items", [], lambda: repeated("- a\n  b\n"), 20),
    # Items of one heading, and items holding a list of one item: 134x, 146x
    # and 113x before (each such item held whole, as blocks of the parser's and
    # then of its own).
    ("a long list of headings", [], lambda: repeated("- # h\n"), 20),
    ("a long list of items holding a list", [], lambda: repeated("- a\n  - b\n"), 20),
    ("a long ordered list of items holding a list", [], lambda: repeated("1. a\n   1. b\n"), 20),
    # Items of other blocks, or nested deeper: 166x, 87x, 138x, 94x, 87x,
    # 124x, 148x and 55x before (each such item held whole, as blocks of the
    # parser's and then of its own).
    ("a long list of items holding a quote", [], lambda: repeated("- a\n  > q\n"), 20),
    # Items of only a quote: 20.3x before (the parser's nodes of every item
    # held until the last item's events were out).
    ("a long list of items of only a quote", [], lambda: repeated("- > q\n"), 15),
    ("a long list nested three deep", [], lambda: repeated("- a\n  - b\n    - c\n"), 20),
    ("a long ordered list of items holding a quote", [], lambda: repeated("1. a\n   > q\n"), 20),
    ("a long list nested four deep", [], lambda: repeated("* a\n  * b\n    * c\n      * d\n"), 20),
    ("a long loose list nested two deep", [], lambda: repeated("- a\n\n  - b\n\n"), 20),
    # Lines of fifty list markers: 20.2x before (a node of the parser's for
    # every item and list of every line, in twenty bytes).
    ("a long list nested fifty deep on each line", [], lambda: repeated("- " * 50 + "a\n"), 20),
    ("a long list of items of two paragraphs", [], lambda: repeated("- a\n\n  b\n"), 20),
    ("a long list of items of a paragraph, a list and a paragraph", [], lambda: repeated("- a\n  - b\n\n  c\n"), 20),
    ("a long list of items holding a code block", [], lambda: repeated("- a\n  ```\n  code\n  ```\n"), 20),
    # A block quote's lines: 118x and 77x before (every drawn line of the quote
    # gathered before its bar was put in front of them).
    ("a long block quote", [], lambda: repeated("> a *b* c\n"), 20),
    ("a long block quote of plain lines", [], lambda: repeated("> a b c\n"), 20),
    # A quote's paragraph whose lines are quoted and lazy by turns: 30x
    # before (a span for each word and line break, held in one list grown by
    # doubling).
    ("a long block quote of lazy lines", [], lambda: repeated("> a\nb\n"), 20),
    # A quote of many small blocks: 121x, 121x, 105x, 65x, 61x, 37x, 165x and
    # 62x before (each block held by the block parser until the quote ended, then
    # as a block of its own with all its settings until it was drawn).
    ("a long block quote of headings", [], lambda: repeated("> # h\n"), 20),
    ("a long block quote of paragraphs", [], lambda: repeated("> a\n>\n"), 20),
    ("a long block quote of thematic breaks", [], lambda: repeated("> ---\n"), 20),
    ("a long block quote of setext headings", [], lambda: repeated("> a\n> ---\n"), 20),
    ("a long block quote of HTML blocks", [], lambda: repeated("> <div>\n>\n"), 20),
    ("a long block quote of code fences", [], lambda: repeated("> ```\n> x\n> ```\n"), 20),
    ("a long block quote of lists", [], lambda: repeated("> - a\n> * b\n"), 20),
    ("a long block quote of tables", [], lambda: repeated("> | a |\n> |---|\n> | b |\n>\n"), 20),
    # A quote of quotes: 63x, 71x, 40x and 194x before (every inner quote
    # held as the parser's blocks until the outer one ended).
    ("a long block quote of quotes", [], lambda: repeated("> > a\n>\n"), 20),
    ("a long block quote of quotes of quotes", [], lambda: repeated("> > > a\n>\n"), 20),
    ("a long block quote of two-line quotes", [], lambda: repeated("> > a\n> > b\n>\n"), 20),
    ("a long block quote of quotes and paragraphs", [], lambda: repeated("> > a\n>\n> b\n>\n"), 20),
    # One item of many blocks, in a list or a quote, or holding a quote of
    # many: 190x, 126x, 70x, 84x, 28x and 68x before (the parser's blocks of
    # the item, and the drawing's, held until the item ended).
    ("a long item of quotes", [], lambda: "- x\n" + repeated("  > a\n\n"), 20),
    ("a long item of paragraphs", [], lambda: "- x\n" + repeated("\n  a\n"), 20),
    ("a quote of a long item of paragraphs", [], lambda: "> - x\n" + repeated(">\n>   a\n"), 20),
    ("a quote of a long item of quotes", [], lambda: "> - x\n" + repeated(">   > a\n>\n"), 20),
    ("an item of a long quote", [], lambda: "- x\n" + repeated("  > a\n  >\n"), 20),
    ("a quote of quotes of a long item", [], lambda: "> > - x\n" + repeated("> >\n> >   a\n"), 20),
    # Tables of one item: 87x before (each table held by the parser as a
    # block of its own until the item ended).
    ("a long item of tables", [], lambda: "- x\n" + repeated("  | a |\n  |---|\n\n"), 20),
    # Quotes and items holding tables, in a quote, in a list, in a list an item
    # holds and in a quote an item holds: 47x, 39x, 62x and 51x before (each
    # inner quote or item that held a table kept whole by the drawing, its
    # table as blocks and shared cells).
    ("a long block quote of quotes holding tables", [], lambda: repeated("> > | a |\n> > |---|\n>\n"), 20),
    ("a long list of items holding a table", [], lambda: repeated("- a\n  | t |\n  |---|\n  | 1 |\n"), 20),
    ("a long list of items holding a list of a table", [], lambda: repeated("- a\n  - b\n    | t |\n    |---|\n"),
     20),
    ("a long list of items of a quote of a table", [], lambda: repeated("- > | a |\n  > |---|\n"), 20),
    # Backslash hard breaks, in a paragraph and in a quote: 56x and 45x before
    # (the break took its line ending, so the paragraph's nodes were never
    # handed on at a line's end).
    ("a paragraph of backslash hard breaks", [], lambda: repeated("a\\\n"), 20),
    ("a long block quote of backslash hard breaks", [], lambda: repeated("> a\\\n"), 20),
    # One line of many code spans, autolinks, references, images or escapes:
    # 69x, 47x, 45x, 74x and 89x before (every node and event of the line held
    # until its end).
    ("a line of code spans", [], lambda: repeated("`a` "), 20),
    ("a line of autolinks", [], lambda: repeated("<http://a.b> "), 20),
    ("a line of character references", [], lambda: repeated("&amp; "), 20),
    ("a line of images", [], lambda: repeated("![a](b) "), 20),
    # Images or links nested in one another, the outermost closed or left
    # open, on one line or a line to each level: 103x, 105x, 103x, 105x, 90x
    # and 18x to 15x before (every open level's bracket, the Start found for
    # it, its link's check and its events held until its "]"; the drawn
    # lines of an image of many lines all held).
    ("a line of images nested in one another", [], lambda: nested("![a", "](u)"), 20),
    ("a line of empty images nested in one another", [], lambda: nested("![", "](u)"), 20),
    ("a line of nested images the outermost left open", [], lambda: nested("![a", "](u)", 1), 20),
    ("a line of nested empty images the outermost left open", [], lambda: nested("![", "](u)", 1), 20),
    ("a paragraph of images nested a line each", [], lambda: nested("![a\n", "](u)"), 20),
    ("a line of links nested in one another", [], lambda: nested("[a", "](u)"), 20),
    ("a line of nested links the outermost left open", [], lambda: nested("[a", "](u)", 1), 20),
    ("a paragraph of links nested a line each", [], lambda: nested("[a\n", "](u)"), 20),
    ("a line of escapes", [], lambda: repeated("\\* "), 20),
    # One line of emphasis or strikethrough that closes, alone, nested, around
    # a link, in a quote or a list item: 97x, 71x, 97x, 71x, 49x, 66x, 95x,
    # 78x, 99x, 66x, 49x and 96x before (the last node was always a
    # delimiter run, so nothing was handed on until the line ended; every
    # struck pair of one text held until the next event).
    ("a line of closed emphasis", [], lambda: repeated("*a* "), 20),
    ("a line of closed strong emphasis", [], lambda: repeated("**a** "), 20),
    ("a line of closed underscore emphasis", [], lambda: repeated("_a_ "), 20),
    ("a line of closed emphasis and strong emphasis in one run", [], lambda: repeated("***a*** "), 20),
    ("a line of closed strikethrough", [], lambda: repeated("~~a~~ "), 20),
    ("a line of emphasis nesting strong emphasis", [], lambda: repeated("*a **b** c* "), 20),
    ("a line of emphasis around links", [], lambda: repeated("*[a](b)* "), 20),
    ("a line of underscore and strong emphasis", [], lambda: repeated("_a_ **b** "), 20),
    ("a quote of one line of closed emphasis", [], lambda: "> " + repeated("*a* "), 20),
    ("a list item of one line of closed strong emphasis", [], lambda: "- " + repeated("**a** "), 20),
    ("a quote of one line of closed strikethrough", [], lambda: "> " + repeated("~~a~~ "), 20),
    ("a list item of one line of emphasis around links", [], lambda: "- " + repeated("*[a](b)* "), 20),
    # One line where a run or a bracket opens and never closes, or each pair
    # leaves a run open: 78x, 97x, 97x, 97x, 65x, 97x, 97x, 70x, 86x, 86x,
    # 86x and 69x before (every node and event of the line held until its
    # end, as what was left open might still close).
    ("a line of runs each pair leaves open", [], lambda: repeated("**a* "), 20),
    ("a line of closed emphasis after an opener", [], lambda: "*a " + repeated("*b* "), 20),
    ("a line of closed underscore emphasis after an opener", [], lambda: "_a " + repeated("_b_ "), 20),
    ("a line of closed underscore emphasis after a strong opener", [], lambda: "__a " + repeated("_b_ "), 20),
    ("a line of closed underscore strong emphasis after an opener", [], lambda: "__a " + repeated("__b__ "), 20),
    ("a line of closed emphasis after an underscore opener", [], lambda: "_a " + repeated("*b* "), 20),
    ("a line of closed emphasis after a strong opener", [], lambda: "**a " + repeated("*b* "), 20),
    ("a line of code spans after an opener", [], lambda: "*a " + repeated("`c` "), 20),
    ("a line of links after an opener", [], lambda: "*a " + repeated("[a](b) "), 20),
    ("a line of links after a bracket", [], lambda: "[x " + repeated("[a](b) "), 20),
    ("a line of links after an image's bracket", [], lambda: "![x " + repeated("[a](b) "), 20),
    ("a line of closed emphasis after a strikethrough opener", [], lambda: "~~a " + repeated("*b* "), 20),
    # One line of struck pairs after an opener that none of them reaches:
    # 48x before (every piece of the line held while the opener waited).
    ("a line of closed strikethrough after an opener", [], lambda: "~~a " + repeated("~~b~~ "), 20),
    # One line of an image or a link around closed emphasis: 102x and 99x
    # before (every node of the line held until the "]" that gave its Start).
    ("a line of an image around closed emphasis", [], lambda: "![x " + repeated("*b* ") + "](u)", 20),
    ("a line of a link around closed emphasis", [], lambda: "[x " + repeated("*b* ") + "](u)", 20),
    # One line of brackets that only the last "]" may close: 27x before (a
    # record for every bracket kept while a "]" followed).
    ("a line of brackets closed once at its end", [], lambda: repeated("[x ") + "]", 20),
    # One line of brackets, or of footnote brackets, that no "]" follows:
    # 21x before (a node for every bracket held until the line ended).
    ("a line of brackets", [], lambda: repeated("["), 20),
    ("a line of footnote brackets", [], lambda: repeated("[^"), 20),
    # One line where a run opens, stays open across a line of closed pairs
    # or code spans, and closes at its end: 99x, 99x, 99x and 73x before
    # (every node of the line held until its closer came).
    ("a line of closed emphasis inside emphasis", [], lambda: "*a " + repeated("*b* ") + "c*", 20),
    ("a line of closed emphasis inside strong emphasis", [], lambda: "**a " + repeated("*b* ") + "c**", 20),
    ("a line of closed emphasis inside both", [], lambda: "***a " + repeated("*b* ") + "c* d**", 20),
    ("a line of code spans inside emphasis", [], lambda: "*a " + repeated("`b` ") + "c*", 20),
    # Code blocks that the plain rows do not draw (tabs, non-ASCII, a
    # language, inside a quote or a list): 215x, 566x, 145x, 95x, 189x and
    # 190x before (every drawn line of the block gathered, and each of its
    # lines given an empty highlighting at once); an indented block 20.1x (its
    # text copied whole to drop its trailing blank lines).
    ("an indented code block of tabs", [], lambda: repeated("\ta\tb\n"), 20),
    ("an indented code block", [], lambda: repeated("    a\n"), 20),
    ("a fenced code block of non-ASCII lines", [], lambda: "```\n" + repeated("\u00e9\n") + "```\n", 20),
    ("a fenced Python code block", [], lambda: "```python\n" + repeated("x = '\u00e9'\n") + "```\n", 20),
    ("an indented code block in a quote", [], lambda: repeated(">     a\n"), 20),
    ("a fenced code block in a quote", [], lambda: "> ```\n" + repeated("> x\n"), 20),
    ("a fenced code block in a list item", [], lambda: "- ```\n" + repeated("  x\n"), 20),
    # A document of many small blocks: 155x, 117x, 117x, 84x, 44x and 41x
    # before (every block held by the block parser until the document ended,
    # then as a block of its own with all its settings until it was drawn).
    ("many one-line paragraphs", [], lambda: repeated("a\n\n"), 20),
    ("many headings", [], lambda: repeated("# h\n"), 20),
    ("many setext headings", [], lambda: repeated("a\n=\n"), 20),
    ("many thematic breaks", [], lambda: repeated("---\n\n"), 20),
    ("many paragraphs of reference links", [], lambda: repeated("a[^1]\n\n[^1]: b\n\n"), 20),
    ("many images", [], lambda: repeated("![a](b.png)\n"), 20),
    # Many small blocks of the document: 90x, 76x, 50x, 42x, 34x and 23x
    # before (the parser made every block of the document before handing
    # any on, and the command line kept them all before drawing the first).
    ("many small tables", [], lambda: repeated("| a |\n|---|\n\n"), 20),
    ("lists that alternate their bullet", [], lambda: repeated("* a\n* b\n\n- c\n"), 20),
    ("many HTML blocks", [], lambda: repeated("<a>\n\n"), 20),
    ("many empty fences", [], lambda: repeated("```\n```\n"), 20),
    ("many small fences", [], lambda: repeated("~~~\nx\n~~~\n"), 20),
    ("many HTML comment lines", [], lambda: repeated("<!-- c -->\n"), 20),
    # Short table rows: 25x before (each body row's cells held by the block
    # parser as texts with their maps to the source).
    ("a long table of short rows", [], lambda: "| h | i |\n|---|---|\n" + repeated("| a | b |\n"), 20),
    # Lines holding "[" that no "]" follows: 32x and 38x before (every node of
    # the paragraph held while a bracket was open, though none could close).
    ("a paragraph of escape sequences", [], lambda: repeated("\x1b[31ma\x1b[0m\n"), 20),
    ("a paragraph of lines ending in an escape sequence", [], lambda: repeated("a\x1b[31m\n"), 20),
    ("a long reStructuredText simple table", ["--rst"], rst_table, 20),
    ("a long reStructuredText grid table", ["--rst"], rst_grid_table, 20),
    # 240x before: every column of the table was laid out, though past the
    # width not one of their cells shows.
    ("a reStructuredText simple table of many columns", ["--rst"], rst_wide_table, 20),
    # Documents of many small reStructuredText blocks: 26x, 114x, 36x, 79x
    # and 208x before (a string for each line while the document was read,
    # the blocks in one run grown by doubling, every block's drawing made
    # before the first was written).
    ("a reStructuredText paragraph of many lines", ["--rst"], lambda: repeated("a\n"), 20),
    ("many reStructuredText sections", ["--rst"], lambda: repeated("Title\n=====\n\n"), 20),
    ("a reStructuredText line block", ["--rst"], lambda: repeated("| a\n"), 20),
    ("a reStructuredText list of items holding a list", ["--rst"], lambda: repeated("* a\n  * b\n"), 20),
    ("many reStructuredText literal blocks", ["--rst"], lambda: repeated("::\n\n  a\n\n"), 20),
    # Blocks of a few bytes each: 90x, 197x and 143x at first, then 28x, 27x
    # and 20x with a node of the tree the whole document is read into for
    # each; runs of one-line plain paragraphs or list items now keep only
    # their texts.
    ("many one-line reStructuredText paragraphs", ["--rst"], lambda: repeated("a\n\n"), 20),
    ("a reStructuredText list of one-line items", ["--rst"], lambda: repeated("- a\n"), 20),
    # 19.6x before.
    ("many reStructuredText admonitions", ["--rst"], lambda: repeated(".. note:: a\n\n"), 20),
    # A substitution definition once made the document's drawing wait for
    # all of its blocks (197x before).
    ("a reStructuredText list after a substitution", ["--rst"],
     lambda: ".. |x| replace:: y\n\n" + repeated("- a\n"), 20),
]


# reStructuredText blocks of a few bytes each, of other kinds or beside
# paragraphs, and paragraphs of references: name, what comes first, the
# repeated unit, and the figure before (a node of the document's tree for
# each block, list item and paragraph of an item, with its fields held out
# of line, and every paragraph holding a reference kept so; the footer of
# the footnotes drawn whole to centre it).
RST_SMALL_BLOCKS = [
    ("paragraphs and one-item lists", "", "a\n\n- a\n\n", 42),
    ("paragraphs and one-item enumerated lists", "", "a\n\n1. a\n\n", 37),
    ("paragraphs and definition lists", "", "a\n\nt\n  d\n\n", 88),
    ("paragraphs and field lists", "", "a\n\n:f: b\n\n", 76),
    ("paragraphs and option lists", "", "a\n\n-a  b\n\n", 84),
    ("paragraphs and line blocks", "", "a\n\n| a\n\n", 84),
    ("paragraphs and block quotes", "", "a\n\n  b\n\n", 42),
    ("paragraphs and targets", "", "a\n\n.. _t: http://x\n\n", 33),
    ("paragraphs citing citations", "", "a [C]_\n\n.. [C] b\n\n", 25),
    ("paragraphs citing auto-numbered footnotes", "", "a [#]_\n\n.. [#] b\n\n", 224),
    ("numbered footnotes", "", ".. [1] b\n\n", 388),
    ("definition list entries", "", "t\n  d\n", 47),
    ("definition list entries with classifiers", "", "t : c\n  d\n\n", 29),
    # One list or quote of many: every field held as a node and as a row of
    # its table until the table was drawn; every option and every child of
    # the quote held as a node, the quote's lines each as a string.
    ("field list fields", "", ":a: b\n", 183),
    ("option list entries", "", "-a  b\n", 35),
    ("paragraphs of one block quote", "", "  a\n\n", 33),
    ("sections of a paragraph", "", "T\n=\n\na\n\n", 22),
    ("small simple tables", "", "== ==\na  b\n== ==\n\n", 36),
    ("small grid tables", "", "+---+\n| a |\n+---+\n\n", 38),
    ("images", "", ".. image:: a.png\n\n", 32),
    ("figures", "", ".. figure:: a.png\n\n   c\n\n", 27),
    ("loose lists of items holding a list", "", "- a\n\n  - b\n\n", 30),
    ("lists of bullets by turns", "", "- a\n\n* a\n\n", 48),
    ("tight lists of bullets by turns", "", "* a\n- a\n", 60),
    ("two-item lists and paragraphs", "", "- a\n- b\n\na\n\n", 28),
    ("paragraphs of named references", "", "a b_\n\n", 49),
    ("paragraphs of phrase references", "", "a `b`_\n\n", 36),
    ("paragraphs of anonymous references", "", "x__\n\n", 29),
    ("paragraphs of substitution references", ".. |s| replace:: x\n\n", "|s|\n\n", 29),
    ("list items of footnote references", "", "- a [#]_\n", 25),
    # Each entry of a table of contents was held as a list item of its own.
    ("tables of contents", "", ".. toctree::\n\n  a\n", 29),
    ("tables of contents with options", "", ".. toctree::\n   :maxdepth: 2\n\n   a\n   b\n   c\n\n", 20),
]
CASES += [(f"many reStructuredText {name}", ["--rst"], lambda head=head, unit=unit: head + repeated(unit), 20)
          for name, head, unit, _ in RST_SMALL_BLOCKS]

# One block quote of many (or a list item's): name, what comes before and after the repeated
# unit, and the figure before (the quote's body drawn whole beside its
# indent before its first line was written; the children before an
# attribution read and drawn whole).
RST_QUOTED = [
    ("block quote of fields", "", "  :a: b\n", "", 684),
    ("block quote of bullet list items", "", "  - a\n", "", 174),
    ("block quote of enumerated list items", "", "  1. a\n", "", 183),
    ("block quote of option list entries", "", "  -a  b\n", "", 198),
    ("block quote of definition list entries", "", "  a\n    b\n", "", 199),
    ("block quote of line block lines", "", "  | a\n", "", 94),
    ("block quote of literal block lines", "  a::\n\n", "     b\n", "", 401),
    ("block quote of paragraphs and an attribution", "", "  a\n\n", "  -- b\n", 218),
    ("block quote of fields and an attribution", "", "  :a: b\n", "\n  -- b\n", 684),
    ("block quote of an enumerated item quoting a list", "  1. a\n\n", "        - b\n", "", 97),
    ("list item quoting fields", "- a\n\n", "    :b: c\n", "", 600),
    # Each line of a list item's body was held as a string of its own.
    ("list item quoting paragraphs", "- a\n\n", "      b\n\n", "", 26),
    ("block quote of a list item quoting paragraphs", "  - a\n\n", "        b\n\n", "", 23),
    # The item's blocks were held in one vector until the item ended.
    ("list item of paragraphs", "- a\n\n", "  b\n\n", "", 26),
    ("list item of quoted paragraphs", "- a\n\n", "    b\n\n", "", 23),
    # A field's value was drawn whole in its cell of the field table.
    ("field of a bullet list", ":a:\n\n", "      - b\n", "", 104),
    ("field of paragraphs", ":a:\n\n", "      b\n\n", "", 131),
    # The content was held as a string per line, copied twice, and read into
    # blocks all held.
    ("note of paragraphs", ".. note::\n\n", "   b\n\n", "", 53),
    ("note quoting paragraphs", ".. note::\n\n", "      b\n\n", "", 32),
    ("titled admonition of paragraphs", ".. admonition:: t\n\n", "   b\n\n", "", 64),
    ("topic of paragraphs", ".. topic:: t\n\n", "   b\n\n", "", 63),
    ("sidebar of paragraphs", ".. sidebar:: t\n\n", "   b\n\n", "", 42),
    ("container of paragraphs", ".. container::\n\n", "   b\n\n", "", 42),
    # The same, and the content drawn whole under its directive's name.
    ("directive of its own of paragraphs", ".. foo::\n\n", "   b\n\n", "", 189),
    ("figure of a legend of paragraphs", ".. figure:: a.png\n\n", "   b\n\n", "", 34),
    ("version note of paragraphs", ".. versionadded:: 1\n\n", "   b\n\n", "", 32),
    # The content held as a string per line, each entry of a table of
    # contents as a list item of its own, each record of a table as strings
    # and each of its cells as a list of blocks.
    ("table of contents of many entries", ".. toctree::\n\n", "   a\n", "", 41),
    ("CSV table of many rows", ".. csv-table::\n\n", "   a,b\n", "", 75),
    ("list table of many rows", ".. list-table::\n\n", "   * - a\n     - b\n", "", 56),
]
CASES += [(f"a reStructuredText {name}", ["--rst"],
           lambda head=head, unit=unit, tail=tail: head + repeated(unit) + tail, 20)
          for name, head, unit, tail, _ in RST_QUOTED]
# Directives that hold their content as a string a line, though they read
# it from the body's lines: 16x and 13.5x before.
CASES += [
    ("a reStructuredText math block of many lines", ["--rst"], lambda: ".. math::\n\n" + repeated("   x\n"), 8),
    ("a reStructuredText described function of many paragraphs", ["--rst"],
     lambda: ".. py:function:: f(a)\n\n" + repeated("   b\n\n"), 8),
]

# One long paragraph of inline markup, and a grid table of one-cell rows:
# name, the repeated unit, and the figure before (every node of the
# paragraph held with a string of its own, its whole text drawn as one Text
# of a span per piece; every cell of the table held as a list of blocks).
RST_LONG = [
    ("paragraph of emphasis lines", "*a* b\n", 121),
    ("paragraph of reference lines", "a_ b\n", 159),
    ("line of phrase references", "`a`_ ", 159),
    ("line of emphasis", "*a* ", 173),
    ("line of named references", "a_ ", 261),
    ("line of footnote references", "[1]_ ", 31.7),
    ("line of substitution references", "|a| ", 31.6),
    ("line of interpreted text", ":a:`b` ", 30.6),
    ("grid table of one-cell rows", "+---+\n| a |\n", 24.2),
]
CASES += [(f"a reStructuredText {name}", ["--rst"], lambda unit=unit: repeated(unit), 20)
          for name, unit, _ in RST_LONG]


# The matches of --highlight over many short lines or one long line, as
# highlighted source (.txt, .py) or as text (a file without an extension),
# alone, after --filter, on a terminal or soft-wrapped: 65x to 295x before (a
# span with its whole style for each match over one text of the whole file,
# and every span's events held while it was drawn; the highlighted source
# made whole first, the filtered text cut into a text for each line, and a
# soft-wrapped line's segments all held).
HIGHLIGHTED = [
    ("lines of source", ["--highlight", "a"], ".txt", "a\n"),
    ("one long line of source", ["--highlight", "a"], ".txt", "a"),
    ("lines of Python", ["--highlight", "a"], ".py", "x = 1\n"),
    ("lines of source with escapes shown", ["--highlight", "a"], ".txt", "\x1b[31ma\n"),
    ("filtered lines of source", ["--filter", "a", "--highlight", "a"], ".txt", "ab\n"),
    ("lines of source on a terminal", ["--highlight", "a", "--force-terminal"], ".txt", "ab\n"),
    ("lines of text", ["--highlight", "a"], "", "a\n"),
    ("one long line of text", ["--highlight", "a"], "", "a"),
    ("filtered lines of text", ["--filter", "a", "--highlight", "a"], "", "ab\n"),
    ("one long line of source soft-wrapped", ["--soft", "--highlight", "a"], ".txt", "ab"),
    ("one long line of text soft-wrapped", ["--soft", "--highlight", "a"], "", "ab"),
    ("one long line viewed with a search", ["view", "--search", "a"], ".txt", "ab"),
    ("one long line of source viewed with a search", ["view", "--no-line-numbers", "--search", "a"], ".py", "a = 1; "),
    ("lines viewed with a search", ["view", "--search", "a"], ".txt", "ab\n"),
]


# The HTML and SVG exports of 2 MB of one repeated unit, each page written to
# a file: name, further arguments, the input's suffix, the unit, and the
# figures before for the HTML and the SVG (every drawn segment held with its
# whole style to the end, then copied twice, and the page made whole as one
# string, then copied once more by its template; for one long line of a new
# colour each character, a span a character with its whole style and its
# colour made anew, their room grown by doubling, and a style resolved for
# each span while it was drawn).
EACH_CHARACTER_COLOURED = "".join(f"\x1b[38;5;{n}ma" for n in range(256))
EXPORTS = [
    ("lines of one character", [], ".txt", "a\n", 936, 1546),
    ("CSV rows", [], ".csv", "a,b\n", 853, 1868),
    ("Python assignments", [], ".py", "x = 1\n", 400, 708),
    ("Markdown headings and paragraphs", [], ".md", "# h\n\na *b*\n\n", 402, 737),
    ("reStructuredText paragraphs", [], ".rst", "a\n\n", 436, 1148),
    ("coloured text", [], ".txt", "\x1b[31ma\n", 283, 466),
    ("one long line", [], ".txt", "a", 19, 41),
    ("one long line of wide characters", [], ".txt", "\u4e2d", 16, 30),
    ("soft-wrapped lines", ["--soft"], ".txt", "a\n", 1235, 1235),
    ("one long line of a new colour each character as text", [], "", EACH_CHARACTER_COLOURED, 29, 29),
]


def one_hunk(size, shape, name):
    """A patch of one hunk of about `size` bytes, as git writes a file added,
    deleted or rewritten whole (every old line removed, then every new one
    added), or one of context lines with a change every tenth line."""
    line = "\tvalue = compute(a, b[{}])  # note"
    n = size // (len(line) + 4)
    if shape == "added":
        return f"--- /dev/null\n+++ b/{name}\n@@ -0,0 +1,{n} @@\n" + "".join(f"+{line.format(i)}\n" for i in range(n))
    if shape == "deleted":
        return f"--- a/{name}\n+++ /dev/null\n@@ -1,{n} +0,0 @@\n" + "".join(f"-{line.format(i)}\n" for i in range(n))
    head = f"diff --git a/{name} b/{name}\n--- a/{name}\n+++ b/{name}\n"
    if shape == "rewritten":
        n //= 2
        return (head + f"@@ -1,{n} +1,{n} @@\n" + "".join(f"-{line.format(i)}\n" for i in range(n))
                + "".join(f"+{line.format(i + 1)}\n" for i in range(n)))
    body = "".join(f" {line.format(i)}\n" if i % 10 else f"-{line.format(i)}\n+{line.format(-i)}\n" for i in range(n))
    return head + f"@@ -1,{n} +1,{n} @@\n" + body


# A patch of many small file sections, git's or plain "---"/"+++" ones, and
# one file of many small hunks, unified and side by side; one long line of
# tabs under indent guides. Name, arguments, suffix, the input of a size.
# Before: 29x and 52x for the file sections (every file parsed whole with its
# lines, and the tree's rows and lines made at once), 196x for the hunks
# (the file's hunks made into blocks of rows all at once); 25x for the tabs
# (the line held expanded beside its expanded copy and the split of that).
# One hunk of many lines, a file added, deleted or rewritten whole or mostly
# context: 38x to 92x before (a line record and an inert copy of every line,
# each side highlighted whole with a span per token, removed rows held until
# the added rows they pair with came).
GIT_SECTION = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"
ONE_FILE = "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n"
SECTIONS_AND_GUIDES = [
    ("a patch of many small git file sections", ["--diff"], ".diff", lambda n: GIT_SECTION * (n // len(GIT_SECTION))),
    ("a patch of many small git file sections side by side", ["--diff", "--side-by-side"], ".diff",
     lambda n: GIT_SECTION * (n // len(GIT_SECTION))),
    ("a patch of many small plain file sections", ["--diff"], ".diff",
     lambda n: "--- x\n+++ x\n@@ -1 +1 @@\n-a\n+b\n" * (n // 29)),
    ("a patch of one file of many small hunks", ["--diff"], ".diff",
     lambda n: ONE_FILE + "@@ -1 +1 @@ f\n-a\n+b\n" * (n // 20)),
    ("a patch of one file of many small hunks side by side", ["--diff", "--side-by-side"], ".diff",
     lambda n: ONE_FILE + "@@ -1 +1 @@ f\n-a\n+b\n" * (n // 20)),
    ("a patch of one hunk adding a file", ["--diff"], ".diff", lambda n: one_hunk(n, "added", "x.py")),
    ("a patch of one hunk adding a file side by side", ["--diff", "--side-by-side"], ".diff",
     lambda n: one_hunk(n, "added", "x.py")),
    ("a patch of one hunk deleting a file", ["--diff"], ".diff", lambda n: one_hunk(n, "deleted", "x.txt")),
    ("a patch of one hunk rewriting a file", ["--diff", "--force-terminal"], ".diff",
     lambda n: one_hunk(n, "rewritten", "x.py")),
    ("a patch of one hunk rewriting a file side by side", ["--diff", "--side-by-side"], ".diff",
     lambda n: one_hunk(n, "rewritten", "x.txt")),
    ("a patch of one hunk of mostly context", ["--diff"], ".diff", lambda n: one_hunk(n, "context", "x.py")),
    ("one long line of tabs under guides", ["-g"], ".txt", lambda n: "\t" * n),
    ("one long line of tabs under guides and line numbers", ["-g", "-n"], ".txt", lambda n: "\t" * n),
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, args, suffix, unit", HIGHLIGHTED, ids=[c[0] for c in HIGHLIGHTED])
def test_highlighted_matches_stay_in_proportion(tmp_path, name, args, suffix, unit):
    def peak(stem, data):
        path = tmp_path / (stem + suffix)
        path.write_bytes(data)
        return peak_kib(*args, str(path))

    unit = unit.encode()
    text = unit * (SIZE // len(unit))
    grown = (peak("text", text) - peak("small", unit * (2000 // len(unit)))) * 1024
    assert grown < 20 * len(text), f"{name}: {grown / len(text):.1f}x the input"


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("option", ["--export-html", "--export-svg"])
@pytest.mark.parametrize("name, args, suffix, unit", [e[:4] for e in EXPORTS], ids=[e[0] for e in EXPORTS])
def test_an_export_stays_in_proportion(tmp_path, option, name, args, suffix, unit):
    def peak(stem, text):
        source = tmp_path / (stem + suffix)
        source.write_text(text, encoding="utf-8")
        return peak_kib(*args, option, str(tmp_path / (stem + ".page")), str(source)), source.stat().st_size

    small, _ = peak("small", unit * (4000 // len(unit)))
    large, size = peak("input", repeated(unit))
    grown = (large - small) * 1024
    assert grown < 20 * size, f"{name}: {grown / size:.1f}x the input"


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, args, suffix, make", SECTIONS_AND_GUIDES, ids=[c[0] for c in SECTIONS_AND_GUIDES])
def test_patch_sections_and_guided_tabs_stay_in_proportion(tmp_path, name, args, suffix, make):
    small, source = tmp_path / ("small" + suffix), tmp_path / ("input" + suffix)
    small.write_text(make(4000))
    source.write_text(make(SIZE))
    size = source.stat().st_size
    grown = (peak_kib(*args, str(source)) - peak_kib(*args, str(small))) * 1024
    assert grown < 20 * size, f"{name}: {grown / size:.1f}x the input"


# Coloured text on the text road (a file without an extension, or standard
# input): 27x before for a colour that runs on (a span a line, each with its
# whole style), 52x filtered (the decoded text and its filtered copy), 47x
# for colours taking turns (a resolved style a span while it was drawn), 29x
# for one long line of a new colour each character (its spans' room grown by
# doubling, each span's colour made anew, and a resolved style a span while
# it was drawn), 53x soft-wrapped (the text copied to be drawn, and the
# segments of its one line all held), 32x filtered (the line decoded into a
# text of its own first).
COLOURED = [
    ("a colour running on", [], "\x1b[31ma\n"),
    ("a colour set again each line", [], "\x1b[31ma\x1b[0m\n"),
    ("a colour running on, filtered", ["--filter", "a"], "\x1b[31ma\n"),
    ("a colour running on, filtered and highlighted", ["--filter", "a", "--highlight", "a"], "\x1b[31ma\n"),
    ("a colour running on, highlighted", ["--highlight", "a"], "\x1b[31ma\n"),
    ("256 and true colours", [], "\x1b[38;5;200ma\x1b[48;2;1;2;3mb\n"),
    ("colours taking turns", [], "".join(f"\x1b[3{n}ma" for n in range(8)) + "\n"),
    ("one long line of a new colour each character", [], EACH_CHARACTER_COLOURED),
    ("one long line of a new colour each character, soft-wrapped", ["--soft"], EACH_CHARACTER_COLOURED),
    ("one long line of a new colour each character, filtered", ["--filter", "a"], EACH_CHARACTER_COLOURED),
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("read_stdin", [False, True], ids=["file", "stdin"])
@pytest.mark.parametrize("name, args, unit", COLOURED, ids=[c[0] for c in COLOURED])
def test_coloured_text_stays_in_proportion(tmp_path, name, args, unit, read_stdin):
    def peak(stem, data):
        path = tmp_path / stem
        path.write_bytes(data)
        if read_stdin:
            with open(path, "rb") as stdin:
                return peak_kib(*args, "-", stdin=stdin)
        return peak_kib(*args, str(path))

    unit = unit.encode()
    text = unit * (SIZE // len(unit))
    grown = (peak("text", text) - peak("small", unit * (2000 // len(unit)))) * 1024
    assert grown < 20 * len(text), f"{name}: {grown / len(text):.1f}x the input"


# Markup from standard input with a highlight match in every few bytes, or a
# tag never closed: 101x, 52x, under 20x and 42x before (a span with its whole
# style a match or tag, held for the whole text, and each open tag held with
# its name and parameters as strings); the styles are now kept as runs of a
# few bytes and laid over each line as it is drawn.
PRINTED_MATCHES = [
    ("brackets", "(", [], 20),
    ("numbers", "1 ", [], 20),
    ("lines of numbers", "".join(f"{n}\n" for n in range(1, 300_000)), [], 20),
    ("open tags never closed", "[red]", [], 20),
]
# With the options that lay the text out or mark it: 198x (--no-wrap), 101x
# (--emoji, --highlight) before, the text built with a span a match.
PRINTED_MATCHES += [
    (f"{name} {' '.join(options)}", unit, options, 20)
    for options in (["--no-wrap"], ["--emoji"], ["--highlight", "x"], ["--highlight", "\\("], ["-C"], ["-F", "-w", "40"],
                    ["--no-wrap", "-a", "rounded"])
    for name, unit in (("brackets", "("), ("numbers", "1 "), ("open tags never closed", "[red]"))
]
# Tabs expanded into the text: 126x before, its runs drawn as spans.
PRINTED_MATCHES += [
    (f"tabs {' '.join(options)}", "a\tb (1) ", options, 20) for options in ([], ["--soft"], ["--no-wrap", "-w", "40"])
]
# Through --filter, alone and with the options that lay the text out or
# mark it, over one long line it keeps or drops and over many lines: 302x
# (brackets), 241x (tabs) before, the whole text built with a span a match.
PRINTED_MATCHES += [
    (f"{name} --filter {' '.join(options)}", unit, ["--filter", *options], 20)
    for options in (["."], ["zz"], [".", "--highlight", "1"], [".", "--soft"], [".", "--no-wrap"])
    for name, unit in (("brackets", "("), ("numbers", "1 "), ("open tags never closed", "[red]"),
                       ("tabs", "a\tb (1) "), ("lines of brackets", "(\n"))
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, unit, options, bound", PRINTED_MATCHES, ids=[c[0] for c in PRINTED_MATCHES])
def test_printed_markup_matches_stay_in_proportion(tmp_path, name, unit, options, bound):
    def peak(stem, data):
        path = tmp_path / stem
        path.write_bytes(data)
        with open(path, "rb") as stdin:
            return peak_kib("-p", "-", *options, stdin=stdin)

    unit = unit.encode()
    count = max(1, SIZE // len(unit))
    text = unit * count
    small = unit * max(1, 2000 // len(unit)) if len(unit) < 2000 else unit[:2000]
    grown = (peak("text", text) - peak("small", small)) * 1024
    assert grown < bound * len(text), f"{name}: {grown / len(text):.1f}x the input"


def notebook_of_small_cells():
    cell = '{"cell_type": "code", "source": ["x\\n"], "metadata": {}, "outputs": [], "execution_count": 1}'
    return '{"cells": [' + ",".join([cell] * (SIZE // len(cell))) + '], "metadata": {}, "nbformat": 4}'


# C++ of many short lines of many tokens: a continued macro line, a template
# argument list, an expression: 20.4x, 27.7x and 27.9x before (the spans of a
# window of 32,768 lines, each with its whole style, held until the window was
# handed out).
CPP = ["-x", "--lexer", "cpp"]
CASES += [
    ("C++ continued macro lines", CPP, lambda: repeated("#define a \\\n"), 20),
    ("C++ template argument lists", CPP, lambda: repeated("f<a,b,c<d>,e<f<g>>>\n"), 20),
    ("C++ expressions", CPP, lambda: repeated("x=1+2+3+4;\n"), 20),
]


# A notebook of many small cells: 68x before (the segments of every cell
# gathered before the first was written), then 30x (each cell's panel and
# labels made before the first was drawn).
CASES.append(("a notebook of many small cells", ["--ipynb"], notebook_of_small_cells, 20))


def notebook_of_one_cell(source="[]", outputs="[]"):
    return ('{"cells": [{"cell_type": "code", "metadata": {}, "execution_count": 1, "source": ' + source
            + ', "outputs": ' + outputs + '}], "metadata": {}, "nbformat": 4}')


def many_lines():
    return '["' + repeated('x = 1\\n", "') + 'end"]'


# One cell of many lines: 350x before for its source (the cell's panel drawn
# whole) and 75x for a stream or a result (each output line decoded into a
# text of its own before they were joined).
CASES += [
    ("a notebook cell of many lines", ["--ipynb"], lambda: notebook_of_one_cell(source=many_lines()), 20),
    ("a notebook stream of many lines", ["--ipynb"], lambda: notebook_of_one_cell(
        outputs='[{"output_type": "stream", "name": "stdout", "text": ' + many_lines() + '}]'), 20),
    ("a notebook result of many lines", ["--ipynb"], lambda: notebook_of_one_cell(
        outputs='[{"output_type": "execute_result", "execution_count": 1, "metadata": {}, '
                '"data": {"text/plain": ' + many_lines() + '}}]'), 20),
]

# A table of many rows on a road that decorates or pages it (`vorn view`,
# --pager): 577x before (the whole table drawn to measure it, then drawn
# again whole), drawn now a line at a time both times.
CASES.append(("a CSV table on the paged road", ["--csv", "--pager"], lambda: repeated("a,b\n"), 20))
# Soft wrapping and a style laid under the output: 126x and 304x before on a
# document of short paragraphs (the whole drawing made before it was written),
# written now as it is drawn.
CASES += [("paragraphs soft-wrapped", ["--soft"], lambda: repeated("a\n\n"), 20),
          ("paragraphs under a style", ["--style", "red"], lambda: repeated("a\n\n"), 20)]


def json_array(unit, size=SIZE):
    return "[" + ",".join([unit] * (size // (len(unit) + 1))) + "]"


# JSON that does not read, refused with its diagnostic: 23-54x before (the
# text read again as a tree, and every quoted row split into characters
# whole, however far past the width it went on).
OBJECT = '{"a": 1, "b": "xy"}'
JSON_ERRORS = [
    ("an error at the end of a one-line array", lambda: json_array(OBJECT)[:-1] + ",]"),
    ("an error at the start of a one-line array", lambda: "[," + json_array(OBJECT)[1:]),
    ("an error in the middle of a one-line array",
     lambda: json_array(OBJECT, SIZE // 2) + "x" + json_array(OBJECT, SIZE // 2)),
    ("an error after many short lines", lambda: "[" + "1,\n" * (SIZE // 3) + ",]"),
    ("a string left open", lambda: '["' + "a" * SIZE),
    ("nesting past the depth limit", lambda: "[" * SIZE),
    ("an error after a long row of wide characters", lambda: '["' + "\u4e2d" * (SIZE // 3) + '" x]'),
    # A form the text's quick check does not write (an escaped or repeated
    # key, a string ending in a backslash), then many small values and the
    # error: 26-32x before (the tree read whole before the error).
    ("an error after an escaped key and many numbers", lambda: '[{"\\u0061": 1},' + "1," * (SIZE // 2) + "]"),
    ("an error after a repeated key and many small arrays", lambda: '[{"a": 1, "a": 2},' + "[1]," * (SIZE // 4) + "]"),
    ("an error after a string ending in a backslash and nested arrays",
     lambda: '["\\\\",' + "[[[[[[1]]]]]]," * (SIZE // 14) + "]"),
]


# Valid JSON of many small values after a string or a key ending in a
# backslash: 134-193x before (read as a tree, whose written text and marks
# were held whole).
CASES += [
    ("JSON of a string ending in a backslash, then numbers", ["--json"],
     lambda: '["a\\\\",' + "1," * (SIZE // 2) + "1]", 20),
    ("JSON of a key ending in a backslash, then small arrays", ["--json"],
     lambda: '[{"a\\\\": 1},' + "[1]," * (SIZE // 4) + "1]", 20),
    # With a raw DEL too: 134x before (still read as a tree).
    ("JSON of a string ending in a backslash and a raw DEL, then numbers", ["--json"],
     lambda: '["a\\\\", "\x7f",' + "1," * (SIZE // 2) + "1]", 20),
]
# Valid JSON with an object that repeats a key, then many numbers: 49x
# before (read as a tree, the reader's list of pending values and the
# finished array held at once).
CASES.append(("JSON of a repeated key, then numbers", ["--json"],
              lambda: '[{"a": 1, "a": 2},' + "1," * (SIZE // 2) + "1]", 20))

# JSON whose strings hold a bidi control, shown as its escape: 210x before (the
# whole drawing held to be made visible and wrapped again).
CASES.append(("JSON with a bidi control, then small objects", ["--json"],
              lambda: '["\u202e",' + json_array(OBJECT)[1:], 20))


def object_repeating_a_key(first, unit, size=SIZE):
    """One object of many members whose first key comes again at its end."""
    members = "".join(f'"{i:x}":{unit},' for i in range(size // (len(unit) + 7)))
    return '{"k":' + first + "," + members + '"k":2}'


# One large object that repeats a key: 25x before (the object read whole as
# a tree to merge its members).
CASES.append(("JSON of one large object that repeats a key", ["--json"],
              lambda: object_repeating_a_key("1", "[1]"), 20))


def numbered(unit, head="", tail=""):
    """`unit` repeated to about SIZE bytes, its N the count so far (so that
    keys do not repeat)."""
    parts, size = [head], len(head) + len(tail)
    while size < SIZE:
        parts.append(unit.replace("N", str(len(parts) - 1)))
        size += len(parts[-1])
    return "".join(parts) + tail


def inspect(data_format):
    return ["--inspect", "--format", data_format]


SMALL_DOCUMENTS = {"json": '[1, {"a": 1}]\n', "yaml": "a: b\nc:\n- d\n", "toml": "a = 1\n", "xml": "<r><a>b</a></r>",
                   "ini": "[s]\na = 1\n", "dotenv": "A=1\n"}
# The tree of --inspect over a document of many small values: 65x, 70x, 63x,
# 97x, 195x and 150x before (every child of an opened container made a work
# item with its own path and guides before the first was drawn, the JSON
# reader's own tree beside the document, each YAML, TOML and XML node's
# source fields held whole, the keys of a table copied into an index). Then
# 25x for the numbers, and 29x, 47x, 31x, 21x, 28x, 23x and 37x for the list
# items and the rows after them (each YAML, XML and TOML node's position and XML kind held out of line,
# YAML collections and documents grown by doubling, the parsed items of an
# array of TOML tables held until the whole document was read, a node of 48
# bytes), then 21x for the numbers (a node of 40 bytes, with room in each for
# a string's whole text). A node takes 32 bytes, which is most of what a dense
# array of one-character values costs, and a list of one item 48 more.
INSPECTED = [
    ("a JSON array of small objects", "json", lambda: json_array('{"a":1}'), 20),
    ("a YAML mapping of short pairs", "yaml", lambda: numbered("aN: b\n"), 20),
    ("a TOML table of short pairs", "toml", lambda: numbered("aN = 1\n"), 20),
    ("an XML element of small elements", "xml", lambda: "<r>" + repeated("<a>b</a>") + "</r>", 20),
    ("a JSON array of one-digit numbers", "json", lambda: json_array("1"), 20),
    ("a YAML list of one-letter items", "yaml", lambda: repeated("- a\n"), 20),
    ("a YAML list of lists of lists", "yaml", lambda: repeated("- - - a\n"), 20),
    ("a YAML list of flow mappings", "yaml", lambda: repeated("- {a: 1}\n"), 20),
    ("a YAML stream of one-letter documents", "yaml", lambda: repeated("--- a\n"), 20),
    ("an XML element of elements with an attribute", "xml", lambda: "<r>" + repeated("<a x='1'/>") + "</r>", 20),
    ("a TOML array of empty tables", "toml", lambda: repeated("[[a]]\n"), 20),
    ("a TOML array of tables of one pair", "toml", lambda: repeated("[[a]]\nb = 1\n"), 20),
    # The table of a configuration file: 350x, 380x and 344x before for keys,
    # one-key sections and commented keys (a row with its path for every
    # entry, then a table of styled cells, drawn at once), 350x for dotenv.
    ("an INI file of distinct keys", "ini", lambda: numbered("kN=v\n"), 20),
    ("an INI file of one-key sections", "ini", lambda: numbered("[sN]\nk=v\n"), 20),
    ("an INI file of commented keys", "ini", lambda: numbered("# c\nkN=v\n"), 20),
    ("a dotenv file of distinct keys", "dotenv", lambda: numbered("KN=v\n"), 20),
    # One inline array: 60x and 30x before (a parsed item behind a pointer for
    # each element, its node made only when the whole document was read).
    ("a TOML array of one-digit numbers", "toml", lambda: "a = [" + repeated("1,") + "]\n", 20),
    ("a TOML array of one-letter strings", "toml", lambda: "a = [" + repeated('"a",') + "]\n", 20),
]
CASES += [(f"the inspected tree of {name}", inspect(data_format), make, bound)
          for name, data_format, make, bound in INSPECTED]

# The data views of --inspect over a JSON array of one small value
# repeated: arguments, the value, the bound (times the input) and the exit
# status. Before: 1387x, 702x and 395x for --table and 1370x, 701x and 411x
# for --flatten (a row held for every value, its path as a string and each
# cell a styled text, the whole table measured and drawn at once); 73x, 46x
# and 76x for a descendant --select (every node and its path listed before
# the first was looked at); 48x, 25x and 38x for --redact (a redacted copy of
# the tree beside it). Then 21x-22x over the numbers and 17x over the small
# objects (a node of 40 bytes; the text read and a byte a cell for drawing
# the table kept while it was drawn). A selection of many nodes then still
# held each hit's path and the map of path texts to the hits that it is
# shown as: 100x, 50x, 28x and 63x for $[*], 20x, 28x and 23x for $..a (over
# 1, {"a":1,"b":[1,2]} and [1]), 60x, 50x, 90x and 74x for $..* (the failing
# ones as high as the others); now the hits are found again as they are
# drawn, and a selection that keeps every node is read as the document is
# without one (not pruned, which held a second tree while it converted one:
# 52x, 24x, 21x and 40x for $[*]), so that nothing but the tree (32 bytes a
# node) is left. A million numbers or more pass the selection's budget of
# nodes, which is a data error.
VIEWED = [
    (["--table"], "1", 20, 0), (["--table"], '"a"', 15, 0), (["--table"], '{"a":1,"b":[1,2]}', 20, 0),
    (["--flatten"], "1", 20, 0), (["--flatten"], '"a"', 15, 0), (["--flatten"], '{"a":1,"b":[1,2]}', 20, 0),
    (["--select", "$[*]"], "1", 20, 0), (["--select", "$[*]"], '"a"', 15, 0),
    (["--select", "$[*]"], '{"a":1,"b":[1,2]}', 20, 0), (["--select", "$[*]"], "[1]", 28, 0),
    (["--select", "$..a"], "1", 20, 4), (["--select", "$..a"], '"a"', 15, 0),
    (["--select", "$..a"], '{"a":1,"b":[1,2]}', 20, 0), (["--select", "$..a"], "[1]", 28, 4),
    (["--select", "$..*"], "1", 20, 4), (["--select", "$..*"], '"a"', 15, 0),
    (["--select", "$..*"], '{"a":1,"b":[1,2]}', 20, 0), (["--select", "$..*"], "[1]", 28, 4),
    (["--redact"], "1", 20, 0), (["--redact"], '"a"', 15, 0), (["--redact"], '{"a":1,"b":[1,2]}', 20, 0),
    (["--max-depth", "1"], "1", 20, 0), (["--show-paths"], '{"a":1,"b":[1,2]}', 20, 0),
]


@pytest.fixture(scope="module")
def baselines(tmp_path_factory):
    folder = tmp_path_factory.mktemp("memory")
    small, notebook = folder / "small.md", folder / "small.ipynb"
    small.write_text("# Title\n\n*a* [b](c)\n")
    notebook.write_text('{"cells": [{"cell_type": "markdown", "source": ["*a*"], "metadata": {}}], "metadata": {}}')
    document = folder / "small.json"
    document.write_text('[1, "a", {"b": 2}]')
    table = folder / "small.csv"
    table.write_text("a,b\n1,2\n")
    return {**{tuple(args): peak_kib(*args, str(small))
               for args in ([], ["--ansi-explain"], ["--ansi-explain", "--escapes-only"], ["--rst"], CPP, ["--soft"], ["--style", "red"])},
            ("--ipynb",): peak_kib("--ipynb", str(notebook)), ("--json",): peak_kib("--json", str(document)),
            ("--csv", "--pager"): peak_kib("--csv", "--pager", str(table)), ("--csv",): peak_kib("--csv", str(table))}


@pytest.fixture(scope="module")
def document_baselines(tmp_path_factory, baselines):
    """The baselines, and those of --inspect on a small document of each format."""
    folder = tmp_path_factory.mktemp("documents")
    found = dict(baselines)
    for data_format, text in SMALL_DOCUMENTS.items():
        document = folder / f"small.{data_format}"
        document.write_text(text)
        found[tuple(inspect(data_format))] = peak_kib(*inspect(data_format), str(document))
    return found


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, args, make, bound", CASES, ids=[c[0] for c in CASES])
def test_peak_memory_stays_in_proportion(tmp_path, document_baselines, name, args, make, bound):
    source = tmp_path / "input.md"
    source.write_text(make())
    size = source.stat().st_size
    grown = (peak_kib(*args, str(source)) - document_baselines[tuple(args)]) * 1024
    assert grown < bound * size, f"{name}: {grown / size:.1f}x the input"


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("args, unit, bound, status", VIEWED, ids=[f"{' '.join(c[0])} {c[1]}" for c in VIEWED])
def test_an_inspected_view_stays_in_proportion(tmp_path, args, unit, bound, status):
    small, source = tmp_path / "small.json", tmp_path / "input.json"
    small.write_text(json_array(unit, 4000))
    source.write_text(json_array(unit))
    size = source.stat().st_size
    grown = (peak_kib("--inspect", *args, str(source), status=status) - peak_kib("--inspect", *args, str(small))) * 1024
    assert grown < bound * size, f"--inspect {' '.join(args)} over {unit}: {grown / size:.1f}x the input"


# The other views of --inspect over a configuration file of many entries:
# arguments, the format, the repeated unit (N its count) and the bound.
# Before: 22x and 57x for --table over keys and one-key sections (each
# entry's position and comment kept out of line, the keys copied into an
# index, each section's index made whatever its size), 350x and 181x for
# --redact, 22x for dotenv --table.
CONFIG_VIEWED = [
    (["--table"], "ini", "kN=v\n", 20), (["--table"], "ini", "[sN]\nk=v\n", 20),
    (["--redact"], "ini", "kN=v\n", 20), (["--flatten"], "ini", "[sN]\nk=v\n", 20),
    (["--table"], "dotenv", "KN=v\n", 20), (["--redact"], "dotenv", "PASSWORD_N=v\n", 20),
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("args, data_format, unit, bound", CONFIG_VIEWED,
                         ids=[f"{' '.join(c[0])} {c[1]} {c[2]!r}" for c in CONFIG_VIEWED])
def test_an_inspected_configuration_stays_in_proportion(tmp_path, args, data_format, unit, bound):
    small, source = tmp_path / "small.txt", tmp_path / "input.txt"
    small.write_text(numbered(unit)[:4000].rsplit("\n", 2)[0] + "\n")
    source.write_text(numbered(unit))
    size = source.stat().st_size
    grown = (peak_kib(*inspect(data_format), *args, str(source)) - peak_kib(*inspect(data_format), *args, str(small))) * 1024
    assert grown < bound * size, f"--inspect {' '.join(args)} over {data_format} {unit!r}: {grown / size:.1f}x the input"


# One line of 2 MB with no line feed, drawn as text: name, arguments, the
# file's suffix (none: standard input; "": a file without an extension, read
# as standard input is), the repeated unit. Before: 31x for escapes shown as
# controls (every cluster of the line's one long word listed to fold it),
# 300x, 100x and 31x in one or three columns (the breaks, ranges and drawn
# rows of the whole line held until it was drawn), 41x to 48x for coloured
# text (its spans copied for printing, given a resolved style and two events
# each, and the text decoded once more to be joined), 70x and 44x for tabs in
# plain or coloured text (the text cut into a text for each part between
# tabs), 36x and 22x not wrapped (every cluster listed to cut the line), 33x
# with line numbers (the rows of the line held to be put behind the gutter).
LONG_LINES = [
    ("escapes shown", [], ".txt", "\x1b[1;31ma"),
    ("escapes alone shown", [], ".txt", "\x1b[1;31m"),
    ("escapes shown on a terminal", ["--force-terminal"], ".txt", "\x1b[1;31ma"),
    ("escapes shown as source", ["--syntax", "-w", "120"], ".txt", "\x1b[1;31ma"),
    ("escapes shown, not wrapped", ["--no-wrap"], ".txt", "\x1b[1;31ma"),
    ("wide characters not wrapped", ["--no-wrap"], ".txt", "\u4e00"),
    ("escapes shown with line numbers", ["-n"], ".txt", "\x1b[1;31ma"),
    ("text in one column", ["-w", "1"], ".txt", "ab"),
    ("wide characters in three columns", ["-w", "3"], ".txt", "\u4e00"),
    ("combining marks in one column", ["-w", "1"], ".txt", "e\u0301"),
    ("joined emoji in three columns", ["-w", "3"], ".txt", "\U0001F468\u200d\U0001F469"),
    ("coloured text from standard input", [], None, "\x1b[1;31ma"),
    ("coloured text on a terminal", ["--force-terminal"], "", "\x1b[1;31ma"),
    ("coloured text in one column", ["-w", "1"], "", "\x1b[1;31ma"),
    ("tabs from standard input", [], None, "a\tb"),
    ("coloured text of every kind with tabs", ["--force-terminal"], "",
     "ab \u4e00e\u0301 \U0001F468\u200d\U0001F469\x1b[32m\u2764\ufe0f\t"),
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, args, suffix, unit", LONG_LINES, ids=[c[0] for c in LONG_LINES])
def test_one_long_line_stays_in_proportion(tmp_path, name, args, suffix, unit):
    unit = unit.encode()

    def peak(stem, data):
        path = tmp_path / (stem + (suffix or ""))
        path.write_bytes(data)
        if suffix is None:
            with open(path, "rb") as stdin:
                return peak_kib(*args, "-", stdin=stdin)
        return peak_kib(*args, str(path))

    line = unit * (SIZE // len(unit))
    grown = (peak("line", line) - peak("small", unit * (2000 // len(unit)))) * 1024
    assert grown < 20 * len(line), f"{name}: {grown / len(line):.1f}x the input"


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, make", JSON_ERRORS, ids=[c[0] for c in JSON_ERRORS])
def test_a_json_reading_error_stays_in_proportion(tmp_path, baselines, name, make):
    source = tmp_path / "input.json"
    source.write_text(make())
    size = source.stat().st_size
    grown = (peak_kib("--json", str(source), status=4) - baselines[("--json",)]) * 1024
    assert grown < 20 * size, f"{name}: {grown / size:.1f}x the input"


# --sanitize on JSON of many small values: 48x valid, with a control to clean
# or none, and 26x when it does not read (the tree read whole first).
JSON_SANITIZED = [
    ("numbers", lambda: "[" + "1," * (SIZE // 2) + "1]", 0),
    ("numbers after a control", lambda: '["\\u001b",' + "1," * (SIZE // 2) + "1]", 0),
    ("numbers that do not read", lambda: "[" + "1," * (SIZE // 2) + "]", 4),
    # 50x before: the tree read whole for the object that repeats a key.
    ("numbers after a repeated key and a control", lambda: '[{"a": "\\u001b", "a": 2},' + "1," * (SIZE // 2) + "1]", 0),
    # 22x before: the large object that repeats a key read whole as a tree.
    ("one large object that repeats a key, with a control", lambda: object_repeating_a_key('"\\u001b"', "[1]"), 0),
]


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("name, make, status", JSON_SANITIZED, ids=[c[0] for c in JSON_SANITIZED])
def test_sanitized_json_stays_in_proportion(tmp_path, baselines, name, make, status):
    source = tmp_path / "input.json"
    source.write_text(make())
    size = source.stat().st_size
    grown = (peak_kib("--json", "--sanitize", str(source), status=status) - baselines[("--json",)]) * 1024
    assert grown < 20 * size, f"{name}: {grown / size:.1f}x the input"


# The Unicode viewer over its whole 64 KiB window, one row per cluster: 8 KB
# a byte before (every row held as a table, the whole drawing held to check
# its width), drawn now as the rows are read.
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("width", ["100", "60"])
@pytest.mark.parametrize("unit", ["a", "ab\u00e9 \u4e2d\U0001F600e\u0301\n"])
def test_the_unicode_viewer_of_its_whole_window_stays_in_proportion(tmp_path, width, unit):
    window = 65536
    small, source = tmp_path / "small.txt", tmp_path / "input.txt"
    small.write_bytes(unit.encode())
    source.write_bytes((unit.encode() * window)[:window])
    # A run's peak varies by a few hundred KiB from one run to the next (the
    # interpreter's own allocations), as much as the window's whole bound:
    # the least of a few runs of each stands for it.
    def least(path):
        return min(peak_kib("--width", width, "unicode", str(path)) for _ in range(3))

    grown = (least(source) - least(small)) * 1024
    assert grown < 20 * window, f"{grown / window:.1f}x the input"


# Two texts of many short lines that share none, piped: 327x before, side by
# side over 1,000x (every row of the one hunk made, and side by side every
# line drawn, before the first was written), drawn now as the rows are made.
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("layout", [[], ["--side-by-side"]])
def test_a_text_diff_of_lines_that_all_differ_stays_in_proportion(tmp_path, layout):
    def peak_of(lines):
        old, new = tmp_path / "old.txt", tmp_path / "new.txt"
        old.write_text("a\n" * lines)
        new.write_text("b\n" * lines)
        return peak_kib("diff", *layout, str(old), str(new))
    base = peak_of(1000)
    grown = (peak_of(SIZE // 2) - base) * 1024
    assert grown < 20 * SIZE, f"{grown / SIZE:.1f}x the input"


def large_png(width, height, green=128):
    """An 8-bit RGB PNG of a horizontal gradient, made quickly at any size."""
    row = b"\x00" + bytes((x * 255 // max(width - 1, 1), green, 255 - x * 255 // max(width - 1, 1))[c]
                          for x in range(width) for c in range(3))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height, 1))
            + chunk(b"IEND", b""))


# A 4000x4000 picture compared with itself: 740 MB before (every buffer of
# the comparison held whole at once, several of them as floats).
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
def test_an_image_diff_of_a_large_picture_stays_within_a_few_hundred_megabytes(tmp_path):
    picture = tmp_path / "large.png"
    picture.write_bytes(large_png(4000, 4000))
    peak = peak_kib("--image-mode", "none", "diff", str(picture), str(picture)) * 1024
    assert peak < 400_000_000, f"{peak / 1e6:.0f} MB"


# Pictures whose headers give more pixels than the comparison may hold are
# refused from the headers, before they are decoded.
def test_an_image_diff_past_its_budget_is_refused_from_the_headers(tmp_path):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header_only = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 8000, 8, 2, 0, 0, 0))
                   + chunk(b"IEND", b""))
    picture = tmp_path / "huge.png"
    picture.write_bytes(header_only)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--diff", str(picture), str(picture)], capture_output=True,
                          env=environment(), timeout=60)
    assert done.returncode == 3
    assert done.stderr == (b"vorn: the images are too large to compare: 8000x8000 is 64000000 pixels, over the "
                           b"40000000 the comparison may hold; scale them down first\n")


# The command line in this process, its exit status and then the peak of its
# address space (kB) written to standard error.
RUN_REPORTING_PEAK = ("import sys\n"
                      "from pyvorn.__main__ import main\n"
                      "sys.argv = ['vorn', *sys.argv[1:]]\n"
                      "status = main()\n"
                      "peak = [l for l in open('/proc/self/status') if l.startswith('VmPeak:')][0].split()[1]\n"
                      "sys.stderr.write(f'{status} {peak}\\n')\n"
                      "sys.exit(status)\n")


def limited_run(args, limit=None, stdout=subprocess.DEVNULL):
    """Runs vorn on ARGS in a child whose address space is at most LIMIT
    bytes; gives its exit status and the peak of its address space."""
    def preexec():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    # One malloc arena: the helper threads' own arenas are address space
    # reserved, not used, and would hide what the run holds.
    env = dict(environment(), MALLOC_ARENA_MAX="1")
    done = subprocess.run([sys.executable, "-c", RUN_REPORTING_PEAK, *args], stdout=stdout, stderr=subprocess.PIPE,
                          env=env, preexec_fn=preexec, timeout=600)
    if done.returncode != 0:
        return done.returncode, done.stderr
    return 0, int(done.stderr.split()[-1]) * 1024


# 1,000,000 one-character lines (2 MB): about 350 MB in each mode before (the
# highlighted lines of the whole file, or the Markdown paragraph's events, held
# until the drawing ended), 74 MB as plain text (a file without an extension:
# a range for each line); the source layouts other than the plain one (line
# numbers, a head or tail, guides, no wrapping, a theme without a background,
# padding, --filter) held every highlighted line, or the highlighted text,
# until their drawing: 500 MB to 2.4 GB. The run's address space may grow by
# 20 times the input over that of a run on a small file of the same kind (8,192
# lines: long enough to be highlighted on as many threads); output to a pipe
# has no padding at the ends of its lines. A head or tail of 900,000 lines
# shows at least 1.8 MB.
@pytest.mark.skipif(SANITIZED, reason="the address sanitizer reserves its own address space")
@pytest.mark.parametrize("name, args, shown", [
    ("lines.txt", [], 2_000_000),
    ("lines.py", ["--syntax"], 2_000_000),
    ("lines.md", ["--markdown"], 1_000_001),
    ("lines", [], 2_000_000),
    ("lines.py", ["-n"], 2_000_000),
    ("lines.py", ["--head", "900000"], 1_800_000),
    ("lines.py", ["--tail", "900000"], 1_800_000),
    ("lines.py", ["-n", "--head", "900000"], 1_800_000),
    ("lines.py", ["-g"], 2_000_000),
    ("lines.py", ["-g", "-n"], 2_000_000),
    ("lines.py", ["--no-wrap"], 2_000_000),
    ("lines.py", ["--code-theme", "ansi_dark"], 2_000_000),
    ("lines.py", ["--padding", "1"], 2_000_000),
    ("lines.py", ["--padding", "1", "-n", "-w", "30"], 2_000_000),
    ("lines.py", ["--filter", "a"], 2_000_000),
    # Content sized by its widest line: 300x to 1000x before (the whole
    # content drawn into lines before it was framed or placed).
    ("lines.py", ["--filter", "a", "--padding", "1"], 2_000_000),
    ("lines.py", ["--panel", "rounded"], 2_000_000),
    ("lines.py", ["--center"], 2_000_000),
    ("lines.py", ["-n", "--right", "--panel", "heavy", "--title", "T"], 2_000_000),
    ("lines.md", ["--markdown", "--center", "--panel", "rounded"], 1_000_001),
], ids=lambda v: " ".join(v) if isinstance(v, list) else str(v))
def test_many_short_lines_run_within_twenty_times_the_input(tmp_path, name, args, shown):
    small, source, output = tmp_path / ("small" + name), tmp_path / name, tmp_path / "output"
    small.write_text("a\n" * 8192)
    source.write_text("a\n" * 1_000_000)
    status, floor = limited_run([*args, str(small)])
    assert status == 0, floor
    limit = floor + 20 * source.stat().st_size
    with open(output, "wb") as out:
        status, peak = limited_run([*args, str(source)], limit, out)
    assert status == 0, f"failed under {limit / 1e6:.0f} MB of address space: {peak!r}"
    with open(output, "rb") as out:
        ends_in_space = sum(1 for line in out if line.rstrip(b"\n").endswith(b" "))
    assert ends_in_space == 0
    assert output.stat().st_size >= shown


def started_module_address_space():
    probe = subprocess.run(
        [sys.executable, "-c", "import pyvorn._native, re;"
         "print(re.search(r'VmPeak:\\s+(\\d+)', open('/proc/self/status').read()).group(1))"],
        capture_output=True, env=environment(), check=True)
    return int(probe.stdout) * 1024


def large_gif(tmp_path, width, height):
    """A GIF whose logical screen is `width` x `height`, holding one frame of
    1000 x 1000 at its top left (the rest of the screen is blank)."""
    from pyvorn.art import ArtImage
    small = tmp_path / "frame.gif"
    ArtImage.from_bytes(large_png(1000, 1000)).save(str(small))
    data = small.read_bytes()
    return data[:6] + struct.pack("<HH", width, height) + data[10:]


# An 8000x8000 picture (64 M pixels, 187 KB) drawn in 40 columns: 644 MB
# before (decoded whole, then copied as RGBA); now reduced row by row as it
# is decoded, within 128 MiB more than the started module's address space.
# A GIF's screen of that size was composed whole (256 MB, and as much again
# for its copy), and so refused past the budget.
@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under the address sanitizer")
@pytest.mark.parametrize("mode, from_stdin, kind", [("blocks", False, "png"), ("braille", False, "png"),
                                                    ("sixel", False, "png"), ("blocks", True, "png"),
                                                    ("blocks", False, "gif"), ("braille", True, "gif")],
                         ids=["blocks", "braille", "sixel", "stdin", "gif", "gif-stdin"])
def test_a_large_picture_is_decoded_to_the_size_it_is_drawn_at(tmp_path, mode, from_stdin, kind):
    picture = tmp_path / f"large.{kind}"
    picture.write_bytes(large_png(8000, 8000) if kind == "png" else large_gif(tmp_path, 8000, 8000))
    limit = started_module_address_space() + (128 << 20)

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = dict(environment(), VORN_SIXEL="1")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--width", "40", "--image-mode", mode, "image",
                           "-" if from_stdin else str(picture), *(["--force-terminal"] if mode == "sixel" else [])],
                          input=picture.read_bytes() if from_stdin else None, capture_output=True, env=env,
                          preexec_fn=cap, timeout=300)
    assert (done.returncode, done.stderr) == (0, b"")
    if mode == "sixel":
        assert done.stdout.startswith(b"\x1bP")
    else:
        assert done.stdout.count(b"\n") == 20


# An animation of a screen recording's size, 1920x1080 in 80 frames, played
# on a terminal: each frame was kept at the screen's size (663 MB, so it was
# refused: "Memory limit exceeded"); now each is reduced as it is composed
# on the one screen, so it plays within 96 MiB more than the started module.
@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under the address sanitizer")
@pytest.mark.parametrize("command", [["--gif"], ["view"]], ids=["gif", "view"])
def test_a_screen_sized_animation_plays_in_bounded_memory(tmp_path, command):
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "python" / "art"))
    from gif_bytes import screen_animation
    animation = tmp_path / "screen.gif"
    animation.write_bytes(screen_animation(1920, 1080, 80, delay=1))
    limit = started_module_address_space() + (96 << 20)

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([sys.executable, "-m", "pyvorn", *command, str(animation), "--width", "80"],
                          capture_output=True, env=dict(environment(), PYVORN_BATCH_TERMINAL="1"), preexec_fn=cap,
                          timeout=300)
    assert (done.returncode, done.stderr) == (0, b"")
    # Every frame drawn: each drawing after the first goes back over the last.
    assert done.stdout.count(b"\r\x1b[2K") == 80


# A picture drawn at about its own size is decoded whole: past the budget it
# is refused from its header, before anything is allocated.
@pytest.mark.parametrize("header", [
    b"GIF89a" + struct.pack("<HH", 8000, 8000) + b"\x00\x00\x00",
    b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", 8000, 8000, 8, 2, 0, 0, 0),
], ids=["gif-drawn-at-its-size", "png-drawn-at-its-size"])
def test_a_picture_decoded_whole_past_the_budget_is_refused(tmp_path, header):
    picture = tmp_path / ("huge.gif" if header.startswith(b"GIF") else "huge.png")
    picture.write_bytes(header)
    done = subprocess.run([sys.executable, "-m", "pyvorn", "--width", "8000", "--image-mode", "blocks", "image",
                           str(picture)], capture_output=True, env=environment(), timeout=60)
    assert done.returncode == 3
    assert done.stderr == (b"vorn: the image is too large to draw: 8000x8000 is 64000000 pixels, over the 40000000 "
                           b"that may be decoded at this size; scale it down first\n")


# Markdown printed from Python, read by the program itself: the peak of the
# print over that of a program that only reads the document (the colours of
# code blocks add their grammars and themes, a few megabytes whatever the
# size). The str is drawn where it lies, a root block at a time, as the
# command line draws its document. Before: 14.6x and 13.3x (a copy of the
# source, every block parsed before the first was drawn, and pieces of a
# mebibyte written as a str of two bytes a character).
PYTHON_PRINT = ("import sys\n"
                "from pyvorn.console import Console\n"
                "from pyvorn.markdown import Markdown\n"
                "text = open(sys.argv[1], encoding='utf-8').read()\n"
                "colour = {'force_terminal': True} if sys.argv[2] == 'colour' else {'color_system': None}\n"
                "if sys.argv[2] != 'read':\n"
                "    Console(file=sys.stdout, width=100, **colour).print(Markdown(text))\n")


def python_peak_kib(*args):
    done = subprocess.run([sys.executable, "-c", MEASURE, sys.executable, "-c", PYTHON_PRINT, *args],
                          capture_output=True, env=environment(), timeout=600)
    assert done.returncode == 0, done.stderr
    peak, code = done.stdout.split()
    assert int(code) == 0, done.stderr
    return int(peak)


@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("mode", ["colour", "plain"])
def test_markdown_printed_from_python_stays_in_proportion(tmp_path, mode):
    source = tmp_path / "input.md"
    source.write_text(readme())
    size = source.stat().st_size
    grown = (python_peak_kib(str(source), mode) - python_peak_kib(str(source), "read")) * 1024
    assert grown < 4 * size, f"{grown / size:.1f}x the input"


FILTER_PEAK = ("import resource, subprocess, sys\n"
               "with open(sys.argv[1], 'rb') as source:\n"
               "    done = subprocess.run(sys.argv[2:], stdin=source, capture_output=True)\n"
               "sys.stdout.buffer.write(done.stdout)\n"
               "sys.stderr.buffer.write(done.stderr)\n"
               "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, done.returncode, file=sys.stderr)\n")


def filter_run(path, *args):
    done = subprocess.run([sys.executable, "-c", FILTER_PEAK, str(path), sys.executable, "-m", "pyvorn", *args],
                          capture_output=True, env=environment(), timeout=600)
    peak, code = done.stderr.split()[-2:]
    return done.stdout, int(code), int(peak) * 1024


# 100 MB of log lines on standard input: refused past 64 MiB before, then read
# whole (twice the input over a small run). Now only the matching lines are
# kept as they are read: a query that one line matches takes a few MB over a
# small run, a blank one (every line printed) the lines once (fzf --filter
# takes 1.9 and 2.6 times the input).
def test_the_filter_takes_standard_input_of_any_size(tmp_path):
    block = b"".join(b"2026-12-29 21:%02d:%02d host service[%d]: a log line of the day, request %d done\n"
                     % (i // 60 % 60, i % 60, i % 977, i) for i in range(12000))
    small, big = tmp_path / "small.log", tmp_path / "big.log"
    small.write_bytes(block + b"the needle line\n")
    with open(big, "wb") as out:
        for _ in range(100_000_000 // len(block)):
            out.write(block)
        out.write(b"the needle line\n")
    shown, code, floor = filter_run(small, "filter", "--value", "needle")
    assert (shown, code) == (b"the needle line\n", 0)
    shown, code, peak = filter_run(big, "filter", "--value", "needle")
    assert (shown, code) == (b"the needle line\n", 0)
    # (Under the address sanitizer peak memory is its allocator's own.)
    if not SANITIZED:
        assert peak - floor <= 0.25 * big.stat().st_size, f"{peak / 1e6:.0f} MB against {floor / 1e6:.0f} MB"
    shown, code, peak = filter_run(big, "filter")
    assert (len(shown), code) == (big.stat().st_size, 0)
    if not SANITIZED:
        assert peak - floor <= 1.3 * big.stat().st_size, f"{peak / 1e6:.0f} MB against {floor / 1e6:.0f} MB"


# One line of 20 MB (a minified document) matched by the filter: 16 times
# the line before, whose every character the matcher held as a code point,
# a case-folded key and a bonus (13 bytes a byte); past the most characters
# an alignment takes it is read as it goes, and the run holds the line a few
# times over (fzf --filter takes 4.2 times it).
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
def test_the_filter_matches_one_long_line_in_proportion_to_it(tmp_path):
    small, big = tmp_path / "small.txt", tmp_path / "big.txt"
    small.write_text("a needle in a short line\n")
    big.write_text("w" * 10_000_000 + " a needle " + "\u00e9" * 5_000_000 + "\n")
    shown, code, floor = filter_run(small, "filter", "--value", "needle")
    assert (shown, code) == (small.read_bytes(), 0)
    shown, code, peak = filter_run(big, "filter", "--value", "needle")
    assert (shown, code) == (big.read_bytes(), 0)
    assert peak - floor <= 5 * big.stat().st_size, f"{(peak - floor) / big.stat().st_size:.1f}x the line"


# Two 9 MB configuration files, coloured (their highlighting shown): 18 times
# their total before (each text's highlighting held as a styled text, a
# style for every token), within 12 times now: the highlighting is kept as
# --syntax keeps it (per span its offsets and a style number) and each line
# made as its hunk is drawn. Two minified scripts of one 2.5 MB line each
# took 29 times their total: the changed words of the line pair were found
# over a range of 16 bytes for each token of both lines, the token texts
# listed again, and a table for as many distinct tokens.
@pytest.mark.skipif(SANITIZED, reason="the address sanitizer reserves its own address space")
@pytest.mark.parametrize("shape", ["many lines", "one line"])
def test_a_coloured_diff_of_large_files_stays_within_twelve_times_their_size(tmp_path, shape):
    def pair(stem, count):
        if shape == "many lines":
            lines = [f"key_{i} = value {i * 7} text" for i in range(count)]
            old_text = "\n".join(lines) + "\n"
            new_text = "\n".join(line + " changed" if i % 101 == 0 else line for i, line in enumerate(lines)) + "\n"
            suffix = ".ini"
        else:
            parts = [f"function f{i}(a,b){{return a*{i}+b-{i * 7 % 999}}}" for i in range(count)]
            old_text = ";".join(parts) + "\n"
            new_text = ";".join(p.replace("return", "return  ") if i % 2003 == 0 else p
                                for i, p in enumerate(parts)) + "\n"
            suffix = ".min.js"
        old, new = tmp_path / f"{stem}_old{suffix}", tmp_path / f"{stem}_new{suffix}"
        old.write_text(old_text)
        new.write_text(new_text)
        return [str(old), str(new)], old.stat().st_size + new.stat().st_size

    small, _ = pair("small", 2000 if shape == "many lines" else 200)
    status, floor = limited_run(["--force-terminal", "diff", *small])
    assert status == 0, floor
    large, total = pair("large", 9_000_000 // 30 if shape == "many lines" else 60_000)
    status, peak = limited_run(["--force-terminal", "diff", *large], floor + 12 * total)
    assert status == 0, f"failed under {(floor + 12 * total) / 1e6:.0f} MB of address space: {peak!r}"


# One CSV cell of many lines, closed or left open to the end of the text by
# its quote: 830x before (every drawn line of the cell held as segments with
# their whole styles, by the cell and again by the block of rows).
@pytest.mark.skipif(SANITIZED, reason="peak memory is the address sanitizer's own")
@pytest.mark.parametrize("text", ['a,b\n1,"' + "x\n" * 200_000 + '"\n', 'a,b\n1,"' + "x\n" * 200_000,
                                  'a,b\n"' + "long line of words\n" * 20_000 + '",2\n'],
                         ids=["closed", "unclosed", "wide lines in the first column"])
def test_a_csv_cell_of_many_lines_stays_in_proportion(tmp_path, baselines, text):
    source = tmp_path / "cell.csv"
    source.write_text(text)
    size = source.stat().st_size
    grown = (peak_kib("--csv", str(source)) - baselines[("--csv",)]) * 1024
    assert grown < 20 * size, f"{grown / size:.1f}x the input"
