"""A border around any renderable."""
from ._native import Panel

__all__ = ["Panel"]
