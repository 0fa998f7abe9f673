"""Structured events laid out as log rows: time, level, message (with span
paths and fields) and path."""
from .._native import EventHandler, HandledEvent

__all__ = ["EventHandler", "HandledEvent"]
