"""Terminal capability detection: what the terminal supports, each fact with
where it came from, and the environment variables that override it."""
from .._native import CAPABILITY_OVERRIDE_VARS, CapabilityReport, detect_capabilities

__all__ = ["CapabilityReport", "detect_capabilities", "CAPABILITY_OVERRIDE_VARS"]
