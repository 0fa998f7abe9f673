"""Fidelity levels: choosing the fullest level a destination allows, lowering
segments to a level, and drawing anything at a lower level."""
from .._native import FIDELITY_LEVELS, Degrade, ascii_text, degrade_segments, select_fidelity

__all__ = ["select_fidelity", "Degrade", "degrade_segments", "ascii_text", "FIDELITY_LEVELS"]
