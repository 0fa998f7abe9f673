#include "pyvorn_native/code/traceback/traceback.h"

namespace pyvorn_native::code::traceback {

py::Result<py::Unit> register_(PyObject*) { return py::Unit{}; }

}  // namespace pyvorn_native::code::traceback
