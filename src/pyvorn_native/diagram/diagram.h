// pyvorn_native::diagram: the Python diagram classes (Graph, DiagramNode,
// DiagramEdge, Diagram, Dot, DotGraph, DotCluster), the functions draw_graph
// and parse_dot, the diagram exceptions and DIAGRAM_MAX_EDGE_LENGTH.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "pyvorn_native/py/error.h"
#include "vorn_diagram/graph.h"

namespace pyvorn_native::diagram {

// The diagram registration step.
py::Result<py::Unit> register_(PyObject* module);

// An enumerated option read the diagram way: ASCII letters lower-cased and
// "-" read as "_", then one of `names`; otherwise ValueError "invalid {kind}
// {quoted text}; expected {names joined by ", "}".
py::Result<std::size_t> choice(std::string_view kind, std::string_view text,
                               std::initializer_list<std::string_view> names);

}  // namespace pyvorn_native::diagram
