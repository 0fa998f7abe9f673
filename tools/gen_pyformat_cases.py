#!/usr/bin/env python3
"""Writes tests/fixtures/pyformat/cases.tsv: values and format specifications run
through Python's own format(), for the engine's formatter to reproduce exactly.

Each line: kind, value, spec, status ("ok" or "err"), expected text. Fields are
separated by tabs; a backslash escapes itself, tabs, newlines and other control
characters (\\xHH). Floats are written in repr form, which reads back exactly.
Run from the repository root: python3 tools/gen_pyformat_cases.py
"""
import math
import os
import random
import sys

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "pyformat", "cases.tsv")

INTS = [0, 1, -1, 5, 42, 65, 255, -255, 1234, -1234, 65535, 1234567, 3735928559,
        0x10FFFF, 0x110000, 0xD800, 0xDFFF, 0x1F600, 10**15, 2**53 + 1,
        2**63 - 1, -2**63]
FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, 3.5, 0.125, 0.375, 0.1, 0.2, 1 / 3, 2 / 3,
          3.14159, -3.14159, 12345.678, 0.256, 1234.5, -1234.5, 1e15, 1e16, 1e17, 1e22,
          1e23, 1e-4, 1e-5, 0.0001234, 123456789.125, 9.995, 0.995, 99.5, 999999.5,
          5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 2.0**53, 2.0**63,
          float("inf"), float("-inf"), float("nan"), 1234567890123456789.0, 0.05, -0.0001]
STRS = ["", "a", "ab", "abcdef", "h\u00e9llo", "\u65e5\u672c\u8a9e", "tab\there", "\U0001f600x"]
BOOLS = [True, False]

SPECS = [
    "", "5", "<5", ">5", "^5", "^6", "*^7", "=+8", "=8", "05", "010", "010,", "010_", "03",
    ",", "_", "_x", "#010x", "x", "X", "#x", "#X", "b", "#b", "o", "#o", "_b", "#_b", "_o",
    "#_X", "016_b", "#012_x", "c", ">3c", "^5c", "=5c", "05c", "+c", "#c", "d", "n", "5n", "+",
    "-", " ", "+d", " d", "-d", "+5", " 5", ".2", ".3", ".0", ".1", ".17", ".2f", "08.3f",
    "+.3e", ".0%", "010,.2f", "z.1f", "z.0f", "z.3e", "z.2%", "zg", "z", "zd", "F", "E", "G",
    "e", "f", "g", "%", ".10g", "#g", "#.3g", "#.0f", "#.0e", "#", "#.0%", ".17g", ".20f",
    ".0e", ".1e", ".30e", ".25f", ".60f", "n", ".3n", ",n", ",d", ",f", ",.3f", "_.3f",
    ",.0f", "_e", ",g", ",%", ",_", "_,", ",,", ".", ".x", "5ab", ",x", ",s", "_c", "s", "5s",
    ">5s", ".3s", "^9.2s", "+s", "#s", "=5s", "zs", "é^9", "\u65e5>8", "0^9", "0<9", "0=9",
    "0>9", "<05", "=010", ">010", "^010", "+010.3f", " 012,.1f", "-^12g", "20.10e", "x<-8",
    "*=+12,.2f", "012,", "013,", "014,", "015_", "=+010_d", "#=+012_b", "0", "00", "010.0",
    "1.0", "-010.2%", " =9e", "q", "5q", "!", "{", "+.0f", ".0g", "#.0g", "#.1g", "#.5g",
    ".5g", ".16g", ".100f", ".100e", ",.2e",
]

FILLS = ["", "*", "0", "é", " "]
ALIGNS = ["", "<", ">", "=", "^"]
TYPES = ["", "d", "b", "o", "x", "X", "c", "n", "e", "E", "f", "F", "g", "G", "%", "s"]


def random_spec(rng):
    align = rng.choice(ALIGNS)
    fill = rng.choice(FILLS) if align else ""
    parts = [fill, align, rng.choice(["", "", "+", "-", " "]), rng.choice(["", "", "z"]),
             rng.choice(["", "", "#"]), rng.choice(["", "", "0"]),
             rng.choice(["", "", "1", "7", "12", "20"]), rng.choice(["", "", ",", "_"]),
             rng.choice(["", "", ".0", ".1", ".3", ".8", ".15", ".18"]), rng.choice(TYPES)]
    return "".join(parts)


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def kind_and_text(value):
    if value is None:
        return "none", "None"
    if isinstance(value, bool):
        return "bool", str(value)
    if isinstance(value, int):
        return "int", str(value)
    if isinstance(value, float):
        return "float", repr(value)
    return "str", value


def excluded(value, spec):
    # The engine formats a float with type "r" like repr; Python refuses that type.
    # A surrogate code point with type "c" is refused: it has no UTF-8 form.
    if isinstance(value, float):
        return spec.endswith("r")
    return isinstance(value, int) and 0xD800 <= value <= 0xDFFF and spec.endswith("c")


def case_line(value, spec):
    kind, text = kind_and_text(value)
    try:
        result, status = format(value, spec), "ok"
    except (ValueError, OverflowError, TypeError):
        result, status = "", "err"
    return "\t".join([kind, escape(text), escape(spec), status, escape(result)])


def main():
    values = [None] + BOOLS + INTS + FLOATS + STRS
    lines = []
    for value in values:
        for spec in SPECS:
            if not excluded(value, spec):
                lines.append(case_line(value, spec))
    rng = random.Random(20261215)
    for _ in range(3000):
        value = rng.choice(values)
        spec = random_spec(rng)
        if not excluded(value, spec):
            lines.append(case_line(value, spec))
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("# kind\tvalue\tspec\tstatus\texpected (generated by tools/gen_pyformat_cases.py)\n")
        for line in lines:
            f.write(line + "\n")
    print("wrote %d cases to %s" % (len(lines), os.path.normpath(OUT)), file=sys.stderr)


if __name__ == "__main__":
    main()
