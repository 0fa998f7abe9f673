"""Retries, rate limits and countdowns: Backoff, RetryStatus, RateLimit,
CountdownBar, remaining_label and countdown_wait."""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from pyvorn.ext.countdown import Backoff, CountdownBar, RateLimit, RetryStatus, countdown_wait, remaining_label
from test_status_transfer import check_golden, printed, workflow  # noqa: F401 (a fixture)

DURATION_ERROR = "a duration must be a finite number of seconds, at least 0, got {}"


# ---- Backoff

@pytest.mark.parametrize("make, limit, delays", [
    (lambda: Backoff(1, attempts=3), None, [1.0, 2.0]),
    (lambda: Backoff(1), 4, [1.0, 2.0, 4.0, 8.0]),
    (lambda: Backoff(1, max=3), 4, [1.0, 2.0, 3.0, 3.0]),
    (lambda: Backoff(1, factor=0.5), 3, [1.0, 1.0, 1.0]),
    (lambda: Backoff(1, factor=float("nan")), 2, [1.0, 1.0]),
    (lambda: Backoff(1, attempts=0), None, []),
    (lambda: Backoff(1, attempts=3), 10, [1.0, 2.0]),
    (lambda: Backoff(0.5, max=None), 2, [0.5, 1.0]),
    (lambda: Backoff(100), 1, [60.0]),
])
def test_backoff_delays(make, limit, delays):
    assert make().delays(limit) == delays


def test_backoff_delay_status_and_errors():
    b = Backoff(1, attempts=3)
    assert b.max_attempts == 3
    assert Backoff(1).max_attempts is None
    assert b.delay(0) == b.delay(1) == 1.0
    assert b.delay(3) is None
    assert b.status(0, "x") is None
    last = b.status(3, "timeout")
    assert (last.giving_up, last.status) == (True, "error")
    assert (b.status(2, "x").giving_up, b.status(2, "x").status) == (False, "warning")
    with pytest.raises(ValueError, match=r"^an unbounded backoff needs delays\(limit\)$"):
        Backoff(1).delays()
    with pytest.raises(ValueError) as info:
        Backoff(-1)
    assert str(info.value) == DURATION_ERROR.format(-1)
    with pytest.raises(OverflowError):
        Backoff(1, attempts=-1)
    with pytest.raises(OverflowError):
        Backoff(1).delays(-1)


def test_backoff_delays_with_a_limit_past_memory():
    with pytest.raises(MemoryError):
        Backoff(1).delays(2**64 - 1)
    # a bounded backoff gives its few delays whatever the limit
    assert Backoff(1, attempts=2).delays(2**64 - 1) == [1.0]


def test_jitter_is_seeded_and_bounded():
    b = Backoff(4, jitter=0.5, seed=7)
    again = Backoff(4, jitter=0.5, seed=7)
    for attempt in range(1, 6):
        full = min(4 * 2 ** (attempt - 1), 60)
        d = b.delay(attempt)
        assert d == again.delay(attempt)
        assert full / 2 < d <= full
    assert Backoff(4, jitter=float("inf")).delay(1) == 4.0  # a jitter that is not finite is none
    assert Backoff(4, jitter=5).delays(3) != Backoff(4).delays(3)  # clamped to 1, not ignored


# ---- RetryStatus, RateLimit, CountdownBar

def test_retry_status_values():
    s = RetryStatus(2)
    assert (s.giving_up, s.status) == (True, "error")
    t = s.at(3)
    assert t is not s and (t.giving_up, t.status) == (False, "warning")
    assert s.giving_up
    with pytest.raises(ValueError, match="invalid symbols"):
        RetryStatus(1, symbols="fancy")
    with pytest.raises(ValueError) as info:
        RetryStatus(1, retrying_in=-2)
    assert str(info.value) == DURATION_ERROR.format(-2)
    with pytest.raises(OverflowError):
        RetryStatus(2**32)


def test_countdown_bar_limits():
    assert printed(CountdownBar(10, 15)) == printed(CountdownBar(10, 10))
    assert printed(CountdownBar(10, 5, width=1)) == printed(CountdownBar(10, 5, width=3))
    with pytest.raises(ValueError):
        CountdownBar(10, -1)


@pytest.mark.parametrize("seconds, label", [(4.2, "5s"), (59, "59s"), (59.5, "1m 00s"), (65, "1m 05s"), (0, "0s")])
def test_remaining_label(seconds, label):
    assert remaining_label(seconds) == label


def test_remaining_label_errors():
    with pytest.raises(ValueError) as info:
        remaining_label(float("inf"))
    assert str(info.value) == DURATION_ERROR.format("inf")


def test_goldens_of_retry_and_rate_limit_lines():
    lines = [
        RetryStatus(2, max_attempts=5, reason="timeout", retrying_in=4),
        RetryStatus(2, max_attempts=5, reason="timeout", retrying_in=4, bar=10),
        RetryStatus(5, max_attempts=5, reason="connection refused"),
        RetryStatus(3, reason="busy", retrying_in=65, symbols="ascii"),
        RetryStatus(1, retrying_in=1, symbols="words"),
        RateLimit(42, limit=100, remaining=0, scope="api"),
        RateLimit(3725, bar=7200, symbols="ascii"),
        Backoff(1, attempts=4).status(2, "reset by peer"),
        CountdownBar(10, 4),
    ]
    check_golden("retry_lines.txt", "".join(printed(line, width=80) for line in lines))


