"""The logging handler, its row layout and the glue module."""
import datetime
import io
import logging
import re
import sys

import pytest

import pyvorn._native as native
from consoles import string_console
from pyvorn.console import Console
from pyvorn.logging import VornHandler
from pyvorn.text import Text

ESC = "\x1b"


def make(**kw):
    kw.setdefault("width", 60)
    return string_console(**kw)


@pytest.fixture
def logger():
    log = logging.getLogger("pyvorn-test")
    log.propagate = False
    log.setLevel(logging.DEBUG)
    yield log
    for h in list(log.handlers):
        log.removeHandler(h)


def fixed_time(_=None):
    return datetime.datetime(2026, 1, 2, 3, 4, 5)


# ---- the glue module


def test_glue_classes_are_the_glue_module_classes():
    glue = sys.modules["pyvorn._live_glue"]
    for name in ("VornHandler", "PromptError", "InvalidResponse"):
        assert getattr(native, name) is getattr(glue, name)
    assert glue._Reader.__module__ == "pyvorn.progress"
    assert glue._ReadContext.__module__ == "pyvorn.progress"
    assert VornHandler.__module__ == "pyvorn.logging"
    assert not hasattr(glue, "io")


def test_handler_defaults():
    c, _ = make()
    h = VornHandler(console=c)
    assert h.keywords is None
    assert type(h.highlighter).__name__ == "_ReprHighlighter"
    assert VornHandler.KEYWORDS == ["GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"]
    assert h._log_render.time_format == "[%x %X]"


def test_invalid_response_prints_its_message():
    c, f = make()
    e = native.InvalidResponse("bad")
    assert e.message == "bad"
    c.print(e)
    assert f.getvalue() == "bad\n"


# ---- records through the standard logging module


def test_records_are_formatted_and_laid_out(logger):
    c, f = make(width=100)
    h = VornHandler(console=c, enable_link_path=False, log_time_format="%H:%M")
    h.setFormatter(logging.Formatter("%(name)s says %(message)s"))
    logger.addHandler(h)
    logger.info("GET %s", "/index")
    logger.warning("again")
    lines = f.getvalue().splitlines()
    assert len(lines) == 2
    assert re.match(r"\d\d:\d\d INFO", lines[0])
    assert "INFO     pyvorn-test says GET /index" in lines[0]
    assert "WARNING  pyvorn-test says again" in lines[1]
    assert re.search(r" test_logging_handler\.py:\d+$", lines[0].rstrip())
    assert h.keywords == VornHandler.KEYWORDS
    time_width = lines[0].index("INFO")
    assert lines[1][:time_width].strip() == ""  # the same minute again: blanks


def width_rows(width, **kw):
    """The lines of one INFO record, at a fixed time, from server.py:42."""
    c, f = make(width=width)
    h = VornHandler(console=c, enable_link_path=False, **kw)
    h.setFormatter(logging.Formatter(datefmt="[%X]"))
    rec = logging.LogRecord("n", logging.INFO, "/srv/server.py", 42,
                            "Starting the server on port 8080 with four workers", None, None)
    rec.created = fixed_time().timestamp()
    h.handle(rec)
    return [line.rstrip() for line in f.getvalue().splitlines()]


@pytest.mark.parametrize(
    "width, expected",
    [
        # room beside the time, level and path: the message column as always
        (80, ["[03:04:05] INFO     Starting the server on port 8080 with four      server.py:42",
              "                    workers"]),
        (60, ["[03:04:05] INFO     Starting the server on port server.py:42",
              "                    8080 with four workers"]),
        # narrower: the message goes below them, at the full width, instead
        # of one character a line
        (40, ["[03:04:05] INFO             server.py:42",
              "Starting the server on port 8080 with",
              "four workers"]),
        (20, ["[03:04:05] INFO", "server.py:42", "Starting the server", "on port 8080 with", "four workers"]),
    ],
)
def test_message_stays_readable_at_every_width(width, expected):
    assert width_rows(width) == expected


