"""The image modes of `python -m pyvorn`: `--image` of a file or standard
input and `--diff` of two images, with their failures, goldens and exports."""
import os
import shlex
import shutil
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

import pytest

from consoles import child_env

ROOT = Path(__file__).resolve().parents[2]
PHOTO = ROOT / "tests" / "fixtures" / "vorn_art" / "photo.png"
GOLDEN = ROOT / "tests" / "fixtures" / "cli" / "golden"


def vorn(*args, stdin=None, **env_changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    for name in ("NO_COLOR", "PYVORN_BATCH_TERMINAL", "VORN_SIXEL", "VORN_GRAPHICS", "COLORTERM"):
        env.pop(name, None)
    env.update(env_changes)
    return subprocess.run([sys.executable, "-m", "pyvorn", "--no-config", *args], input=stdin,
                          capture_output=True, env=env, timeout=60)


def png(width, height, pixel):
    """An 8-bit RGB PNG of the given pixels."""
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def disc(x, y):
    return (220, 60, 90) if (x - 38) ** 2 + (y - 30) ** 2 < 576 else (20, 30, 70)


def with_square(x, y):
    return (255, 255, 255) if 10 <= x < 70 and 10 <= y < 50 else disc(x, y)


def golden(name, data):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.write_bytes(data)
    assert data == path.read_bytes()


@pytest.fixture
def images(tmp_path):
    (tmp_path / "a.png").write_bytes(png(120, 60, disc))
    (tmp_path / "b.png").write_bytes(png(120, 60, with_square))
    (tmp_path / "small.png").write_bytes(png(60, 60, disc))
    (tmp_path / "photo.dat").write_bytes(PHOTO.read_bytes())
    (tmp_path / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\nnot really")
    return tmp_path


@pytest.mark.parametrize("args, status, err", [
    (["--image"], 2, None),
    (["--image", "{dir}"], 3, "vorn: cannot read {dir}: is a directory, not a file\n"),
    (["--image", "{dir}/photo.dat"], 3,
     "vorn: cannot read {dir}/photo.dat: unsupported image extension dat; use a supported image format such as "
     "PNG or JPEG\n"),
    (["--image", "{dir}/missing.png"], 3, "vorn: cannot read {dir}/missing.png: No such file or directory (os error 2)\n"),
    (["--image", "{dir}/photo.png", "--image-mode", "sixel"], 3,
     "vorn: Sixel graphics require a terminal destination; use ASCII, Braille, or blocks when redirecting output\n"),
    (["--diff", "{dir}/a.png", "{dir}/small.png"], 4,
     "vorn: images differ in size (120x60 vs 60x60); align them first \u2014 a diff of differently-sized images is "
     "meaningless\n"),
    (["--diff", "{dir}/a.png", "{dir}/b.png", "--side-by-side"], 2,
     "vorn: --side-by-side applies to text diffs, not images\n"),
    (["--diff", "{dir}/a.png", "{dir}/gone.png"], 3,
     "vorn: cannot read {dir}/gone.png: No such file or directory (os error 2)\n"),
    # A URL is not looked for as a file name that happens not to exist.
    (["--image", "https://example.invalid/p.png"], 3,
     "vorn: cannot read https://example.invalid/p.png: pictures are read from files or standard input, not URLs\n"),
    (["view", "HTTP://example.invalid/p.png"], 3,
     "vorn: cannot read HTTP://example.invalid/p.png: pictures are read from files or standard input, not URLs\n"),
    (["--diff", "{dir}/a.png", "http://example.invalid/b.png"], 3,
     "vorn: cannot read http://example.invalid/b.png: pictures are read from files or standard input, not URLs\n"),
    (["--gif", "https://example.invalid/a.gif"], 3,
     "vorn: cannot read https://example.invalid/a.gif: pictures are read from files or standard input, not URLs\n"),
    (["--gif", "-"], 3,
     "vorn: cannot read -: animations are read from files, not standard input; `vorn --image -` shows a first "
     "frame\n"),
])
def test_image_failures(images, args, status, err):
    (images / "photo.png").write_bytes(PHOTO.read_bytes())
    done = vorn(*[a.format(dir=images) for a in args])
    assert done.returncode == status, done.stderr
    if err is not None:
        assert done.stderr.decode() == err.format(dir=images)
    assert done.stdout == b""


def test_a_broken_png_reports_the_decoder(images):
    done = vorn("--image", str(images / "broken.png"))
    assert done.returncode == 3
    assert done.stderr.decode().startswith(f"vorn: cannot read {images}/broken.png: ")


def test_standard_input_is_recognised_by_its_content(images):
    by_file = vorn("--image", str(PHOTO), "--image-mode", "ascii", "--width", "24")
    by_stdin = vorn("--image", "-", "--image-mode", "ascii", "--width", "24", stdin=PHOTO.read_bytes())
    assert by_stdin.returncode == 0 and by_stdin.stdout == by_file.stdout
    bad = vorn("--image", "-", stdin=b"plain text")
    assert bad.returncode == 3
    assert bad.stderr.decode().startswith("vorn: cannot decode image from stdin: ")


@pytest.mark.parametrize("name, args", [
    ("image_photo_ascii.txt", ["--image-mode", "ascii", "--width", "40"]),
    ("image_photo_blocks.txt", ["--force-terminal", "--image-mode", "blocks", "--width", "32", "--height", "8"]),
    ("image_photo_rotated.txt", ["--image-mode", "ascii", "--width", "16", "--image-rotate", "270"]),
])
def test_image_goldens(name, args):
    done = vorn("--image", str(PHOTO), *args)
    assert done.returncode == 0, done.stderr
    golden(name, done.stdout)


def test_width_and_rotation_shape_the_art():
    wide = vorn("--image", str(PHOTO), "--image-mode", "ascii", "--width", "40").stdout.decode().splitlines()
    assert {len(line) for line in wide} == {40}
    plain = vorn("--image", str(PHOTO), "--image-mode", "ascii", "--width", "16", "--image-rotate", "0")
    unrotated = vorn("--image", str(PHOTO), "--image-mode", "ascii", "--width", "16")
    assert plain.stdout == unrotated.stdout
    turned = vorn("--image", str(PHOTO), "--image-mode", "ascii", "--width", "16", "--image-rotate", "270")
    assert len(turned.stdout.decode().splitlines()) > len(plain.stdout.decode().splitlines())


def test_sixel_on_a_terminal_refuses_or_draws_as_the_environment_says():
    refused = vorn("--force-terminal", "--image", str(PHOTO), "--image-mode", "sixel")
    assert refused.returncode == 3
    assert refused.stderr.decode() == (
        "vorn: this terminal (TERM=xterm-256color) is not known to support Sixel graphics; set VORN_SIXEL=1 or "
        "VORN_GRAPHICS=sixel to use Sixel anyway, or choose --image-mode blocks, braille or ascii\n")
    assert refused.stdout == b""
    drawn = vorn("--force-terminal", "--image", str(PHOTO), "--image-mode", "sixel", "--width", "10", VORN_SIXEL="1")
    assert drawn.returncode == 0, drawn.stderr
    assert drawn.stdout.startswith(b"\x1bP") and b"\x1b\\" in drawn.stdout


def test_exports_hold_the_character_drawing(tmp_path):
    svg, html = tmp_path / "art.svg", tmp_path / "art.html"
    done = vorn("--force-terminal", "--image", str(PHOTO), "--image-mode", "sixel", "--width", "12",
                "--export-svg", str(svg), "--export-html", str(html), VORN_SIXEL="1")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(b"\x1bP")
    for path in (svg, html):
        text = path.read_text(encoding="utf-8")
        assert "\x1b" not in text and "\u2580" in text


@pytest.mark.parametrize("switch, env, coloured", [
    ((), {}, True),                     # piped output: the files keep their colours
    (("--no-color",), {}, False),
    ((), {"NO_COLOR": "1"}, False),
    (("--color",), {"NO_COLOR": "1"}, True),
])
def test_exports_are_coloured_unless_colour_is_switched_off(tmp_path, switch, env, coloured):
    svg, html = tmp_path / "art.svg", tmp_path / "art.html"
    done = vorn(*switch, "--image", str(PHOTO), "--width", "12", "--export-svg", str(svg),
                "--export-html", str(html), **env)
    assert done.returncode == 0, done.stderr
    assert b"\x1b" not in done.stdout
    page, drawing = html.read_text(encoding="utf-8"), svg.read_text(encoding="utf-8")
    assert ("\u2580" in page) == coloured and ("\u2580" in drawing) == coloured
    assert (page.count("color: #") > 2) == coloured


def test_diff_of_two_images(images):
    done = vorn("--diff", str(images / "a.png"), str(images / "b.png"), "--image-mode", "ascii", "--width", "40")
    assert done.returncode == 0, done.stderr
    text = done.stdout.decode()
    assert "of the canvas changed perceptibly" in text and "Where it changed" in text
    golden("image_diff_ascii.txt", done.stdout)
    same = vorn("--diff", str(images / "a.png"), str(images / "a.png"), "--image-mode", "none", "--threshold", "5")
    assert same.returncode == 0
    assert same.stdout.decode() == (
        "0.0% of the canvas changed perceptibly (a plain pixel diff would say 0.0%)\n"
        "No region large enough to report.\n"
        "OK 0.0% changed, within 5.0%\n")


def test_diff_threshold_gate_and_notices(images):
    gate = vorn("--diff", str(images / "a.png"), str(images / "b.png"), "--image-mode", "none", "--threshold", "1")
    assert gate.returncode == 5
    assert gate.stderr.decode() == "vorn: diff threshold exceeded\n"
    assert "FAIL" in gate.stdout.decode() and "limit 1.0%" in gate.stdout.decode()
    plain = vorn("--no-color", "--diff", str(images / "a.png"), str(images / "b.png"), "--image-mode", "blocks")
    assert plain.returncode == 0
    assert plain.stderr.decode() == "vorn: no colour available, drawing the diff as ASCII art\n"
    rows = vorn("--diff", str(images / "a.png"), str(images / "b.png"), "--image-mode", "ascii", LINES="20")
    picture = rows.stdout.decode().split("\n\n")[0].splitlines()
    assert len(picture) == 6


# ---- --gif

sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "python" / "art"))
from gif_bytes import blinking, screen_animation, sparse_animation  # noqa: E402


def test_gif_failures_and_the_first_frame_off_a_terminal(tmp_path):
    animation = tmp_path / "blink.gif"
    animation.write_bytes(blinking(width=16, height=8, count=3, delay=5))
    none = vorn("--gif")
    assert none.returncode == 2
    missing = vorn("--gif", str(tmp_path / "gone.gif"))
    assert missing.returncode == 3
    assert missing.stderr.decode() == f"vorn: cannot read {tmp_path}/gone.gif: No such file or directory (os error 2)\n"
    (tmp_path / "bad.gif").write_bytes(b"GIF89a broken")
    bad = vorn("--gif", str(animation), str(tmp_path / "bad.gif"))
    assert bad.returncode == 3 and bad.stdout == b""
    assert bad.stderr.decode().startswith(f"vorn: cannot read {tmp_path}/bad.gif: ")
    piped = vorn("--gif", str(animation), "--width", "16")
    assert piped.returncode == 0
    assert piped.stderr.decode() == "vorn: GIF animation needs a terminal; rendering the first frame only\n"
    lines = piped.stdout.decode().splitlines()
    assert lines and all(len(line) <= 16 for line in lines)
    quiet = vorn("--report", "json", "--gif", str(animation))
    assert quiet.returncode == 0
    assert "needs a terminal" not in quiet.stderr.decode()


