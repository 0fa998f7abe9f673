"""Cancellation flags shared between holders and threads: a child token is
cancelled with its parent, and can be cancelled alone."""
from .._native import CancelToken

__all__ = ["CancelToken"]
