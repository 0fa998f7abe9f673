// The status spinner: `Status` ("pyvorn.status") shows a message beside an
// animated spinner on one line, redrawn in place by a transient live display
// whose renderable is a `_StatusSpinner`.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::status {

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::status
