// The interactive step of the module: the run functions, outcomes, scripts,
// records, fuzzy functions, keymaps, items, lists and Python components of
// pyvorn.interact.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::interact {

// Adds the exception classes, then the classes and functions, in their fixed
// order; the first failure is returned.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::interact
