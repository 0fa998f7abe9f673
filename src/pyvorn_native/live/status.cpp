#include "pyvorn_native/live/status.h"

namespace pyvorn_native::live::status {

py::Result<py::Unit> register_(PyObject*) { return py::Unit{}; }

}  // namespace pyvorn_native::live::status
