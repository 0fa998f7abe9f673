"""Structured events, the event handler's log rows and the diagnostics
dashboard."""
import io

import pytest

from pyvorn.console import Console
from pyvorn.ext.dashboard import DiagnosticsDashboard
from pyvorn.ext.diagnostic import Diagnostic
from pyvorn.ext.event import StructuredEvent
from pyvorn.ext.log_handler import EventHandler, HandledEvent


def full_message(info):
    return " ".join([str(info.value)] + list(getattr(info.value, "__notes__", [])))


def printed(obj, width=200):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def test_classes_report_their_modules_and_cannot_be_subclassed():
    assert StructuredEvent.__module__ == "pyvorn.ext.event"
    assert EventHandler.__module__ == "pyvorn.ext.log_handler"
    assert HandledEvent.__module__ == "pyvorn.ext.log_handler"
    assert DiagnosticsDashboard.__module__ == "pyvorn.ext.dashboard"
    for cls in (StructuredEvent, EventHandler, HandledEvent, DiagnosticsDashboard):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        HandledEvent()
    assert HandledEvent.__doc__ == "A laid-out event: `EventHandler.render(event)`'s result."


# ---- StructuredEvent


def test_fields_round_trip():
    e = StructuredEvent("m", fields={"a": 1, "b": [1, 2]})
    assert e.fields == {"a": 1, "b": [1, 2]}
    e = StructuredEvent("m", fields=[("t", (1, 2)), ("s", {3}), ("big", 2**100), ("a", 1), ("t", None)])
    assert e.fields == {"t": None, "s": "{3}", "big": 2**100, "a": 1}
    assert list(e.fields) == ["t", "s", "big", "a"]
    assert e.field("a", 3) is e
    assert e.fields["a"] == 3


def test_context_and_record_line():
    e = StructuredEvent(
        "payment failed", severity="WARNING", timestamp="12:00:01", target="api", module="pay", thread="main",
        task="t1", correlation_id="c-9", path="app.py", line=10, column=4, fields={"order": 42},
    )
    assert e.severity == "warn"
    assert e.message == "payment failed"
    assert printed(e) == (
        "12:00:01 warn target=api module=pay thread=main task=t1 correlation=c-9 app.py:10:4 payment failed "
        "order=42\n"
    )
    assert printed(StructuredEvent("m", line=3)) == "m\n"
    assert printed(StructuredEvent("m", path="app.py")) == "app.py m\n"
    assert StructuredEvent("m", severity="critical").severity == "fatal"
    assert StructuredEvent("m").severity is None


def test_views_order_and_hidden_fields():
    e = StructuredEvent("m", fields={"a": 1, "b": 2, "c": 3}, field_order="b", hide_fields=["c"])
    assert printed(e) == "m b=2 a=1\n"
    expanded = StructuredEvent("m", fields={"f": {"k": 1}}, view="expanded")
    assert printed(expanded) == "m\nf={\n  k: 1\n}\n"


def test_markup_message_and_attached_diagnostic():
    assert printed(StructuredEvent("[bold]hi[/bold]", markup=True)) == "hi\n"
    assert printed(StructuredEvent("[bold]hi[/i]", markup=True)) == "[bold]hi[/i]\n"
    e = StructuredEvent("m", diagnostics=[Diagnostic.error("boom")])
    assert e.add_diagnostic(Diagnostic.warning("careful")) is e
    assert printed(e) == "m\nerror: boom\nwarning: careful\n"


