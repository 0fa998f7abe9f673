"""Text (or bytes, invalid UTF-8 kept visible) taken apart into grapheme
clusters with their code points, widths and kinds."""
from .._native import GraphemeCluster, UnicodeView, classify_cluster, control_picture

__all__ = ["GraphemeCluster", "UnicodeView", "classify_cluster", "control_picture"]
