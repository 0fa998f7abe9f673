"""Terminal hyperlinks for URLs, file paths (`path:line:col`) and issue
references (`#123`, `owner/repo#123`)."""
from .._native import FoundLink, Hyperlinker

__all__ = ["Hyperlinker", "FoundLink"]
