// The inspector ("pyvorn._inspect"): the renderable class `Inspect`, a report
// on any object (title, signature, documentation, value and attributes in one
// panel) built anew each time a console renders it, and the function
// `inspect`, which prints one at once.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::code::inspect {

// Adds Inspect (a native renderable class), then the function inspect.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::inspect
