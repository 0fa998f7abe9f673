"""``python -m pyvorn``.

The ``vorn`` command line is not built yet. Until it is, this shows what the
native module offers so far: its version and every name it registers, in
registration order, with the base class of each exception type.
"""
import sys

from . import _native


def main() -> int:
    print(f"pyvorn {_native.__version__}")
    print("The vorn command line is not built yet; the native module registers so far:")
    for name in _native.__all__:
        value = getattr(_native, name)
        if isinstance(value, type) and issubclass(value, BaseException):
            print(f"  {name}({value.__base__.__name__})")
        else:
            print(f"  {name} = {value!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
