"""Instructions of one short markup print beside the builtin print.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/print_instructions.py [prints]
Each case runs a loop of `prints` calls (default 20,000) writing to a StringIO
in a child interpreter under `valgrind --tool=callgrind`, once with the loop
and once with it run zero times; the difference over `prints` is the cost of
one call (the child's hash seed is fixed, so the counts repeat exactly). The
cases are the builtin `print(TEXT, file=f)`, `Console(file=f,
width=80).print(TEXT)` and the same print with keywords that ask for no more
work (`markup=True`, `highlight=False`, both, `end="\\n"`), and the bare call on
a truecolor terminal console (no row of its own in the goal), for the text
"[bold]hi[/] there"; then the builtin print and the bare call on both consoles
writing to a file object written in Python (a class with write and flush),
where each print's calls into the file count too. Ends with the lines
  short print: ours X instructions a call, builtin print Y (ratio R; slowest keyword K at +P%)
  short print to a Python sink: ours X instructions a call, Z on a terminal console, builtin print Y (ratios ...)

A keyword costs the interpreter something before the call is ours: the line
ends with the slowest keyword's instructions over the bare call beside that
floor, measured the same way on a C method taking keywords that does nothing
(built here with the C compiler; left out without one), for as many keywords.
With --all it also prints every keyword of Console.print given its default or
a value asking for less work, on a plain and a terminal console and on texts
where markup, highlighting or emoji work exists, each beside the bare call of
its console and text.
"""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
TEXT = "[bold]hi[/] there"

SETUP = """
import io
from pyvorn.console import Console
f = io.StringIO()
console = Console(file=f, width=80)
p = console.print
pt = Console(file=f, width=80, force_terminal=True, color_system="truecolor").print
class Sink:
    def write(self, s):
        return len(s)
    def flush(self):
        pass
g = Sink()
q = Console(file=g, width=80).print
qt = Console(file=g, width=80, force_terminal=True, color_system="truecolor").print
text = {text!r}
"""

CASES = {
    "builtin": "print(text, file=f)",
    "bare": "p(text)",
    "markup=True": "p(text, markup=True)",
    "highlight=False": "p(text, highlight=False)",
    "markup=True, highlight=False": "p(text, markup=True, highlight=False)",
    'end="\\n"': 'p(text, end="\\n")',
    "terminal console": "pt(text)",
    "builtin, Python sink": "print(text, file=g)",
    "bare, Python sink": "q(text)",
    "terminal console, Python sink": "qt(text)",
}


def instructions(code):
    # A fixed hash seed: with a random one the interpreter's own dictionary
    # lookups (the loop's global names) cost a little more or less from run to
    # run, by as much as a keyword costs.
    env = dict(os.environ, PYTHONHASHSEED="0")
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", PYTHON, "-c", code],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        raise SystemExit(f"the child failed: {done.stderr[-2000:]}")
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    if not found:
        raise SystemExit("callgrind gave no count")
    return int(found.group(1))


def per_call(call, prints, setup=None, text=TEXT):
    def program(n):
        return (setup or SETUP).format(text=text) + f"for _ in range({n}):\n    {call}\n"

    return (instructions(program(prints)) - instructions(program(0))) / prints


# A method that takes keywords and does nothing: what a keyword costs before
# the callee sees it.
FLOOR_C = r"""
#include <Python.h>
static PyObject* nothing(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Py_RETURN_NONE;
}
typedef struct { PyObject_HEAD } Obj;
static PyMethodDef methods[] = {{"print", (PyCFunction)(void (*)(void))nothing, METH_FASTCALL | METH_KEYWORDS, ""},
                                {0}};
static PyTypeObject ObjType = {PyVarObject_HEAD_INIT(NULL, 0).tp_name = "floor.Obj", .tp_basicsize = sizeof(Obj),
                               .tp_flags = Py_TPFLAGS_DEFAULT, .tp_new = PyType_GenericNew, .tp_methods = methods};
static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "floor", 0, -1, 0};
PyMODINIT_FUNC PyInit_floor(void) {
  if (PyType_Ready(&ObjType) < 0) return NULL;
  PyObject* m = PyModule_Create(&module);
  if (m) PyModule_AddObject(m, "Obj", (PyObject*)&ObjType);
  return m;
}
"""

