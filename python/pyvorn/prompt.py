"""Line prompts that ask for a value, check it and ask again."""
from ._native import Confirm, FloatPrompt, IntPrompt, InvalidResponse, Prompt, PromptBase, PromptError

__all__ = ["PromptBase", "Prompt", "IntPrompt", "FloatPrompt", "Confirm", "PromptError", "InvalidResponse"]
