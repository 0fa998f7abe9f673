#include "pyvorn_native/live/prompt.h"

namespace pyvorn_native::live::prompt {

py::Result<py::Unit> register_(PyObject*) { return py::Unit{}; }

}  // namespace pyvorn_native::live::prompt
