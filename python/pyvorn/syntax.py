"""Syntax-highlighted source code: `Syntax`, and the code highlighters and
themes of this build."""
from ._native import Syntax, code_highlighters, code_themes

__all__ = ["Syntax", "code_highlighters", "code_themes"]
