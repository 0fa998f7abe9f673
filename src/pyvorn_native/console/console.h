// The Python class Console ("pyvorn.console.Console") and its companions
// Capture, ThemeContext and _PrintItem.
//
// This header is what the rest of the module needs; a class that prints
// through a console includes console/state.h (its settings, snapshots and
// output path).
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::console {

// The native value of a Python Console (console/state.h).
struct PyConsole;

// The console of `obj` when it is a Console (or subclass) instance, else null.
PyConsole* as_console(py::Borrowed obj);

// Registers _PrintItem, Console, Capture and ThemeContext.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::console
