"""Notifications: Notification toasts and the expiring Notifications stack."""
import pytest

from pyvorn.ext.notify import Notification, Notifications
from test_status_transfer import check_golden, printed

DURATION_ERROR = "a duration must be a finite number of seconds, at least 0, got {}"


def test_notification_values():
    n = Notification("Saved", status="WARNING", title="Disk", ttl=2.5)
    assert (n.message, n.status, n.title, n.ttl) == ("Saved", "warning", "Disk", 2.5)
    plain = Notification("hi")
    assert (plain.status, plain.title, plain.ttl) == ("info", None, None)
    assert not hasattr(plain, "toast") and not hasattr(plain, "symbols")
    assert printed(Notification("x", toast="Panel")) == printed(Notification("x", toast="panel"))
    assert printed(Notification("x", toast="Panel")) != printed(Notification("x"))


@pytest.mark.parametrize("kwargs, error, message", [
    ({"status": "fine"}, ValueError, 'invalid status "fine"; expected ok, warning, error, info, pending, skipped'),
    ({"symbols": "emoji"}, ValueError, 'invalid symbols "emoji"; expected unicode, ascii, words'),
    ({"toast": "box"}, ValueError, 'invalid toast style "box"; expected line, panel'),
    ({"ttl": -1}, ValueError, DURATION_ERROR.format(-1)),
    ({"title": 5}, TypeError, None),
])
def test_notification_argument_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        Notification("m", **kwargs)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("default_ttl, error, message", [
    (-1, ValueError, DURATION_ERROR.format(-1)),
    (float("nan"), ValueError, DURATION_ERROR.format("NaN")),
    (1e30, ValueError, DURATION_ERROR.format("1000000000000000019884624838656") + ", which is too big"),
    ("5", TypeError, None),
])
def test_default_ttl_errors(default_ttl, error, message):
    with pytest.raises(error) as info:
        Notifications(default_ttl=default_ttl)
    if message:
        assert str(info.value) == message


def test_ids_dismiss_and_expiry():
    stack = Notifications()
    assert [stack.push(Notification(m), 0) for m in "abc"] == [0, 1, 2]
    assert stack.dismiss(1) is True
    assert stack.dismiss(1) is False
    assert stack.dismiss(99) is False
    assert stack.messages() == ["a", "c"]
    assert stack.next_expiry() == 5.0  # the default time to live
    timed = Notifications()
    timed.push(Notification("t", ttl=2), 10)
    assert timed.next_expiry() == 12.0
    assert timed.expire(11.9) == 0
    assert timed.expire(12) == 1
    assert len(timed) == 0 and timed.next_expiry() is None
    zero = Notifications()
    zero.push(Notification("z", ttl=0), 3)
    assert zero.expire(3) == 1


def test_no_default_ttl_and_the_log():
    forever = Notifications(default_ttl=None)
    forever.push(Notification("stay"), 0)
    assert (forever.next_expiry(), forever.expire(1e9), len(forever)) == (None, 0, 1)
    logged = Notifications(transient=False)
    assert [logged.push(Notification(m), 0) for m in ("one", "two")] == [0, 1]
    assert len(logged) == 0
    assert logged.dismiss(0) is False
    taken = logged.take_log()
    assert [n.message for n in taken] == ["one", "two"]
    assert all(isinstance(n, Notification) for n in taken)
    assert logged.take_log() == []


def test_max_visible_and_push_errors():
    stack = Notifications(max_visible=0)
    for m in ("a", "b", "c"):
        stack.push(Notification(m), 0)
    assert stack.messages() == ["a", "b", "c"]
    out = printed(stack)
    assert "+2 more" in out and "c" in out and " a" not in out
    with pytest.raises(TypeError):
        stack.push("a", 0)
    with pytest.raises(ValueError) as info:
        stack.push(Notification("x"), -1)
    assert str(info.value) == DURATION_ERROR.format(-1)
    with pytest.raises(OverflowError):
        stack.dismiss(-1)
    with pytest.raises(ValueError, match="invalid toast style"):
        Notifications(toast="card")


def test_a_pushed_toast_is_a_copy():
    stack = Notifications()
    n = Notification("first")
    stack.push(n, 0)
    del n
    assert stack.messages() == ["first"]


def test_goldens_of_toasts():
    line = Notification("Saved: report.pdf", status="ok")
    panel = Notification("Build finished in 42s", status="ok", title="CI", toast="panel")
    warning_panel = Notification("Disk almost full", status="warning", toast="panel", symbols="ascii")
    stack = Notifications(max_visible=2, toast="line", symbols="words")
    for n in (line, panel, warning_panel):
        stack.push(n, 0)
    text = printed(line) + printed(panel) + printed(warning_panel) + printed(stack)
    check_golden("toasts.txt", text)


def test_toast_text_reaches_the_terminal_inert():
    n = Notification("msg\x1b[31m\u202e", title="t\x1b]8;;x\x07", toast="panel")
    for out in (printed(n), printed(Notification("a\x1bb"))):
        assert "\x1b" not in out and "\x07" not in out and "\u202e" not in out
    assert n.message == "msg\x1b[31m\u202e"


# ---- presenting a stack through a live coordinator (the engine step behind
# LiveCoordinator.present, driven from the test probe)

def test_present_prints_the_log_once(probe):
    out, rounds = probe.status_present(["one", "two"], [0, 1], transient=False)
    assert rounds == [(None, False, []), (None, False, [])]
    assert out.count("one") == 1 and out.count("two") == 1
    assert out.index("one") < out.index("two")


def test_a_failed_print_puts_the_unprinted_toasts_back(probe):
    out, rounds = probe.status_present(["one", "two", "three"], [0, 1], transient=False, fail_write=2)
    assert rounds[0] == ("live output: disk full", False, ["two", "three"])
    # the failed writer closed the coordinator: the toasts stay in the log
    assert rounds[1] == ("live region error: Closed", False, ["two", "three"])
    assert [out.count(m) for m in ("one", "two", "three")] == [1, 0, 0]


def test_present_keeps_one_region_while_toasts_live(probe):
    # ttl 2 s from time 0: shown at 0 and 1, gone at 2
    out, rounds = probe.status_present(["alive"], [0, 1, 2, 3], transient=True)
    assert [shown for _, shown, _ in rounds] == [True, True, False, False]
    assert all(error is None for error, _, _ in rounds)


def test_a_callback_inside_a_change_meets_the_borrow_errors():
    stack = Notifications()
    seen = []

    class Now:
        def total_seconds(self):
            for call in (lambda: stack.push(Notification("inner"), 0), stack.messages, lambda: len(stack)):
                try:
                    call()
                except RuntimeError as e:
                    seen.append(str(e))
            return 1.0

    assert stack.push(Notification("outer"), Now()) == 0
    assert seen == ["Already borrowed", "Already mutably borrowed", "Already mutably borrowed"]
    assert stack.messages() == ["outer"]
