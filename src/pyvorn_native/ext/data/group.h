// The data module's Python classes and functions (module "pyvorn.ext.data").
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::data {

// Adds the classes, functions and constants in their fixed order, stopping at
// the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::data
