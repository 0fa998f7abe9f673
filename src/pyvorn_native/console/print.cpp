// The print road of the Python console.
#include "pyvorn_native/console/internal.h"

namespace pyvorn_native::console {

std::vector<py::Member> print_members() { return {}; }

py::Result<py::Unit> register_print_item(PyObject*) { return py::Unit{}; }

}  // namespace pyvorn_native::console
