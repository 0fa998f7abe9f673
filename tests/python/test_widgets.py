"""The widgets group: Badge, Badges and SizeBar, the format functions, the
style constants and the registration order."""
import datetime
import io
import math
import os
import pathlib

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.badge import BADGE_STYLES, Badge, Badges
from pyvorn.ext.format import (
    format_clock,
    format_compact,
    format_duration,
    format_number,
    format_percent,
    format_rate,
    format_relative,
    format_size,
    format_timestamp,
)
from pyvorn.ext.redact import is_secret_key
from pyvorn.ext.size_bar import SIZE_BAR_STYLES, SizeBar

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "widgetspy"


def golden(name, text):
    path = GOLDEN / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


def rendered(obj, width=40, color=True):
    if color:
        console = Console(file=io.StringIO(), width=width, color_system="truecolor", force_terminal=True)
    else:
        console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def test_registration_order_and_modules():
    names = native.__all__
    start = names.index("Badge")
    assert names[start:start + 19] == [
        "Badge", "Badges", "SizeBar", "format_size", "format_rate", "format_duration", "format_clock",
        "format_relative", "format_timestamp", "format_percent", "format_number", "format_compact",
        "Redactor", "RedactMatch", "Redacted", "is_secret_key", "REDACT_DETECTORS", "BADGE_STYLES",
        "SIZE_BAR_STYLES",
    ]
    assert names.index("DIFF_STYLES") < start
    assert (Badge.__module__, Badges.__module__, SizeBar.__module__) == (
        "pyvorn.ext.badge", "pyvorn.ext.badge", "pyvorn.ext.size_bar")
    assert format_percent.__text_signature__ == "(ratio, decimals=0)"
    assert format_size.__text_signature__ == '(n, *, units="decimal")'
    for fn in (format_size, format_rate, format_duration, format_clock, format_relative, format_timestamp,
               format_percent, format_number, format_compact, is_secret_key):
        assert fn.__doc__.startswith(f"`{fn.__name__}(")


def test_style_constants():
    assert BADGE_STYLES == [
        ("badge.ok", "bold black on green"), ("badge.warning", "bold black on yellow"),
        ("badge.error", "bold bright_white on red"), ("badge.info", "bold black on cyan"),
        ("badge.pending", "bright_white on blue"), ("badge.skipped", "black on bright_black"),
        ("badge.label", "black on white"), ("badge.link", "underline black on bright_blue"),
        ("badge.key", "bright_white on grey30"), ("badge.value", "black on bright_cyan"),
    ]
    assert SIZE_BAR_STYLES == [
        ("size_bar.used", "green"), ("size_bar.high", "yellow"), ("size_bar.over", "bold red"),
        ("size_bar.free", "bright_black"), ("size_bar.label", "bold"), ("size_bar.size", "none"),
    ]
    assert all(type(pair) is tuple for pair in BADGE_STYLES + SIZE_BAR_STYLES)


# ---- Badge


def test_badge_builders_and_plain_forms():
    with pytest.raises(TypeError, match="cannot create"):
        Badge()
    assert Badge.label("beta").plain == "[beta]"
    assert Badge.status("OK", "passing").plain == "[OK passing]"
    assert Badge.status("warning", "disk low", symbols="WORDS").plain == "[warning: disk low]"
    assert Badge.meta("env", "prod").plain == "[env: prod]"
    assert Badge.link("docs", "https://x.test").plain == "[docs <https://x.test>]"
    assert Badge.link("docs", "https://x.test", show_url=False).plain == "[docs]"
    assert Badge.status.__text_signature__ == "(status, message, *, style=None, symbols=None)"
    assert Badge.link.__text_signature__ == "(text, url, *, style=None, symbols=None, show_url=None)"


def test_status_is_the_builder_on_the_class_and_the_status_on_a_badge():
    built = Badge.status("Pending", "queued")
    assert built.status == "pending"
    assert Badge.label("x").status is None
    assert Badge.meta("k", "v").status is None
    assert Badge.status.__doc__.startswith("A status chip")
    assert type(Badge.__dict__["status"]).__name__ == "BadgeStatus"
    for name in ("ok", "warning", "error", "info", "pending", "skipped"):
        assert Badge.status(name.upper(), "").status == name
    with pytest.raises(AttributeError):
        built.status = "ok"


