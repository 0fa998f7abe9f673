// The Python face of the pretty printer ("pyvorn.pretty"): the renderable
// class `Pretty`, the tree class `Node`, and the functions `pprint`,
// `pretty_repr`, `traverse` and `pretty_install`; plus the routines other
// parts of the module share (the print road's pretty view of a container,
// the tree of a value for a table of locals or an inspector).
#pragma once

#include <memory>

#include "pyvorn_native/code/pretty/walker.h"
#include "pyvorn_native/py/error.h"
#include "vorn/protocol.h"

namespace pyvorn_native::code::pretty {

// What Console.print shows for an expandable object: the walked tree (no
// limits) as a NativePretty with the repr highlighter when `highlight` is on
// and none when it is off. The walk takes one nesting level of rendering.
py::Result<std::unique_ptr<vorn::Renderable>> pretty_for_print(py::Borrowed obj, bool highlight);

// The tree of `obj` under the limits, walked inside one nesting level of
// rendering (the tree of `traverse`).
py::Result<Node> traverse_tree(py::Borrowed obj, const Limits& limits);

// Whether `obj` is a Pretty (or an instance of a subclass): its conversion
// takes no nesting level of its own.
bool is_pretty(py::Borrowed obj);

// The renderable of a Pretty whose lines the print road may stream to the
// file (its highlighting is native), else null.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj);

// The given console when it is present and not None, else
// pyvorn.get_console().
py::Result<py::Ref> console_or_global(py::Borrowed console);

// Adds Pretty (a native renderable class), Node, traverse, pretty_repr,
// pprint and pretty_install, in that order.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::pretty
