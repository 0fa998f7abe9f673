// The widgets group of the extension layer: redactors, badges, size bars, the
// human-readable formats and the widget style constants.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::widgets {

// Adds the classes, functions and constants in their fixed order, stopping at
// the first failure.
py::Result<py::Unit> register_(PyObject* module);

// The screen-reader text of a Badge or Badges object (its plain form); none
// for any other object.
std::optional<std::string> accessible_text(py::Borrowed obj, std::size_t width);

}  // namespace pyvorn_native::ext::widgets
