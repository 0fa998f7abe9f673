"""The image diff from Python: image_diff, DiffSettings, DiffReport, DiffRegion."""
import hashlib
import pathlib
import random
import struct

import pytest

from pyvorn.art import ArtError, ArtImage, DiffRegion, DiffReport, DiffSettings, ImageDiffError, image_diff

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "vorn_art" / "photo.png"


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def grey(width, height, value=20, square=None):
    """An RGB image of one grey, with an optional white square (x, y, side)."""
    pixels = bytearray(bytes((value,) * 3) * (width * height))
    if square:
        x0, y0, side = square
        for y in range(y0, y0 + side):
            for x in range(x0, x0 + side):
                i = (y * width + x) * 3
                pixels[i:i + 3] = b"\xff\xff\xff"
    return ArtImage.frombytes("RGB", (width, height), bytes(pixels))


def test_settings():
    s = DiffSettings()
    assert repr(s) == "DiffSettings(blur=6.0, threshold=60.0, open_kernel=11, min_region=400, top=3)"
    s = DiffSettings(blur=0.1, threshold=None, top=0, min_region=2**64 - 1)
    assert (s.blur, s.threshold, s.top, s.min_region) == (f32(0.1), 60.0, 0, 2**64 - 1)
    s.open_kernel = 3
    assert s.open_kernel == 3
    for name, value, error in [("top", -1, OverflowError), ("blur", "x", TypeError),
                               ("min_region", 2**64, OverflowError)]:
        with pytest.raises(error) as info:
            setattr(s, name, value)
        assert f"while processing '{name}'" in getattr(info.value, "__notes__", [])
        with pytest.raises(error) as info:
            DiffSettings(**{name: value})
        assert f"while processing '{name}'" in getattr(info.value, "__notes__", [])
    with pytest.raises(TypeError):
        DiffSettings(1.0)
    for cls in (DiffSettings, DiffRegion, DiffReport):
        assert cls.__module__ == "pyvorn.art"
    with pytest.raises(TypeError):
        DiffReport()


def test_identical_images():
    r = image_diff(PHOTO, PHOTO)
    assert (r.regions, r.changed_fraction, r.naive_changed_fraction, r.max_delta_e) == ([], 0.0, 0.0, 0.0)
    assert (r.width, r.height) == (48, 32)
    assert repr(r) == "<DiffReport 48x32 changed=0.0 regions=0>"


def test_a_changed_square_is_found():
    before, after = grey(60, 40), grey(60, 40, square=(20, 10, 12))
    r = image_diff(before, after, blur=0, open_kernel=3, min_region=10)
    assert len(r.regions) == 1
    region = r.regions[0]
    assert isinstance(region, DiffRegion)
    assert (region.x, region.y, region.width, region.height, region.area_px) == (20, 10, 12, 12, 144)
    assert region.share_of_change == pytest.approx(1.0)
    assert repr(region).startswith("DiffRegion(x=20, y=10, width=12, height=12, area_px=144, share_of_change=1.0, "
                                   "mean_delta_e=")
    assert r.changed_fraction == pytest.approx(144 / 2400)
    assert r.max_delta_e > 60
    assert image_diff(before, after, blur=0, open_kernel=3, min_region=10, top=0).regions == []


def test_keywords_override_settings_without_changing_them():
    before, after = grey(20, 10, value=100), grey(20, 10, value=115)
    settings = DiffSettings(threshold=30, blur=0, open_kernel=0, min_region=1)
    assert image_diff(before, after, settings).changed_fraction == 0.0
    assert image_diff(before, after, settings, threshold=5).changed_fraction == 1.0
    assert settings.threshold == 30
    with pytest.raises(TypeError) as info:
        image_diff(before, after, {"threshold": 5})
    assert "while processing 'settings'" in getattr(info.value, "__notes__", [])


def test_lists_are_fresh_copies():
    r = image_diff(grey(4, 3, value=100), grey(4, 3, value=200), blur=0)
    values = r.delta_e
    assert len(values) == 12 and all(v > 0 for v in values)
    values[0] = -1.0
    assert r.delta_e[0] != -1.0
    assert r.regions is not r.regions


