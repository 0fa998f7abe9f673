"""Records: labelled values shown as a grid, a titled panel or a one-row table,
and many records laid out as one table."""
from .._native import Record, RecordField, RecordsTable, records_table

__all__ = ["Record", "RecordField", "RecordsTable", "records_table"]
