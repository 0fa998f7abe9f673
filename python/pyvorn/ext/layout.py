"""Constraint layout: slots sized by minimum, maximum, preferred size and flex
weight, layout trees of leaves and splits, overflow policies and line fitting."""
from .._native import Constraint, ConstraintError, LayoutNode, Overflowing, allocate, fit_segments

__all__ = ["Constraint", "ConstraintError", "LayoutNode", "Overflowing", "allocate", "fit_segments"]
