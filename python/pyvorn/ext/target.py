"""Render targets: explicit, deterministic destinations to render for, and the
resolution of capabilities from observed facts and configured overrides."""
from .._native import RenderTarget, resolve_target_capabilities

__all__ = ["RenderTarget", "resolve_target_capabilities"]
