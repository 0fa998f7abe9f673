#!/usr/bin/env python3
"""Writes tests/fixtures/json/dumps.tsv: JSON documents read and written again by
Python's json module, for the engine's reader and writer to reproduce exactly.

Each line: input, indent ("none", "two" for two spaces, "arrow" for "->"),
sort_keys (0/1), ensure_ascii (0/1), expected output, and the highlight spans the
JSON regular-expression highlighter finds in that output ("start-end:name" with
UTF-8 byte offsets, keys last). Fields are separated by tabs; a backslash escapes
itself, tabs, newlines and control characters (\\xHH).

The expected output is json.dumps(json.loads(input), ...) with two deliberate
differences of the engine's writer: C1 control characters (U+0080-U+009F) are
escaped as \\u00XX like C0 ones, and a lone surrogate written without ensure_ascii
is written as its \\uXXXX escape (it has no UTF-8 form, and U+FFFD would make
distinct strings and keys the same).
Run from the repository root: python3 tools/gen_json_cases.py
"""
import json
import os
import random
import re
import sys

from golden_tsv import escape

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "json", "dumps.tsv")

DOCS = [
    '{"a": [1, 2.50, null]}',
    "[1, [2, 3], {}]",
    "[]", "{}", "3", "null", "true", "false", '""',
    '"\u00e9"', '"\U0001f600"', '"\\u00e9\\ud83d\\ude00"',
    '"\\ud800"', '["\\udc00x", "a\\ud83dz", "\\ud800\\u0041"]',
    "[NaN, Infinity, -Infinity]", "1E400", "-1E400", "-0", "-0.0", "1.50", "1e-400", "-1e-400",
    "10000000000000000.0", "123456789012345678901234567890", "-98765432109876543210",
    '{"a": 1, "b": 2, "a": 3}', '{"x": {"y": 1, "y": {"z": [1]}}, "x": 2}',
    '"\\u0000\\u001f\\b\\f\\n\\r\\t\\"\\\\\\/"', '"\\u007f\u007f"', '"\\u0085\\u009b\u0085\u009f\u00a0"',
    '"x\\\\"', '{"k\\\\": "v\\\\"}', '["\\\\", "a\\"b"]',
    '{"b": 1, "a": 2, "\u00e9": 3, "A": 4, "aa": 5, "": 6, "\U0001f600": 7, "\uffff": 8}',
    "[1e-7, 0.1, 123456789.123456789, 5e-324, 1e308, 2.5e-5, 1e16, 1e15, 0.0001, 100000.0]",
    "[1.7976931348623157e308, 2.2250738585072014e-308, 4.35, 0.30000000000000004, 1E2, 1e+2, 1.0e-2]",
    ' \t\n\r{ "a" : [ 1 , 2 ] , "b" : { } }\r\n ',
    "[[[[[[[[[[[]]]]]]]]]]]", '{"a": {"b": {"c": {"d": [true, false, null, {"e": []}]}}}}',
    '["nul", "tru\\u0065", "0x1f", "(paren)", "[br]", "{c}", "1.5e+3", "true false null"]',
    '{"key": "value: with colon", "k2": "\\"quoted\\": 1"}',
]

POOL = ["a", "b", "z", "0", "9", " ", "_", "-", ":", ",", "{", "}", "[", "]", '"', "\\", "/",
        "\n", "\t", "\x01", "\x1b", "\x7f", "\x85", "\x9b", "\u00e9", "\u00ff", "\u65e5",
        "\u2028", "\ufeff", "\U0001f600", "\U0010ffff", "true", "null", "1.5"]


def random_string(rng):
    return "".join(rng.choice(POOL) for _ in range(rng.randint(0, 6)))


def random_value(rng, depth):
    r = rng.random()
    if depth > 3 or r < 0.45:
        k = rng.randint(0, 7)
        if k == 0:
            return None
        if k == 1:
            return rng.random() < 0.5
        if k == 2:
            return rng.randint(-10**6, 10**6)
        if k == 3:
            return rng.randint(-2**70, 2**70)
        if k == 4:
            return rng.choice([rng.uniform(-1e6, 1e6), rng.random() * 10**rng.randint(-30, 30),
                               float(rng.randint(0, 10**17)), -rng.random()])
        return random_string(rng)
    if r < 0.7:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    return {random_string(rng): random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))}


HIGHLIGHT = re.compile("|".join([
    r"(?P<brace>[\{\[\(\)\]\}])",
    r"\b(?P<bool_true>true)\b|\b(?P<bool_false>false)\b|\b(?P<null>null)\b",
    r"(?P<number>(?<!\w)\-?[0-9]+\.?[0-9]*(e[\-\+]?\d+?)?\b|0x[0-9a-fA-F]*)",
    r'(?<![\\\w])(?P<str>b?".*?(?<!\\)")',
]))
STRING = re.compile(r'(?<![\\\w])(?P<str>b?".*?(?<!\\)")')


def regex_spans(text):
    """The spans the regular-expression highlighter gives, in byte offsets."""
    offsets = [0]
    for ch in text:
        offsets.append(offsets[-1] + len(ch.encode("utf-8")))
    names = sorted(HIGHLIGHT.groupindex.items(), key=lambda item: item[1])
    spans = []
    for m in HIGHLIGHT.finditer(text):
        for name, _ in names:
            s, e = m.span(name)
            if s != -1 and e > s:
                spans.append("%d-%d:%s" % (offsets[s], offsets[e], name))
    for m in STRING.finditer(text):
        rest = text[m.end():].lstrip(" \t\n\r")
        if rest.startswith(":"):
            spans.append("%d-%d:key" % (offsets[m.start()], offsets[m.end()]))
    return " ".join(spans)


def mend(text, ensure_ascii):
    if ensure_ascii:
        return text
    out = []
    for ch in text:
        o = ord(ch)
        if 0x80 <= o <= 0x9F:
            out.append("\\u%04x" % o)
        elif 0xD800 <= o <= 0xDFFF:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    return "".join(out)


INDENTS = [("none", None), ("two", "  "), ("arrow", "->")]


def main():
    rng = random.Random(20261215)
    docs = list(DOCS)
    for _ in range(40):
        value = random_value(rng, 0)
        docs.append(json.dumps(value, ensure_ascii=rng.random() < 0.5,
                               indent=rng.choice([None, 1, "\t"])))
    lines = []
    for doc in docs:
        value = json.loads(doc)
        for indent_name, indent in INDENTS:
            for sort_keys in (False, True):
                for ensure_ascii in (False, True):
                    text = mend(json.dumps(value, indent=indent, sort_keys=sort_keys,
                                           ensure_ascii=ensure_ascii), ensure_ascii)
                    lines.append("\t".join([escape(doc), indent_name, str(int(sort_keys)),
                                            str(int(ensure_ascii)), escape(text),
                                            regex_spans(text)]))
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("# input\tindent\tsort_keys\tensure_ascii\texpected\tspans "
                "(generated by tools/gen_json_cases.py)\n")
        for line in lines:
            f.write(line + "\n")
    print("wrote %d cases to %s" % (len(lines), os.path.normpath(OUT)), file=sys.stderr)


if __name__ == "__main__":
    main()
