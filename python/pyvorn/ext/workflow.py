"""Workflows: running commands with live output, task trees with timing and
derived states, and the summary printed at the end of a run."""
from .._native import (
    WORKFLOW_STATES,
    WORKFLOW_STYLES,
    CommandRecord,
    CommandView,
    CompletionSummary,
    ManualClock,
    SummaryItem,
    TaskTree,
    TaskTreeView,
    run_command,
    state_label,
    state_marker,
)

__all__ = [
    "state_marker",
    "state_label",
    "ManualClock",
    "TaskTree",
    "TaskTreeView",
    "SummaryItem",
    "CompletionSummary",
    "CommandRecord",
    "CommandView",
    "run_command",
    "WORKFLOW_STATES",
    "WORKFLOW_STYLES",
]
