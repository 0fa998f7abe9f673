"""Cell frames: rendered output as rows of styled runs, with per-cell access,
differences between two frames and the terminal bytes of a frame or of a span
of one row. The native module offers the class as `RenderFrame`."""
from .._native import RenderFrame

Frame = RenderFrame

__all__ = ["Frame", "RenderFrame"]