def test_gif_shares_the_width_between_animations(tmp_path):
    animation = tmp_path / "blink.gif"
    animation.write_bytes(blinking(width=32, height=8, count=2, delay=5))
    three = vorn("--gif", *[str(animation)] * 3, "--width", "80", "--gif-mode", "ascii")
    first_row = three.stdout.decode().splitlines()[0]
    # Three animations of max(8, (80 - 4) / 3) = 25 cells, two blanks between.
    assert len(first_row) <= 25 * 3 + 4


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is needed (scripts/setup.sh installs it)")
def test_gif_plays_in_place_and_ctrl_c_shows_the_cursor(tmp_path):
    animation = tmp_path / "blink.gif"
    animation.write_bytes(blinking(width=16, height=4, count=3, delay=10))
    server = f"pyvorn-gif-{os.getpid()}"
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    env = child_env(TERM="xterm-256color")
    for name in ("NO_COLOR", "COLUMNS", "LINES", "PYVORN_BATCH_TERMINAL"):
        env.pop(name, None)
    command = (f"echo before; {shlex.quote(sys.executable)} -m pyvorn --no-config --gif {shlex.quote(str(animation))} "
               f"--loop 0 --width 16; echo EXIT=$?; sleep 600")
    subprocess.run(tmux + ["new-session", "-d", "-x", "60", "-y", "20", command], env=env, check=True, timeout=10)

    def pane():
        return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, timeout=10).stdout.decode()

    def cursor_visible():
        done = subprocess.run(tmux + ["display-message", "-p", "#{cursor_flag}"], capture_output=True, timeout=10)
        return done.stdout.decode().strip() == "1"

    try:
        deadline = time.monotonic() + 30
        while "before" not in pane() or cursor_visible():
            assert time.monotonic() < deadline, "the animation did not start"
            time.sleep(0.05)
        time.sleep(0.5)
        screen = pane()
        # Played in place: the line above stays, the frame is drawn once.
        assert screen.splitlines()[0] == "before"
        assert len([line for line in screen.splitlines() if line.strip()]) <= 4
        subprocess.run(tmux + ["send-keys", "C-c"], check=True, timeout=10)
        while "EXIT=" not in pane():
            assert time.monotonic() < deadline, "Ctrl+C did not end the playback"
            time.sleep(0.05)
        assert "EXIT=130" in pane() and "vorn: interrupted" in pane()
        assert cursor_visible()
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)


