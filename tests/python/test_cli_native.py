"""The vorn program (the build's `vorn`, the installed command) against
`python -m pyvorn`: the same words give the same standard output, standard
error and status, and the program prepares its process as the interpreter
does (ignored SIGPIPE, a UTF-8 locale in place of C, Ctrl+C reported)."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

from consoles import child_env
from test_cli_interrupt import PROMPT, big_markdown, interrupt_after

ROOT = pathlib.Path(__file__).resolve().parents[2]


def program_path():
    probe = os.environ.get("PYVORN_PROBE_DIR")
    build = pathlib.Path(probe).parent if probe else ROOT / os.environ.get("BUILD_DIR", "build")
    return build / "vorn"


PROGRAM = program_path()
pytestmark = pytest.mark.skipif(not PROGRAM.is_file(), reason=f"the vorn program is not built ({PROGRAM})")

EXAMPLES = ROOT / "examples"
FIXTURES = ROOT / "tests" / "fixtures"


def environment(**changes):
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    for name in ("LC_ALL", "LC_CTYPE", "LANG"):
        env.pop(name, None)
    env.update(changes)
    return env


def native_environment(env):
    # The program needs no interpreter: its batch workers are itself.
    return {k: v for k, v in env.items() if k != "PYTHONPATH"}


def both(args, *, stdin=b"", cwd=None, **env_changes):
    env = environment(**env_changes)
    script = subprocess.run([sys.executable, "-m", "pyvorn", *args], input=stdin, capture_output=True, env=env,
                            cwd=cwd, timeout=120)
    native = subprocess.run([str(PROGRAM), *args], input=stdin, capture_output=True,
                            env=native_environment(env), cwd=cwd, timeout=120)
    return script, native


def assert_same(script, native):
    assert native.returncode == script.returncode, native.stderr
    assert native.stderr == script.stderr
    assert native.stdout == script.stdout


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("native")
    (folder / "doc.rst").write_text("Title\n=====\n\n* item\n\n.. code:: python\n\n   x = 1\n")
    (folder / "flow.mmd").write_text("graph TD\n  A-->B\n  B-->C\n")
    (folder / "graph.dot").write_text("digraph { a -> b; b -> c; }\n")
    (folder / "broken.json").write_text('{"a": [1, 2')
    (folder / "hostile.md").write_bytes(b"# bad \xff\xfe\n\x07bell \x1b]0;title\x07 \x1b[2J\n")
    (folder / "log.jsonl").write_text('{"level":"info","msg":"hi","ts":"2024-01-01T00:00:00Z"}\n' * 3)
    return folder


CASES = [
    ("help", ["--help"], {}),
    ("version", ["--version"], {}),
    ("command help", ["diff", "--help"], {"COLUMNS": "40"}),
    ("doctor, C locale", ["doctor"], {"LANG": "C"}),
    ("doctor json, LC_ALL=C", ["doctor", "--json"], {"LC_ALL": "C"}),
    ("doctor json, POSIX", ["doctor", "--json"], {"LANG": "POSIX"}),
    ("markdown", ["{examples}/notes.md"], {}),
    ("markdown in a terminal", ["--force-terminal", "{examples}/notes.md"], {"COLUMNS": "120"}),
    ("json", ["{examples}/release.json"], {"LANG": "C.UTF-8"}),
    ("csv", ["--force-terminal", "{examples}/planets.csv"], {"COLUMNS": "40"}),
    ("code", ["--force-terminal", "{examples}/greet.py"], {}),
    ("rst", ["{inputs}/doc.rst"], {}),
    ("mermaid", ["{inputs}/flow.mmd"], {}),
    ("dot", ["{inputs}/graph.dot"], {}),
    ("json lines", ["--log", "{inputs}/log.jsonl"], {}),
    ("notebook", ["{fixtures}/cli/notebook.ipynb"], {}),
    ("image", ["--force-terminal", "--image", "--image-mode", "blocks", "{fixtures}/vorn_art/photo.png"], {"COLUMNS": "40"}),
    ("diff", ["diff", "{examples}/greet_old.py", "{examples}/greet.py"], {}),
    ("control characters", ["--force-terminal", "{inputs}/hostile.md"], {"LANG": "C"}),
    ("markup", ["-p", "[bold]hi[/bold] é"], {"LANG": "C"}),
    ("missing file", ["{inputs}/missing.md"], {}),
    ("bad option", ["--no-such-option"], {}),
    ("bad value", ["--width", "wide", "x"], {}),
    ("invalid json, json report", ["--report", "json", "{inputs}/broken.json"], {}),
    ("batch of a missing file", ["--batch", "--jobs", "2", "--machine-json", "{examples}/notes.md", "{inputs}/no.md"], {}),
    # C.UTF-8 is set up only when a library that reads it is loaded: the run
    # is the same without it, and libcurl still turns an international host
    # name into its ASCII form.
    ("doctor, C.UTF-8", ["doctor"], {"LANG": "C.UTF-8"}),
    ("diff, C.UTF-8", ["diff", "{examples}/greet_old.py", "{examples}/greet.py"], {"LANG": "C.UTF-8"}),
    ("code, C.UTF-8", ["--force-terminal", "{examples}/greet.py"], {"LC_CTYPE": "C.UTF-8"}),
    ("markup, C.UTF-8", ["-p", "[bold]hi[/bold] é"], {"LANG": "C.utf8"}),
    ("control characters, C.UTF-8", ["--force-terminal", "{inputs}/hostile.md"], {"LANG": "C.UTF-8"}),
    ("international host name, C.UTF-8", ["http://bücher.invalid/notes.md"], {"LANG": "C.UTF-8"}),
]


@pytest.mark.parametrize("args, env", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_same_as_the_module(inputs, args, env):
    words = [w.format(examples=EXAMPLES, fixtures=FIXTURES, inputs=inputs) for w in args]
    assert_same(*both(words, **env))


def test_standard_input_the_same(inputs):
    assert_same(*both(["-"], stdin=(EXAMPLES / "notes.md").read_bytes()))
    assert_same(*both(["--json"], stdin=b'{"a": [1, "\\u00e9"]}'))


def test_batch_workers_write_the_same_files(tmp_path):
    names = ["notes.md", "release.json", "planets.csv", "greet.py"]
    runs = []
    for which in ("script", "native"):
        work = tmp_path / which
        (work / "in").mkdir(parents=True)
        for name in names:
            (work / "in" / name).write_bytes((EXAMPLES / name).read_bytes())
        (work / "out").mkdir()
        runs.append(work)
    env = environment()
    words = ["--batch", "--jobs", "3", "--machine-json", "-o", "../out/page.html", *names]
    script = subprocess.run([sys.executable, "-m", "pyvorn", *words], capture_output=True, env=env,
                            cwd=runs[0] / "in", timeout=120)
    native = subprocess.run([str(PROGRAM), *words], capture_output=True, env=native_environment(env),
                            cwd=runs[1] / "in", timeout=120)
    assert_same(script, native)
    written = [sorted((p.relative_to(w), p.read_bytes()) for p in w.rglob("*") if p.is_file()) for w in runs]
    assert written[0] == written[1]
    assert len(written[0]) == 2 * len(names)


@pytest.mark.parametrize("env, seen", [
    # A C locale becomes C.UTF-8, in the run and in the environment it hands on.
    ({"LANG": "C"}, b"ctype=C.UTF-8 "),
    # A UTF-8 locale is kept, and nothing is written for the child.
    ({"LANG": "C.UTF-8"}, b"ctype= "),
    ({"LC_CTYPE": "C.UTF-8", "LANG": "C"}, b"ctype=C.UTF-8 "),
], ids=["C", "C.UTF-8", "LC_CTYPE C.UTF-8"])
def test_capture_child_sees_the_coerced_locale(env, seen):
    script, native = both(["capture", "--", "sh", "-c", 'echo "ctype=$LC_CTYPE "'], **env)
    assert native.returncode == script.returncode == 0
    assert seen in native.stdout

    def untimed(out):
        # The frame's last line shows how long the command took.
        return [line for line in out.splitlines() if b"exit 0" not in line]

    assert untimed(native.stdout) == untimed(script.stdout)
    assert native.stderr == script.stderr


@pytest.fixture(scope="module")
def long_output(tmp_path_factory):
    return big_markdown(tmp_path_factory.mktemp("native_long") / "long.md", 4)


def test_closed_pipe_and_full_device_reported_the_same(long_output):
    results = []
    for command, env in (([sys.executable, "-m", "pyvorn"], environment()),
                         ([str(PROGRAM)], native_environment(environment()))):
        reader, writer = os.pipe()
        os.close(reader)
        closed = subprocess.run([*command, str(long_output)], stdout=writer, stderr=subprocess.PIPE, env=env,
                                timeout=120)
        os.close(writer)
        with open("/dev/full", "wb") as full:
            filled = subprocess.run([*command, str(long_output)], stdout=full, stderr=subprocess.PIPE, env=env,
                                    timeout=120)
        results.append(((closed.returncode, closed.stderr), (filled.returncode, filled.stderr)))
    assert results[0] == results[1]
    (closed_status, _), (full_status, full_err) = results[1]
    # A reader that went away ends the run, never by SIGPIPE; a full device
    # is a reported failure.
    assert closed_status >= 0
    assert full_status > 0 and full_err.startswith(b"vorn: ")


def test_ctrl_c_mid_run(tmp_path):
    huge = big_markdown(tmp_path / "huge.md", 100)
    child = subprocess.Popen([str(PROGRAM), str(huge)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=native_environment(environment()), start_new_session=True)
    try:
        took, status, err = interrupt_after(child, 1.0, child.stdout.fileno())
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert status == 130, err
    assert err == b"vorn: interrupted\n"
    assert took < PROMPT, f"ended {took:.2f}s after Ctrl+C"


def many_hunk_patch(path, functions):
    # A module whose every fourth function changes one line: hunk after hunk
    # of context lines seen on both sides and again in the hunks after.
    import difflib
    old = []
    for i in range(functions):
        old += [f"def step_{i}(value, scale=2):\n", f'    """Scales the value by {i}."""\n',
                f"    total = value * scale + {i}\n", "    return total\n", "\n"]
    new = [line.replace(" + ", " - ").replace("\n", " # moved\n") if line.startswith("    total") and k % 20 == 2
           else line for k, line in enumerate(old)]
    path.write_text("".join(difflib.unified_diff(old, new, "a/steps.py", "b/steps.py")))
    return path


@pytest.mark.parametrize("words", [["--force-terminal", "diff"], ["diff"], ["--force-terminal", "diff", "--side-by-side"]],
                         ids=["coloured", "plain", "side by side"])
def test_patch_written_to_a_file_is_whole(tmp_path, words):
    # Output to a file, long enough to pass any buffer, is the module's to the
    # byte once the program has ended.
    patch = many_hunk_patch(tmp_path / "steps.patch", 8000)
    written = []
    for name, command, env in (("script", [sys.executable, "-m", "pyvorn"], environment()),
                               ("native", [str(PROGRAM)], native_environment(environment()))):
        target = tmp_path / f"{name}.out"
        with open(target, "wb") as out:
            done = subprocess.run([*command, *words, str(patch)], stdout=out, stderr=subprocess.PIPE, env=env,
                                  timeout=120)
        written.append((done.returncode, done.stderr, target.read_bytes()))
    assert written[1] == written[0]
    status, _, text = written[1]
    assert status == 0
    shown = re.sub(rb"\x1b\[[0-9;]*m", b"", text)
    assert len(shown) > 1 << 16 and b"def step_7996(" in shown
    assert shown.endswith(b"2000 added, 2000 removed\n")  # to its last line