@pytest.mark.parametrize("width, below", [(40, True), (60, True), (100, False)])
def test_traceback_goes_below_when_its_column_is_narrow(width, below):
    # Beside the time, level and path a traceback panel needs room (60
    # columns would leave it 19 cells); narrower than that it goes below them.
    c, f = make(width=width)
    h = VornHandler(console=c, enable_link_path=False, vorn_tracebacks=True, tracebacks_extra_lines=0)
    try:
        raise KeyError("missing")
    except KeyError:
        rec = logging.LogRecord("n", logging.ERROR, "/srv/server.py", 42, "lookup failed", None, sys.exc_info())
    h.handle(rec)
    lines = f.getvalue().splitlines()
    assert all(len(line) == width for line in lines)
    panel = next(line for line in lines if "Traceback" in line)
    assert lines[-1].rstrip().endswith("KeyError: 'missing'")
    if below:
        assert lines[0].rstrip().endswith("server.py:42") and lines[1].rstrip() == "lookup failed"
        assert panel.startswith("\u256d") and panel.endswith("\u256e")
    else:
        assert lines[0].rstrip().endswith("server.py:42") and " lookup failed " in lines[0]
        assert panel.index("\u256d") == lines[0].index("lookup failed")


def test_console_log_stays_readable_when_narrow():
    c, f = make(width=40, log_time_format="[%X]", get_datetime=fixed_time)
    c.log("Starting the server on port 8080 with four workers")
    lines = [line.rstrip() for line in f.getvalue().splitlines()]
    assert lines[0].startswith("[03:04:05]") and re.search(r" test_logging_handler\.py:\d+$", lines[0])
    assert lines[1:] == ["Starting the server on port 8080 with", "four workers"]


def test_keywords_are_styled_case_sensitively():
    c, _ = make()
    h = VornHandler(console=c)
    rec = logging.LogRecord("n", logging.INFO, "/x/app.py", 3, "GET it get", None, None)
    t = h.render_message(rec, rec.getMessage())
    keyword = [(s.start, s.end) for s in t.spans if s.style == "logging.keyword"]
    assert keyword == [(0, 3)]


def test_control_sequences_in_messages_are_made_visible(logger):
    c, f = make(force_terminal=True)
    logger.addHandler(VornHandler(console=c, show_time=False, show_path=False, show_level=False))
    logger.warning("a\x1b[2Jb\x9b2Jc\x07")
    assert f.getvalue().rstrip() == "a\u241b[2Jb\\u{009B}2Jc\u2407"


