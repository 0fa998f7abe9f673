"""Short human-readable texts for sizes, rates, durations, clock and relative
times, timestamps, percentages and numbers."""
from .._native import (
    format_clock,
    format_compact,
    format_duration,
    format_number,
    format_percent,
    format_rate,
    format_relative,
    format_size,
    format_timestamp,
)

__all__ = [
    "format_size",
    "format_rate",
    "format_duration",
    "format_clock",
    "format_relative",
    "format_timestamp",
    "format_percent",
    "format_number",
    "format_compact",
]
