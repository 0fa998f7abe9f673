// The rendering behind the logging handler: `_LogRender` lays out one log row
// (time, level, message, path), `_ReprHighlighter` is the handler's default
// highlighter, and three functions serve the handler's methods.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::logging {

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::logging
