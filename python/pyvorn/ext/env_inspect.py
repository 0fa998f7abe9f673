"""Environment variables shown safely (secret-looking values masked, path lists
split) and PATH-like lists checked entry by entry."""
from .._native import (
    OS_PATH_SEPARATOR,
    EnvView,
    PathView,
    is_path_like,
    is_secret_name,
    name_matches,
    redact_value,
)

__all__ = ["OS_PATH_SEPARATOR", "EnvView", "PathView", "is_path_like", "is_secret_name", "name_matches",
           "redact_value"]
