"""Transfers: the Transfer state machine, the counted file wrappers and the
file adapter behind them, Transfers and the status group's registration."""
import gc
import io
import os
import pathlib
import threading

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.transfer import TRANSFER_STYLES, Transfer, TransferReader, Transfers, TransferWriter

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "statuspy"


# ---- the workflow classes the status classes take (stand-ins where this
# build has no workflow group; the real classes when it has)

class _StandInToken:
    def __init__(self, parent=None):
        self._flag = threading.Event()
        self._parent = parent

    @property
    def is_cancelled(self):
        return self._flag.is_set() or (self._parent is not None and self._parent.is_cancelled)

    def cancel(self):
        self._flag.set()

    def child(self):
        return _StandInToken(self)


class _StandInClock:
    def __init__(self, start=None):
        self._t = float(start or 0.0)

    def now(self):
        return self._t

    def set(self, seconds):
        self._t = float(seconds)

    def advance(self, seconds):
        self._t += float(seconds)


@pytest.fixture
def workflow(monkeypatch):
    """(CancelToken, ManualClock) as the native module offers them."""
    if not hasattr(native, "CancelToken"):
        _StandInToken.__name__ = "CancelToken"
        monkeypatch.setattr(native, "CancelToken", _StandInToken, raising=False)
    if not hasattr(native, "ManualClock"):
        _StandInClock.__name__ = "ManualClock"
        monkeypatch.setattr(native, "ManualClock", _StandInClock, raising=False)
    return native.CancelToken, native.ManualClock


