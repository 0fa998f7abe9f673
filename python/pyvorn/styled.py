"""A style laid under a whole renderable."""
from ._native import Styled

__all__ = ["Styled"]