FLOOR_SETUP = """
import sys
sys.path.insert(0, {where!r})
import floor
p = floor.Obj().print
text = {{text!r}}
"""


def floor_setup(work):
    """The setup of a child whose `p` is the do-nothing method; None without a C compiler."""
    cc = shutil.which(os.environ.get("CC", "cc"))
    if cc is None:
        return None
    source = os.path.join(work, "floor.c")
    with open(source, "w") as f:
        f.write(FLOOR_C)
    target = os.path.join(work, "floor" + sysconfig.get_config_var("EXT_SUFFIX"))
    built = subprocess.run([cc, "-O2", "-shared", "-fPIC", "-I" + sysconfig.get_paths()["include"], source, "-o", target],
                           capture_output=True, text=True)
    return FLOOR_SETUP.format(where=work) if built.returncode == 0 else None


# --all: each keyword given its default, or a value that asks for less work,
# on the texts where that work exists.
ALL_TEXTS = [TEXT, "count 42 at /usr/bin/x", "a :smile: b"]
ALL_KEYWORDS = [
    "markup=True", "markup=False", "highlight=True", "highlight=False", "emoji=True", "emoji=False",
    'end="\\n"', 'end=""', 'sep=" "', "style=None", "justify=None", 'justify="default"', "overflow=None",
    'overflow="fold"', "no_wrap=None", "no_wrap=False", "width=None", "width=80", "height=None", "crop=True",
    "soft_wrap=False", "soft_wrap=None", "new_line_start=False",
]


def all_keywords(prints, floor):
    for console in ("p", "pt"):
        for text in ALL_TEXTS:
            bare = per_call(f"{console}(text)", prints, text=text)
            print(f"{'plain' if console == 'p' else 'terminal'} console, {text!r}: bare {bare:,.0f}")
            for kw in ALL_KEYWORDS:
                cost = per_call(f"{console}(text, {kw})", prints, text=text)
                print(f"  {kw}: {cost:,.0f} ({cost - bare:+,.0f}; floor {floor:+,.0f})")


def main():
    args = [a for a in sys.argv[1:] if a != "--all"]
    prints = int(args[0]) if args else 20_000
    if shutil.which("valgrind") is None:
        print("short print: peer missing (valgrind)")
        return
    costs = {}
    for name, call in CASES.items():
        costs[name] = per_call(call, prints)
        print(f"{name}: {costs[name]:,.0f} instructions a call")
    bare, builtin = costs["bare"], costs["builtin"]
    keywords = {k: v for k, v in costs.items() if "=" in k}
    slowest = max(keywords, key=keywords.get)
    floor_text = ""
    with tempfile.TemporaryDirectory() as work:
        setup = floor_setup(work)
        if setup is not None:
            nothing = per_call("p(text)", prints, setup)
            floors = {n: per_call(call, prints, setup) - nothing
                      for n, call in [(1, "p(text, markup=True)"), (2, "p(text, markup=True, highlight=False)")]}
            print(f"the interpreter's own: one keyword {floors[1]:+,.0f}, two {floors[2]:+,.0f} instructions")
            floor_text = f", the interpreter's own {floors[slowest.count('=')]:+,.0f}"
        if "--all" in sys.argv:
            all_keywords(prints, floors[1] if setup is not None else float("nan"))
    print(f"short print: ours {bare:,.0f} instructions a call, builtin print {builtin:,.0f} "
          f"(ratio {bare / builtin:.2f}; slowest keyword {slowest} at {100 * (keywords[slowest] / bare - 1):+.0f}%: "
          f"{keywords[slowest] - bare:+,.0f} instructions{floor_text}) "
          f"(goal: ratio at most 4, no keyword above the bare call)")
    sink = costs["builtin, Python sink"]
    print(f"short print to a Python sink: ours {costs['bare, Python sink']:,.0f} instructions a call, "
          f"{costs['terminal console, Python sink']:,.0f} on a terminal console, builtin print {sink:,.0f} "
          f"(ratios {costs['bare, Python sink'] / sink:.2f} and {costs['terminal console, Python sink'] / sink:.2f}; "
          f"goal: at most 4)")


if __name__ == "__main__":
    main()
