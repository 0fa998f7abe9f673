"""Every ```python block of README.md runs as it stands and prints what the
```text block after it shows. A `<!-- stdin: ... -->` line before a block
gives what the program reads on standard input (`\\n` for a line break)."""
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

import pyvorn

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
# The folder of the package under test: the repository's python/ folder, or
# another build's package (a sanitized one) named by PYTHONPATH.
PACKAGE_DIR = str(pathlib.Path(pyvorn.__file__).resolve().parents[1])

BLOCK = re.compile(
    r"(?:<!-- stdin: (?P<stdin>.*?) -->\n)?```python\n(?P<code>.*?)```\n\s*```text\n(?P<out>.*?)```",
    re.S)


def examples():
    text = README.read_text(encoding="utf-8")
    found = [(m.group("code"), m.group("out"), (m.group("stdin") or "").replace("\\n", "\n"))
             for m in BLOCK.finditer(text)]
    # Every python block is one of them: none lacks its output.
    assert len(found) == text.count("```python\n")
    return found


def test_the_readme_has_python_examples():
    assert len(examples()) >= 5


@pytest.mark.parametrize("code, expected, stdin", examples(), ids=lambda v: v.splitlines()[0][:40] if v else "")
def test_readme_example_prints_what_the_readme_shows(tmp_path, code, expected, stdin):
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLUMNS", "LINES", "FORCE_COLOR", "NO_COLOR", "TTY_COMPATIBLE", "TTY_INTERACTIVE")}
    env["PYTHONPATH"] = os.pathsep.join([PACKAGE_DIR] + [p for p in [env.get("PYTHONPATH")] if p])
    run = subprocess.run([sys.executable, "-c", code], input=stdin, capture_output=True, text=True,
                         cwd=tmp_path, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    # Editors drop trailing blanks of a line; the comparison does too.
    shown = [line.rstrip() for line in run.stdout.rstrip("\n").split("\n")]
    assert shown == [line.rstrip() for line in expected.rstrip("\n").split("\n")], run.stdout


# A ```console block: one `$ vorn ...` command, run from the repository's
# root, then what it prints (to a pipe, 80 columns).
COMMAND = re.compile(r"```console\n\$ (?P<command>[^\n]*)\n(?P<out>.*?)```", re.S)


def commands():
    return [(m.group("command"), m.group("out")) for m in COMMAND.finditer(README.read_text(encoding="utf-8"))]


def test_the_readme_shows_the_command_line():
    shown = [c for c, _ in commands()]
    assert len(shown) >= 5 and all(c.startswith("vorn ") for c in shown), shown


@pytest.mark.parametrize("command, expected", commands(), ids=[c for c, _ in commands()])
def test_readme_command_prints_what_the_readme_shows(command, expected):
    env = {k: v for k, v in os.environ.items()
           if k not in ("FORCE_COLOR", "NO_COLOR", "TTY_COMPATIBLE", "TTY_INTERACTIVE", "LINES")}
    env["COLUMNS"] = "80"
    env["PYTHONPATH"] = os.pathsep.join([PACKAGE_DIR] + [p for p in [env.get("PYTHONPATH")] if p])
    words = shlex.split(command)[1:]
    run = subprocess.run([sys.executable, "-m", "pyvorn", *words], capture_output=True, text=True, cwd=ROOT,
                         env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    shown = [line.rstrip() for line in run.stdout.rstrip("\n").split("\n")]
    assert shown == [line.rstrip() for line in expected.rstrip("\n").split("\n")], run.stdout
