// The Python classes Theme and ThemeStack ("pyvorn.theme").
#pragma once

#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/theme.h"

namespace pyvorn_native::theme {

struct PyTheme {
  std::vector<std::string> names;  // in order of first appearance
  vorn::Theme styles;
};

// The native value of a Theme instance, else null.
const PyTheme* as_theme(py::Borrowed obj);

// Adds Theme, then ThemeStack.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::theme
