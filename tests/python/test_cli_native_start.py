"""What the vorn program loads at start: Oniguruma only once a pattern is
compiled (without it the code is shown plain instead of the run failing), and
the math library only once one of its functions is called."""
import os
import resource
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from consoles import SANITIZED
from test_cli_native import EXAMPLES, PROGRAM, environment, native_environment

pytestmark = pytest.mark.skipif(not PROGRAM.is_file(), reason=f"the vorn program is not built ({PROGRAM})")


def loaded_libraries(args, **env_changes):
    """(completed run, names of the shared objects the loader opened, those of
    them the program itself needs or opens: a build whose C++ runtime or
    sanitizers are shared libraries loads more, for them)."""
    env = native_environment(environment(LD_DEBUG="files", **env_changes))
    run = subprocess.run([str(PROGRAM), *args], capture_output=True, env=env, timeout=60)
    opened, by_program = set(), set()
    for line in run.stderr.decode(errors="replace").splitlines():
        if "file=" in line and ("needed by" in line or "dynamically loaded by" in line):
            name = line.split("file=", 1)[1].split()[0]
            opened.add(name)
            if line.rstrip().split(" by ", 1)[1].startswith(str(PROGRAM)):
                by_program.add(name)
    return run, opened, by_program


def stand_in_library(folder, soname):
    """The environment of a run whose loader finds, under SONAME, a library
    that has none of that library's functions."""
    source = folder / "stand_in.c"
    source.write_text("int stand_in(void) { return 0; }\n")
    subprocess.run(["cc", "-shared", "-fPIC", f"-Wl,-soname,{soname}", str(source), "-o", str(folder / soname)],
                   check=True)
    return native_environment(environment(LD_LIBRARY_PATH=str(folder)))


@pytest.mark.parametrize("args", [["--version"], ["diff", str(EXAMPLES / "greet_old.py"), str(EXAMPLES / "greet.py")]],
                         ids=["version", "diff"])
def test_runs_without_a_pattern_leave_oniguruma_and_libm_unloaded(args):
    run, opened, by_program = loaded_libraries(args)
    assert run.returncode == 0
    assert opened, "the loader reported nothing (LD_DEBUG unsupported?)"
    assert not any(name.startswith("libonig") for name in opened), opened
    assert not any(name.startswith("libm.") for name in by_program), by_program


def test_highlighted_code_loads_oniguruma_and_libm():
    # The highlighter weighs its colours' contrast with the math library.
    run, opened, _ = loaded_libraries(["--force-terminal", str(EXAMPLES / "greet.py")])
    assert run.returncode == 0
    assert any(name.startswith("libonig") for name in opened), opened
    assert any(name.startswith("libm.") for name in opened), opened
    assert b"\x1b[" in run.stdout


@pytest.mark.skipif(shutil.which("cc") is None, reason="needs a C compiler")
def test_without_a_usable_libm_a_run_that_needs_it_fails_as_at_start(tmp_path):
    # A library of that name without the math functions: the run that needs
    # one says so and ends with the loader's status; one that needs none runs.
    _, at_start, _ = loaded_libraries(["--version"])
    if any(name.startswith("libm.") for name in at_start):
        pytest.skip("this build's shared C++ runtime or sanitizers need libm at start")
    env = stand_in_library(tmp_path, "libm.so.6")
    run = subprocess.run([str(PROGRAM), "--force-terminal", str(EXAMPLES / "greet.py")],
                         capture_output=True, env=env, timeout=60)
    assert run.returncode == 127
    assert b"libm.so.6 lacks cbrt" in run.stderr, run.stderr
    plain = subprocess.run([str(PROGRAM), "diff", str(EXAMPLES / "greet_old.py"), str(EXAMPLES / "greet.py")],
                           capture_output=True, env=env, timeout=60)
    assert plain.returncode == 0, plain.stderr
    assert b"greet" in plain.stdout


PATCH = ('diff --git a/g.py b/g.py\n--- a/g.py\n+++ b/g.py\n@@ -1,2 +1,2 @@\n def greet(name):\n'
         '-\treturn "hi " + name\n+\treturn f"hello {name}"\n')


@pytest.mark.parametrize("extra, highlighted", [([], False), (["--force-terminal"], True), (["--export-html", "out.html"], True)],
                         ids=["plain", "coloured", "exported"])
