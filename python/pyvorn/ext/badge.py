"""Badges: small status, label, link and key-value chips, and rows of them
that wrap between chips."""
from .._native import BADGE_STYLES, Badge, Badges

__all__ = ["Badge", "Badges", "BADGE_STYLES"]
