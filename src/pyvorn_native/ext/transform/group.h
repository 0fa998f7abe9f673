// The text transforms and pipelines (module "pyvorn.ext.transform").
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::transform {

// Adds KeepLines, HighlightMatches and Pipeline, in this order, stopping at
// the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::transform
