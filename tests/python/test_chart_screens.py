"""What users see of the charts: each chart's recorded SVG export opened in
headless Chromium, compared with an approved screenshot, so that glyph rows and
columns line up as a browser draws them. Skipped where Chromium is absent; set
PYVORN_APPROVE_SCREENS=1 to write the approved screenshots anew (and look at
them before committing)."""
import io
import math
import os
import pathlib
import re
import shutil
import struct
import subprocess
import zlib

import pytest

from pyvorn._native import Console
from pyvorn.chart import (Band, BarChart, BulletChart, ChartBar, Gauge, Heatmap, Histogram, KpiCard, LineChart,
                          Series, Sparkline, StatusMatrix, Timeline)

SCREENS = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "chart" / "screens"
# The fonts the browser may use, whatever else the machine has installed.
FONTS = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "screens" / "fonts.conf"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
WIDTH = 40

pytestmark = pytest.mark.skipif(CHROMIUM is None, reason="needs Debian's chromium")

BARS = {"north": 12.5, "south": -4, "east": 30, "west": 0.4}
VALUES = [3, 7, 12, 20, 25, 31, 44, 47, 52, 58, 60, 66, 71, 75, 88, 93, 97, 104, 110, 119]
SERIES = [5, 9, 3, 12, 18, 7, 2, 14, 21, 11, 6, 16, 25, 9, 4, 13, 19, 8, 22, 15]
ROWS = {"linux": ["pass", "pass", "fail"], "macos": ["pass", "flaky", "skip"], "windows": ["fail", "pass", "odd"]}

CHARTS = {
    "bar_horizontal": lambda: BarChart([*BARS.items(), ChartBar("gap", None, style="yellow")]),
    "bar_vertical": lambda: BarChart(BARS, orientation="vertical", bar_width=6),
    "histogram": lambda: Histogram(VALUES, bins=5),
    "sparkline": lambda: Sparkline(SERIES, min_max=True, threshold=20),
    "sparkline_braille": lambda: Sparkline(SERIES * 2, charset="braille"),
    "status": lambda: StatusMatrix(ROWS, columns=["3.10", "3.11", "3.12"]),
    "line": lambda: LineChart([Series("cpu", SERIES), Series("mem", VALUES[::-1], kind="scatter")], height=8),
    "heatmap": lambda: Heatmap({"api": SERIES[:7], "worker": SERIES[7:14], "db": [1, None, 3]},
                               columns=["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]),
    "bullet": lambda: BulletChart([
        Gauge("cpu", 63, range=(0, 100), target=85, unit="%",
              bands=[Band(50, "ok", style="green"), Band(80, "warning", style="yellow"), Band(100, "high")]),
        Gauge("memory", 12.5, range=(0, 16), target=14, unit="G")]),
    "kpi": lambda: KpiCard("Revenue", 1234.5, unit="€", previous=1100, caption="vs last week", status="ok",
                           trend=SERIES),
    "timeline": lambda: Timeline([("build", 0, 12), ("build", 12, 20), ("build", 5, 9), ("test", 20, 31),
                                  ("deploy", 600, 640)], milestones=[("tag", 20), ("live", 640)], unit="s"),
}


def svg_of(chart):
    console = Console(file=io.StringIO(), width=WIDTH, record=True, force_terminal=True, color_system="truecolor")
    console.print(chart)
    return console.export_svg(title="chart", unique_id="chart")


def screenshot(svg_path, png_path, size):
    # No network: the export names a web font, so the page falls back to the
    # local monospace font the same way on every run.
    subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
         "--host-resolver-rules=MAP * ~NOTFOUND", f"--screenshot={png_path}", f"--window-size={size[0]},{size[1]}",
         svg_path.as_uri()],
        check=True, capture_output=True, timeout=120, env=browser_environment())


def browser_environment():
    # The browser is not ours: the sanitizer runtimes preloaded for a
    # sanitized extension stay out of it. Its fonts are the test's own: a
    # machine with more fonts (Noto, Droid, the Ghostscript fonts, as an image
    # tool brings them) would otherwise draw with those.
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT")}
    env["FONTCONFIG_FILE"] = str(FONTS)
    return env


def pixels(data):
    """Width, height and rows of RGB(A) bytes of an 8-bit, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour in (2, 6)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(b"".join(bytes(line[i:i + 3]) for i in range(0, stride, step)))
        previous = line
    return width, height, rows


def differing(a, b):
    """The number of pixels whose channels differ by more than a little."""
    (wa, ha, ra), (wb, hb, rb) = a, b
    assert (wa, ha) == (wb, hb)
    bad = 0
    for row_a, row_b in zip(ra, rb):
        for i in range(0, len(row_a), 3):
            if max(abs(row_a[i + k] - row_b[i + k]) for k in range(3)) > 64:
                bad += 1
    return bad


def test_chart_screenshots(tmp_path):
    # One page shows every chart's SVG as an image, one under another, so
    # that one browser start serves them all; a change is reported by the
    # band of the chart it falls in.
    bands, tags, top = [], [], 0
    for name in sorted(CHARTS):
        svg = svg_of(CHARTS[name]())
        (tmp_path / f"{name}.svg").write_text(svg, encoding="utf-8")
        _, _, width, height = (float(v) for v in re.search(r'viewBox="([^"]+)"', svg).group(1).split())
        width, height = math.ceil(width), math.ceil(height)
        tags.append(f'<img src="{name}.svg" width="{width}" height="{height}" '
                    f'style="position:absolute;left:0;top:{top}px">')
        bands.append((name, top, top + height))
        top += height
    page = tmp_path / "charts.html"
    page.write_text("<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">" + "".join(tags) +
                    "</body></html>", encoding="utf-8")
    png_path = tmp_path / "charts.png"
    screenshot(page, png_path, (max(int(t.split('width="')[1].split('"')[0]) for t in tags), top))
    approved = SCREENS / "charts.png"
    if os.environ.get("PYVORN_APPROVE_SCREENS") == "1":
        SCREENS.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(png_path, approved)
    shot, want = png_path.read_bytes(), approved.read_bytes()
    # The same drawing gives the same file; only a changed one is decoded.
    if shot == want:
        return
    got, expected = pixels(shot), pixels(want)
    assert got[:2] == expected[:2], "the page changed size"
    changed = [name for name, y0, y1 in bands
               if differing((got[0], y1 - y0, got[2][y0:y1]), (expected[0], y1 - y0, expected[2][y0:y1])) > 8]
    assert not changed, f"charts drawn differently: {changed}"
