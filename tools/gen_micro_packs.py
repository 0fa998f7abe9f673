#!/usr/bin/env python3
"""Writes src/vorn_micro/builtin_data.cpp: the embedded files of the built-in
micro-asset packs (status, dev, fun).

The pictures are drawn as text in tools/micro_art/PACK/NAME.txt, one file per
asset:

    # a comment line
    colour G #2da44e        a palette entry: one character and its colour
    frame [DELAY_MS]        starts a frame of 16 rows of 16 characters
    ................        "." is a transparent pixel

A still asset has one frame and becomes PACK/NAME/static.png (16x16 RGBA).
An animated asset has several frames, each with its delay; it becomes
PACK/NAME/animation.gif (16x16, looping forever, each frame whole with
transparency) and its first frame is its static.png. The pack descriptions and
manifests are written from the table below.

The PNG and GIF bytes are written here with the standard library alone (zlib
for the PNG's deflate stream, an LZW coder of our own for the GIF), so the
output depends only on the committed text.

    python3 tools/gen_micro_packs.py          rewrite the table
    python3 tools/gen_micro_packs.py --check  exit 1 when the committed table
                                              differs from what would be written
"""
import json
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
ART = ROOT / "tools/micro_art"
TARGET = ROOT / "src/vorn_micro/builtin_data.cpp"

SIDE = 16
AUTHOR = "the pyvorn contributors"

PACKS = [
    ("status", "Status badges: success, warning, error, info, loading", [
        ("success", "green circle with a white check mark", "\u2705", "OK"),
        ("warning", "amber triangle with an exclamation mark", "\u26a0", "!!"),
        ("error", "red circle with a white cross", "\u274c", "XX"),
        ("info", "blue circle with a white letter i", "\u2139", "i"),
        ("loading", "ring of dots turning, for work in progress", "\u23f3", ".."),
    ]),
    ("dev", "Developer icons: bug, branch, terminal, package", [
        ("bug", "green bug with six legs", "\U0001f41b", "#!"),
        ("branch", "branching line with three commit dots", "\U0001f500", "Y"),
        ("terminal", "terminal window with a prompt", "\U0001f4bb", ">_"),
        ("package", "closed cardboard box", "\U0001f4e6", "[]"),
    ]),
    ("fun", "Fun icons: heart, star, cat, coffee", [
        ("heart", "red heart, beating", "\U0001f496", "<3"),
        ("star", "yellow five-pointed star", "\u2b50", "*"),
        ("cat", "orange cat face", "\U0001f431", "=^"),
        ("coffee", "steaming cup of coffee", "\u2615", "c["),
    ]),
]


class ArtError(Exception):
    pass


def parse_art(path):
    """Returns (frames, delays): frames as lists of 16 rows of RGBA tuples."""
    palette = {".": (0, 0, 0, 0)}
    frames, delays, rows = [], [], None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path.relative_to(ROOT)}:{number}"
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "colour":
            if len(words) != 3 or len(words[1]) != 1 or words[1] == ".":
                raise ArtError(f"{where}: write `colour C #rrggbb`")
            value = words[2]
            if len(value) != 7 or not value.startswith("#"):
                raise ArtError(f"{where}: colour {value!r} is not #rrggbb")
            rgb = bytes.fromhex(value[1:])
            palette[words[1]] = (rgb[0], rgb[1], rgb[2], 255)
        elif words[0] == "frame":
            if rows is not None and len(rows) != SIDE:
                raise ArtError(f"{where}: the frame before has {len(rows)} rows, not {SIDE}")
            delays.append(int(words[1]) if len(words) > 1 else 100)
            rows = []
            frames.append(rows)
        else:
            if rows is None:
                raise ArtError(f"{where}: pixels before the first `frame`")
            if len(line) != SIDE:
                raise ArtError(f"{where}: {len(line)} pixels, not {SIDE}")
            try:
                rows.append([palette[c] for c in line])
            except KeyError as error:
                raise ArtError(f"{where}: no colour for {error.args[0]!r}") from None
    if not frames or len(frames[-1]) != SIDE:
        raise ArtError(f"{path.relative_to(ROOT)}: needs whole frames of {SIDE} rows")
    return frames, delays


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def lzw(indices, min_code_size):
    """GIF LZW: the code stream of `indices`, packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = fresh()
    emit(clear, size)
    current = ()
    for index in indices:
        extended = current + (index,)
        if extended in table:
            current = extended
            continue
        emit(table[current], size)
        if next_code < 4096:
            table[extended] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = fresh()
        current = (index,)
    if current:
        emit(table[current], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def encode_gif(frames, delays):
    colours = []
    for frame in frames:
        for row in frame:
            for pixel in row:
                if pixel[3] and pixel[:3] not in colours:
                    colours.append(pixel[:3])
    # Index 0 is the transparent one; the table holds a power of two entries.
    table = [(0, 0, 0)] + colours
    if len(table) > 256:
        raise ArtError("an animation may use at most 255 colours")
    depth = max(1, (len(table) - 1).bit_length())
    table += [(0, 0, 0)] * ((1 << depth) - len(table))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIDE, SIDE, 0x80 | (depth - 1), 0, 0)
    out += bytes(v for colour in table for v in colour)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for frame, delay in zip(frames, delays):
        # Disposal 2 (back to the transparent background) before the next frame.
        out += b"\x21\xf9\x04" + struct.pack("<BHB", (2 << 2) | 1, round(delay / 10), 0) + b"\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIDE, SIDE, 0)
        indices = [table.index(p[:3]) if p[3] else 0 for row in frame for p in row]
        code_size = max(2, depth)
        data = lzw(indices, code_size)
        out.append(code_size)
        for start in range(0, len(data), 255):
            block = data[start:start + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    return bytes(out)


def json_bytes(value):
    return (json.dumps(value, ensure_ascii=False, indent=2) + "\n").encode("utf-8")


def files():
    result = {}
    for pack, description, packages in PACKS:
        result[f"{pack}/pack.json"] = json_bytes({
            "schema_version": 1,
            "name": pack,
            "description": description,
            "version": "1.0.0",
            "license": "MIT",
            "author": AUTHOR,
            "packages": [name for name, *_ in packages],
        })
        for name, alt, emoji, text in packages:
            frames, delays = parse_art(ART / pack / f"{name}.txt")
            animated = len(frames) > 1
            manifest = {
                "schema_version": 1,
                "name": f"{pack}/{name}",
                "alt": alt,
                "size": "2x1",
                "kind": "animated" if animated else "static",
                "fallback": {"emoji": emoji, "text": text},
                "static": "static.png",
            }
            if animated:
                manifest["animation"] = "animation.gif"
            manifest.update(version="1.0.0", license="MIT", author=AUTHOR)
            result[f"{pack}/{name}/manifest.json"] = json_bytes(manifest)
            result[f"{pack}/{name}/static.png"] = encode_png(frames[0])
            if animated:
                result[f"{pack}/{name}/animation.gif"] = encode_gif(frames, delays)
    return dict(sorted(result.items(), key=lambda item: item[0].encode()))


def c_bytes(data, indent="    "):
    lines = []
    for start in range(0, len(data), 16):
        lines.append(indent + " ".join(f"0x{b:02x}," for b in data[start:start + 16]))
    return "\n".join(lines)


def render():
    table = files()
    out = [
        "// Generated by tools/gen_micro_packs.py from tools/micro_art/. Do not edit by hand.",
        '#include "vorn_micro/builtin_data.h"',
        "",
        "namespace vorn_micro::builtin {",
        "",
        "namespace {",
        "",
    ]
    for index, (path, data) in enumerate(table.items()):
        out.append(f"// {path}, {len(data)} bytes.")
        out.append(f"constexpr unsigned char FILE_{index}[] = {{")
        out.append(c_bytes(data))
        out.append("};")
        out.append("")
    out.append(f"constexpr EmbeddedFile FILES[{len(table)}] = {{")
    for index, path in enumerate(table):
        out.append(f'    {{"{path}", FILE_{index}}},')
    out += [
        "};",
        "",
        "}  // namespace",
        "",
        "std::span<const EmbeddedFile> builtin_files() { return FILES; }",
        "",
        "}  // namespace vorn_micro::builtin",
        "",
    ]
    return "\n".join(out)


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        text = render()
    except (ArtError, OSError, ValueError) as error:
        print(f"gen_micro_packs: {error}", file=sys.stderr)
        return 1
    if check:
        current = TARGET.read_text(encoding="utf-8") if TARGET.exists() else ""
        if current != text:
            print(f"{TARGET.relative_to(ROOT)} is out of date: run python3 tools/gen_micro_packs.py",
                  file=sys.stderr)
            return 1
        return 0
    TARGET.parent.mkdir(parents=True, exist_ok=True)
    TARGET.write_text(text, encoding="utf-8")
    print(f"wrote {TARGET.relative_to(ROOT)} ({len(files())} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
