"""Ctrl+C and a failed allocation through the real program and from Python:
a long render stops within a fraction of a second with "vorn: interrupted"
and status 130, a print raises KeyboardInterrupt promptly, and running out of
memory is a failure of the run (status 3), never a traceback."""
import os
import pty
import resource
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from consoles import SANITIZED, child_env


# The time a stopped render may take to end, on a busy machine.
PROMPT = 1.0


def environment(**changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    env.update(changes)
    return env


def big_markdown(path, megabytes):
    section = ("## Section {i}\n\nSome *emphasis*, a `code span`, a [link](https://example.com/{i}) and\n"
               "enough words to wrap the paragraph over a couple of lines at eighty cells.\n\n"
               "- item one\n- item **two**\n\n")
    text = "".join(section.format(i=i) for i in range(megabytes * 1_000_000 // len(section)))
    path.write_text(text)
    return path


def drain(fd, sink):
    try:
        while chunk := os.read(fd, 65536):
            sink.append(chunk)
    except OSError:
        pass


def interrupt_after(child, delay, master=None):
    """Sends SIGINT after `delay` seconds; returns (seconds to exit, status, stderr)."""
    output = []
    reader = threading.Thread(target=drain, args=(master, output), daemon=True) if master is not None else None
    if reader:
        reader.start()
    time.sleep(delay)
    assert child.poll() is None, "the render ended before Ctrl+C: make the input bigger"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=60)
    return time.monotonic() - sent, child.returncode, err


@pytest.fixture(scope="module")
def big_md(tmp_path_factory):
    return big_markdown(tmp_path_factory.mktemp("interrupt") / "big.md", 40)


@pytest.mark.parametrize("terminal", [True, False], ids=["terminal", "pipe"])
def test_ctrl_c_stops_a_long_markdown_render(big_md, terminal):
    master = None
    if terminal:
        master, slave = pty.openpty()
        stdout = slave
    else:
        stdout = subprocess.PIPE
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", str(big_md)], stdout=stdout,
                             stderr=subprocess.PIPE, env=environment(), start_new_session=True)
    if terminal:
        os.close(slave)
    else:
        master = child.stdout.fileno()
    try:
        took, status, err = interrupt_after(child, 2.0, master)
    finally:
        if terminal:
            os.close(master)
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after Ctrl+C"


def test_ctrl_c_report_in_json(big_md):
    child = subprocess.Popen([sys.executable, "-m", "pyvorn", "--report", "json", str(big_md)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
    took, status, err = interrupt_after(child, 2.0)
    assert status == 130, err
    assert err == (b'{"ok":false,"code":"interrupted","exit_code":130,"message":"interrupted",'
                   b'"error":{"message":"interrupted"}}\n')


TABLE_SCRIPT = textwrap.dedent("""
    import io, sys, time
    from pyvorn.console import Console
    from pyvorn.table import Table

    table = Table("index", "name", "value")
    for i in range(600_000):
        table.add_row(str(i), f"row {i}", f"{i * 7}")
    console = Console(file=io.StringIO(), width=80)
    print("printing", flush=True)
    try:
        # Printed over and over, so that the Ctrl+C lands inside a print
        # however fast one print of it is.
        for _ in range(40):
            console.print(table)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")


def test_ctrl_c_stops_a_python_print_of_a_big_table(tmp_path):
    child = subprocess.Popen([sys.executable, "-c", TABLE_SCRIPT], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment(), cwd=tmp_path)
    assert child.stdout.readline() == b"printing\n"
    time.sleep(0.5)
    assert child.poll() is None, "the print ended before Ctrl+C: make the table bigger"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    caught = child.stdout.readline()
    took = time.monotonic() - sent
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert caught + out == b"interrupted\n"
    # Until the exception is caught: freeing the table at exit takes a while.
    assert took < PROMPT, f"KeyboardInterrupt {took:.2f}s after Ctrl+C"


def address_space_of_a_started_module():
    probe = subprocess.run(
        [sys.executable, "-c", "import pyvorn._native, re;"
         "print(re.search(r'VmPeak:\\s+(\\d+)', open('/proc/self/status').read()).group(1))"],
        capture_output=True, env=environment(), check=True)
    return int(probe.stdout) * 1024


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under the address sanitizer")
def test_running_out_of_memory_is_a_failure_of_the_run(big_md):
    limit = address_space_of_a_started_module() + 48 * 1024 * 1024

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([sys.executable, "-m", "pyvorn", str(big_md)], capture_output=True,
                          env=environment(), preexec_fn=cap, timeout=300)
    assert done.returncode == 3, done.stderr
    assert done.stderr == b"vorn: out of memory\n"
