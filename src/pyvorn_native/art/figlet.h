// pyvorn_native::art::figlet: the Python FIGlet classes FigletFont and Figlet,
// the function figlet_render and the constant STANDARD_FONT.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::art::figlet {

// The FIGlet registration (run by the art step after its exception classes).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::art::figlet