# Animations too large to hold even at the size they are drawn from are
# refused with their sizes; drawn narrower, the same ones play. Every frame is
# counted on a terminal; off one only the first is drawn, and so decoded.
TOO_LARGE = ("the animation is too large to hold: 100 frames of 1200x1200, kept at 1200x1200, take 576000000 "
             "bytes, over the 536870912 that may be decoded; shorten it or scale it down first")


@pytest.mark.parametrize("screen, width, terminal, status, message", [
    ((1200, 1200), "1200", "1", 3, TOO_LARGE),
    ((1200, 1200), "80", "1", 0, None),
    ((1200, 1200), "1200", "0", 0, None),
    ((40000, 40000), "80", "0", 3, "the animation is too large to hold: its screen of 40000x40000 takes 6400000000 "
                                   "bytes, over the 536870912 that may be decoded; scale it down first"),
], ids=["drawn-at-its-size", "drawn-narrower", "off-a-terminal", "screen"])
def test_gif_budget_names_the_sizes(tmp_path, screen, width, terminal, status, message):
    animation = tmp_path / "big.gif"
    animation.write_bytes(sparse_animation(*screen, 100, delay=1))
    done = vorn("--gif", str(animation), "--width", width, "--loop", "1", PYVORN_BATCH_TERMINAL=terminal)
    assert done.returncode == status, done.stderr
    if message:
        assert done.stderr.decode() == f"vorn: cannot read {animation}: {message}\n"
        assert done.stdout == b""
    else:
        assert b"Memory limit" not in done.stderr and done.stdout