def test_a_patch_is_highlighted_only_where_its_styles_show(tmp_path, extra, highlighted):
    # Written to a pipe, the patch draws no style, so its code is not
    # highlighted (no pattern is compiled); coloured or exported it is.
    (tmp_path / "g.patch").write_text(PATCH)
    extra = [str(tmp_path / word) if word == "out.html" else word for word in extra]
    run, opened, _ = loaded_libraries(["diff", str(tmp_path / "g.patch"), *extra])
    assert run.returncode == 0, run.stderr
    assert opened, "the loader reported nothing (LD_DEBUG unsupported?)"
    assert any(name.startswith("libonig") for name in opened) == highlighted, opened
    if not highlighted:
        # The tab expanded to 4 columns, as the highlighter expands it.
        assert b"\x1b" not in run.stdout
        assert b'2   -     return "hi " + name\n' in run.stdout


@pytest.mark.skipif(shutil.which("cc") is None, reason="needs a C compiler")
def test_without_a_usable_oniguruma_code_is_shown_plain(tmp_path):
    # A library of that name without Oniguruma's functions.
    env = stand_in_library(tmp_path, "libonig.so.5")
    run = subprocess.run([str(PROGRAM), "--force-terminal", str(EXAMPLES / "greet.py")],
                         capture_output=True, env=env, timeout=60)
    assert run.returncode == 0, run.stderr
    plain = subprocess.run([str(PROGRAM), str(EXAMPLES / "greet.py")], capture_output=True, env=env, timeout=60)
    assert plain.returncode == 0
    source_text = (EXAMPLES / "greet.py").read_text()
    for line in source_text.splitlines():
        if line.strip():
            assert line.rstrip().encode() in run.stdout
            assert line.rstrip().encode() in plain.stdout


@pytest.mark.parametrize("flag, name", [("--export-html", "out.html"), ("--export-svg", "out.svg")])
def test_two_files_exported_from_a_pipe_keep_their_highlighting(tmp_path, flag, name):
    # The export keeps the styles whatever the output is: piped, it is the
    # export a terminal run makes, syntax colours and changed words included.
    pair = [str(EXAMPLES / "greet_old.py"), str(EXAMPLES / "greet.py")]
    exports = []
    for extra, out in (([], tmp_path / ("piped-" + name)), (["--force-terminal"], tmp_path / ("terminal-" + name))):
        run = subprocess.run([str(PROGRAM), "diff", *pair, *extra, flag, str(out)], capture_output=True,
                             env=native_environment(environment()), timeout=60)
        assert run.returncode == 0, run.stderr
        exports.append(out.read_bytes())
    assert exports[0] == exports[1]
    plain = subprocess.run([str(PROGRAM), "diff", *pair], capture_output=True, env=native_environment(environment()),
                           timeout=60)
    assert b"\x1b" not in plain.stdout



def stack_and_data_while_reading(bound=None):
    """VmStk and VmData (kB) of the program once it waits for its standard
    input, under an address-space bound of `bound` bytes when given."""
    def limit():
        if bound is not None:
            resource.setrlimit(resource.RLIMIT_AS, (bound, bound))

    run = subprocess.Popen([str(PROGRAM), "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=native_environment(environment()), preexec_fn=limit)
    try:
        deadline = time.monotonic() + 10
        while True:
            status = Path(f"/proc/{run.pid}/status").read_text()
            # Asleep in its read: its start is over.
            if "State:\tS" in status or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        figures = {line.split(":")[0]: int(line.split()[1]) for line in status.splitlines()
                   if line.startswith(("VmStk:", "VmData:"))}
    finally:
        run.communicate(b"", timeout=60)
    assert run.returncode == 0
    return figures["VmStk"], figures["VmData"]


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer reserves its own address space")
def test_under_an_address_space_bound_the_stack_has_its_room_and_no_heap_is_reserved():
    # Unbounded, the heap is taken 32 MiB ahead (in huge pages once a
    # grammar is compiled) and the stack grows as it is used. Under a bound,
    # the stack's room is taken at the start instead: once the heap had the
    # rest, a stack that had to grow could not, and the run ended with a
    # fault (1 MB of Markdown under 33-35 MB, a 1 MB C++ patch under 59-63
    # MB) where it ends with "out of memory".
    stack, _ = stack_and_data_while_reading()
    assert stack < 512, stack
    stack, data = stack_and_data_while_reading(256 << 20)
    assert stack >= 1 << 10 and data < 32 << 10, (stack, data)