def printed(obj, width=72):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def check_golden(name, text):
    path = FIXTURES / name
    if os.environ.get("PYVORN_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    assert text == path.read_text(encoding="utf-8")


# ---- registration

def test_registration_order_modules_and_styles():
    names = native.__all__
    start = names.index("Transfer")
    assert names[start:start + 13] == [
        "Transfer", "Transfers", "TransferReader", "TransferWriter", "remaining_label", "Backoff",
        "CountdownBar", "RetryStatus", "RateLimit", "countdown_wait", "Notification", "Notifications",
        "TRANSFER_STYLES",
    ]
    for name in ("Transfer", "Transfers", "TransferReader", "TransferWriter"):
        assert getattr(native, name).__module__ == "pyvorn.ext.transfer"
    for name in ("Backoff", "CountdownBar", "RetryStatus", "RateLimit"):
        assert getattr(native, name).__module__ == "pyvorn.ext.countdown"
    for name in ("Notification", "Notifications"):
        assert getattr(native, name).__module__ == "pyvorn.ext.notify"
    assert len(TRANSFER_STYLES) == 11
    assert TRANSFER_STYLES[0] == ("transfer.direction", "cyan")
    assert TRANSFER_STYLES[-1] == ("transfer.summary", "bold")
    assert Transfer.__text_signature__ == (
        '(name, *, direction="download", total=None, max_attempts=None, rate_window=None, bar_width=24, '
        'symbols="unicode", clock=None)')
    assert TransferReader.read.__text_signature__ == "($self, size=...)"


@pytest.mark.parametrize("cls", [TransferReader, TransferWriter])
def test_wrappers_cannot_be_made_directly(cls):
    with pytest.raises(TypeError):
        cls()


# ---- Transfer arguments and state machine

@pytest.mark.parametrize("kwargs, error, message", [
    ({"direction": "up-load"}, ValueError, 'invalid direction "up-load"; expected download, upload'),
    ({"direction": "sideways"}, ValueError, 'invalid direction "sideways"; expected download, upload'),
    ({"symbols": "emoji"}, ValueError, 'invalid symbols "emoji"; expected unicode, ascii, words'),
    ({"rate_window": -1}, ValueError, "a duration must be a finite number of seconds, at least 0, got -1"),
    ({"total": -1}, OverflowError, None),
    ({"max_attempts": 2**32}, OverflowError, None),
    ({"clock": 3}, TypeError, "'int' object is not an instance of 'ManualClock'"),
])
def test_transfer_argument_errors(workflow, kwargs, error, message):
    with pytest.raises(error) as info:
        Transfer("x", **kwargs)
    if message:
        assert str(info.value) == message


def test_direction_is_normalised():
    assert Transfer("a", direction="UPLOAD").direction == "upload"
    assert Transfer("a").direction == "download"


def test_state_machine_on_a_manual_clock(workflow):
    _, ManualClock = workflow
    clock = ManualClock()
    t = Transfer("file.bin", total=1000, clock=clock)
    assert (t.state, t.completed, t.attempt, t.error, t.fraction, t.rate, t.eta) == (
        "active", 0, 1, None, 0.0, None, None)
    t.start()
    clock.advance(1)
    t.update(100)
    assert t.rate == 100.0
    assert t.eta == 9.0
    clock.advance(1)
    t.advance(150)
    assert (t.completed, t.rate, t.eta) == (250, 125.0, 6.0)
    t.pause()
    assert (t.state, t.rate, t.eta) == ("paused", None, None)
    t.update(10)  # a change makes a paused transfer active again
    assert t.state == "active"
    t.finish()
    assert (t.state, t.completed, t.finished, t.fraction) == ("done", 1000, True, 1.0)
    t.fail("late")
    t.update(5)
    assert (t.state, t.error, t.completed) == ("done", None, 1000)


@pytest.mark.parametrize("limit, results, attempt, state", [
    (3, [True, True, False], 3, "failed"),
    (0, [False], 1, "failed"),
    (None, [True, True, True], 4, "retrying"),
])
def test_retry_limits(limit, results, attempt, state):
    t = Transfer("x", max_attempts=limit)
    assert [t.retry("timeout") for _ in results] == results
    assert (t.attempt, t.state, t.error) == (attempt, state, "timeout")


@pytest.mark.parametrize("total, completed, fraction", [(None, 5, None), (0, 0, 1.0), (10, 20, 1.0), (8, 2, 0.25)])
def test_fraction(total, completed, fraction):
    t = Transfer("x", total=total)
    t.update(completed, now=0)
    assert t.fraction == fraction


def test_total_is_writable_and_times_come_from_now():
    t = Transfer("x")
    t.total = 50
    assert t.total == 50
    t.total = None
    assert t.total is None
    with pytest.raises(OverflowError):
        t.total = -5
    t.update(10, now=1.0)
    t.update(30, now=3.0)
    assert t.rate == 10.0
    with pytest.raises(ValueError, match="a duration must be"):
        t.advance(1, now=float("nan"))
    assert t.completed == 30


def test_task_fields_and_cancel():
    t = Transfer("a[b]", total=10)
    assert t.task_fields() == {"total": 10.0, "completed": 0.0, "description": "a\\[b]"}
    t.cancel()
    assert t.task_fields() == {"total": 10.0, "completed": 0.0, "description": "a\\[b] (cancelled)"}
    assert list(Transfer("n").task_fields()) == ["completed", "description"]


# ---- the counted reader

class ScriptedFile:
    """A file whose read and write answer from a script of results."""

    def __init__(self, reads=(), writes=()):
        self.reads = list(reads)
        self.writes = list(writes)
        self.asked = []
        self.written = []

    def read(self, n):
        self.asked.append(n)
        r = self.reads.pop(0)
        if isinstance(r, BaseException):
            raise r
        return r

    def write(self, b):
        self.written.append(bytes(b))
        r = self.writes.pop(0)
        if isinstance(r, BaseException):
            raise r
        return r


def test_reader_over_a_real_file_counts_exactly_and_cancels(workflow, tmp_path):
    CancelToken, _ = workflow
    data = os.urandom(300_000)
    path = tmp_path / "blob.bin"
    path.write_bytes(data)
    token = CancelToken()
    t = Transfer("blob.bin", total=len(data))
    with open(path, "rb") as f, t.wrap_reader(f, cancel=token) as r:
        first = r.read(1000)
        assert (len(first), t.completed, t.state) == (1000, 1000, "active")
        second = r.read(123_457)
        assert t.completed == 124_457
        token.cancel()
        with pytest.raises(native.TransferCancelled, match="^transfer cancelled$"):
            r.read(10)
        assert f.tell() == 124_457  # the cancelled read never reached the file
    assert (first + second) == data[:124_457]
    assert t.state == "cancelled"


def test_reader_reads_a_real_file_to_the_end(tmp_path):
    data = os.urandom(200_000)
    path = tmp_path / "blob.bin"
    path.write_bytes(data)
    t = Transfer("blob.bin", total=len(data) + 7)
    with open(path, "rb") as f:
        assert t.wrap_reader(f).read() == data
    assert (t.state, t.completed) == ("done", len(data) + 7)


def test_reader_edge_cases():
    empty = Transfer("e", total=3)
    assert empty.wrap_reader(io.BytesIO(b"")).read() == b""
    assert (empty.state, empty.completed) == ("done", 3)
    t = Transfer("z")
    t.pause(now=0)
    r = t.wrap_reader(io.BytesIO(b"abc"))
    assert r.read(0) == b""
    assert t.state == "active"  # read(0) counts, but never finishes
    assert r.__exit__(None, None, None) is False


@pytest.mark.parametrize("result, message", [
    ("text", "read() must return bytes"),
    (ValueError("closed file"), "ValueError: closed file"),
    (b"0123456789", "read() returned 10 bytes for a request of 4"),
])
def test_reader_failures_fail_the_transfer(result, message):
    t = Transfer("x")
    f = ScriptedFile(reads=[result])
    with pytest.raises(OSError) as info:
        t.wrap_reader(f).read(4)
    assert type(info.value) is OSError
    assert str(info.value) == message
    assert (t.state, t.error, t.completed) == ("failed", message, 0)


def test_reader_takes_bytes_subclasses_and_drops_a_failed_read_to_end():
    class B(bytes):
        pass

    t = Transfer("x")
    got = t.wrap_reader(ScriptedFile(reads=[B(b"ab")])).read(2)
    assert type(got) is bytes and got == b"ab"
    f = ScriptedFile(reads=[b"abc", OSError("boom")])
    with pytest.raises(OSError, match="^OSError: boom$"):
        Transfer("y").wrap_reader(f).read()


def test_reader_refuses_a_reentrant_call():
    t = Transfer("x")
    holder = {}

    class Reentrant:
        def read(self, n):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                holder["r"].read(1)
            return b"x"

    holder["r"] = t.wrap_reader(Reentrant())
    assert holder["r"].read(1) == b"x"


def test_a_finished_transfer_still_reads_and_a_cancelled_token_still_stops(workflow):
    CancelToken, _ = workflow
    t = Transfer("x", total=2)
    t.finish(now=0)
    token = CancelToken()
    r = t.wrap_reader(io.BytesIO(b"abcd"), cancel=token)
    assert r.read(2) == b"ab"
    assert (t.state, t.completed) == ("done", 2)
    token.cancel()
    with pytest.raises(native.TransferCancelled):
        r.read(2)
    assert t.state == "done"


def test_cancel_must_be_a_token(workflow):
    with pytest.raises(TypeError, match="not an instance of 'CancelToken'"):
        Transfer("x").wrap_reader(io.BytesIO(), cancel=object())


# ---- the counted writer

def test_writer_counts_bytes_and_strings():
    t = Transfer("up", direction="upload")
    sink = io.BytesIO()
    with t.wrap_writer(sink) as w:
        assert w.write("é") == 2
        assert w.write(bytearray(b"abc")) == 3
        assert w.write([1, 2]) == 2
    assert sink.getvalue() == "é".encode() + b"abc\x01\x02"
    assert (t.completed, t.state) == (7, "active")
    with pytest.raises(TypeError):
        w.write(5)
    with pytest.raises(ValueError):
        w.write([300])
    with pytest.raises(UnicodeEncodeError):
        w.write("\ud800")


def test_writer_writes_the_rest_after_a_short_write():
    t = Transfer("up")
    f = ScriptedFile(writes=[3, 7])
    assert t.wrap_writer(f).write(b"0123456789") == 10
    assert f.written == [b"0123456789", b"3456789"]
    assert t.completed == 10


@pytest.mark.parametrize("writes, message, state, completed", [
    ([0], "failed to write whole buffer", "active", 0),
    ([11], "write() reported more bytes written than the 10 it was given", "failed", 0),
    ([2**70], "write() reported more bytes written than the 10 it was given", "failed", 0),
    ([4, ValueError("closed file")], "ValueError: closed file", "failed", 4),
])
def test_writer_failures(writes, message, state, completed):
    t = Transfer("up")
    with pytest.raises(OSError) as info:
        t.wrap_writer(ScriptedFile(writes=writes)).write(b"0123456789")
    assert str(info.value) == message
    assert (t.state, t.completed) == (state, completed)


def test_a_raw_stream_writing_none_has_written_nothing():
    class WouldBlock(io.RawIOBase):
        def __init__(self, answers):
            self.answers = list(answers)
            self.seen = []

        def writable(self):
            return True

        def write(self, b):
            self.seen.append(bytes(b))
            return self.answers.pop(0)

    t = Transfer("up")
    raw = WouldBlock([None, 4])
    assert t.wrap_writer(raw).write(b"abcd") == 4
    assert raw.seen == [b"abcd", b"abcd"]  # asked again: nothing was taken
    assert t.completed == 4
    raw = WouldBlock([None, None])
    with pytest.raises(OSError, match=r"^write\(\) accepted nothing \(the stream would block\)$"):
        t.wrap_writer(raw).write(b"xy")
    assert (t.completed, t.state) == (4, "active")


def test_a_plain_writer_returning_none_took_everything():
    class Collect:
        def __init__(self):
            self.data = b""

        def write(self, b):
            self.data += b

    t = Transfer("up")
    sink = Collect()
    assert t.wrap_writer(sink).write(b"hello") == 5
    assert (sink.data, t.completed) == (b"hello", 5)


def test_flush_and_exit():
    t = Transfer("up")
    no_flush = ScriptedFile(writes=[2])
    w = t.wrap_writer(no_flush)
    assert w.flush() is None

    class BadFlush(io.BytesIO):
        def flush(self):
            raise ValueError("nope")

    w = t.wrap_writer(BadFlush())
    with pytest.raises(OSError, match="^ValueError: nope$"):
        w.flush()
    with pytest.raises(OSError, match="^ValueError: nope$"):
        with w:
            pass
    assert t.state == "active"  # a failed flush does not fail the transfer


# ---- Transfers

def test_transfers_container():
    empty = Transfers()
    assert (len(empty), empty.finished(), empty.rate()) == (0, True, None)
    a, b = Transfer("a"), Transfer("b")
    ts = Transfers([a])
    assert ts.push(b) == 1
    assert ts[1] is b
    with pytest.raises(IndexError, match="^transfer index out of range$"):
        ts[2]
    with pytest.raises(OverflowError):
        ts[-1]
    with pytest.raises(TypeError):
        ts.push("a")
    with pytest.raises(TypeError):
        Transfers([a, 1])
    with pytest.raises(TypeError):
        Transfers(5)
    with pytest.raises(ValueError, match="invalid symbols"):
        Transfers([], symbols="x")
    a.update(10, now=0)
    a.update(30, now=2)
    b.update(5, now=0)
    b.update(10, now=1)
    assert ts.rate() == 15.0
    a.finish(now=3)
    assert not ts.finished()
    b.cancel()
    assert ts.finished()


def test_summary_setter():
    ts = Transfers()
    ts.summary = True
    assert ts.summary is True
    with pytest.raises(TypeError):
        ts.summary = 1
    assert ts.summary is True


def test_cycle_collection_reaches_held_objects():
    import weakref

    a, b = Transfer("a"), Transfer("b")
    ts = Transfers([a, b])
    assert [o for o in gc.get_referents(ts) if isinstance(o, Transfer)] == [a, b]
    # a file that holds its own reader or writer is collected with it
    for wrap in ("wrap_reader", "wrap_writer"):
        f = io.BytesIO(b"abc")
        f.wrapper = getattr(a, wrap)(f)
        gone = weakref.ref(f)
        del f
        gc.collect()
        assert gone() is None


def test_goldens_of_transfer_rows(workflow):
    _, ManualClock = workflow
    clock = ManualClock()
    down = Transfer("dataset.tar.gz", total=10_000_000, clock=clock)
    down.update(1_000_000)
    clock.advance(2)
    down.update(3_500_000)
    up = Transfer("report.pdf", direction="upload", total=900, max_attempts=5, clock=clock)
    up.retry("timeout")
    failed = Transfer("missing.bin", clock=clock)
    failed.fail("404 not found")
    done = Transfer("small.txt", total=512, clock=clock)
    done.finish()
    ts = Transfers([down, up, failed, done], summary=True)
    check_golden("transfer_rows.txt", printed(down) + printed(ts))


def test_writer_refuses_a_reentrant_call():
    holder = {}

    class Reentrant:
        def write(self, b):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                holder["w"].write(b"x")
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                holder["w"].flush()
            return len(b)

    holder["w"] = Transfer("x").wrap_writer(Reentrant())
    assert holder["w"].write(b"ab") == 2


def test_outside_text_reaches_the_terminal_inert():
    hostile = "evil\x1b[2J\x07\u202ename"
    t = Transfer(hostile, total=10)
    t.fail("boom\x1b]0;title\x07")
    for out in (printed(t), printed(Transfers([t], summary=True))):
        assert "\x1b" not in out and "\x07" not in out and "\u202e" not in out
    assert t.name == hostile  # the data keeps its value