class Recording(VornHandler):
    """A handler that keeps what reached handleError instead of printing it."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.failures = []

    def handleError(self, record):
        self.failures.append(sys.exc_info()[1])


BIDI = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"


# Record text that may come from anywhere (a record received from another
# process, a file name decoded with surrogateescape): shown whole, nothing of it
# acts on the terminal, and the record is never dropped.
@pytest.mark.parametrize(
    "changes, shown",
    [
        ({"msg": "rtl \u202eevil\u202c end"}, "rtl \\u{202E}evil\\u{202C} end"),
        ({"msg": "isolate \u2067x\u2069 mark\u200f"}, "isolate \\u{2067}x\\u{2069} mark\\u{200F}"),
        ({"msg": "file b'caf\udce9.txt'"}, "file b'caf\\udce9.txt'"),
        ({"msg": "tty \x1b]0;title\x07 \x1b[2J"}, "tty \u241b]0;title\u2407 \u241b[2J"),
        ({"pathname": "/srv/app\x1b[2J.py"}, "app\u241b[2J.py:7"),
        ({"pathname": "/srv/d\udcff/app\udcfe.py"}, "app\\udcfe.py:7"),
        ({"pathname": "/srv/two\nlines\u202e.py"}, "two\u240alines\\u{202E}.py:7"),
        ({"levelname": "NOTE\x1b[31m"}, "NOTE[31m msg"),
        ({"levelname": "NOTE\u202e\udcff"}, "NOTE\\udcff msg"),
    ],
)
def test_untrusted_record_text_is_shown_inert(changes, shown):
    c, f = make(width=100)
    h = Recording(console=c, show_time=False, highlighter=False)
    rec = logging.LogRecord("n", logging.INFO, "/srv/app.py", 7, "msg", None, None)
    rec.__dict__.update(changes)
    h.handle(rec)
    out = f.getvalue()
    assert h.failures == []
    assert shown in out
    assert ESC not in out and "\x07" not in out and not set(BIDI) & set(out)


def test_stack_info_beside_a_traceback_is_shown_inert():
    c, f = make(width=100)
    h = Recording(console=c, show_time=False, show_path=False, vorn_tracebacks=True)
    try:
        raise ValueError("v")
    except ValueError:
        exc_info = sys.exc_info()
    rec = logging.LogRecord("n", logging.ERROR, "/srv/app.py", 7, "failed", None, exc_info)
    # A source line of the stack holding raw control characters.
    rec.stack_info = 'Stack (most recent call last):\n  File "x.py", line 1\n    s = "\x1b]0;pwn\x07\u202e"'
    h.handle(rec)
    out = f.getvalue()
    assert h.failures == []
    assert 's = "\u241b]0;pwn\u2407\\u{202E}"' in out
    assert ESC not in out and "\x07" not in out and "\u202e" not in out


def test_console_log_shows_the_callers_file_name_inert():
    # The console's own log rows name the calling file, whatever its name holds.
    c, f = make(width=80, force_terminal=True, color_system="standard")
    code = compile("c.log('hello')", "/srv/d\udcff/x\x1b[2J\u202e.py", "exec")
    exec(code, {"c": c})
    out = f.getvalue()
    assert "x\u241b[2J\\u{202E}.py" in out
    assert "\x1b[2J" not in out and "\u202e" not in out
    assert "file:///srv/d%FF/x%1B%5B2J%E2%80%AE.py#1" in out


def test_markup_per_record_wins(logger):
    c, _ = make()
    h = VornHandler(console=c, markup=False)
    rec = logging.LogRecord("n", logging.INFO, "app.py", 1, "[bold]x[/bold]", None, None)
    assert h.render_message(rec, rec.getMessage()).plain == "[bold]x[/bold]"
    rec.markup = True
    assert h.render_message(rec, rec.getMessage()).plain == "x"
    h2 = VornHandler(console=c, markup=True)
    rec2 = logging.LogRecord("n", logging.INFO, "app.py", 1, "[bold]x[/bold]", None, None)
    rec2.markup = False
    assert h2.render_message(rec2, rec2.getMessage()).plain == "[bold]x[/bold]"


def test_errors_in_emit_go_to_handle_error(logger):
    handled = []

    real, _ = make()

    class Broken:
        def print(self, *a, **k):
            raise RuntimeError("cannot print")

        def __getattr__(self, name):
            return getattr(real, name)

    class Recording(VornHandler):
        def handleError(self, record):
            handled.append((record.getMessage(), sys.exc_info()[0]))

    h = Recording(console=Broken())
    logger.addHandler(h)
    logger.info("one")
    h.markup = True
    logger.info("[/oops]")  # bad markup while rendering the message
    assert handled == [("one", RuntimeError), ("[/oops]", native.MarkupError)]


def traceback_logging(logger, width):
    """A handler with tracebacks, no time and no path on `logger`; the
    output's file."""
    c, f = make(width=width)
    logger.addHandler(VornHandler(console=c, vorn_tracebacks=True, show_time=False, show_path=False,
                                  tracebacks_extra_lines=0))
    return f


