"""Horizontal rules."""
from . import _native


def __getattr__(name):
    # Rule is added to the extension module by the renderable classes.
    if name == "Rule":
        return _native.Rule
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


__all__ = ["Rule"]
