"""Horizontal rules."""

__all__: list[str] = []
