// Shared services of the extension layer.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::common {

// The first group of the extension step: the thirteen extension exception
// classes, ExtError first.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::common
