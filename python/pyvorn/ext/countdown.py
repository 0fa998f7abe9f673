"""Waiting and retrying: exponential retry delays, retry and rate-limit
lines, a bar that empties as time runs out, and a cancellable wait in ticks."""
from .._native import (
    Backoff,
    CountdownBar,
    RateLimit,
    RetryStatus,
    countdown_wait,
    remaining_label,
)

__all__ = ["Backoff", "CountdownBar", "RateLimit", "RetryStatus", "countdown_wait", "remaining_label"]
