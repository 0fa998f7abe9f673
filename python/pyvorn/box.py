"""Box-drawing sets."""

__all__: list[str] = []
