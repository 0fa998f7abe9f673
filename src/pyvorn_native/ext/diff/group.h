// The diff module's Python classes and functions (module "pyvorn.ext.diff").
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::diff {

// Adds the functions, the classes and DIFF_STYLES in their fixed order,
// stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::diff
