#!/usr/bin/env python3
"""Writes the seed corpora of the micro-asset harnesses (fuzz/micro_*_fuzz.cpp):
fuzz/corpus/micro_sniff (image headers), fuzz/corpus/micro_package (ZIP
packages and packs, well-formed and hostile) and fuzz/corpus/micro_manifest
(manifests and pack descriptions). Standard library only; the output depends
only on this file.

    python3 tools/gen_micro_fuzz_corpus.py
"""
import hashlib
import io
import json
import os
import shutil
import struct
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def write(name, seeds):
    folder = os.path.join(CORPUS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for data in seeds:
        digest = hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, digest), "wb") as f:
            f.write(data)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(w=4, h=4, actl=None):
    raw = b"".join(b"\0" + b"\xff\x00\x00\xff" * w for _ in range(h))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    if actl is not None:
        out += chunk(b"acTL", struct.pack(">II", actl, 0))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def gif(frames=3, w=4, h=4, trailer=True):
    out = b"GIF89a" + struct.pack("<HH", w, h) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for _ in range(frames):
        out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHH", 0, 0, w, h) + b"\x00" + b"\x02\x02\x4c\x01\x00"
    return out + (b"\x3b" if trailer else b"")


def webp(chunks):
    body = b"WEBP"
    for kind, data in chunks:
        body += kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def vp8x(animated, w, h):
    return bytes([2 if animated else 0, 0, 0, 0]) + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little")


def anmf(w, h):
    return b"\0" * 6 + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little") + b"\0" * 4


def manifest(name, **extra):
    doc = {"schema_version": 1, "name": name, "alt": "a picture", "static": "static.png"}
    doc.update(extra)
    return json.dumps(doc).encode()


def archive(entries):
    """entries: (name, bytes) or (ZipInfo, bytes)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buffer.getvalue()


def info(name, mode=None, flags=0):
    zi = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
    zi.compress_type = zipfile.ZIP_DEFLATED
    if mode is not None:
        zi.create_system = 3
        zi.external_attr = mode << 16
    zi.flag_bits |= flags
    return zi


def main():
    write("micro_sniff", [bytes([b]) + s for b, s in [
        (240, png()), (240, png(3, 2, actl=5)), (240, png(3, 2, actl=0)), (240, png(0, 3)), (2, gif(5)),
        (240, gif(0)), (240, gif(2, trailer=False)), (1, gif(300)), (240, webp([(b"VP8L", b"\x2f\x0f\x00\x00\x00")])),
        (2, webp([(b"VP8X", vp8x(True, 8, 8)), (b"ANMF", anmf(9, 3)), (b"ANMF", anmf(2, 2)), (b"ANMF", anmf(2, 2))])),
        (240, webp([(b"VP8 ", b"\0\0\0\x9d\x01\x2a\x10\x00\x10\x00")])), (240, b"\xff\xd8\xff\xe0\x00\x10JFIF"),
        (240, png()[:20]), (240, gif()[:12])]])

    still = png()
    good = archive([("manifest.json", manifest("a", fallback={"emoji": "x", "text": "ab"}, aliases=["b"])),
                    ("static.png", still)])
    animated = archive([("manifest.json", manifest("a", animation="anim.gif", frames=["f/1.png"])),
                        ("static.png", still), ("anim.gif", gif(4)), ("f/1.png", still)])
    pack = archive([("pack.json", json.dumps({"schema_version": 1, "name": "p", "packages": ["x", "y", "../z"]}).encode()),
                    ("x/manifest.json", manifest("p/x")), ("x/static.png", still),
                    ("y/manifest.json", manifest("p/y", size={"cols": 3})), ("y/static.png", png(70, 4))])
    link = archive([(info("manifest.json"), manifest("a")), (info("static.png", mode=0o120777), b"/etc/passwd")])
    encrypted = archive([(info("manifest.json", flags=1), manifest("a")), ("static.png", still)])
    traversal = archive([("manifest.json", manifest("a", static="../static.png")), ("../static.png", still)])
    duplicate = archive([("a/", b""), ("a", b"x"), ("manifest.json", manifest("a"))])
    many = archive([(f"f{i}", b"x") for i in range(20)])
    budget = archive([("manifest.json", manifest("a")), ("static.png", still + b"\0" * 9000)])
    write("micro_package", [good, animated, pack, link, encrypted, traversal, duplicate, many, budget,
                            good[: len(good) // 2], b"PK\x05\x06" + b"\0" * 18])

    write("micro_manifest", [b"\0" + s for s in [
        manifest("p/a", animation="g.gif"), manifest("p/a", static="sub/s.png", frames=["s.png", "sub/s.png"]),
        manifest("p/a", size="1x1", fallback={"text": "Y"}), manifest("p/a", size={"cols": 2.0}),
        manifest("p/a", kind="animated"), manifest("p/a", static="../s.png"), b'{"schema_version": 1.0}',
        manifest("p/a", version="1\u001b[2J"), b"[", b'{"schema_version": 1, "name": "p/a", "alt": "\\u0085"}',
    ]] + [b"\1" + s for s in [
        json.dumps({"schema_version": 1, "name": "p", "packages": ["a", "a/", "b"], "version": "1"}).encode(),
        json.dumps({"schema_version": 1, "name": "P"}).encode(),
        json.dumps({"schema_version": 1, "name": "p", "packages": ["a"] * 9}).encode(),
        json.dumps({"schema_version": 1, "name": "p", "extra": True}).encode(),
    ]])


if __name__ == "__main__":
    main()
