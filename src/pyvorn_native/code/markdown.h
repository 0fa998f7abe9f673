// Markdown: a Markdown document ("pyvorn.markdown").
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::code::markdown {

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::markdown