def test_event_text_is_inert():
    out = printed(StructuredEvent("a\x1b]8;;evil\x07b", fields={"k": "\x1b[31m"}))
    assert "\x1b" not in out and "\x07" not in out


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"span_event": "OPEN"}, ValueError, 'invalid span_event "OPEN"; expected open or close'),
        ({"severity": "loud"}, ValueError, 'invalid severity "loud"; expected trace, debug, info, warn, warning, '
                                           "error, fatal, critical"),
        ({"view": "wide"}, ValueError, 'invalid view "wide"'),
        ({"overflow": "ignore"}, ValueError, 'invalid overflow "ignore"'),
        ({"line": -1}, OverflowError, None),
        ({"timestamp": 3}, TypeError, "timestamp"),
        ({"spans": [3]}, TypeError, None),
        ({"spans": [("s", {"a": 1}, 3)]}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ({"diagnostics": ["x"]}, TypeError, "Diagnostic"),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        StructuredEvent("m", **kwargs)
    if message:
        assert message in full_message(info)


def test_span_event_and_elapsed():
    StructuredEvent("q", span_event="open", elapsed=object())
    handler = EventHandler(show_time=False, show_level=False, show_path=False)
    close = StructuredEvent("query", spans=["request"], span_event="close", elapsed=0.0015)
    assert handler.render_message(close).plain == "request:query closed 1.50ms"
    bare = StructuredEvent("query", span_event="close")
    assert handler.render_message(bare).plain == "query closed 0µs"
    spans = StructuredEvent("done", spans=[("request", {"id": 7}), "db"], fields={"rows": 3})
    assert handler.render_message(spans).plain == "request{id=7}:db: done rows=3"
    assert EventHandler(span_view="TREE").render_message(spans).plain == "│ │ done rows=3"
    with pytest.raises(ValueError, match='invalid span view "wide"; expected inline, tree, hidden'):
        EventHandler(span_view="wide")


# ---- EventHandler


def test_level_text():
    t = EventHandler.level_text("critical")
    assert t.plain == "CRITICAL"
    assert str(t.style) == "logging.level.critical"
    assert EventHandler.level_text("warning").plain == "WARNING "
    assert EventHandler.level_text("info").plain == "INFO    "


def rows(handler, *events, width=70):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    for e in events:
        handler.emit(console, e)
    return console.file.getvalue().splitlines()


def test_repeated_times_blank_per_handler():
    a = StructuredEvent("first", timestamp="[t]")
    b = StructuredEvent("second", timestamp="[t]")
    handler = EventHandler(show_level=False, show_path=False)
    assert [r.rstrip() for r in rows(handler, a, b)] == ["[t] first", "    second"]
    assert [r.rstrip() for r in rows(EventHandler(show_level=False, show_path=False), b)] == ["[t] second"]


def test_time_source():
    handler = EventHandler(show_level=False, show_path=False, time="now")
    assert [r.rstrip() for r in rows(handler, StructuredEvent("a"), StructuredEvent("b"))] == ["now a", "    b"]

    def broken():
        raise RuntimeError("clock")

    failing = EventHandler(show_level=False, show_path=False, time=broken)
    assert rows(failing, StructuredEvent("still drawn"))[0].strip() == "still drawn"


def test_level_width_and_render():
    row = printed(EventHandler(show_time=False, show_path=False).render(StructuredEvent("m")))
    assert row.startswith("INFO     m")
    assert printed(EventHandler(show_time=False, show_path=False, level_width=None).render(StructuredEvent("m"))) \
        .startswith("INFO     m")
    with pytest.raises(OverflowError):
        EventHandler(level_width=-1)
    assert isinstance(EventHandler().render(StructuredEvent("m")), HandledEvent)


def test_path_column_and_keywords():
    handler = EventHandler(show_time=False, show_level=False, keywords="GET")
    out = rows(handler, StructuredEvent("GET /x", path="src/app/main.py", line=12))[0]
    assert out.rstrip().endswith("main.py:12")
    msg = handler.render_message(StructuredEvent("GETTER get"))
    assert [(s.start, s.end) for s in msg.spans if str(s.style) == "logging.keyword"] == [(0, 3)]


def test_narrow_rows_put_the_message_below():
    event = StructuredEvent("Starting the server on port 8080 with four workers", timestamp="[t]",
                            path="/srv/server.py", line=42)
    assert [r.rstrip() for r in rows(EventHandler(), event, width=40)] == [
        "[t] INFO                    server.py:42",
        "Starting the server on port 8080 with",
        "four workers",
    ]


def test_emit_argument_errors():
    handler = EventHandler()
    with pytest.raises(TypeError) as info:
        handler.emit("not a console", StructuredEvent("m"))
    assert "'console'" in full_message(info)
    with pytest.raises(TypeError):
        handler.emit(Console(file=io.StringIO()), "not an event")
    with pytest.raises(TypeError):
        handler.render(3)


# ---- DiagnosticsDashboard


def test_dashboard_defaults():
    d = DiagnosticsDashboard()
    assert len(d) == 0 and not d
    assert d.counts() == {}
    assert d.min_level is None and d.top_codes == 5
    assert printed(d) == "No diagnostics\n"
    with pytest.raises(TypeError):
        DiagnosticsDashboard(top_codes=None)
    with pytest.raises(OverflowError):
        DiagnosticsDashboard(top_codes=-1)
    with pytest.raises(ValueError, match='invalid level "loud"'):
        DiagnosticsDashboard(min_level="loud")
    with pytest.raises(TypeError) as info:
        DiagnosticsDashboard(min_level=3)
    assert "'min_level'" in full_message(info)


def test_dashboard_counts_and_min_level():
    info = Diagnostic("i", level="info")
    d = DiagnosticsDashboard([Diagnostic("plain"), info], min_level="warning")
    assert len(d) == 2 and d
    assert d.counts() == {"error": 1}
    d.min_level = None
    assert d.counts() == {"error": 1, "info": 1}
    with pytest.raises(TypeError):
        d.min_level = 3
    with pytest.raises(ValueError):
        d.min_level = "loud"
    assert d.min_level is None
    hidden = DiagnosticsDashboard([info], min_level="error")
    assert hidden and hidden.counts() == {}


def test_dashboard_push_extend_and_snapshots():
    d = DiagnosticsDashboard()
    diag = Diagnostic.error("first", code="E1")
    d.push(diag)
    diag.add_note("later")
    diag.level = "warning"
    assert d.counts() == {"error": 1}
    with pytest.raises(TypeError):
        d.push("nope")
    assert len(d) == 1
    with pytest.raises(TypeError):
        d.extend([Diagnostic("a"), Diagnostic("b"), 3])
    assert len(d) == 3
    before = printed(d)
    assert "Top codes" in before
    d.top_codes = 0
    assert "Top codes" not in printed(d)
    with pytest.raises(OverflowError):
        d.top_codes = -1
    assert d.top_codes == 0
    d.extend([Diagnostic.error("added later")])
    assert "added later" not in before and "added later" in printed(d)


def test_dashboard_reentrant_extend_is_refused():
    d = DiagnosticsDashboard()

    def items():
        yield Diagnostic("a")
        d.counts()

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        d.extend(items())
    assert len(d) == 1
