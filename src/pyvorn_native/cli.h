// cli_main: the vorn command line, run from Python.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::cli {

// Adds cli_main to the module.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::cli
