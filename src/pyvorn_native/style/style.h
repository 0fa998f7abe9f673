// The Python classes Style and StyleStack ("pyvorn.style").
#pragma once

#include "pyvorn_native/style/convert.h"

namespace pyvorn_native::style {

// Adds Style, then StyleStack.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::style
