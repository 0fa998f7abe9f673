"""Terminal colour themes used by exports."""

__all__: list[str] = []
