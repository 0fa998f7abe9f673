"""Terminal art: FIGlet banners and fonts, and the art exceptions."""
from ._native import (
    STANDARD_FONT,
    ArtError,
    Figlet,
    FigletFont,
    FigletFontError,
    ImageArtError,
    ImageDecodeError,
    ImageDiffError,
    figlet_render,
)

__all__ = [
    "ArtError", "Figlet", "FigletFont", "FigletFontError", "ImageArtError", "ImageDecodeError", "ImageDiffError",
    "STANDARD_FONT", "figlet_render",
]
