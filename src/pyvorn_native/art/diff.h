// pyvorn_native::art::diff: the Python image comparison: image_diff and the
// classes DiffSettings, DiffRegion and DiffReport.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::art::diff {

// The image-diff registration (run by the art step after the animation group).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::art::diff
