"""Size bars: how much of a capacity or a limit is used, on one line."""
from .._native import SIZE_BAR_STYLES, SizeBar

__all__ = ["SizeBar", "SIZE_BAR_STYLES"]