def test_view_shows_the_first_frame_of_an_animation_it_cannot_hold(tmp_path):
    animation = tmp_path / "big.gif"
    animation.write_bytes(sparse_animation(1200, 1200, 100))
    shown = vorn("view", str(animation), "--width", "1200", PYVORN_BATCH_TERMINAL="1")
    assert shown.returncode == 0, shown.stderr
    assert shown.stderr.decode() == f"vorn: {animation}: {TOO_LARGE}; showing its first frame\n"
    as_image = vorn("image", str(animation), "--width", "1200", PYVORN_BATCH_TERMINAL="1")
    assert as_image.returncode == 0 and shown.stdout == as_image.stdout and shown.stdout.strip()


# A screen recording's size (1920x1080) and a long one (3000 frames): each
# frame was kept at the screen's size, so both were refused ("Memory limit
# exceeded"). Off a terminal the first frame is drawn, the same picture that
# `vorn image` draws of it.
@pytest.mark.parametrize("command", [["--gif"], ["view"]], ids=["gif", "view"])
def test_a_long_animation_draws_its_first_frame_off_a_terminal(tmp_path, command):
    animation = tmp_path / "long.gif"
    animation.write_bytes(screen_animation(480, 270, 3000))
    done = vorn(*command, str(animation), "--width", "40")
    assert done.returncode == 0, done.stderr
    assert b"Memory limit" not in done.stderr
    lines = done.stdout.decode().splitlines()
    assert len(lines) >= 8 and all(len(line) <= 40 for line in lines)


def rgba_png(width, height, pixel):
    """An 8-bit RGBA PNG of the given pixels."""
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


@pytest.fixture
def see_through(tmp_path):
    # A red disc on transparency, and a wide stripe that a square area
    # letterboxes.
    (tmp_path / "clear.png").write_bytes(
        rgba_png(40, 40, lambda x, y: (230, 40, 40, 255) if (x - 20) ** 2 + (y - 20) ** 2 < 144 else (0, 0, 0, 0)))
    (tmp_path / "wide.png").write_bytes(png(120, 20, lambda x, y: (40, 200, 90)))
    return tmp_path


@pytest.mark.parametrize("name, args", [
    ("clear.png", ["--image-mode", "blocks", "--width", "20"]),
    ("clear.png", ["--image-mode", "quadrants", "--width", "20"]),
    ("wide.png", ["--image-mode", "blocks", "--width", "20", "--height", "10"]),
    ("wide.png", ["--image-mode", "quadrants", "--width", "20", "--height", "10"]),
])
def test_transparency_and_contain_padding_leave_the_terminal_background(see_through, name, args):
    done = vorn("--force-terminal", "--image", str(see_through / name), *args, COLORTERM="truecolor")
    assert done.returncode == 0, done.stderr
    out = done.stdout.decode()
    assert "\x1b[" in out
    # No black matte: neither painted nor as a background (but behind a full
    # block, which hides it).
    assert "2;0;0;0" not in out.replace(";48;2;0;0;0m\u2588", "m\u2588")
    lines = out.splitlines()
    if name == "wide.png":
        # The bars above and below the stripe are plain cells.
        assert lines[0].strip(" \x1b[0m") == "" and lines[-1].strip(" \x1b[0m") == ""
    else:
        # The corners are clear, the middle painted.
        assert lines[0].startswith(" ") and "230;40;40" in lines[len(lines) // 2]
    explicit = vorn("--force-terminal", "--image", str(see_through / name), *args, "--image-background", "default",
                    COLORTERM="truecolor")
    assert explicit.stdout == done.stdout
    matte = vorn("--force-terminal", "--image", str(see_through / name), *args, "--image-background", "#000000",
                 COLORTERM="truecolor")
    assert "2;0;0;0" in matte.stdout.decode()


def test_sixel_leaves_transparency_and_padding_undrawn(see_through):
    for name, extra in (("clear.png", []), ("wide.png", ["--height", "6"])):
        done = vorn("--force-terminal", "--image", str(see_through / name), "--image-mode", "sixel", "--width", "10",
                    *extra, VORN_SIXEL="1")
        assert done.returncode == 0, done.stderr
        out = done.stdout
        assert out.startswith(b"\x1bP") and b"\x1b\\" in out
        # No black in the palette ("#n;2;0;0;0").
        assert b";2;0;0;0" not in out, name
