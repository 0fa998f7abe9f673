"""Typed tables (sorted, grouped, with subtotals and totals), their sort and
group transforms, and streaming tables that upsert rows by key and redraw only
the rows that changed."""
from .._native import (
    TABLE_STYLES,
    Aggregate,
    DataColumn,
    GroupBy,
    SortKey,
    StreamingTable,
    TableData,
    TableGroup,
    TableSort,
)

Sort = TableSort
Group = TableGroup

__all__ = [
    "TABLE_STYLES",
    "Aggregate",
    "DataColumn",
    "Group",
    "GroupBy",
    "Sort",
    "SortKey",
    "StreamingTable",
    "TableData",
    "TableGroup",
    "TableSort",
]
