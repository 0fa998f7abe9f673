"""Pretty-printing of any Python object: `Pretty`, `Node`, `pprint`,
`pretty_repr`, `traverse` and `install` (the interactive display hook)."""
from ._native import Node, Pretty, pprint, pretty_install, pretty_repr, traverse

install = pretty_install

__all__ = ["Pretty", "Node", "pprint", "pretty_repr", "traverse", "install", "pretty_install"]
