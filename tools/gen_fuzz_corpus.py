#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses, fuzz/corpus/<name>/, one small
file per seed: documents and specs from the golden tables in tests/fixtures,
Markdown examples from the CommonMark spec (tools/npm), code from this tree, and
a few handwritten inputs for the rest. Harnesses that read parameters from the
input's first bytes get those bytes in front.

Run from the repository root: python3 tools/gen_fuzz_corpus.py
"""
import gzip
import hashlib
import os
import re
import shutil

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def unescape(field):
    """Undoes tools/golden_tsv.py's escaping."""
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            n = field[i + 1]
            if n == "x":
                out.append(chr(int(field[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"t": "\t", "n": "\n", "\\": "\\"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def column(path, index, limit):
    seen = []
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) > index:
                value = unescape(fields[index])
                if value not in seen:
                    seen.append(value)
            if len(seen) >= limit:
                break
    return seen


def commonmark_examples(limit):
    path = os.path.join(ROOT, "tools", "npm", "node_modules", "commonmark-spec", "spec.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    examples = re.findall(r"^`{32} example\n(.*?)^\.$", text, re.S | re.M)
    picked = examples[::max(1, len(examples) // limit)][:limit]
    return [e.replace("\u2192", "\t") for e in picked]


def head(path, lines):
    full = os.path.join(ROOT, path)
    if not os.path.exists(full):
        return ""
    with open(full, encoding="utf-8", errors="replace") as f:
        return "".join(f.readline() for _ in range(lines))


def write(name, seeds):
    folder = os.path.join(CORPUS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode("utf-8", "surrogatepass")
        digest = hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, digest), "wb") as f:
            f.write(data)


BENCH_RUN = [
    '{"schema_version":1,"created":"2024-05-01T12:00:00Z","measurements":[{"name":"table/render","samples":500,'
    '"mean":41250.5,"median":40100.0,"stddev":1200.25,"p95":43800.0,"min":39000.0,"max":52000.0,"unit":"ns"}],"host":null}',
    '[0,"t",[["a\\u00e9\\n",1,1e3,2,0.5,-0,1E-7,1.5e300,"ns"]],"ci"]',
    '{"measurements":[{"x":[{"y":[]}],"name":"esc\\u001b[31m","samples":18446744073709551615,"mean":0,"median":0,'
    '"stddev":0,"p95":0,"min":0,"max":0,"unit":""}],"created":"","schema_version":4294967295,"notes":{"a":null}}',
    '{"schema_version":1,"created":"t","measurements":[{"name":"x","name":"y"}]}',
    '{"schema_version":1,"created":"t","measurements":[["x",10,1,1,1,1,1,1]]}',
    '{"schema_version":1,"created":"t","measurements":[{"samples":10.5}]}',
    '{"schema_version":2,"created":"t","measurements":[]}',
    '{"x":"\\ud83d\\ude00\\ud800","schema_version":1}',
    '{"x":' + "[" * 130 + "]" * 130 + "}",
    " \n\t",
]
MARKUP = [
    "[bold red]Warning[/] see [link=page.html]the docs[/link]", "[b]a[i]b[/b]c", "\\[b]x",
    "\\\\[b]x[/]", "a\\[b", "[@click=f]x[/@click]", "[/]", "ab[/x]", "[#f00 on blue]x", "é[red]é[/red]\r",
    ":smile: [b]x[/b] :smi[b]le:", "[b]x " * 20, "\\\\\\", "[a\\]]", "[link=]x[/link]",
]
ANSI = [
    "\x1b[1mbold\x1b[0m plain", "\x1b[31;1mX", "\x1b[38;5;208mX\x1b[48;2;255;128;0mY", "\x1b[1;;3mX",
    "\x1b]8;id=a;https://t.example\x1b\\link\x1b]8;;\x1b\\ after", "\x1b]8;;http://x\x07link",
    "\x1b(Babc\x1b[2J\x1b[K", "abc\rdef\r\n\x1b[1ma\nb", "\x1b]0;a\x1b]8;;u\x1b\\x\x1b]0;b",
]
KEEP_COLORS = [
    "\x1b[0m\x1b[01;34mdocs\x1b[0m  \x1b[01;32mrun.sh\x1b[0m\n", "\x1b[38:2::1:2:3mx\x1b[m",
    "\x1b[2J\x1b]0;title\x07x", "\x1b[?1049h\x1b[1", "a\rb\tc\n\x00\x7f\x1b", "\x1b\x1b[1m\r\n",
    "x\n  Error (fake): spoofed.md", "caf\xe9\x9b31m",
]
CELLS = [
    "abc", "\u4e2d\u6587\u4e2d", "\u2764\ufe0f\u2764", "\U0001F468\u200d\U0001F469\u200d\U0001F467",
    "a\u200d b", "\u200dab", "e\u0301f\u0301", "\u0301", "\U0001F3F3\ufe0f\u200d\U0001F308x",
    "#\ufe0f\u20e3\t\n", "\xff\xfea",
]
WRAP = [
    "the quick [b]brown[/b] fox jumps over the lazy dog", "\u4e2d\u6587 words and \u65e5\u672c\u8a9e wait",
    "averyveryverylongwordthatmustfold and more", "  leading\tand\ttabs  \n\nnext line",
    "[i]" + "x " * 30, "\U0001F468\u200d\U0001F469 family \u2764\ufe0f",
]
TABLE = [
    "id|name|note\n1|[b]alpha[/b]|a short note that may wrap\n2|beta|\u4e2d\u6587",
    "a|b|c|d\n" * 3, "[red]x[/]|[on blue]y\n\n|", "only one cell with a very long text that wraps",
]
THEME = [
    "[styles]\nwarning = bold red\ninfo = dim cyan\n", "[styles]\nrepr.number = bold not italic #ff8800\n",
    "[styles]\nbad = not a style at all\n", "no section\nx = y\n", "[styles]\n; comment\nx=\n",
]
REDACT = [
    "password=hunter2 and token='abc", "Authorization: Bearer abcdef123456789", "--api-key=v x --token y",
    "https://user:p@ss@host/x \x1b]8;;https://u:pw@h/\x07link\x1b]8;;\x07",
    "ghp_" + "a" * 36 + " AKIAABCDEFGHIJKLMNOP eyJhbGciOi.eyJzdWIiOi.sig",
    "secret=\"a\\\"b\" x\nkey: v\r\n", "pass\x1b[1mword=ab\x1b[0mcd", "\xff\xfe token=ab\xc3",
    "." + "a" * 200 + "=", "token=\"" * 50, "bearer " * 30, "eyJ" * 40,
]
SANITIZE = [
    "plain", "\x1b[1;31mred\x1b[0m\r\n", "\x1b]0;t\x07\x1b]8;;u\x1b\\x", "\u202ebidi\u2066\x00\x7f\x9b",
    "\xff\xfeh\x00i\x00", "\xfe\xff\x00h\xd8\x3d", "\xef\xbb\xbfutf-8", "\x1b(B\x1bM\x1b[?25l\x1b[31",
]
CAPTURE = [
    "\x1b[31mred\x1b[0m\nplain\r\n", "a\x1b]0;title\x07b\nc\x1b[1", "\u20ac\u4e2d\xe9\n\n\n",
    "no line end \x1b(B\x1bc\x9b31m", "x" * 40 + "\ty\x00z\x7f\n",
]
HEX_NEEDLE = ["de:ad,BE ef", "0xdeadbeef", "'a\\x4'", "\"hi\\n\"", "abc", "0x", "  ", "'\\q'", "12 zz"]
TRACES = [
    "Traceback (most recent call last):\n  File \"a.py\", line 1, in f\n    x()\n    ^^^\nE: m\n",
    "E\n\tat a.B.c(Native Method)\n\tat java.base/a.B.d(B.java:3)\n\t... 2 more\nCaused by: F: g\n",
    "thread 'main' panicked at 'x', a.rs:1:2\n   0: std::a::h0123456789abcdef\n      at /rustc/x/a.rs:3\n",
    "Error: e\n    at async f (node:a:1:2) {\n  [cause]: G: h {\n    ... 1 lines ...\n",
    "   0: a\x1b[31m\n \xff\r\n",
]
RST = [
    "Title\n=====\n\n*a* **b** ``c`` `d <http://e>`_ f_ [1]_ |g|_ :sub:`2` :rfc:`2119`\n\n.. _f: http://f\n",
    "- a\n\n  - b\n\n    - c\n\n1. x\n#. y\n\nterm : k : l\n   def\n\n:f: v\n\n-a, --b=<x>  d\n",
    "+---+---+\n| a | b |\n+===+===+\n| c     |\n+-------+\n\n=== ===\nx   y\n=== ===\n",
    "  quote\n\n  -- who\n\n| l1\n|   l2\n\n>>> 1\n1\n\n::\n\n  lit\n",
    ".. note:: n\n.. raw:: html\n\n   <b>&amp;&#65;</b><script>x</script>\n.. sidebar:: s\n   :subtitle: t\n\n   b\n",
    ".. image:: i.png\n   :target: javascript:x\n.. [#] f\n.. [CIT] c\n.. |x| replace:: *y*\n",
    "*" * 200 + " ``" * 50 + " `" * 50 + " |" * 50 + " _`" * 50 + " [" * 50,
    "".join(" " * d + "q\n\n" for d in range(40)), "\x1b[31mred\x07 \x9b \r\n\xff",
]
CODE_LANGUAGES = ["python", "javascript", "json", "markdown", "cpp", "html", "rust", "shell"]


GRAPHVIZ_EXAMPLES = "/usr/share/doc/graphviz"

DOT = [
    "digraph { a -> b }", "strict graph G { a -- b; b -- a [color=red] }", "digraph { a -> {b c} -> d }",
    "digraph { subgraph cluster_x { label=X; a } subgraph cluster_x { b } }", "digraph { a:p -> b }",
    "digraph { a [shape=record] }", "graph {", "digraph { a [label=<<b>x</b>>] }", "\"a\" + \"b\"",
    "digraph { rankdir=LR; a -> b [label=\"\\E\" minlen=3 dir=both arrowtail=odot style=\"bold,dashed\"] }",
    "digraph { a -> a; a -> b; b -> a }", "digraph { /* open", "# c\ndigraph { a [shape=point] }",
    "digraph {" + "{" * 70, "digraph { a -> b [minlen=1e400] }",
]

MERMAID = [
    "graph LR\nA-->B", "graph TD\nA & B --> C & D", "flowchart LR\nA -- yes --> B -->|no| C",
    "graph\nA[/x\\] --> B((y)) -.-> C{z} ==> D>w] ~~~ E(((v)))", "graph\nA[\"a ] b\"] --> B",
    "graph\nA --> B;C --> D", "graph\nsubgraph s\nA-->B\nend", "---\ntitle: x\n---\ngraph BT\nA<-->B",
    "graph\nA -->", "graph\nA -> B", "graph\nA -- B", "sequenceDiagram\nA->>B: hi", "pie",
    "graph\nA[#quot;hi#quot; #9829; a<br/>b]", "graph RL\nA o--x B\nA --o B\nA ------------> B",
]


def graphviz_examples():
    found = []
    for folder, _, files in sorted(os.walk(GRAPHVIZ_EXAMPLES)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith((".gv", ".dot")):
                with open(path, "rb") as f:
                    found.append(f.read())
            elif name.endswith((".gv.gz", ".dot.gz")):
                with gzip.open(path, "rb") as f:
                    found.append(f.read())
    return found


def rst_seeds():
    """The fixtures of tests/fixtures/rst and the shapes above, each after a
    width byte."""
    seeds = list(RST)
    folder = os.path.join(ROOT, "tests", "fixtures", "rst")
    seeds += [open(os.path.join(folder, f), encoding="utf-8").read() for f in sorted(os.listdir(folder))
              if f.endswith(".rst")]
    return [chr(w) + seed for w, seed in zip([40, 80, 12, 3, 200, 60] * 40, seeds)]


DIFF = [
    "a\nb\nc\n\xffa\nB\nc\n", "x\xffy", "\xffone\n", "one\n\xff", "abcabba\xffcbabac",
    "the cat sat\xffthe dog sat", "l1\r\nl2\r\n\xffl1\nl2\n", "\u00e9\u4e2d words\xff\u00e9 words\u4e2d",
    "".join(f"{i}\n" for i in range(30)) + "\xff" + "".join(f"{i}\n" for i in range(30) if i % 4),
]

PATCH = [
    "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@ fn\n a\n-b\n+B\n c\n",
    "diff --git a/x b/y\nsimilarity index 90%\nrename from x\nrename to y\n",
    "diff --git a/i b/i\nGIT binary patch\nliteral 3\n@@ -1 +1 @@\ndiff --git a/j b/j\nold mode 100644\nnew mode 100755\n",
    "--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+a\n\\ No newline at end of file\n",
    "diff --git \"a/caf\\303\\251\" \"b/caf\\303\\251\"\nBinary files a/x and b/x differ\n",
    "--- a\n@@ -1,3 +1,3 @@\n a\n", "@@ -1 +1 @@\n", "--- a\n@@ -0,1 +1 @@\n",
]

JUNIT = [
    "<testsuite/>", "",
    "<testsuites><testsuite name=\"a\"><testcase name=\"t\" classname=\"c\" time=\"0.5\"/></testsuite></testsuites>",
    "<testsuites><testcase name=\"x\"/><testcase name=\"y\"/></testsuites>",
    "<testsuite><testcase name=\"f\"><failure>\n  AssertionError: x\n  at f()\n</failure></testcase></testsuite>",
    "<testsuite><testcase name=\"m\"><failure message=\"m\">trace</failure><system-out>o</system-out></testcase>"
    "<testcase name=\"s\"><skipped>reason</skipped></testcase><system-err>suite</system-err></testsuite>",
    "<testsuite><testcase name=\"e\" time=\"1,234.5\"><error message=\"expected:&lt;1&gt; but was:&lt;2&gt;\"/>"
    "<properties><property name=\"expected\" value=\"a&#10;b\"/></properties></testcase></testsuite>",
    "<testsuites><testsuite>", "<a/>", "<testsuite></testcase>", "<testsuite name=\"a\" name=\"b\"/>",
    "<testsuite><testcase name=\"r\"><failure>&amp; &#65; &unknown; <![CDATA[<x>]]>\r\n</failure></testcase></testsuite>",
    "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]><testsuite><testcase name=\"d\"><failure>&b;</failure>"
    "</testcase></testsuite>",
    "\ufeff<?xml version=\"1.0\"?><j:testsuites xmlns:j=\"u\" time=\" 2 \"><j:testsuite name=\"\u4e2d\x1b[31m\">"
    "<testcase name=\"a\tb\" class=\"K\"><failure>left: `1`,\nright: `2`</failure></testcase></j:testsuite></j:testsuites>",
    "<testsuites>" + "<x>" * 600,
]

LIBTEST = [
    "", "   Compiling x v0.1\n",
    "     Running unittests src/main (target/debug/deps/x-1f2e)\n"
    "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
    "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a::b::t\" }\n"
    "{ \"type\": \"test\", \"name\": \"a::b::t\", \"event\": \"ok\", \"exec_time\": 0.0015 }\n"
    "{ \"type\": \"test\", \"name\": \"a::f\", \"event\": \"failed\", \"stdout\": \"thread 't' panicked at "
    "tests/math:5:9:\\nassertion failed: values differ\\n  left: 4\\n right: 5\\nnote: more\\n\" }\n"
    "{ \"type\": \"test\", \"name\": \"i\", \"event\": \"ignored\", \"message\": \"slow\" }\n"
    "{ \"type\": \"suite\", \"event\": \"failed\", \"exec_time\": 1e9 }\n",
    "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"q\",\"stdout\":\"thread 't' panicked at 'boom', x:3:5\\n\"}",
    "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"r\",\"reason\":\"time limit\"}\r\n{\"type\": \"test\"",
    "{\"a\":" + "[" * 300,
]

# Width, flags and shape bytes, then NUL-separated program, arguments, working
# directory and output pieces (also task labels and notes).
WORKFLOW = [
    "make\0-C\0two words\0/tmp\0building\n\x1b[31mred\n\0error: it\x1b[0m broke\r\n\0done",
    "\x1b]0;title\x07\0\u202e\0\x9b2J\0/tmp/\x1b[2J\0a\rb\x08c\n\0\x1b(0\x1bPq\x1b\\\0\xe2\x80\xae",
    "build\0compile\0link\0test\0\u4e2d\u6587 wide label that goes on\0note\twith tab\0x",
    "",
]


def figlet_seeds():
    """Width, justification and flags bytes, then a banner text (flag 1: in the
    standard font) or a text, a NUL and a font."""
    small = "flf2a$ 2 1 8 -1 1 0 24463\ncomment\n" + " @\n @@\n" * 3 + "|$@\n|@@\n" * 99 + "0xA0\n_@\n/@@\n"
    font = "/usr/share/figlet/standard.flf"
    seeds = [bytes([80, 0, 1]) + b"Hello, World!", bytes([40, 1, 1]) + b"FIGlet banners wrap at spaces",
             bytes([12, 2, 1]) + b"a\n\nb\tc  d", bytes([0, 0, 1]) + b"x\n", bytes([79, 1, 1]) + "\u00c4\u00df\u0141".encode(),
             bytes([80, 0, 0]) + b"!!\"#\0" + small.encode(), bytes([30, 2, 0]) + b"a b\0" + small.replace("\n", "\r\n").encode(),
             bytes([80, 0, 0]) + b"flf2a$ 99999999 1 1 1 0\nx@", bytes([80, 0, 0]) + b"flf2a$ 1 1 1 1 -5\nx@",
             bytes([80, 0, 0]) + b"flf2a 1 1 1 1 0", bytes([80, 0, 0]) + b"x\0" + small.encode()[:60]]
    if os.path.exists(font):
        with open(font, "rb") as f:
            seeds.append(bytes([60, 1, 0]) + b"Hi there\0" + f.read())
    return seeds


def main():
    dot_sources = [s.encode() for s in DOT] + graphviz_examples()
    write("dot", [bytes([(80, 40, 12)[i % 3], i % 2]) + s for i, s in enumerate(dot_sources)])
    write("figlet", figlet_seeds())
    write("mermaid", [bytes([(80, 40, 12)[i % 3], i % 2]) + s.encode() for i, s in enumerate(MERMAID)])
    write("rst", rst_seeds())
    write("redact", [chr(m) + chr(c) + s for m, c in ((0, 5), (1, 9), (2, 3), (3, 40)) for s in REDACT])
    write("sanitize", SANITIZE)
    write("patch", PATCH)
    write("junit", JUNIT + [head("tests/fixtures/diff/" + name, 100000) for name in ("pytest_junit.xml",)])
    write("libtest", LIBTEST)
    write("bench_run", BENCH_RUN + [head("tests/fixtures/vorn_ext/qa/bench/example_run.json", 100)])
    write("status", [chr(w) + chr(f) + s for w, f in ((80, 0x7c), (12, 0xff), (1, 0x1b)) for s in WORKFLOW])
    write("workflow", [chr(w) + chr(f) + chr(sh) + s for w, f, sh in ((80, 0x19, 5), (12, 0xff, 0x2a), (1, 0x44, 0x1f))
                       for s in WORKFLOW])
    write("diff", [bytes([k]) + s.encode("latin-1" if "\u4e2d" not in s else "utf-8").replace(b"\xc3\xbf", b"\xff")
                   for k in (1, 3, 15) for s in DIFF])
    traces = [head("tests/fixtures/traces/" + name, 1000) for name in sorted(os.listdir(os.path.join(ROOT, "tests/fixtures/traces")))]
    write("stacktrace", [chr(m) + s for m in (0, 1, 40) for s in traces + TRACES])
    write("source_view", [chr(m) + chr(w) + chr(n) + s for m, w, n in ((1, 40, 3), (3, 12, 1), (0x21, 1, 2), (0, 7, 0))
                          for s in ["texterror" + t for t in traces[:2]] + ["aaaa\tb\r\nc\x1b[1m\n\n", "\u4e2d\u6587 x\n"]])
    events = ["[bold]payment[/bold] failed GET /x 42", "[bold]unclosed[/i] \x1b]8;;evil\x07x\x1b\\ \u009b31m",
              "a\tb\r\nc \u4e2d\u6587 order=1", "", "path/to/file.py:12 https://example.org/\x07"]
    write("event", [chr(w) + chr(f) + s for w, f in ((80, 0), (12, 0x4f), (1, 0x2a), (40, 0x1d)) for s in events])
    write("hex", [chr(w) + chr(g) + s for w, g in ((80, 8), (40, 4), (12, 3)) for s in HEX_NEEDLE])
    write("viewer_number", ["16", "0x10", "0X1_0", "+8", "1_000", "18446744073709551615", "18446744073709551616",
                            "0xffff_ffff_ffff_ffff", "0x1" + "0" * 16, "-8", "0x", "", "+", "0x+f", "+0x1", "4097"])
    write("capture_record", [chr(p) + s for p in (1, 3, 8) for s in CAPTURE])
    write("markup", MARKUP)
    write("ansi", ANSI)
    live = ["status \u4e2d\u6587\tok\0second\nline\0printed text that wraps\0https://example.org/a",
            "bell\a\0esc \x1b[2J\0c1 \u009b31m\0https://x.example/\x07", "\0\0\0", "a" * 200 + "\0b\0c\0d"]
    write("live", [chr(f) + s for f in (0x00, 0x51, 0xc3, 0x2b, 0xff) for s in live])
    write("ansi_explain", [chr(flags) + s for flags in (0, 3, 5, 0x56) for s in ANSI])
    write("keep_colors", [chr(flag) + s for flag in (0, 1) for s in KEEP_COLORS])
    write("cells", [chr(w) + s for w in (0, 1, 2, 3, 7) for s in CELLS[:6]] +
          [chr(3) + s for s in CELLS[6:]])
    write("wrap", [chr(w) + chr(m) + s for w, m in ((10, 0), (7, 3), (1, 5), (20, 9), (12, 0x84)) for s in WRAP])
    write("table", [chr(w) + chr(shape) + s for w, shape in ((40, 2), (12, 0x13), (80, 0x23), (5, 0x41)) for s in TABLE])
    write("theme", [chr(i) + s for i in (0, 1) for s in THEME])
    write("json", [chr(flags) + doc for flags, doc in
                   zip([0, 1, 2, 3, 4, 5, 6, 7] * 8, column("tests/fixtures/json/dumps.tsv", 0, 48))])
    write("pyformat", column("tests/fixtures/pyformat/cases.tsv", 2, 80) +
          ["{i:>10} {f:.3e} {s!r:^9} {none} {{x}}", "{b:#x}", "{g:,.2f}"])
    write("markdown", [chr(w) + e for w, e in zip([40, 80, 12, 3] * 20, commonmark_examples(60))])
    sources = {
        "python": head("tools/gen_json_cases.py", 60), "javascript": head("tools/npm/node_modules/tm-grammars/index.js", 20),
        "json": head("tools/npm/package.json", 30), "markdown": head("README.md", 40),
        "cpp": head("src/vorn/cells.cpp", 60), "html": head("tests/fixtures/export/html_inline.html", 30),
        "rust": "fn main() {\n    let s = \"a\\\"b\";\n    println!(\"{}\", s); // done\n}\n",
        "shell": head("scripts/test.sh", 30),
    }
    write("textmate", [chr(CODE_LANGUAGES.index(lang)) + text for lang, text in sources.items() if text] +
          [chr(0) + '"' * 300 + "\n" + "'" + "\\" * 300 + "\n", chr(1) + "/" + "\\" * 300 + "\n"])


if __name__ == "__main__":
    main()
