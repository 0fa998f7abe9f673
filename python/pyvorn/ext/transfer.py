"""Transfers: downloads and uploads with their byte counts, rate, ETA,
retries and final state, file wrappers that count what is read or written,
and several transfers drawn as aligned rows."""
from .._native import (
    TRANSFER_STYLES,
    Transfer,
    TransferReader,
    Transfers,
    TransferWriter,
)

__all__ = ["TRANSFER_STYLES", "Transfer", "TransferReader", "TransferWriter", "Transfers"]
