#include "pyvorn_native/live/logging.h"

namespace pyvorn_native::live::logging {

py::Result<py::Unit> register_(PyObject*) { return py::Unit{}; }

}  // namespace pyvorn_native::live::logging
