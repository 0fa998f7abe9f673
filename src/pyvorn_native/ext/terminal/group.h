// The terminal group of the extension layer: capability detection, render
// targets, fidelity levels, the accessibility policy, contrast checks and the
// escape explainer with its text-safety functions.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::terminal {

// Adds the group's classes, functions and constants in their fixed order,
// stopping at the first failure (names added before it stay).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::terminal
