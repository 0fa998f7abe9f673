"""Highlighters that style text by pattern."""

__all__: list[str] = []
