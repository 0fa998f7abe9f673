// The text transforms and pipelines of "pyvorn.ext.transform": KeepLines,
// HighlightMatches and Pipeline.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::ext::transform {

// Adds KeepLines, HighlightMatches and Pipeline, in that order.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::transform
