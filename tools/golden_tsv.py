"""Field escaping shared by the generators of golden TSV tables.

The C++ tests read these tables back with tests/vorn/golden_tsv.h, which undoes
exactly this escaping: backslash, tab and newline as \\\\, \\t and \\n, other C0,
DEL and C1 control characters as \\xHH.
"""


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