def test_vorn_tracebacks_render_the_exception_under_the_row(logger):
    f = traceback_logging(logger, 80)

    def fail():
        raise ValueError("bad value [red]")

    try:
        fail()
    except ValueError:
        logger.exception("it failed")
    out = f.getvalue()
    lines = out.splitlines()
    assert lines[0].startswith("ERROR") and "it failed" in lines[0]
    # The traceback follows the row, in the message column: a panel with the
    # frames (the one that raised with its source line), then the exception
    # with its message as written (not read as markup).
    under = [line[9:].rstrip() for line in lines[1:]]
    assert all(line[:9].strip() == "" for line in lines[1:])
    assert under[0].startswith("\u256d") and "Traceback (most recent call last)" in under[0]
    # (A long checkout path wraps a frame's function name onto the next line.)
    frames = " ".join(line.strip("\u2502 ") for line in under)
    assert " in fail " in frames
    assert any('raise ValueError("bad value [red]")' in line for line in under)
    assert under[-1] == "ValueError: bad value [red]"
    assert 'File "' not in out  # not the standard library's plain form
    # Without an exception the handler prints the row alone.
    f.seek(0)
    f.truncate()
    logger.error("no exception")
    assert f.getvalue().splitlines() == [f.getvalue().splitlines()[0]] and "no exception" in f.getvalue()


def test_vorn_tracebacks_keep_stack_info_and_wrap_in_their_panel(logger):
    f = traceback_logging(logger, 100)

    def fail():
        value = "a fairly long string literal that pushes the failing expression"; ratio = 1 / 0  # noqa

    def caller_of_the_log():
        try:
            fail()
        except ZeroDivisionError:
            logger.error("failed [b]here[/b]", exc_info=True, stack_info=True)

    caller_of_the_log()
    out = f.getvalue()
    lines = out.splitlines()
    assert "failed [b]here[/b]" in lines[0]
    # logging's own stack block follows the message, as plain text, above the
    # traceback panel.
    stack_at = next(i for i, line in enumerate(lines) if "Stack (most recent call last):" in line)
    panel_at = next(i for i, line in enumerate(lines) if "Traceback (most recent call last)" in line)
    assert stack_at < panel_at
    # (the block wraps at the width, which a long checkout path can reach)
    assert "incaller_of_the_log" in "".join("".join(lines[stack_at:panel_at]).split())
    # The code wraps inside the panel: the failing expression is shown.
    assert all(len(line) <= 100 for line in lines)
    assert "ratio = 1 / 0" in " ".join(out.replace("\u2502", " ").split())
    assert lines[-1].strip() == "ZeroDivisionError: division by zero"


def test_level_text():
    rec = logging.LogRecord("n", logging.INFO, "a.py", 1, "m", None, None)
    t = native._vorn_handler_level_text(rec)
    assert (t.plain, t.style) == ("INFO    ", "logging.level.info")
    rec.levelname = "NOTEWORTHY1"
    t = native._vorn_handler_level_text(rec)
    assert (t.plain, t.style) == ("NOTEWORTHY1", "logging.level.noteworthy1")


# ---- the row layout


def row(render, c, *args, **kw):
    c.print(render(c, *args, **kw))


def test_repeated_times_print_as_blanks():
    c, f = make(width=40)
    when = fixed_time()
    r = native._LogRender(time_format="%H:%M:%S")
    row(r, c, ["first"], log_time=when)
    row(r, c, ["second"], log_time=when)
    first, second = f.getvalue().splitlines()
    assert first.startswith("03:04:05 first")
    assert second.startswith("         second")
    c2, f2 = make(width=40)
    r2 = native._LogRender(time_format="%H:%M:%S", omit_repeated_times=False)
    row(r2, c2, ["a"], log_time=when)
    row(r2, c2, ["b"], log_time=when)
    assert [l[:8] for l in f2.getvalue().splitlines()] == ["03:04:05", "03:04:05"]


def test_time_formats():
    c, f = make(width=40)
    when = fixed_time()
    r = native._LogRender(time_format="%H")
    row(r, c, ["x"], log_time=when, time_format="")
    t = Text("T!", style="bold")
    row(r, c, ["y"], log_time=when, time_format=lambda d: t)
    lines = f.getvalue().splitlines()
    assert lines[0].startswith("03 x") and lines[1].startswith("T! y")


