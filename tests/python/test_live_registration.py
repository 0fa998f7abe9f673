"""What the live area adds to the module, the glue module's reader, and the
refresh threads at interpreter exit."""
import io
import subprocess
import sys
import time

import pytest

import pyvorn._native as native
from consoles import child_env


def test_names_in_registration_order():
    names = native.__all__
    order = [
        "_Renderables", "_Control", "_Group", "_Renderable", "LiveRender", "Live", "_FileProxy",
        "_stop_live_threads", "TaskID", "_StatusSpinner", "Status", "Screen", "ScreenContext", "Pager", "SystemPager",
        "PagerContext", "PromptBase", "Prompt", "IntPrompt", "FloatPrompt", "Confirm", "_LogRender",
        "_ReprHighlighter", "_vorn_handler_level_text", "_vorn_handler_render_message", "_vorn_handler_render",
        "VornHandler", "PromptError", "InvalidResponse",
    ]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)


@pytest.mark.parametrize(
    "name, module",
    [
        ("Live", "pyvorn.live"), ("LiveRender", "pyvorn.live_render"), ("Status", "pyvorn.status"),
        ("_StatusSpinner", "pyvorn.status"), ("Screen", "pyvorn.screen"), ("ScreenContext", "pyvorn.console"),
        ("PagerContext", "pyvorn.console"), ("Pager", "pyvorn.pager"), ("SystemPager", "pyvorn.pager"),
        ("_LogRender", "pyvorn._log_render"), ("_ReprHighlighter", "pyvorn.logging"),
        ("PromptBase", "pyvorn.prompt"), ("InvalidResponse", "pyvorn.prompt"),
    ],
)
def test_modules_of_the_classes(name, module):
    assert getattr(native, name).__module__ == module


def test_task_id_is_a_new_type_over_int():
    import typing

    assert isinstance(native.TaskID, typing.NewType)
    assert native.TaskID.__supertype__ is int and native.TaskID.__module__ == "pyvorn.progress"
    assert native.TaskID(3) == 3


class FakeProgress:
    def __init__(self):
        self.calls = []

    def advance(self, task, advance):
        self.calls.append(("advance", task, advance))

    def update(self, task, completed):
        self.calls.append(("update", task, completed))

    def start(self):
        self.calls.append(("start",))

    def stop(self):
        self.calls.append(("stop",))


def glue_module():
    # The glue module is made when one of its classes is first asked for,
    # which another test of this worker may or may not have done.
    assert native.PromptError is not None
    return sys.modules["pyvorn._live_glue"]


def test_reader_advances_the_task():
    glue = glue_module()
    progress = FakeProgress()
    handle = io.BytesIO(b"0123456789abcdef\nline two\n")
    reader = glue._Reader(handle, progress, 7)
    assert reader.writable() is False and reader.readable() is True
    assert reader.read(10) == b"0123456789"
    assert reader.readline() == b"abcdef\n"
    assert reader.seek(0) == 0
    assert progress.calls == [("advance", 7, 10), ("advance", 7, 7), ("update", 7, 0)]
    with pytest.raises(io.UnsupportedOperation, match="write"):
        reader.write(b"x")
    text = io.TextIOWrapper(reader)
    assert text.read() == "0123456789abcdef\nline two\n"
    reader.close()
    assert reader.closed and handle.closed


def test_read_context_stops_the_progress_before_closing():
    glue = glue_module()
    progress = FakeProgress()

    class Handle(io.BytesIO):
        def close(self):
            progress.calls.append(("close",))
            super().close()

    reader = glue._Reader(Handle(b"x"), progress, 1)
    with glue._ReadContext(progress, reader) as r:
        assert r is reader
    assert progress.calls == [("start",), ("stop",), ("close",)]


def test_a_running_refresh_thread_does_not_hold_up_exit():
    script = (
        "import io, time\n"
        "from pyvorn.console import Console\n"
        "from pyvorn.live import Live\n"
        "c = Console(file=io.StringIO(), force_terminal=True)\n"
        "live = Live('x', console=c, refresh_per_second=100)\n"
        "live.start()\n"
        "time.sleep(0.1)\n"
        "import sys; sys.__stdout__.write('leaving\\n')\n"
    )
    env = child_env()
    started = time.monotonic()
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "leaving" in run.stdout and run.stderr == ""
    assert time.monotonic() - started < 30
