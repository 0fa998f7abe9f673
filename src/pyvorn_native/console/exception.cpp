// Console.print_exception: the exception being handled, printed as a
// traceback by the traceback class.
#include <fmt/format.h>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/missing.h"

namespace pyvorn_native::console {

namespace exceptions {

py::Result<py::Unit> print_exception(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs) {
  Py_ssize_t n = PyTuple_Size(args.get());
  if (n > 0)
    return py::err(py::type_error(
        fmt::format("Console.print_exception() takes 1 positional argument but {} were given", n + 1)));
  static const char* const allowed[] = {"width", "theme", "suppress", "word_wrap", "max_frames", "extra_lines",
                                        "show_locals"};
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (kwargs && !kwargs.is_none() && PyDict_Next(kwargs.get(), &pos, &key, &value)) {
    auto k = py::from_python<std::string>(key);
    if (!k) return py::err(std::move(k).error());
    bool ok = false;
    for (const char* a : allowed) ok = ok || *k == a;
    if (!ok)
      return py::err(py::type_error(
          fmt::format("Console.print_exception() got an unexpected keyword argument '{}'", *k)));
  }
  auto cls = missing::handed_over_class("Console.print_exception");
  if (!cls) return py::err(std::move(cls).error());
  py::Ref empty = py::Ref::steal(PyTuple_New(0));
  if (!empty) return py::err(py::Error::fetch());
  auto tb = py::checked(
      PyObject_Call(cls->get(), empty.get(), kwargs && !kwargs.is_none() ? kwargs.get() : nullptr));
  if (!tb) return py::err(std::move(tb).error());
  auto printed = py::checked(PyObject_CallMethod(self.get(), "print", "O", tb->get()));
  if (!printed) return py::err(std::move(printed).error());
  return py::Unit{};
}

}  // namespace exceptions

}  // namespace pyvorn_native::console