@pytest.mark.parametrize(
    "kw, expected",
    [
        ({"path": ""}, None),
        ({"path": "app.py", "line_no": 0}, "app.py"),
        ({"path": "app.py", "line_no": 12}, "app.py:12"),
    ],
)
def test_path_cell(kw, expected):
    c, f = make(width=40)
    r = native._LogRender(show_time=False)
    row(r, c, ["msg"], **kw)
    line = f.getvalue().splitlines()[0]
    if expected is None:
        assert line.rstrip() == "msg"
    else:
        assert line.rstrip().endswith(" " + expected)


@pytest.mark.parametrize(
    "link, file_target, line_target",
    [
        ("/src/app.py", "file:///src/app.py", "file:///src/app.py#12"),
        ("/my src/app.py", "file:///my%20src/app.py", "file:///my%20src/app.py#12"),
        # a name decoded with surrogateescape links to the file's own bytes
        ("/d\udcff/app.py", "file:///d%FF/app.py", "file:///d%FF/app.py#12"),
    ],
)
def test_path_links(link, file_target, line_target):
    c, _ = make(width=60)
    r = native._LogRender(show_time=False)
    lines = c.render_lines(r(c, ["m"], path="app.py", line_no=12, link_path=link), c.options)
    links = {s.text: s.style.link for s in lines[0] if s.style is not None and s.style.link}
    assert links == {"app.py": file_target, "12": line_target}


def test_message_cells():
    c, f = make(width=40)
    r = native._LogRender(show_time=False, show_path=False)
    row(r, c, ["[bold]one[/bold]"])
    row(r, c, ["a", "b"])
    row(r, c, [])
    assert [l.rstrip() for l in f.getvalue().splitlines()] == ["one", "a", "b", ""]
    with pytest.raises(native.NotRenderableError, match="unable to render int; a string or other renderable object is required"):
        r(c, [42])
    with pytest.raises(native.NotRenderableError):
        r(c, ["a", 42])


def test_level_column_width():
    c, f = make(width=40)
    r = native._LogRender(show_time=False, show_path=False, show_level=True, level_width=None)
    row(r, c, ["m"], level="LVL")
    row(native._LogRender(show_time=False, show_path=False, show_level=True), c, ["m"], level="LVL")
    assert [l.rstrip() for l in f.getvalue().splitlines()] == ["LVL m", "LVL      m"]
    with pytest.raises(OverflowError):
        native._LogRender(level_width=-1)
    with pytest.raises(TypeError):
        native._LogRender(show_time=1)


def test_repr_highlighter():
    h = native._ReprHighlighter()
    t = h("value 42 None")
    assert {t.plain[s.start : s.end] for s in t.spans} >= {"42", "None"}
    plain = Text("x = 1")
    out = h(plain)
    assert plain.spans == [] and out.spans
    h.highlight(plain)
    assert plain.spans
    with pytest.raises(TypeError, match=r"highlight\(\) requires a str or Text"):
        h(1)


class Styles:
    """A console stand-in: styles from a real console, a chosen clock."""

    def __init__(self, real, **attrs):
        self.get_style = real.get_style
        self.__dict__.update(attrs)


@pytest.mark.parametrize(
    "attrs, fixed",
    [
        ({"get_datetime": fixed_time}, True),
        ({"datetime": fixed_time}, True),  # a callable fallback
        ({"datetime": 5}, False),  # not callable: datetime.now
        ({}, False),
    ],
)
def test_time_source_of_the_console(attrs, fixed):
    c, f = make(width=40)
    r = native._LogRender(time_format="%H:%M:%S", show_path=False)
    c.print(r(Styles(c, **attrs), ["m"]))
    stamp = f.getvalue()[:8]
    if fixed:
        assert stamp == "03:04:05"
    else:
        now = datetime.datetime.now()
        shown = datetime.datetime.combine(now.date(), datetime.time.fromisoformat(stamp))
        assert abs((now - shown).total_seconds()) < 30 or abs((now - shown).total_seconds()) > 86000
