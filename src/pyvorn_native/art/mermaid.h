// pyvorn_native::art::mermaid: the Python Mermaid classes (Mermaid,
// MermaidFences, MmdcOptions, Flowchart, FlowchartNode, FlowchartEdge,
// MermaidDiagram), the functions parse_flowchart, draw_flowchart,
// mermaid_clean_label and mmdc_render_png, the Mermaid exceptions and limits.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/ref.h"

namespace vorn {
class FenceRenderer;
}

namespace pyvorn_native::art::mermaid {

// The Mermaid registration step (run by the art step after its exception
// classes).
py::Result<py::Unit> register_(PyObject* module);

// The engine fence renderer of a Python `MermaidFences`, with its back end
// and ASCII setting; nothing for any other object.
std::optional<std::shared_ptr<const vorn::FenceRenderer>> engine_fences(py::Borrowed obj);

}  // namespace pyvorn_native::art::mermaid