def test_heatmap_and_highlight():
    before, after = grey(60, 40), grey(60, 40, square=(20, 10, 12))
    r = image_diff(before, after, blur=0, open_kernel=3, min_region=10)
    heat = r.heatmap()
    assert isinstance(heat, ArtImage) and heat.size == (60, 40)
    lit = r.highlight(after)
    assert lit.size == (60, 40) and lit.mode == "RGB"
    pixels = lit.tobytes()
    assert pixels[(15 * 60 + 25) * 3] == 255  # inside the region: as it was
    assert abs(pixels[0] - 20 * 0.35) <= 1  # outside: dimmed to 35 %
    assert r.highlight(after.to_png()).size == (60, 40)
    with pytest.raises(ImageDiffError) as info:
        r.highlight(grey(60, 39))
    assert info.value.kind == "size_mismatch"
    # A larger image gives its top-left part.
    part = r.highlight(grey(61, 41, square=(20, 10, 12))).tobytes()
    assert r.highlight(grey(60, 40, square=(20, 10, 12))).tobytes() == part
    with pytest.raises(TypeError):
        r.highlight(42)


def test_size_mismatch():
    with pytest.raises(ImageDiffError) as info:
        image_diff(grey(640, 480), grey(640, 481))
    assert info.value.kind == "size_mismatch"
    assert isinstance(info.value, ArtError)
    assert str(info.value).startswith("images differ in size (640x480 vs 640x481)")
    with pytest.raises(FileNotFoundError):
        image_diff("/nonexistent.png", PHOTO)


def _pattern(mode, width, height, noise=False, patch=None):
    """A picture of a diagonal pattern (or seeded noise), with an optional
    rectangle (x0, y0, x1, y1) of its samples shifted."""
    rnd = random.Random(1)
    channels = {"RGB": 3, "RGBA": 4, "L": 1, "LA": 2}[mode]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                v = rnd.randrange(256) if noise else (x * 7 + y * 13 + c * 50) % 256
                if patch and patch[0] <= x < patch[2] and patch[1] <= y < patch[3]:
                    v = (v + 97 + c * 31) % 256
                pixels.append(v)
    return ArtImage.frombytes(mode, (width, height), bytes(pixels))


def _digest(report):
    h = hashlib.sha256()
    h.update(struct.pack(f"{len(report.delta_e)}f", *report.delta_e))
    h.update(repr([(r.x, r.y, r.width, r.height, r.area_px, r.share_of_change, r.mean_delta_e)
                   for r in report.regions]).encode())
    h.update(repr((report.changed_fraction, report.naive_changed_fraction, report.mean_delta_e,
                   report.max_delta_e)).encode())
    h.update(report.heatmap().tobytes())
    return h.hexdigest()[:16]


# Every delta E, region, fraction and heat pixel of these comparisons, bit for
# bit as the comparison has always made them: the shapes its shortcuts (rows
# and pixels both pictures share, several values at once) meet at their edges.
@pytest.mark.parametrize("mode, width, height, change, settings, expected", [
    ("RGB", 37, 29, dict(patch=(5, 6, 20, 11)), {}, "dc055cd249b9803e"),
    ("RGBA", 33, 21, dict(patch=(0, 0, 9, 21)), {}, "bce56a620b8a7fcb"),
    ("LA", 19, 40, dict(patch=(3, 30, 19, 40)), {}, "c1273317f4356cf6"),
    ("RGB", 3, 60, dict(patch=(1, 20, 2, 23)), {}, "9ad9cb5b26d57c9a"),
    ("RGB", 41, 43, dict(patch=(10, 10, 30, 30), noise=True), {"blur": 1.5, "min_region": 4}, "cf63756ff6ca9ede"),
    ("RGB", 45, 17, dict(patch=(40, 0, 45, 17)), {"blur": 0, "min_region": 4}, "a695db14acbeb934"),
    ("RGB", 30, 30, dict(patch=(0, 28, 30, 30)), {"threshold": -1.0}, "562989860581464c"),
    ("RGB", 25, 50, dict(patch=(0, 49, 25, 50)), {}, "c09a814bb0be4896"),
], ids=["odd-width", "alpha", "grey-alpha", "narrower-than-blur", "noise", "no-blur", "below-zero-threshold",
        "last-row"])
def test_comparisons_are_the_ones_always_made(mode, width, height, change, settings, expected):
    first = _pattern(mode, width, height, noise=change.get("noise", False))
    second = _pattern(mode, width, height, **change)
    assert _digest(image_diff(first, second, **settings)) == expected
