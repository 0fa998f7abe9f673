"""Micro assets: emoji-sized pictures written `:micro:name:` in console
markup, their packages and the layered registry that names them."""
from ._native import (
    MicroAsset,
    MicroError,
    MicroMarkup,
    MicroRegistry,
    micro_create_package,
    micro_load_package,
    micro_markup,
    micro_mode,
)

__all__ = [
    "MicroAsset", "MicroError", "MicroMarkup", "MicroRegistry", "micro_create_package", "micro_load_package",
    "micro_markup", "micro_mode",
]
