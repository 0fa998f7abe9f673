"""Entry point of ``python -m pyvorn``."""
import sys

from . import __version__


def main() -> int:
    print(f"pyvorn {__version__}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