@pytest.mark.parametrize("call, message", [
    (lambda: Badge.status("fine", "m"),
     'invalid status "fine"; expected ok, warning, error, info, pending, skipped'),
    (lambda: Badge.label("x", symbols="emoji"), 'invalid symbols "emoji"; expected unicode, ascii, words'),
    (lambda: Badge.status("nope", "m", symbols="emoji"),
     'invalid status "nope"; expected ok, warning, error, info, pending, skipped'),
    (lambda: SizeBar(1, 2, units="si"), 'invalid units "si"; expected decimal, binary'),
    (lambda: format_size(1, units="Metric"), 'invalid units "Metric"; expected decimal, binary'),
])
def test_name_errors(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize("call, exc, note", [
    (lambda: Badge.label(1), TypeError, "text"),
    (lambda: Badge.status("ok", None), TypeError, "message"),
    # the status name is converted after every argument is read
    (lambda: Badge.status("bad", "m", style=1), TypeError, "style"),
    (lambda: Badge.link("d", "u", show_url="yes"), TypeError, "show_url"),
    (lambda: Badge.meta("k", "v", symbols=2), TypeError, "symbols"),
    (lambda: Badges([Badge.label("a"), "b"]), TypeError, "badges"),
    (lambda: Badges(3), TypeError, "badges"),
    (lambda: Badges(separator=1), TypeError, "separator"),
    (lambda: SizeBar(-1, 10), OverflowError, "used"),
    (lambda: SizeBar(1, 2 ** 64), OverflowError, "total"),
    (lambda: SizeBar.limit(1, -2), OverflowError, "limit"),
    (lambda: SizeBar(1, 2, bar_width=-1), OverflowError, "bar_width"),
    (lambda: SizeBar(1, 2, warn_at="high"), TypeError, "warn_at"),
    (lambda: SizeBar(1, 2, show_sizes=1), TypeError, "show_sizes"),
    (lambda: format_size(-1), OverflowError, "n"),
    (lambda: format_number(2 ** 63), OverflowError, "n"),
    (lambda: format_percent(0.5, -1), OverflowError, "decimals"),
    (lambda: format_percent(0.5, 65536), OverflowError, "decimals"),
    (lambda: format_duration(1, ascii=1), TypeError, "ascii"),
    (lambda: format_duration("x", ascii=1), TypeError, "ascii"),
    (lambda: format_rate("fast"), TypeError, "bytes_per_second"),
    (lambda: is_secret_key(None), TypeError, "key"),
])
def test_converter_errors_name_the_argument(call, exc, note):
    with pytest.raises(exc) as caught:
        call()
    assert f"while processing '{note}'" in getattr(caught.value, "__notes__", [])


def test_badges_row():
    assert len(Badges()) == 0 and Badges().plain == ""
    row = Badges([Badge.status("ok", ""), Badge.meta("env", "prod")], separator=" | ")
    assert len(row) == 2
    assert row.plain == "[OK] | [env: prod]"
    # built from copies: the row is a snapshot
    assert len(Badges(iter([Badge.label("a")]))) == 1


def badge_row():
    return Badges([
        Badge.status("ok", "build"), Badge.status("warning", "3 flaky"), Badge.status("error", "lint"),
        Badge.label("beta"), Badge.link("docs", "https://example.com/docs"), Badge.meta("env", "prod"),
        Badge.status("skipped", "", symbols="words"),
    ])


def test_badges_row_goldens():
    golden("badges_color.txt", rendered(badge_row(), width=40))
    golden("badges_plain.txt", rendered(badge_row(), width=40, color=False))


@pytest.mark.parametrize("color", [True, False])
def test_caller_texts_are_printed_inert(color):
    # A branch name, a volume label or a message holding an escape sequence,
    # a C1 control or a bidi override never drives the terminal.
    evil = "a\x1b[2J\x1b]0;pwned\x07\x9b31m\u202eb"
    shown = "a\u241b[2J\u241b]0;pwned\u2407\\u{009B}31m\\u{202E}b"
    for obj in (Badge.label(evil), Badge.status("ok", evil), Badge.meta(evil, evil),
                Badge.link(evil, "https://example.invalid/", show_url=True),
                Badges([Badge.label(evil), Badge.label("x")], separator="\x1b[5m"),
                SizeBar(1, 2, label=evil)):
        out = rendered(obj, width=200, color=color)
        assert shown in out
        assert "\x1b[2J" not in out and "\x1b]0;" not in out and "\x1b[5m" not in out
        assert "\x07" not in out and "\x9b" not in out and "\u202e" not in out
    assert Badge.label(evil).plain == "[" + evil + "]"


# ---- SizeBar

@pytest.mark.parametrize("bar, ratio, over, high", [
    (SizeBar(0, 0), 0.0, False, False),
    (SizeBar(0, 0, warn_at=0.0), 0.0, False, True),
    (SizeBar(5, 0), math.inf, True, False),
    (SizeBar(5, 0, warn_at=0.0), math.inf, True, False),
    (SizeBar.limit(95, 100), 0.95, False, True),
    (SizeBar.limit(85, 100), 0.85, False, False),
    (SizeBar.limit(101, 100), 1.01, True, False),
    (SizeBar.limit(85, 100, warn_at=0.8), 0.85, False, True),
    (SizeBar(50, 100, warn_at=math.nan), 0.5, False, False),
    (SizeBar(50, 100, warn_at=-1.0), 0.5, False, True),
    (SizeBar(2 ** 64 - 1, 2 ** 64 - 1, warn_at=1.0), 1.0, False, True),
])
def test_size_bar_properties(bar, ratio, over, high):
    assert (bar.ratio, bar.is_over, bar.is_high) == (ratio, over, high)


def test_size_bar_options():
    one = rendered(SizeBar(1, 4, bar_width=0, show_sizes=False, show_percent=False), color=False)
    assert len(one.rstrip("\n")) == 1
    assert "KiB" in rendered(SizeBar(1536, 4096, units="Binary"), width=60, color=False)
    assert rendered(SizeBar(1, 2, label="disk"), color=False).startswith("disk ")


def test_size_bar_goldens():
    bars = [
        SizeBar(3_200_000_000, 8_000_000_000, label="disk"),
        SizeBar.limit(950 * 2 ** 20, 1000 * 2 ** 20, label="quota", units="binary"),
        SizeBar(12_500, 10_000, label="memory"),
    ]
    golden("size_bars_color.txt", "".join(rendered(bar, width=60) for bar in bars))
    golden("size_bars_plain.txt", "".join(rendered(bar, width=60, color=False) for bar in bars))


# ---- formats


class Stamp:
    """A date-time stand-in whose timestamp() gives `value`."""

    def __init__(self, value):
        self.value = value

    def timestamp(self):
        return self.value

    def isoformat(self):
        return "?"


class NumberWithTimestamp(float):
    """A number that has a `timestamp` attribute but no `isoformat`."""

    def timestamp(self):
        raise AssertionError("must not be called")


def test_formats():
    assert format_size(1500) == "1.5 kB"
    assert format_size(1500, units="BINARY") == "1.5 KiB"
    assert format_size(1) == "1 byte"
    assert format_rate(1_234_567) == "1.2 MB/s"
    assert format_rate(math.nan) == format_rate(0)
    assert format_duration(65) == format_duration(datetime.timedelta(seconds=65)) == "1m 05s"
    assert format_duration(0.35) == "350ms"
    assert "µ" in format_duration(0.000012) and "µ" not in format_duration(0.000012, ascii=True)
    assert format_clock(3723.9) == format_clock(3723) == "1:02:03"
    assert format_percent(0.42) == "42%"
    assert format_percent(0.42, 1) == "42.0%"
    assert format_percent(math.inf) == "-"
    assert format_percent(0.5, 65535).startswith("50.000")
    assert format_number(-1234567) == "-1,234,567"
    assert format_number(-2 ** 63) == "-9,223,372,036,854,775,808"
    assert format_compact(1234) == "1.2k" and format_compact(3_400_000) == "3.4M"
    assert format_compact(math.nan) == "-"
    assert is_secret_key("password") and is_secret_key("API-Key")
    assert is_secret_key("pwd") and not is_secret_key("colour")


@pytest.mark.parametrize("seconds, shown", [
    (-1, "-1"), (-0.25, "-0.25"), (math.inf, "inf"), (math.nan, "NaN"),
    # Too big for a duration: the same message, with the reason.
    (1e20, "100000000000000000000, which is too big"),
    (2.0 ** 64, "18446744073709551616, which is too big"),
])
def test_duration_errors(seconds, shown):
    with pytest.raises(ValueError) as caught:
        format_duration(seconds)
    assert str(caught.value) == "a duration must be a finite number of seconds, at least 0, got " + shown
    with pytest.raises(ValueError) as clock:
        format_clock(seconds)
    assert str(clock.value) == str(caught.value)


def test_duration_of_the_wrong_type():
    with pytest.raises(TypeError):
        format_duration("10")


def test_points_in_time():
    moment = datetime.datetime(2026, 9, 25, 12, 0, tzinfo=datetime.timezone.utc)
    text = format_timestamp(moment)
    assert text == format_timestamp(moment.timestamp()) == format_timestamp(int(moment.timestamp()))
    assert text.startswith("2026-09-25") and "12:00:00" in text
    assert format_timestamp(-1).startswith("1969-12-31")
    assert format_timestamp(-0.25) == format_timestamp(-1)
    assert format_timestamp(NumberWithTimestamp(0.0)) == format_timestamp(0)
    assert format_relative(1000, 1000) == "just now"
    assert format_relative(0, 180) == "3 minutes ago"
    assert format_relative(7200, 0) == "in 2 hours"
    assert format_relative(Stamp(0.0), Stamp(180.0)) == "3 minutes ago"


@pytest.mark.parametrize("t, exc, message", [
    (math.nan, ValueError, "a time must be finite"),
    (math.inf, ValueError, "a time must be finite"),
    (Stamp(math.nan), ValueError, "a time must be finite"),
    (2.0 ** 64, OverflowError, "a time is out of range of the system clock"),
    (-2.0 ** 64, OverflowError, "a time is out of range of the system clock"),
    (2.0 ** 63, OverflowError, "a time is out of range of the system clock"),
    (Stamp("soon"), TypeError, None),
    (object(), TypeError, None),
])
def test_point_in_time_errors(t, exc, message):
    with pytest.raises(exc) as caught:
        format_timestamp(t)
    if message:
        assert str(caught.value) == message


def test_relative_reads_then_before_now():
    seen = []

    class Loud:
        def __getattr__(self, name):
            seen.append(name)
            raise AttributeError(name)

    with pytest.raises(TypeError):
        format_relative(object(), Loud())
    assert seen == []

    class Broken:
        @property
        def timestamp(self):
            raise KeyError("boom")

    with pytest.raises(KeyError):
        format_timestamp(Broken())
