"""``python -m pyvorn`` and the ``vorn`` console script: the vorn command line.

Renders a file, a URL or standard input in the terminal (``vorn --help``). The
whole run happens in native code through ``cli_main``; its exit status becomes
the process's. The native run reports its own failures, Ctrl+C and a failed
allocation included; the same two arriving outside it (while the interpreter
starts the run or ends it) are reported the same way, never as a traceback.
"""
import sys


def _report(message: str) -> None:
    try:
        sys.stderr.write(f"vorn: {message}\n")
        sys.stderr.flush()
    except (OSError, ValueError, MemoryError):
        pass


def main() -> int:
    try:
        from . import _native

        # The command that starts this command line again, for child processes.
        program = [sys.executable, "-m", "pyvorn"]
        return _native.cli_main(program, sys.argv[1:])
    except KeyboardInterrupt:
        _report("interrupted")
        return 130
    except MemoryError:
        _report("out of memory")
        return 3


if __name__ == "__main__":
    sys.exit(main())
