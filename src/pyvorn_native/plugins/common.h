// Small conversions shared by the plug-in bridge.
#pragma once

#include <string>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::plugins {

// The `__name__` of the object's class ("object" when it cannot be read).
std::string type_name(py::Borrowed obj);
// Py_True or Py_False as a new reference.
py::Ref boolean(bool b);

}  // namespace pyvorn_native::plugins
