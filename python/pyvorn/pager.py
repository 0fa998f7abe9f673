"""Pagers for `Console.pager`."""
from ._native import Pager, SystemPager

__all__ = ["Pager", "SystemPager"]
