"""The type information the package ships: the extension's stub is what
tools/gen_stubs.py makes from the module as built and the types of the C++
functions (so it cannot fall behind a signature), and mypy accepts the
README's examples and a script using the main classes with their keywords,
while it still catches a wrong keyword or a value of the wrong type."""
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
gen_stubs = importlib.import_module("gen_stubs")

MYPY = shutil.which("mypy")

SCRIPT = '''
from pyvorn.console import Console
from pyvorn.markdown import Markdown
from pyvorn.panel import Panel
from pyvorn.progress import Progress, track
from pyvorn.syntax import Syntax
from pyvorn.table import Table

console = Console(record=True, width=60, color_system=None)
table = Table("name", "size", title="Files", show_lines=True)
table.add_column("kind", justify="right", style="cyan")
table.add_row("a.py", "1 kB", "code")
console.print(table, justify="center", crop=False, soft_wrap=False, new_line_start=True)
console.print(Panel("body", title="t", subtitle="s", expand=False, padding=(0, 1)))
console.print(Syntax("x = 1", "python", line_numbers=True, theme="monokai", word_wrap=True))
console.print(Markdown("# Title", code_theme="monokai", hyperlinks=False))
with Progress(transient=True) as progress:
    task = progress.add_task("work", total=10)
    progress.update(task, advance=5)
    progress.advance(task, 5)
for _ in track(range(3), description="loop"):
    pass
text: str = console.export_text(clear=False, styles=True)
console.save_svg("out.svg", title="demo", font_aspect_ratio=0.6)
console.save_html("out.html", inline_styles=True)
'''


# The logging handler with logging's own API, and the console's values.
LOGGING_SCRIPT = '''
import logging
from pyvorn.console import Console
from pyvorn.logging import VornHandler

console = Console(width=80)
logging.basicConfig(level=logging.INFO, handlers=[VornHandler(console=console)])
logger = logging.getLogger("app")
handler = VornHandler(level=logging.DEBUG, show_path=False, markup=True)
handler.setLevel(logging.WARNING)
handler.setFormatter(logging.Formatter("%(message)s"))
logger.addHandler(handler)
base: logging.Handler = handler
width: int = console.width
height: int = console.height
terminal: bool = console.is_terminal
logger.removeHandler(handler)
'''


def test_the_stub_is_what_the_module_shows():
    on_disk = (ROOT / "python" / "pyvorn" / "_native.pyi").read_text(encoding="utf-8")
    assert on_disk == gen_stubs.generate(), "python/pyvorn/_native.pyi is stale: run tools/gen_stubs.py"


def test_the_stub_is_valid_python_and_types_the_keywords():
    text = gen_stubs.generate()
    compile(text, "_native.pyi", "exec")
    # The console's print shows its keywords with their types, not (*args, **kwargs).
    (line,) = [l for l in text.splitlines() if re.match(r"    def print\(self, \*objects", l)]
    for keyword, typ in (("sep", "str"), ("end", "str"), ("style", "Optional[_StyleType]"),
                         ("justify", "Optional[str]"), ("soft_wrap", "Optional[bool]"), ("new_line_start", "bool")):
        assert f"{keyword}: {typ} = " in line
    assert line.endswith("-> None: ...")


def test_a_type_entry_for_a_parameter_the_module_lacks_fails_the_generation(monkeypatch):
    monkeypatch.setitem(gen_stubs.CALLABLE_TYPES, "Console.print", {"colour": "str"})
    with pytest.raises(SystemExit, match="Console.print: colour"):
        gen_stubs.generate()


@pytest.mark.parametrize("cxx, python", [
    ("bool", "bool"), ("std::optional<bool>", "Optional[bool]"), ("uint64_t", "int"),
    ("const std::int64_t&", "int"), ("double", "float"), ("const std::string&", "str"),
    ("std::optional<std::string_view>", "Optional[str]"), ("Borrowed", None), ("std::vector<int>", None),
])
def test_cxx_parameter_types_have_one_python_meaning(cxx, python):
    assert gen_stubs.cxx_types.py_type(cxx) == python


def mypy(tmp_path, code):
    script = tmp_path / "script.py"
    script.write_text(code, encoding="utf-8")
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    return subprocess.run([MYPY, "--no-incremental", "--follow-imports=silent", "--cache-dir", str(tmp_path / "cache"),
                           str(script)], capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)


def readme_examples():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    return re.findall(r"```python\n(.*?)```", text, re.S)


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
@pytest.mark.parametrize("name, code", [("script", SCRIPT), ("logging", LOGGING_SCRIPT)] + [(f"readme-{i}", c) for i, c in enumerate(readme_examples())])
def test_mypy_accepts(tmp_path, name, code):
    run = mypy(tmp_path, code)
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.mark.skipif(MYPY is None, reason="mypy is not installed (scripts/setup.sh --tests installs it)")
@pytest.mark.parametrize("code, message", [
    ("from pyvorn.console import Console\nConsole().print('x', justfy='left')\n",
     'Unexpected keyword argument "justfy"'),
    ("from pyvorn.console import Console\nConsole(width='80')\n",
     'Argument "width" to "Console" has incompatible type "str"; expected "Optional[int]"'),
    ("from pyvorn.table import Table\nTable().add_row(1)\n",
     'Argument 1 to "add_row" of "Table" has incompatible type "int"'),
    ("from pyvorn.table import Table\nTable().add_column('a', no_wrap='yes')\n",
     'Argument "no_wrap" to "add_column" of "Table" has incompatible type "str"; expected "bool"'),
    ("from pyvorn.progress import Progress\nProgress().add_task('download', total='10')\n",
     'Argument "total" to "add_task" of "Progress" has incompatible type "str"'),
    ("from pyvorn.panel import Panel\nPanel([1, 2])\n", 'Argument 1 to "Panel" has incompatible type "List[int]"'),
    ("from pyvorn.console import Console\nConsole().print('x', style=3)\n",
     'Argument "style" to "print" of "Console" has incompatible type "int"'),
    ("from pyvorn.console import Console\nn: int = Console().export_text()\n",
     'Incompatible types in assignment (expression has type "str", variable has type "int")'),
    ("from pyvorn.console import Console\nw: str = Console().width\n",
     'Incompatible types in assignment (expression has type "int", variable has type "str")'),
    ("from pyvorn.logging import VornHandler\nVornHandler(show_time='yes')\n",
     'Argument "show_time" to "VornHandler" has incompatible type "str"; expected "bool"'),
], ids=["keyword", "console-width", "table-row", "column-no-wrap", "task-total", "panel-content", "print-style",
        "export-result", "width-is-int", "handler-keyword"])
def test_mypy_catches_a_wrong_call(tmp_path, code, message):
    run = mypy(tmp_path, code)
    assert run.returncode == 1 and message in run.stdout, run.stdout
