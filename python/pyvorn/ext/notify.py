"""Notifications: toasts with a status, shown as one line or a small panel,
and a stack of toasts that expire."""
from .._native import Notification, Notifications

__all__ = ["Notification", "Notifications"]
