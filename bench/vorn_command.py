"""The `vorn` command that the comparisons time: the one a user runs.

Installing pyvorn puts the native program on the PATH as `vorn`; the build
makes the same program as BUILD_DIR/vorn (default build). When it is there,
the comparisons run it; otherwise they run the source tree's script under the
interpreter (python/vorn), as a checkout without the program would.

    python3 bench/vorn_command.py [BUILD_DIR]   # prints the command, one word a line
"""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]


def vorn_command(build_dir=None, python=None):
    """The words that start `vorn`, and what they are ("native program" or
    "python/vorn script")."""
    build = pathlib.Path(build_dir or os.environ.get("BUILD_DIR") or "build")
    program = build if build.is_absolute() else ROOT / build
    program = program / "vorn"
    if program.is_file() and os.access(program, os.X_OK):
        return [str(program)], "native program"
    return [python or sys.executable, str(ROOT / "python" / "vorn")], "python/vorn script"


if __name__ == "__main__":
    words, _ = vorn_command(sys.argv[1] if len(sys.argv) > 1 else None)
    print("\n".join(words))
