// Console.print_exception: the exception being handled, printed as a
// traceback by the traceback class.
#include "pyvorn_native/code/code.h"
#include "pyvorn_native/console/internal.h"

namespace pyvorn_native::console {

namespace exceptions {

py::Result<py::Unit> print_exception(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  return code::console_print_exception(self, args, kwargs);
}

}  // namespace exceptions

}  // namespace pyvorn_native::console
