#!/usr/bin/env python3
"""Generates src/vorn/cell_widths.cpp: one terminal width table per Unicode version.

Usage: tools/gen_cell_widths.py [DATA_DIR] [OUTPUT]

DATA_DIR holds one ucd-X.Y.Z.json per version (ranges of general categories,
Default_Ignorable_Code_Point, Prepended_Concatenation_Mark and East_Asian_Width
W/F, derived from that version's Unicode Character Database) plus
emoji-variation-sequences.txt. It defaults to ../shared/data/unicode relative to
the repository root. OUTPUT defaults to src/vorn/cell_widths.cpp.

Rule, applied with each version's own properties:
  width 0: general category Mn, Me, Cf, Zl, Zp, except U+00AD and the
           Prepended_Concatenation_Mark characters;
           Default_Ignorable_Code_Point, except U+00AD and U+115F;
           U+0000, U+1160..U+11FF, U+D7B0..U+D7FF;
           the emoji modifiers U+1F3FB..U+1F3FF from 8.0.0 on.
  width 2: East_Asian_Width W or F and not width 0.
  width 1: everything else (not stored), spacing marks (Mc) included: they
           take a cell in glibc's wcwidth and in most terminals.
Adjacent ranges of equal width are merged.

A second set of tables keeps the spacing marks at width 0, as kitty draws
them; the "marks zero" lookup rows and MARKS_ZERO_TABLES hold it.

The narrow-to-wide set is every base character of an emoji variation sequence
that is not East Asian wide in the newest version.

Beside the range tables it writes a three-level lookup that gives the width of
any code point under any version in three loads: WIDTH_TOPS[version][c >> 14]
picks a middle block, whose entry (c >> 7) & 0x7F picks a leaf of 128 code
points at two bits each (four a byte, lowest bits first). Blocks and leaves are
shared between versions. The lookup also holds the widths that do not depend
on the version: 0 for the C0 and C1 controls and DEL, 1 for everything else
below U+0300 but the soft hyphen.
"""

import json
import os
import sys

VERSIONS = [
    "4.1.0", "5.0.0", "5.1.0", "5.2.0", "6.0.0", "6.1.0", "6.2.0", "6.3.0",
    "7.0.0", "8.0.0", "9.0.0", "10.0.0", "11.0.0", "12.0.0", "12.1.0",
    "13.0.0", "14.0.0", "15.0.0", "15.1.0", "16.0.0", "17.0.0",
]

SOFT_HYPHEN = 0x00AD
HANGUL_CHOSEONG_FILLER = 0x115F
ALWAYS_ZERO = [(0x0000, 0x0000), (0x1160, 0x11FF), (0xD7B0, 0xD7FF)]
EMOJI_MODIFIERS = (0x1F3FB, 0x1F3FF)


def vkey(version):
    return tuple(int(p) for p in version.split("."))


def expand(ranges):
    out = set()
    for a, b in ranges:
        out.update(range(a, b + 1))
    return out


def width_table(ucd, version, marks_zero=False):
    zero = expand(ucd["zero_categories"])
    if not marks_zero:
        zero -= expand(ucd["categories"]["Mc"])
    zero.discard(SOFT_HYPHEN)
    zero -= expand(ucd["prepended_concatenation_mark"])
    ignorable = expand(ucd["default_ignorable"])
    ignorable -= {SOFT_HYPHEN, HANGUL_CHOSEONG_FILLER}
    zero |= ignorable
    for a, b in ALWAYS_ZERO:
        zero.update(range(a, b + 1))
    if vkey(version) >= (8, 0, 0):
        zero.update(range(EMOJI_MODIFIERS[0], EMOJI_MODIFIERS[1] + 1))
    wide = expand(ucd["east_asian_wide"]) - zero

    widths = {cp: 0 for cp in zero}
    widths.update((cp, 2) for cp in wide)
    table = []
    for cp in sorted(widths):
        w = widths[cp]
        if table and table[-1][1] == cp - 1 and table[-1][2] == w:
            table[-1][1] = cp
        else:
            table.append([cp, cp, w])
    return table


CODE_POINTS = 0x110000
LEAF_SPAN = 128  # code points a leaf
MID_SPAN = 128  # leaves a middle block
TOP_SPAN = LEAF_SPAN * MID_SPAN


def every_width(table):
    """The width of every code point under `table` as cells.cpp measures it."""
    widths = bytearray(b"\x01") * CODE_POINTS
    for a, b, w in table:
        widths[a:b + 1] = bytes([w]) * (b - a + 1)
    soft_hyphen = widths[SOFT_HYPHEN]
    widths[0:0x300] = b"\x01" * 0x300
    widths[SOFT_HYPHEN] = soft_hyphen
    widths[0:0x20] = b"\x00" * 0x20
    widths[0x7F:0xA0] = b"\x00" * (0xA0 - 0x7F)
    return widths


