// The extension layer's registration step.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext {

// Runs the groups of the extension layer in their fixed order, stopping at the
// first that fails.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext
