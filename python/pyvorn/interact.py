"""Interactive components: run them on the terminal, line by line or against
a script, rank with the fuzzy matcher, declare keys, and write components of
your own in Python."""
from ._native import (
    Cancelled,
    FuzzyMatch as Match,
    InteractAction as Action,
    InteractBinding as Binding,
    InteractCancel as Cancel,
    InteractChoice as Choice,
    InteractComponent as Component,
    InteractConfirm as Confirm,
    InteractContext as Context,
    InteractDone as Done,
    InteractError,
    InteractEvent as Event,
    InteractForm as Form,
    InteractIgnored as Ignored,
    InteractInput as Input,
    InteractItem as Item,
    InteractKeymap as Keymap,
    InteractMultiSelect as MultiSelect,
    InteractOutcome as Outcome,
    InteractPager as Pager,
    InteractRecord as Record,
    InteractScript as Script,
    InteractSelect as Select,
    NotInteractive,
    fuzzy_match as fuzzy,
    fuzzy_rank as rank,
    interact_ask as ask,
    interact_degrade as degrade,
    interact_headless as headless,
    interact_keymap as keymap,
    interact_run as run,
)

__all__ = [
    "Action", "Binding", "Cancel", "Cancelled", "Choice", "Component", "Confirm", "Context", "Done", "Event", "Form",
    "Ignored", "Input", "InteractError", "Item", "Keymap", "Match", "MultiSelect", "NotInteractive", "Outcome",
    "Pager", "Record", "Script", "Select", "ask",
    "degrade", "fuzzy", "headless", "keymap", "rank", "run",
]
