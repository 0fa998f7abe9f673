"""``python -m pyvorn`` and the ``vorn`` console script: the vorn command line.

Renders a file, a URL or standard input in the terminal (``vorn --help``). The
whole run happens in native code through ``cli_main``; its exit status becomes
the process's.
"""
import sys

from . import _native


def main() -> int:
    # The command that starts this command line again, for child processes.
    program = [sys.executable, "-m", "pyvorn"]
    return _native.cli_main(program, sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