# ---- countdown_wait

class Recorder:
    def __init__(self, fail_at=None, error=None):
        self.calls = []
        self.fail_at = fail_at
        self.error = error or RuntimeError("stop")

    def __call__(self, seconds):
        self.calls.append(round(seconds, 9))
        if self.fail_at is not None and len(self.calls) == self.fail_at:
            raise self.error


@pytest.mark.parametrize("total, tick, ticks, sleeps", [
    (0, None, [0.0], []),
    (1, 0.4, [1.0, 0.6, 0.2, 0.0], [0.4, 0.4, 0.2]),
    (1, 0.25, [1.0, 0.75, 0.5, 0.25, 0.0], [0.25] * 4),
    (0.5, None, [0.5, 0.25, 0.0], [0.25, 0.25]),
    (0.003, 0, [0.003, 0.002, 0.001, 0.0], [0.001] * 3),  # a tick of 0 is 1 ms
])
def test_countdown_wait_with_a_fake_sleep(total, tick, ticks, sleeps):
    on_tick, sleep = Recorder(), Recorder()
    assert countdown_wait(total, tick=tick, on_tick=on_tick, sleep=sleep) == "elapsed"
    assert on_tick.calls == ticks
    assert sleep.calls == sleeps


@pytest.mark.parametrize("tick_fail, sleep_fail, ticks, sleeps", [
    (1, None, 1, 0),      # the first on_tick raises: no sleep at all
    (2, None, 2, 1),
    (None, 1, 1, 1),      # the sleep raises: no further on_tick
])
def test_countdown_wait_raises_the_first_callback_error(tick_fail, sleep_fail, ticks, sleeps):
    on_tick = Recorder(tick_fail, KeyError("tick"))
    sleep = Recorder(sleep_fail, KeyError("sleep"))
    with pytest.raises(KeyError):
        countdown_wait(10, tick=1, on_tick=on_tick, sleep=sleep)
    assert (len(on_tick.calls), len(sleep.calls)) == (ticks, sleeps)


def test_countdown_wait_takes_any_on_tick_and_raises_its_call_error():
    sleep = Recorder()
    with pytest.raises(TypeError):
        countdown_wait(5, on_tick=5, sleep=sleep)
    assert sleep.calls == []


def test_countdown_wait_cancelled(workflow):
    CancelToken, _ = workflow
    token = CancelToken()
    token.cancel()
    on_tick = Recorder()
    assert countdown_wait(1, cancel=token, on_tick=on_tick, sleep=Recorder()) == "cancelled"
    assert on_tick.calls == []
    # cancelled during the wait: seen before the next step
    token = CancelToken()
    parent_child = token.child()

    def sleep(_):
        token.cancel()

    assert countdown_wait(5, tick=1, cancel=parent_child, on_tick=on_tick, sleep=sleep) == "cancelled"
    assert on_tick.calls == [5.0]
    # an exception still wins over the cancellation
    token = CancelToken()

    def cancel_and_raise(_):
        token.cancel()
        raise LookupError("mine")

    with pytest.raises(LookupError, match="mine"):
        countdown_wait(5, cancel=token, on_tick=cancel_and_raise, sleep=Recorder())
    with pytest.raises(TypeError, match="not an instance of 'CancelToken'"):
        countdown_wait(1, cancel="token")


@pytest.mark.parametrize("kwargs, message", [
    ({"total": -1}, DURATION_ERROR.format(-1)),
    ({"total": 1, "tick": float("nan")}, DURATION_ERROR.format("NaN")),
])
def test_countdown_wait_argument_errors(kwargs, message):
    with pytest.raises(ValueError) as info:
        countdown_wait(**kwargs)
    assert str(info.value) == message


def test_real_sleep_releases_the_interpreter_lock(workflow):
    CancelToken, _ = workflow
    token = CancelToken()
    ran = []

    def other():
        ran.append(time.monotonic())
        token.cancel()

    timer = threading.Timer(0.05, other)
    timer.start()
    started = time.monotonic()
    assert countdown_wait(30, tick=0.02, cancel=token) == "cancelled"
    assert ran and time.monotonic() - started < 5
    timer.join()


def test_ctrl_c_ends_a_real_wait_within_a_tick():
    script = (
        "import sys, time\n"
        "from pyvorn.ext.countdown import countdown_wait\n"
        "print('ready', flush=True)\n"
        "started = time.monotonic()\n"
        "try:\n"
        "    countdown_wait(60, tick=0.05)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', round(time.monotonic() - started) < 10, flush=True)\n"
    )
    env = dict(os.environ)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=env,
                             start_new_session=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
    assert out.strip() == "interrupted True"


def test_reasons_and_scopes_reach_the_terminal_inert():
    for line in (RetryStatus(1, reason="x\x1b[2J\u202e", retrying_in=1), RateLimit(1, scope="s\x1b]0;t\x07")):
        out = printed(line)
        assert "\x1b" not in out and "\x07" not in out and "\u202e" not in out


def test_a_wait_of_centuries_waits():
    # A step far past what 64 bits of nanoseconds hold must still be a wait,
    # not one of no time that reports the countdown elapsed at once.
    script = (
        "from pyvorn.ext.countdown import countdown_wait\n"
        "print(countdown_wait(1e13, tick=2e12), flush=True)\n"
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=dict(os.environ),
                             start_new_session=True)
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            child.communicate(timeout=1.0)
    finally:
        child.kill()
        child.communicate()
