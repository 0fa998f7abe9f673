"""The layout of one log row."""
from ._native import _LogRender as LogRender

__all__ = ["LogRender"]
