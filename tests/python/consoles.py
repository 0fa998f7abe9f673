"""Stand-ins for a console that the Python tests share, and the environment of
the Python child processes the tests start."""
import io
import os
import pathlib

import pyvorn
import pyvorn._native as native

# The folder this run imports pyvorn from: python/ of the source tree, or the
# sanitized copy scripts/sanitize.sh builds. Children load the same module.
PYTHON_DIR = pathlib.Path(pyvorn.__file__).resolve().parent.parent

# What a child needs to run on this process's module: under scripts/sanitize.sh
# the preloaded sanitizer runtimes and their options.
_RUNTIME_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")


# Under the address sanitizer a child's memory is the sanitizer's: its shadow
# and quarantine make peak figures and address-space limits meaningless.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def runtime_env():
    """The variables a child started with a cleared environment (`env -i`)
    needs to load this run's pyvorn: PYTHONPATH and the sanitizer settings."""
    env = {"PYTHONPATH": str(PYTHON_DIR)}
    env.update({name: os.environ[name] for name in _RUNTIME_VARIABLES if name in os.environ})
    return env


def tool_env(**changes):
    """This process's environment for a program that is not ours (groff, a
    shell), without the sanitizer runtimes preloaded for our own children,
    with CHANGES applied."""
    env = {name: value for name, value in os.environ.items() if name not in _RUNTIME_VARIABLES}
    env.update(changes)
    return env


def child_env(**changes):
    """This process's environment for a Python child, loading this run's
    pyvorn, with CHANGES applied."""
    env = dict(os.environ, **runtime_env())
    # A CI runner's marker makes interactive commands refuse the terminal;
    # the children stand for a user's run, the same on every machine.
    env.pop("CI", None)
    env.update(changes)
    return env


class StyleConsole:
    """Resolves style names by parsing them; records every get_style call."""

    def __init__(self):
        self.calls = []

    def get_style(self, style, default=None):
        self.calls.append(style)
        Style = native.Style
        if isinstance(style, Style):
            return style
        return Style.parse(style) if style else Style()


def string_console(**kw):
    """A Console writing into a StringIO (20 columns, no colour unless given),
    and the StringIO."""
    from pyvorn._native import Console

    f = io.StringIO()
    kw.setdefault("width", 20)
    kw.setdefault("color_system", None)
    return Console(file=f, **kw), f


class PassThrough:
    """A render hook that changes nothing: a print under it takes the general
    road, where the same print without it may stream."""

    def process_renderables(self, renderables):
        return renderables


def road_consoles(console_kw):
    """Two consoles of the same settings writing to strings: the first prints
    as it would, the second under a render hook that sends every print down
    the general road."""
    from pyvorn._native import Console
    kw = {"width": 40, "color_system": None, **console_kw}
    fast, general = Console(file=io.StringIO(), **kw), Console(file=io.StringIO(), **kw)
    general.push_render_hook(PassThrough())
    return fast, general
