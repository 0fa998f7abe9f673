"""Images from Python: ArtImage and loading, ImageArt with its options and
capabilities, the cell-art classes, SixelArt and the art module's helpers."""
import io
import math
import os
import pathlib
import struct
import zlib

import pytest

import pyvorn.art as art
from pyvorn._native import Console
from pyvorn.art import (
    DEFAULT_RAMP, SIXEL_DEFAULT_CELL_PX, SIXEL_MAX_PIXELS, ArtError, ArtImage, AsciiArt, BlockArt, BrailleArt,
    ImageArt, ImageArtError, ImageDecodeError, ImageOptions, QuadrantArt, RenderCapabilities, SixelArt,
)

ROOT = pathlib.Path(__file__).resolve().parents[2]
PHOTO = ROOT / "tests" / "fixtures" / "vorn_art" / "photo.png"
GOLDEN = ROOT / "tests" / "fixtures" / "python" / "art"


def printed(obj, width=40, **kw):
    f = io.StringIO()
    kw.setdefault("color_system", None)
    Console(file=f, width=width, **kw).print(obj)
    return f.getvalue()


def notes(exc):
    return getattr(exc, "__notes__", [])


def png(width, height, pixel, bit_depth=8, colour_type=6):
    """A PNG written with zlib and struct: `pixel(x, y)` gives each pixel's bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def rgba(width, height, colour=(10, 20, 30, 255)):
    return ArtImage.frombytes("RGBA", (width, height), bytes(colour) * (width * height))


class FakePillow:
    """Enough of a Pillow image for the loader: mode, size, convert, tobytes."""

    def __init__(self, mode, size, data):
        self.mode, self.size, self._data, self.converted = mode, size, data, []

    def convert(self, mode):
        self.converted.append(mode)
        return FakePillow(mode, self.size, self._data)

    def tobytes(self):
        return self._data


# ---- ArtImage and loading

def test_loading_every_source_kind(tmp_path):
    data = PHOTO.read_bytes()
    copy = tmp_path / "photo.png"
    copy.write_bytes(data)
    images = [ArtImage(str(PHOTO)), ArtImage(PHOTO), ArtImage.open(PHOTO), ArtImage(data), ArtImage(bytearray(data)),
              ArtImage(memoryview(bytearray(data))), ArtImage.from_bytes(data), ArtImage(str(copy))]
    for image in images:
        assert (image.size, image.width, image.height, image.mode) == ((48, 32), 48, 32, "RGBA")
        assert repr(image) == "<ArtImage 48x32 RGBA>"
        assert image.tobytes() == images[0].tobytes()
    class Mine(ArtImage):
        pass

    mine = Mine(PHOTO)
    assert type(mine) is Mine and AsciiArt(mine, width=4).to_text(4) == AsciiArt(PHOTO, width=4).to_text(4)
    shared = ArtImage(images[0])
    assert shared.tobytes() == images[0].tobytes() and shared.mode == images[0].mode
    assert ArtImage.__module__ == "pyvorn.art"


@pytest.mark.parametrize("source, error, message", [
    (42, TypeError, "expected an image: a path, encoded bytes, an ArtImage or a Pillow image, not int"),
    ([1, 2], TypeError, "expected an image: a path, encoded bytes, an ArtImage or a Pillow image, not list"),
    (b"not an image", ImageDecodeError, "could not decode the image: "),
    (png(2, 2, lambda x, y: b"\1\2\3\4")[:40], ImageDecodeError, "could not decode the image: "),
    (b"RIFF\0\0\0\0WEBPVP8 ", ImageDecodeError, "could not decode the image: "),
])
def test_loading_errors(source, error, message):
    for make in (ArtImage, lambda s: AsciiArt(s), lambda s: ImageArt(s)):
        with pytest.raises(error) as info:
            make(source)
        assert str(info.value).startswith(message)
    if error is ImageDecodeError:
        assert isinstance(info.value, ArtError)


def test_a_source_that_never_ends_is_read_until_interrupted():
    # /dev/zero never ends: the read grew until the process was killed, and
    # Ctrl+C did nothing, since each read succeeds at once. A signal handler
    # now runs while it reads, and its exception ends the read.
    import signal
    import time

    class Stop(Exception):
        pass

    def stop(signum, frame):
        raise Stop

    previous = signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    start = time.monotonic()
    try:
        for call in (ArtImage.open, ArtImage, BlockArt):
            with pytest.raises(Stop):
                call("/dev/zero")
            signal.setitimer(signal.ITIMER_REAL, 0.2)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 10


def test_paths_are_read_as_files(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        ArtImage(str(tmp_path / "missing.png"))
    assert (info.value.errno, info.value.filename) == (2, str(tmp_path / "missing.png"))
    with pytest.raises(IsADirectoryError):
        ArtImage(tmp_path)

    class BytesPath:
        def __fspath__(self):
            return b"/tmp/x.png"

    for call in (ArtImage, ArtImage.open, lambda p: BlockArt(p), lambda p: ArtImage(PHOTO).save(p)):
        with pytest.raises(TypeError, match="^bytes paths are not supported; pass a str path$"):
            call(BytesPath())
    for call in (ArtImage.open, ArtImage(PHOTO).save):
        with pytest.raises(TypeError, match="^expected a path$"):
            call(b"x.png")
    with pytest.raises(TypeError, match="^expected bytes$"):
        ArtImage.from_bytes("text")


def test_sixteen_bit_png_keeps_its_mode():
    data = png(3, 2, lambda x, y: struct.pack(">HHH", 65535, 32768 * x // 2, 0), bit_depth=16, colour_type=2)
    image = ArtImage(data)
    assert image.mode == "RGB;16"
    assert len(image.tobytes()) == 3 * 2 * 6
    pixels = image.to_rgba()
    assert len(pixels) == 3 * 2 * 4
    assert pixels[:4] == bytes((255, 0, 0, 255))


@pytest.mark.parametrize("mode, size, data, result", [
    ("RGB", (2, 2), b"x" * 11, "11 bytes do not make a 2x2 RGB image"),
    ("RGB", (2, 2), b"x" * 12, (12, 16)),
    ("RGB", (2, 2), b"x" * 13, (13, 16)),
    ("L", (3, 1), b"abc", (3, 12)),
    ("LA", (0, 5), b"anything", (8, 0)),
    ("RGBA", (2**32 - 1, 2**32 - 1), b"x", f"1 bytes do not make a {2**32 - 1}x{2**32 - 1} RGBA image"),
])
def test_frombytes_sizes(mode, size, data, result):
    if isinstance(result, str):
        with pytest.raises(ValueError) as info:
            ArtImage.frombytes(mode, size, data)
        assert str(info.value) == result
    else:
        image = ArtImage.frombytes(mode, size, data)
        assert (len(image.tobytes()), len(image.to_rgba())) == result
        assert image.mode == mode


def test_frombytes_argument_errors():
    with pytest.raises(ValueError) as info:
        ArtImage.frombytes("rgba", (1, 1), b"xxxx")
    assert str(info.value) == "invalid mode 'rgba'; expected RGBA, RGB, LA or L"
    with pytest.raises(TypeError, match="^expected bytes$"):
        ArtImage.frombytes("L", (1, 1), "x")
    with pytest.raises(TypeError) as info:
        ArtImage.frombytes("L", [1, 1], b"x")
    assert "while processing 'size'" in notes(info.value)
    with pytest.raises(ValueError):
        ArtImage.frombytes("L", (1, 1, 1), b"x")
    with pytest.raises(OverflowError):
        ArtImage.frombytes("L", (2**32, 1), b"x")
    with pytest.raises(TypeError):
        ArtImage.frombytes(1, (1, 1), b"x")
    assert repr(ArtImage.frombytes("LA", (3, 2), bytes(12))) == "<ArtImage 3x2 LA>"
    assert ArtImage.frombytes("L", (2, 1), b"\x00\xff").to_rgba() == bytes((0, 0, 0, 255, 255, 255, 255, 255))


def test_pillow_like_images():
    already = FakePillow("RGBA", (2, 1), bytes(range(8)))
    image = ArtImage.from_pil(already)
    assert already.converted == [] and image.mode == "RGBA" and image.tobytes() == bytes(range(8))
    other = FakePillow("P", (1, 1), b"\1\2\3\4")
    assert ArtImage(other).tobytes() == b"\1\2\3\4" and other.converted == ["RGBA"]
    with pytest.raises(TypeError, match=r"^the image's tobytes\(\) did not return bytes$"):
        ArtImage(FakePillow("RGBA", (1, 1), "abcd"))
    with pytest.raises(ValueError, match=r"^the image's tobytes\(\) does not match its size in RGBA$"):
        ArtImage(FakePillow("RGBA", (2, 2), b"abcd"))
    with pytest.raises(OverflowError):
        ArtImage(FakePillow("RGBA", (-1, 2), b""))


def test_to_png_round_trip_and_save(tmp_path):
    image = ArtImage(PHOTO)
    again = ArtImage(image.to_png())
    assert again.tobytes() == image.tobytes() and again.mode == "RGBA"
    for name, magic in [("a.PNG", b"\x89PNG"), ("b.jpg", b"\xff\xd8"), ("c.jpeg", b"\xff\xd8"), ("d.gif", b"GIF8")]:
        target = tmp_path / name
        assert image.save(target) is None
        assert target.read_bytes().startswith(magic)
        assert ArtImage(target).size == (48, 32)
        assert [p.name for p in tmp_path.iterdir() if p.name.startswith(name + ".")] == []
    for name in ("x.bmp", "noextension"):
        with pytest.raises(ValueError, match="^could not save the image: "):
            image.save(tmp_path / name)
        assert not (tmp_path / name).exists()
    with pytest.raises(FileNotFoundError):
        image.save(tmp_path / "no" / "dir.png")


def test_save_keeps_a_link_and_the_mode_of_the_file_it_replaces(tmp_path):
    private = tmp_path / "private.png"
    private.write_bytes(b"old contents")
    private.chmod(0o600)
    target = tmp_path / "target.png"
    target.write_bytes(b"old contents")
    link = tmp_path / "link.png"
    link.symlink_to(target.name)
    for path in (private, link):
        ArtImage(PHOTO).save(path)
    assert private.stat().st_mode & 0o7777 == 0o600
    assert link.is_symlink() and os.readlink(link) == "target.png"
    for path in (private, target):
        assert ArtImage(path).size == (48, 32)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.png", "private.png", "target.png"]


def test_failed_save_leaves_the_existing_file(tmp_path):
    target = tmp_path / "keep.gif"
    target.write_bytes(b"old contents")
    # A GIF side over 65535 pixels cannot be encoded: the old file stays.
    wide = ArtImage.frombytes("L", (70000, 1), bytes(70000))
    with pytest.raises(ValueError, match="^could not save the image: "):
        wide.save(target)
    assert target.read_bytes() == b"old contents"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.gif"]
    os.chmod(tmp_path, 0o500)
    try:
        if os.access(tmp_path, os.W_OK):
            pytest.skip("running with rights that ignore directory permissions")
        # A folder that takes no new file: the file itself is written into.
        ArtImage(PHOTO).save(target)
        assert ArtImage(target).size == (48, 32)
        assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.gif"]
    finally:
        os.chmod(tmp_path, 0o700)


def test_to_pil_calls_pillow_frombytes(monkeypatch):
    import sys
    import types
    calls = []
    fake = types.ModuleType("PIL.Image")
    fake.frombytes = lambda *args: calls.append(args) or "pillow image"
    package = types.ModuleType("PIL")
    package.Image = fake
    monkeypatch.setitem(sys.modules, "PIL", package)
    monkeypatch.setitem(sys.modules, "PIL.Image", fake)
    image = ArtImage.frombytes("L", (2, 1), b"\x00\xff")
    assert image.to_pil() == "pillow image"
    assert calls == [("RGBA", (2, 1), image.to_rgba())]


# ---- ImageArt, ImageOptions, RenderCapabilities

@pytest.mark.parametrize("kwargs, prop, value", [
    ({"mode": "Half_Block"}, "mode", "blocks"),
    ({"mode": " ART "}, "mode", "ascii"),
    ({"mode": "Quadrant"}, "mode", "quadrants"),
    ({"rotate": -90}, "rotate", 270),
    ({"rotate": 450}, "rotate", 90),
    ({"background": "terminal"}, "background", "default"),
    ({"background": "Checkerboard"}, "background", "checkerboard"),
    ({"background": "red"}, "background", (128, 0, 0)),
    ({"background": "#102030"}, "background", (16, 32, 48)),
    ({"background": "color(196)"}, "background", (255, 0, 0)),
    ({"background": (1, 2, 3)}, "background", (1, 2, 3)),
    ({"anchor": "Centre"}, "anchor", "center"),
    ({"anchor": "TOP_LEFT"}, "anchor", "top-left"),
    ({"dither": "bayer", "color_mode": "ansi256"}, "dither", "bayer4x4"),
    ({"dither": "none"}, "dither", None),
    ({"color_mode": "Greyscale"}, "color_mode", "grayscale"),
    ({"color_distance": "OKLAB", "color_mode": "ansi16"}, "color_distance", "oklab"),
    ({"fit": "native"}, "fit", "native"),
    ({"brightness": 0.1}, "brightness", struct.unpack("f", struct.pack("f", 0.1))[0]),
])
def test_image_art_properties(kwargs, prop, value):
    assert getattr(ImageArt(PHOTO, **kwargs), prop) == value


def test_image_art_defaults_and_options():
    a = ImageArt(PHOTO)
    assert [getattr(a, p) for p in ("mode", "width", "height", "color", "fit", "anchor", "background", "color_mode",
                                    "dither", "color_distance", "rotate", "flip_horizontal", "flip_vertical",
                                    "grayscale", "brightness", "contrast", "gamma", "max_width", "max_height")] == [
        "auto", None, None, False, None, "center", None, "truecolor", None, "rgb", 0, False, False, False, 1.0, 1.0,
        1.0, None, None]
    assert repr(a) == "<ImageArt 48x32 mode='auto'>"
    assert a.image.size == (48, 32)
    assert repr(a.options) == "ImageOptions(mode='auto', width=None, height=None, color=False)"
    o = ImageOptions("sixel", 40)
    assert repr(o) == "ImageOptions(mode='sixel', width=40, height=None, color=False)"
    b = ImageArt(PHOTO, mode="no such mode", width=3, options=o)
    assert (b.mode, b.width, b.height) == ("sixel", 40, None)
    assert repr(ImageOptions()) == "ImageOptions(mode='auto', width=None, height=None, color=False)"
    with pytest.raises(TypeError) as info:
        ImageArt(PHOTO, options="sixel")
    assert "while processing 'options'" in notes(info.value)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"mode": "pixels"}, ValueError,
     "invalid image mode 'pixels'; expected auto, ascii, blocks, braille, quadrants or sixel"),
    ({"fit": "box"}, ValueError, "invalid fit 'box'; expected contain, cover, stretch or native"),
    ({"anchor": "middle"}, ValueError, "invalid anchor 'middle'; expected center, top, bottom, left, right, "
                                       "top-left, top-right, bottom-left or bottom-right"),
    ({"dither": "x"}, ValueError, "invalid dither 'x'; expected none, floyd-steinberg, bayer4x4 or atkinson"),
    ({"color_mode": "Ansi"}, ValueError, "invalid color mode 'Ansi'; expected truecolor, ansi256, ansi16 or grayscale"),
    ({"color_distance": "lab"}, ValueError, "invalid color distance 'lab'; expected rgb or oklab"),
    ({"rotate": 45}, ValueError, "invalid rotation 45; expected a multiple of 90 degrees (clockwise)"),
    ({"background": "default-ish"}, ValueError, None),
    ({"background": (1, 2)}, TypeError,
     'background must be a colour string, an (r, g, b) tuple, "default" or "checkerboard"'),
    ({"background": [1, 2, 3]}, TypeError, None),
    ({"background": (1, 2, 256)}, TypeError, None),
    ({"background": "default "}, None, None),
])
def test_image_art_bad_arguments(kwargs, error, message):
    if error is None:
        assert ImageArt(PHOTO, **kwargs).background == "default"
        return
    with pytest.raises(error) as info:
        ImageArt(PHOTO, **kwargs)
    if message:
        assert str(info.value) == message


def test_background_colour_errors():
    with pytest.raises(ValueError) as info:
        ImageArt(PHOTO, background="centre")
    text = str(info.value)
    assert text.startswith("invalid background 'centre': ")
    assert text.endswith("; expected a colour, 'default' or 'checkerboard'")
    assert len(text) > len("invalid background 'centre': ; expected a colour, 'default' or 'checkerboard'")


@pytest.mark.parametrize("kwargs, kind", [
    ({"fit": "cover", "width": 10}, "invalid_fit_dimensions"),
    ({"fit": "contain", "width": 10, "height": 0}, "invalid_fit_dimensions"),
    ({"width": 1000, "height": 300}, "too_large"),
    ({"mode": "braille", "color_mode": "ansi16"}, "unsupported_color_options"),
    ({"dither": "atkinson"}, "unsupported_color_options"),
    ({"color_distance": "oklab"}, "unsupported_color_options"),
    ({"brightness": -1.0}, "invalid_adjustment"),
    ({"gamma": 0.0}, "invalid_adjustment"),
    ({"contrast": math.nan}, "invalid_adjustment"),
])
def test_image_art_checks(kwargs, kind):
    with pytest.raises(ImageArtError) as info:
        ImageArt(PHOTO, **kwargs)
    assert info.value.kind == kind
    assert isinstance(info.value, ArtError) and isinstance(info.value, Exception)


def test_image_art_checks_that_pass():
    assert ImageArt(PHOTO, width=1000, height=300, max_height=200).max_height == 200
    assert ImageArt(PHOTO, fit="native").fit == "native"
    assert ImageArt(PHOTO, dither="atkinson", color_mode="ansi256").dither == "atkinson"
    assert ImageArt(PHOTO, brightness=-0.0).brightness == 0.0


def test_sixel_art_off_a_terminal_raises_from_print():
    a = ImageArt(PHOTO, mode="sixel", width=10)
    f = io.StringIO()
    with pytest.raises(ImageArtError) as info:
        Console(file=f, width=40).print(a)
    assert info.value.kind == "non_terminal_destination"
    assert f.getvalue() == ""


def test_resolve_mode_and_capabilities():
    a = ImageArt(PHOTO)
    assert a.resolve_mode(RenderCapabilities(color=True)) == "blocks"
    assert a.resolve_mode(RenderCapabilities(True, True)) == "sixel"
    assert a.resolve_mode(RenderCapabilities(color=False, sixel_supported=True)) == "ascii"
    assert ImageArt(PHOTO, mode="braille").resolve_mode(RenderCapabilities(True, True)) == "braille"
    caps = RenderCapabilities()
    assert repr(caps) == "RenderCapabilities(color=False, sixel_supported=False)"
    caps.color = True
    caps.sixel_supported = True
    assert repr(caps) == "RenderCapabilities(color=True, sixel_supported=True)"
    with pytest.raises(TypeError):
        caps.color = 1
    with pytest.raises(TypeError):
        a.resolve_mode("caps")
    plain = RenderCapabilities.from_console(Console(file=io.StringIO(), color_system=None))
    assert (plain.color, plain.sixel_supported) == (False, False)
    coloured = RenderCapabilities.from_console(Console(file=io.StringIO(), color_system="truecolor"))
    assert coloured.color is True and coloured.sixel_supported is False
    assert isinstance(art.sixel_is_probably_supported(), bool)


def test_native_grid():
    a = ImageArt(PHOTO)
    assert a.native_grid("blocks", 80) == (48, 16)
    assert a.native_grid("ascii", 10)[0] <= 10
    with pytest.raises(ValueError, match="^invalid image mode 'x'"):
        a.native_grid("x", 10)


class ConsoleLike:
    def __init__(self, **overrides):
        values = {"color_system": "256", "is_terminal": False, "width": 20, "height": 10, "no_color": False,
                  "legacy_windows": False, "safe_box": True}
        values.update(overrides)
        for k, v in values.items():
            if v is not AttributeError:
                setattr(self, k, v)


def test_core_console_reads_a_console_like_object():
    assert RenderCapabilities.from_console(ConsoleLike()).color is True
    assert RenderCapabilities.from_console(ConsoleLike(color_system=None)).color is False
    with pytest.raises(ValueError) as info:
        RenderCapabilities.from_console(ConsoleLike(color_system="ansi"))
    assert str(info.value) == "invalid color system 'ansi'; expected a Console's color system"
    with pytest.raises(AttributeError):
        RenderCapabilities.from_console(ConsoleLike(safe_box=AttributeError))
    with pytest.raises(TypeError):
        RenderCapabilities.from_console(ConsoleLike(is_terminal=1))


def test_image_art_prints_each_mode():
    for mode in ("ascii", "blocks", "braille", "quadrants", "auto"):
        out = printed(ImageArt(PHOTO, mode=mode, width=12), width=20)
        assert out and out.endswith("\n")
        assert printed(ImageArt(PHOTO, mode=mode, width=12), width=20) == out


# ---- cell arts

def test_cell_budget_comes_before_loading(tmp_path):
    missing = tmp_path / "missing.png"
    for cls in (AsciiArt, BlockArt, QuadrantArt, BrailleArt):
        with pytest.raises(ImageArtError) as info:
            cls(missing, width=600, height=600)
        assert info.value.kind == "too_large"
        assert str(info.value) == ("the image would exceed 262144 cells at this size; set a smaller width or "
                                   "height")
        with pytest.raises(FileNotFoundError):
            cls(missing, width=512, height=512)
    with pytest.raises(ImageArtError):
        AsciiArt(PHOTO, width=513, height=512)
    with pytest.raises(ImageArtError):
        AsciiArt(PHOTO, width=2**64 - 1, height=2**64 - 1)
    assert AsciiArt(PHOTO, width=512, height=512).columns(600) == 512


def test_cell_art_arguments():
    with pytest.raises(OverflowError) as info:
        AsciiArt(PHOTO, width=-1)
    assert "while processing 'width'" in notes(info.value)
    with pytest.raises(TypeError) as info:
        AsciiArt(PHOTO, invert=1)
    assert "while processing 'invert'" in notes(info.value)
    with pytest.raises(TypeError):
        BlockArt(PHOTO, 10)
    for cls in (AsciiArt, BlockArt, QuadrantArt, BrailleArt, SixelArt):
        assert cls.__module__ == "pyvorn.art"


def test_ascii_art_text():
    a = AsciiArt(PHOTO)
    text = a.to_text(20)
    assert len(text.split("\n")[0]) == a.columns(20) == 20
    assert AsciiArt(PHOTO, ramp="").to_text(20) == text
    assert set(AsciiArt(PHOTO, ramp="ab").to_text(20)) <= {"a", "b", "\n"}
    assert AsciiArt(PHOTO, invert=True).to_text(20) != text
    # Control characters of a ramp are drawn as visible symbols, never sent raw.
    for obj in (AsciiArt(PHOTO, ramp="\x1b\x07\n\x9b", width=4), ):
        out = printed(obj) + obj.to_text(4)
        assert not any(ord(c) < 32 and c != "\n" or 0x7F <= ord(c) < 0xA0 for c in out)
        assert "\u241b" in out or "\u2407" in out
    assert len(DEFAULT_RAMP) == 23 and DEFAULT_RAMP.startswith("   ...")
    coloured = printed(AsciiArt(PHOTO, color=True, width=8), color_system="truecolor")
    assert "\x1b[38;2;" in coloured


def test_braille_text():
    assert [len(line) for line in BrailleArt(PHOTO, width=0).to_text(20).split("\n")] == [1]
    text = BrailleArt(PHOTO, width=10).to_text(40)
    assert all(0x2800 <= ord(c) <= 0x28FF for c in text.replace("\n", ""))


def test_printing_twice_gives_the_same_output():
    for obj in (AsciiArt(PHOTO, width=10), BlockArt(PHOTO, width=10), QuadrantArt(PHOTO, width=10),
                BrailleArt(PHOTO, width=10)):
        first = printed(obj, color_system="truecolor")
        assert first and first == printed(obj, color_system="truecolor")


GOLDEN_CASES = {
    "photo_ascii.txt": lambda: printed(AsciiArt(PHOTO, width=24)),
    "photo_ascii_color.ansi": lambda: printed(AsciiArt(PHOTO, width=16, color=True), color_system="truecolor"),
    "photo_blocks.ansi": lambda: printed(BlockArt(PHOTO, width=24), color_system="truecolor"),
    "photo_quadrants.ansi": lambda: printed(QuadrantArt(PHOTO, width=24), color_system="256"),
    "photo_braille.txt": lambda: BrailleArt(PHOTO, width=24).to_text(40) + "\n",
    "photo_image_art_checker.ansi": lambda: printed(ImageArt(PHOTO, mode="blocks", width=24, background="checkerboard",
                                                             color_mode="ansi256", dither="bayer"),
                                                    color_system="256"),
}


@pytest.mark.parametrize("name", sorted(GOLDEN_CASES))
def test_cell_art_goldens(name):
    out = GOLDEN_CASES[name]()
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(out, encoding="utf-8")
    assert out == path.read_text(encoding="utf-8")


# ---- SixelArt

def test_sixel_art():
    s = SixelArt(PHOTO, width=10)
    seq = s.encode(80)
    assert seq.startswith("\x1bP") and seq.endswith("\x1b\\")
    assert SixelArt(PHOTO, max_colors=1).encode(10) == SixelArt(PHOTO, max_colors=2).encode(10)
    with pytest.raises(OverflowError):
        SixelArt(PHOTO, max_colors=70000)
    assert SixelArt(PHOTO).encode(0) is not None
    assert SixelArt(PHOTO, cell_px=(0, 0)).encode(4) is not None
    with pytest.raises(TypeError) as info:
        SixelArt(PHOTO, cell_px=8)
    assert "while processing 'cell_px'" in notes(info.value)
    assert SixelArt(PHOTO, cell_px=(100000, 100000)).encode(100) is None
    assert printed(SixelArt(PHOTO, width=4)) == ""
    assert SIXEL_DEFAULT_CELL_PX == (8, 16) and SIXEL_MAX_PIXELS == 16777216


@pytest.mark.parametrize("art", [
    lambda: SixelArt(PHOTO, width=4),
    lambda: ImageArt(PHOTO, mode="sixel", width=4),
], ids=["SixelArt", "ImageArt-sixel"])
def test_printed_sixel_ends_its_line_once(art):
    # The terminal puts the cursor on the image's last row: one line break
    # moves under it; a second would leave an empty line after every image.
    f = io.StringIO()
    console = Console(file=f, width=40, force_terminal=True)
    console.print(art())
    console.print("next")
    out = f.getvalue()
    assert out.count("\x1bP") == 1
    assert out.endswith("\x1b\\\nnext\n")


def test_registration_order():
    import pyvorn._native as native
    names = list(native.__all__)
    expected = ["ArtError", "ImageArtError", "ImageDecodeError", "FigletFontError", "ImageDiffError", "ArtImage",
                "ImageOptions", "RenderCapabilities", "ImageArt", "AsciiArt", "BlockArt", "BrailleArt", "QuadrantArt",
                "SixelArt", "DEFAULT_RAMP", "SIXEL_DEFAULT_CELL_PX", "SIXEL_MAX_PIXELS", "sixel_is_probably_supported",
                "FigletFont", "Figlet", "figlet_render", "STANDARD_FONT", "AnimatedArt", "GifFrame", "Stage",
                "show_cursor_sequence", "DiffSettings", "DiffRegion", "DiffReport", "image_diff"]
    start = names.index("ArtError")
    assert names[start:start + len(expected)] == expected
    assert set(art.__all__) <= set(names)
