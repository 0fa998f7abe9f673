// The QA group of the extension layer (module "pyvorn.ext.qa"): QaReport and
// the fourteen check functions through which Python tests reach the QA
// engines. It registers last.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::qa {

// Adds accessible_text, QaReport and the other functions in their fixed
// order, stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::qa
