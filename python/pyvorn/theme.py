"""Themes of named styles."""

__all__: list[str] = []
