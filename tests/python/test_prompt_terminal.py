"""The line prompts on a real terminal (a pseudo-terminal, tmux): what is typed
for a password never shows, also after the job was stopped and continued, and
readline's editing keeps the prompt in front of the line."""
import os
import pty
import select
import signal
import sys
import termios
import time

import shutil

import pytest
from consoles import child_env
from test_interact_terminal import start, tmux  # noqa: F401 (the fixture)

PASSWORD = """
import termios
from pyvorn.prompt import Prompt
answer = Prompt.ask("Password", password=True)
print("ANSWER", repr(answer), "ECHO", bool(termios.tcgetattr(0)[3] & termios.ECHO))
"""


def read_until(fd, text, seconds=20):
    out = b""
    end = time.monotonic() + seconds
    while text not in out:
        left = end - time.monotonic()
        assert left > 0, out
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the child closed its side
                break
            if not chunk:
                break
            out += chunk
    return out


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def wait_for_echo(fd, on, seconds=10):
    end = time.monotonic() + seconds
    while echo_on(fd) != on:
        assert time.monotonic() < end, f"echo never turned {'on' if on else 'off'}"
        time.sleep(0.02)


def test_password_is_not_echoed_after_the_job_is_stopped_and_continued():
    env = child_env(TERM="xterm-256color")
    pid, master = pty.fork()
    if pid == 0:
        os.execve(sys.executable, [sys.executable, "-c", PASSWORD], env)
    try:
        shown = read_until(master, b"Password: ")
        wait_for_echo(master, on=False)
        # Ctrl+Z, then fg: the shell gives the stopped job's terminal its own
        # modes back, echo on, before continuing it.
        os.kill(pid, signal.SIGSTOP)
        os.waitpid(pid, os.WUNTRACED)
        modes = termios.tcgetattr(master)
        modes[3] |= termios.ECHO
        termios.tcsetattr(master, termios.TCSANOW, modes)
        os.kill(pid, signal.SIGCONT)
        wait_for_echo(master, on=False)
        os.write(master, b"hunter2\n")
        shown += read_until(master, b"ECHO")
        shown += read_until(master, b"\n")
    except BaseException:
        os.kill(pid, signal.SIGKILL)  # it would wait for its answer for ever
        raise
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(master)
    assert os.waitstatus_to_exitcode(status) == 0, shown
    # The secret shows once: in the answer printed, never as it was typed.
    assert shown.count(b"hunter2") == 1, shown
    assert b"ANSWER 'hunter2' ECHO True" in shown, shown


READLINE = """
import readline
from pyvorn.prompt import Prompt
readline.add_history("previous answer")
print("ANSWER", repr(Prompt.ask("[bold]Name[/] 名前", default="Ada")))
"""


@pytest.mark.skipif(shutil.which("tmux") is None, reason="needs tmux")
@pytest.mark.parametrize(
    "keys, line, answer",
    [
        # Editing redraws the line: the prompt stays in front of the answer.
        (["abcdef", "C-u", "xy"], "Name 名前 (Ada): xy", "'xy'"),
        (["abc", "C-a", "X"], "Name 名前 (Ada): Xabc", "'Xabc'"),
        (["Up"], "Name 名前 (Ada): previous answer", "'previous answer'"),
    ],
)
def test_readline_editing_keeps_the_prompt(tmux, keys, line, answer):
    start(tmux, READLINE, ready="(Ada):", size=(60, 10))
    for key in keys:
        tmux.run("send-keys", "-t", "ask", key)
    screen = tmux.wait_for(line)
    tmux.run("send-keys", "-t", "ask", "Enter")
    screen = tmux.wait_for(" END")
    assert screen.splitlines()[:2] == [line, f"ANSWER {answer}"], screen
