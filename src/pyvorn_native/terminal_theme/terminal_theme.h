// The Python class TerminalTheme ("pyvorn.terminal_theme.TerminalTheme") and
// its five constants.
#pragma once

#include "pyvorn_native/py/py.h"
#include "vorn/terminal_theme.h"

namespace pyvorn_native::terminal_theme {

struct PyTerminalTheme {
  vorn::TerminalTheme theme;
};

// The engine theme of a TerminalTheme instance, else null.
const vorn::TerminalTheme* as_terminal_theme(py::Borrowed obj);

// Adds the class TerminalTheme and the constants.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::terminal_theme
