// The row lists of the Console class that other files of the console supply.
#include "pyvorn_native/console/internal.h"

namespace pyvorn_native::console {

std::vector<py::Member> console_members(std::vector<py::Member> base) {
  for (auto* more : {&print_members, &export_members}) {
    std::vector<py::Member> rows = more();
    base.insert(base.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return base;
}

py::Result<py::Ref> console_dimensions(std::size_t width, std::size_t height) {
  // ConsoleDimensions is a class of the module's protocol step.
  auto module = py::checked(PyImport_ImportModule("pyvorn._native"));
  if (!module) return module;
  auto cls = py::checked(PyObject_GetAttrString(module->get(), "ConsoleDimensions"));
  if (!cls) return cls;
  return py::checked(PyObject_CallFunction(cls->get(), "nn", static_cast<Py_ssize_t>(width),
                                           static_cast<Py_ssize_t>(height)));
}

}  // namespace pyvorn_native::console
