// Shared between the files of the Python console.
#pragma once

#include <vector>

#include "pyvorn_native/console/console.h"

namespace pyvorn_native::console {

// The console of a Console instance (the class layer has checked the type).
PyConsole& self_of(py::Borrowed self);

// The class table of Console: `base` followed by the rows of the print road
// and of the exports.
std::vector<py::Member> console_members(std::vector<py::Member> base);
std::vector<py::Member> print_members();
std::vector<py::Member> export_members();

// Adds _PrintItem to the module through the registry of renderable classes.
py::Result<py::Unit> register_print_item(PyObject* module);

}  // namespace pyvorn_native::console
