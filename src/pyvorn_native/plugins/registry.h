// ExtensionRegistry ("pyvorn.plugins") and install_defaults.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::plugins::registry {

// ExtensionRegistry, then install_defaults.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::plugins::registry