def lookup_tables(tables):
    """(leaves, middle blocks, one top row a version), blocks shared."""
    leaves, mids, tops = {}, {}, []
    for table in tables:
        widths = every_width(table)
        top = []
        for t in range(0, CODE_POINTS, TOP_SPAN):
            mid = []
            for start in range(t, t + TOP_SPAN, LEAF_SPAN):
                packed = bytearray(LEAF_SPAN // 4)
                for k in range(LEAF_SPAN):
                    packed[k // 4] |= widths[start + k] << (2 * (k % 4))
                mid.append(leaves.setdefault(bytes(packed), len(leaves)))
            top.append(mids.setdefault(tuple(mid), len(mids)))
        tops.append(top)
    return list(leaves), list(mids), tops


def rows(values, per_row, fmt):
    out = []
    for i in range(0, len(values), per_row):
        out.append("    " + " ".join(fmt % v + "," for v in values[i:i + per_row]))
    return out


def narrow_to_wide(data_dir, newest):
    wide = expand(newest["east_asian_wide"])
    bases = set()
    with open(os.path.join(data_dir, "emoji-variation-sequences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                bases.add(int(line.split()[0], 16))
    return sorted(b for b in bases if b not in wide)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    data_dir = argv[1] if len(argv) > 1 else os.path.join(root, "..", "shared", "data", "unicode")
    output = argv[2] if len(argv) > 2 else os.path.join(root, "src", "vorn", "cell_widths.cpp")

    tables = []
    marks_zero = []
    ucds = {}
    for version in VERSIONS:
        with open(os.path.join(data_dir, "ucd-%s.json" % version), encoding="utf-8") as f:
            ucd = json.load(f)
        if ucd.get("version") != version:
            sys.exit("%s: version field says %r" % (version, ucd.get("version")))
        ucds[version] = ucd
        tables.append(width_table(ucd, version))
        marks_zero.append(width_table(ucd, version, marks_zero=True))
    n2w = narrow_to_wide(data_dir, ucds[VERSIONS[-1]])
    leaves, mids, tops = lookup_tables(tables + marks_zero)
    tops, zero_tops = tops[:len(VERSIONS)], tops[len(VERSIONS):]

    out = []
    out.append("// Generated by tools/gen_cell_widths.py from the Unicode Character Database")
    out.append("// of each version. Do not edit by hand.")
    out.append('#include "vorn/cell_widths.h"')
    out.append("")
    out.append("namespace vorn::cell_widths {")
    out.append("namespace {")
    out.append("")
    for version, table in zip(VERSIONS, tables):
        ident = version.replace(".", "_")
        out.append("// %s: %d ranges" % (version, len(table)))
        out.append("constexpr CellRange k%s[] = {" % ident)
        out.extend(rows([tuple(r) for r in table], 4, "{0x%X, 0x%X, %d}"))
        out.append("};")
        out.append("")
    for version, table in zip(VERSIONS, marks_zero):
        ident = version.replace(".", "_")
        out.append("// %s, spacing marks zero: %d ranges" % (version, len(table)))
        out.append("constexpr CellRange k%s_marks_zero[] = {" % ident)
        out.extend(rows([tuple(r) for r in table], 4, "{0x%X, 0x%X, %d}"))
        out.append("};")
        out.append("")
    out.append("constexpr std::uint32_t kNarrowToWide[] = {")
    out.extend(rows(n2w, 10, "0x%X"))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    def blocks(comment, declaration, items, fmt, labels=None):
        out.append(comment)
        out.append(declaration + " = {")
        for k, item in enumerate(items):
            out.append("    {" + ("  // %s" % labels[k] if labels else ""))
            out.extend("    " + r for r in rows(list(item), 16 if labels is None else 17, fmt))
            out.append("    },")
        out.append("};")
        out.append("")

    blocks("// %d leaves of %d code points." % (len(leaves), LEAF_SPAN),
           "const std::uint8_t WIDTH_LEAVES[][LEAF_BYTES]", leaves, "0x%02X")
    blocks("// %d middle blocks of %d leaves." % (len(mids), MID_SPAN),
           "const std::uint16_t WIDTH_MIDS[][MID_ENTRIES]", mids, "%d")
    blocks("// A top row a version.", "const std::uint16_t WIDTH_TOPS[VERSION_COUNT][TOP_ENTRIES]", tops, "%d",
           VERSIONS)
    blocks("// A top row a version, spacing marks zero.",
           "const std::uint16_t WIDTH_TOPS_MARKS_ZERO[VERSION_COUNT][TOP_ENTRIES]", zero_tops, "%d", VERSIONS)
    for version in VERSIONS:
        ident = version.replace(".", "_")
        out.append("const CellTable UNICODE_%s{k%s};" % (ident, ident))
    out.append("")
    out.append("const std::array<std::string_view, VERSION_COUNT> VERSIONS = {")
    for version in VERSIONS:
        out.append('    "%s",' % version)
    out.append("};")
    out.append("")
    out.append("const std::array<CellTable, VERSION_COUNT> TABLES = {")
    for version in VERSIONS:
        out.append("    CellTable{k%s}," % version.replace(".", "_"))
    out.append("};")
    out.append("")
    out.append("const std::array<CellTable, VERSION_COUNT> MARKS_ZERO_TABLES = {")
    for version in VERSIONS:
        out.append("    CellTable{k%s_marks_zero}," % version.replace(".", "_"))
    out.append("};")
    out.append("")
    out.append("const std::span<const std::uint32_t> NARROW_TO_WIDE{kNarrowToWide};")
    out.append("")
    out.append("}  // namespace vorn::cell_widths")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    for version, table in zip(VERSIONS, tables):
        print("%-7s %d ranges" % (version, len(table)))
    print("narrow-to-wide: %d code points" % len(n2w))
    print("lookup: %d leaves, %d middle blocks" % (len(leaves), len(mids)))


if __name__ == "__main__":
    main(sys.argv)
